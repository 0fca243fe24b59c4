/*
 * Replaces the system's time source with two variables that scripts set or advance, read back
 * through gettimeofday.
 */
#include "scripted_clock.h"

#include <sys/time.h>

static long long now_seconds;
static long long now_micros;
static void (*next_read_action)(void);

void scripted_clock_set(long long seconds, long long micros)
{
    now_seconds = seconds;
    now_micros = micros;
}

void scripted_clock_advance(long long micros)
{
    long long total = now_micros + micros;
    now_seconds += total / 1000000;
    now_micros = total % 1000000;
    /* Division truncates toward zero, so 5 s 100 us less 250 leaves -150, which becomes 4 s 999850
       us. */
    if (now_micros < 0) {
        now_micros += 1000000;
        now_seconds -= 1;
    }
}

void scripted_clock_on_next_read(void (*action)(void))
{
    next_read_action = action;
}

int gettimeofday(struct timeval *restrict tv, void *restrict tz)
{
    (void)tz;
    if (next_read_action) {
        void (*action)(void) = next_read_action;
        /* Cleared first, since the action may itself read the clock and would recurse. */
        next_read_action = 0;
        action();
    }
    tv->tv_sec = (time_t)now_seconds;
    tv->tv_usec = (suseconds_t)now_micros;
    return 0;
}
