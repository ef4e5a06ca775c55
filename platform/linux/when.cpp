// SPDX-License-Identifier: GPL-2.0-or-later
// The local time of day on Linux, for records that people keep.
#include "../platform.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

int sys_time(char *buf, int size)
{
    time_t now = time(NULL);
    struct tm tm;
    if (size < TIME_TEXT || now == (time_t)-1 || !localtime_r(&now, &tm))
        return -1;
    // strftime's %z is "+0100": ISO 8601 writes "+01:00".
    char zone[8];
    if (strftime(buf, (size_t)size, "%Y-%m-%dT%H:%M:%S", &tm) == 0 ||
        strftime(zone, sizeof zone, "%z", &tm) != 5)
        return -1;
    snprintf(buf + strlen(buf), (size_t)size - strlen(buf), "%.3s:%.2s", zone, zone + 3);
    return 0;
}
