/* kelolib: input, output and interval timing on the standard streams.
 *
 * Every routine and every part of the timer table is a plain C symbol, so
 * C, C++ and hand-written or generated assembly all reach them by name.
 * Included from an assembly source (.S), this header gives the constants
 * alone. */
#ifndef KELOLIB_H
#define KELOLIB_H

/* Slots in the timer table: slot 0 holds the total, slots 1 to 1023 one
 * interval each. */
#define KELOLIB_TIMER_SLOTS 1024

#ifndef __ASSEMBLER__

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

/* scanf("%d"): white space skipped, an optional sign, decimal digits. 0 when
 * nothing converts (end of input, or text that is not a number). Text outside
 * the 32-bit range gives what the C library's own %d gives. */
int getint(void);
/* scanf("%c"): the very next byte, white space included, as 0 to 255; EOF
 * (-1) at end of input. */
int getch(void);
/* scanf("%a") into a float: decimal or hexadecimal text, inf, nan. 0.0 when
 * nothing converts. */
float getfloat(void);
/* A count through %d, then one %d straight into each of values[0] to
 * values[count - 1]; returns the count as read. An element whose text does
 * not convert keeps its contents and the loop goes on; at end of input the
 * loop stops, and the elements not reached keep theirs. Returns 0, storing
 * nothing, when the count cannot be read. values must hold count elements. */
int getarray(int values[]);
/* As getarray, with %a for the elements. */
int getfarray(float values[]);

/* Output to stdout in fixed text forms; stdout is never flushed here. */

/* printf("%d"): nothing before or after the number. */
void putint(int value);
/* putchar: one byte, the value converted to unsigned char. */
void putch(int character);
/* "%d:" with count, " %d" for each of values[0] to values[count - 1], then a
 * line break; a count of 0 or less reads no element. */
void putarray(int count, const int values[]);
/* printf("%a") of the value widened to double, with no line break. */
void putfloat(float value);
/* As putarray, with " %a" for each element widened to double. */
void putfarray(int count, const float values[]);
/* vfprintf(stdout, format, ...). */
void putf(const char format[], ...) KELOLIB_PRINTF_FORMAT(1, 2);

/* Interval timers. The hooks run by themselves: before_main before main,
 * after_main during normal exit (main returns or exit is called), before
 * the C library flushes stdout. */

/* Clears every slot's duration and sets _kelo_idx to 1. */
void before_main(void);
/* Writes the report to stderr: "Timer@%04d-%04d: %dH-%dM-%dS-%dus\n" for each
 * recorded slot (start tag, stop tag, hours, minutes, seconds, microseconds),
 * then "TOTAL: %dH-%dM-%dS-%dus\n". */
void after_main(void);
/* Labels the slot under the cursor with tag, then reads the clock into
 * _kelo_start. */
void _kelo_starttime(int tag);
/* Reads the clock into _kelo_end, labels the slot under the cursor with tag,
 * adds the interval since _kelo_start to it and moves the cursor on. Past
 * slot 1023 the interval counts in the total alone. */
void _kelo_stoptime(int tag);

/* The timer table. Durations are normalised by truncating division, so every
 * field of an interval has the interval's sign. */
extern int _kelo_idx;                         /* the slot the next stop fills, 1 to 1024 */
extern int _kelo_l1[KELOLIB_TIMER_SLOTS];     /* per slot, the tag given to the start */
extern int _kelo_l2[KELOLIB_TIMER_SLOTS];     /* per slot, the tag given to the stop */
extern int _kelo_h[KELOLIB_TIMER_SLOTS];      /* per slot, whole hours */
extern int _kelo_m[KELOLIB_TIMER_SLOTS];      /* per slot, minutes, -59 to 59 */
extern int _kelo_s[KELOLIB_TIMER_SLOTS];      /* per slot, seconds, -59 to 59 */
extern int _kelo_us[KELOLIB_TIMER_SLOTS];     /* per slot, microseconds, -999999 to 999999 */
extern struct timeval _kelo_start;            /* the clock at the latest start */
extern struct timeval _kelo_end;              /* the clock at the latest stop */

#ifdef __cplusplus
}
#endif

#endif /* __ASSEMBLER__ */

#endif
