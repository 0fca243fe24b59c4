/* A wall clock that reads what the test script sets, so timer reports do
 * not depend on real elapsed time. Defining gettimeofday in the executable
 * takes precedence over the C library's. */
#ifndef SCRIPTED_CLOCK_H
#define SCRIPTED_CLOCK_H

void scripted_clock_set(long long seconds, long long micros);
void scripted_clock_advance(long long micros);
/* Calls action once, from inside the next read of the clock. */
void scripted_clock_on_next_read(void (*action)(void));

#endif
