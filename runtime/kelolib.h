/* kelolib: input, output and interval timing on the standard streams.
 *
 * Every routine and every part of the timer table is a plain C symbol, so
 * C, C++ and hand-written or generated assembly all reach them by name. */
#ifndef KELOLIB_H
#define KELOLIB_H

#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KELOLIB_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KELOLIB_PRINTF_FORMAT(fmt, args)
#endif

/* Input from stdin, one scanf conversion per value. */
int getint(void);
int getch(void);
float getfloat(void);
int getarray(int values[]);
int getfarray(float values[]);

/* Output to stdout in fixed text forms; stdout is never flushed here. */
void putint(int value);
void putch(int character);
void putarray(int count, const int values[]);
void putfloat(float value);
void putfarray(int count, const float values[]);
void putf(const char format[], ...) KELOLIB_PRINTF_FORMAT(1, 2);

/* Interval timers; the hooks run at process start and at normal exit. */
void before_main(void);
void after_main(void);
void _kelo_starttime(int tag);
void _kelo_stoptime(int tag);

/* The timer table. Slot 0 holds the total while the report is written;
 * slots 1 to 1023 hold one interval each. */
#define KELOLIB_TIMER_SLOTS 1024
extern int _kelo_idx;
extern int _kelo_l1[KELOLIB_TIMER_SLOTS];
extern int _kelo_l2[KELOLIB_TIMER_SLOTS];
extern int _kelo_h[KELOLIB_TIMER_SLOTS];
extern int _kelo_m[KELOLIB_TIMER_SLOTS];
extern int _kelo_s[KELOLIB_TIMER_SLOTS];
extern int _kelo_us[KELOLIB_TIMER_SLOTS];
extern struct timeval _kelo_start;
extern struct timeval _kelo_end;

#ifdef __cplusplus
}
#endif

#endif
