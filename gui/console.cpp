// SPDX-License-Identifier: GPL-2.0-or-later
// The functions of platform/platform.h that the window's link needs from a
// console: the error stream, over the log pane's queue, and the text of an
// error number. Nothing else of the console is linked: the window calls
// the chip operations itself, not through front/session.cpp.
#include "console.h"

#include "../platform/platform.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

LogQueue *LogQueue::instance()
{
    static LogQueue queue;
    return &queue;
}

void LogQueue::post(const QString &text)
{
    {
        QMutexLocker lock(&mutex);
        partial += text;
        int at;
        while ((at = partial.indexOf(QLatin1Char('\n'))) >= 0) {
            lines << partial.left(at);
            partial.remove(0, at + 1);
        }
    }
    emit posted();
}

QStringList LogQueue::take()
{
    QMutexLocker lock(&mutex);
    QStringList out;
    out.swap(lines);
    return out;
}

static thread_local ConsoleCapture *capturing;

ConsoleCapture::ConsoleCapture() : outer(capturing)
{
    capturing = this;
}

ConsoleCapture::~ConsoleCapture()
{
    capturing = outer;
}

void capture_text(const QString &text)
{
    for (ConsoleCapture *c = capturing; c; c = c->outer)
        c->kept += text;
}

static void post(const char *fmt, va_list ap)
{
    char buf[8192];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0)
        return;
    QString text = QString::fromUtf8(buf);
    capture_text(text);
    LogQueue::instance()->post(text);
}

void con_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    post(fmt, ap);
    va_end(ap);
}

const char *sys_strerror(int err)
{
    static thread_local char buf[256];
    return strerror_r(err, buf, sizeof buf); // the GNU form: a text, maybe not buf
}
