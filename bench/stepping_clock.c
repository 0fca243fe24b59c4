/* Linked into a driver, this stands in for the C library's gettimeofday with
 * a clock that moves on one microsecond at every reading: every interval, and
 * so every report line and every instruction count, is the same from run to
 * run. */
#include <sys/time.h>

int gettimeofday(struct timeval *restrict now, void *restrict zone)
{
    static struct timeval clock;
    (void)zone;
    if (++clock.tv_usec == 1000000) {
        clock.tv_usec = 0;
        ++clock.tv_sec;
    }
    *now = clock;
    return 0;
}
