// SPDX-License-Identifier: GPL-2.0-or-later
// mlockall and SCHED_FIFO around the short programming pulses.
//
// Only the pulse runs real-time, never the long busy waits between pulses:
// the kernel throttles real-time tasks (by default to 950 ms of every
// second), and a 9 s real-time busy loop would lose the processor for
// 50 ms at a time. The lowest FIFO priority is enough to keep every
// ordinary task off the processor for the 100 us.
//
// Memory is locked with MCL_CURRENT only: everything the pulses touch is
// mapped by the time the first one comes, and locking what comes later
// could make a later allocation fail under RLIMIT_MEMLOCK. Builds with
// AddressSanitizer do not lock at all: its shadow memory is terabytes.
#include "realtime.h"

#include <sched.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define CHIPBURN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHIPBURN_ASAN 1
#endif
#endif

static int wanted = RT_LOCK | RT_FIFO;
static int ready;   // rt_enter has set up
static int granted; // what took effect
static int old_policy;
static struct sched_param old_param;
static struct sched_param fifo_param;

void rt_use(int steps)
{
    // Memory that cannot be unlocked stays locked, and rt_granted says so.
    int still = (granted & RT_LOCK) && munlockall() != 0 ? RT_LOCK : 0;
    wanted = steps;
    granted = still;
    ready = 0;
}

int rt_granted(void)
{
    return granted;
}

static void lock_memory(void)
{
#ifndef CHIPBURN_ASAN
    if (mlockall(MCL_CURRENT) == 0)
        granted |= RT_LOCK;
#endif
}

// The FIFO priority to ask for: the lowest, or none when the process
// already runs real-time (it is never lowered) or cannot find out.
static int find_fifo(void)
{
    old_policy = sched_getscheduler(0);
    if (old_policy < 0 || sched_getparam(0, &old_param) != 0)
        return 0;
    if (old_policy == SCHED_FIFO || old_policy == SCHED_RR)
        return 0;
    int lo = sched_get_priority_min(SCHED_FIFO);
    if (lo < 0)
        return 0;
    fifo_param.sched_priority = lo;
    // One try tells whether it is allowed; an RLIMIT_RTPRIO of 0 without
    // CAP_SYS_NICE refuses it with EPERM.
    if (sched_setscheduler(0, SCHED_FIFO, &fifo_param) != 0)
        return 0;
    if (sched_setscheduler(0, old_policy, &old_param) != 0)
        return 0; // cannot go back: better never to go
    return 1;
}

static void setup(void)
{
    ready = 1;
    if ((wanted & RT_LOCK) && !(granted & RT_LOCK))
        lock_memory();
    if ((wanted & RT_FIFO) && find_fifo())
        granted |= RT_FIFO;
}

void rt_prepare(void)
{
    if (!ready)
        setup();
}

void rt_enter(void)
{
    rt_prepare();
    if ((granted & RT_FIFO) && sched_setscheduler(0, SCHED_FIFO, &fifo_param) != 0)
        granted &= ~RT_FIFO; // taken away meanwhile (a new RLIMIT_RTPRIO)
}

void rt_leave(void)
{
    // Should the way back fail, no pulse is raised again.
    if ((granted & RT_FIFO) && sched_setscheduler(0, old_policy, &old_param) != 0)
        granted &= ~RT_FIFO;
}
