/* Calls one routine, or the bare C library call it wraps, for bench/run.py:
 *
 *   cost_driver ROUTINE CALLS               runs ROUTINE CALLS times, for valgrind to count
 *   cost_driver ROUTINE CALLS BARE ROUNDS   times CALLS of ROUTINE, then CALLS of BARE, ROUNDS
 *                                           times over; writes each round's two times, in
 *                                           nanoseconds, as one line on stderr
 *
 * Reads come from stdin and writes go to stdout, which the caller points at a
 * generated file and /dev/null. Every run of a routine starts from the start
 * of the input and an empty timer table. Built with stepping_clock.c, it reads
 * a clock that valgrind's counts can repeat exactly. */
#define _POSIX_C_SOURCE 200809L
#include "kelolib.h"
#include "../tests/reference.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { array_length = 16 };

static int ints[array_length] = {1, -22, 333, -4444, 55555, -666666, 7777777, -88888888,
                                 999999999, 0, 12, -345, 6789, -10, 2147483647, -2147483647};
static float floats[array_length];
static int value;
static char byte;
static float real;
static struct timeval reading;

static void printf_ints(void) { reference_putarray(stdout, array_length, ints); }
static void printf_floats(void) { reference_putfarray(stdout, array_length, floats); }
static void scanf_ints(void) { reference_getarray(stdin, ints); }
static void scanf_floats(void) { reference_getfarray(stdin, floats); }

/* Records intervals until the table is full, so that the pairs after it take
 * the way past the table. */
static void fill_table(void)
{
    while (_kelo_idx < KELOLIB_TIMER_SLOTS) {
        _kelo_starttime(0);
        _kelo_stoptime(0);
    }
}

/* The report that 1023 pairs on the stepping clock leave (tagged 0 to 1022,
 * one microsecond each), as the bare C library writes it: one fprintf a line
 * to unbuffered stderr. */
__attribute__((noinline)) static void fprintf_report(void)
{
    for (int slot = 1; slot < KELOLIB_TIMER_SLOTS; ++slot)
        fprintf(stderr, "Timer@%04d-%04d: %dH-%dM-%dS-%dus\n", slot - 1, slot - 1, 0, 0, 0, 1);
    fprintf(stderr, "TOTAL: %dH-%dM-%dS-%dus\n", 0, 0, 0, KELOLIB_TIMER_SLOTS - 1);
}

static void run_empty(long n) { (void)n; }
static void run_putint(long n) { putint((int)n * 7919); }
static void run_printf_d(long n) { printf("%d", (int)n * 7919); }
static void run_putch(long n) { putch((int)n); }
static void run_putchar(long n) { putchar((int)n); }
static void run_putarray(long n) { (void)n; putarray(array_length, ints); }
static void run_printf_ints(long n) { (void)n; printf_ints(); }
static void run_putfloat(long n) { putfloat(floats[n % array_length]); }
static void run_printf_a(long n) { printf("%a", (double)floats[n % array_length]); }
static void run_putfarray(long n) { (void)n; putfarray(array_length, floats); }
static void run_printf_floats(long n) { (void)n; printf_floats(); }
static void run_putf(long n) { putf("%d:%ld\n", (int)n, n); }
static void run_printf(long n) { printf("%d:%ld\n", (int)n, n); }
static void run_getint(long n) { (void)n; value = getint(); }
static void run_scanf_d(long n) { (void)n; if (scanf("%d", &value) != 1) value = 0; }
static void run_getch(long n) { (void)n; value = getch(); }
static void run_scanf_c(long n) { (void)n; if (scanf("%c", &byte) != 1) byte = 0; }
static void run_getfloat(long n) { (void)n; real = getfloat(); }
static void run_scanf_a(long n) { (void)n; if (scanf("%a", &real) != 1) real = 0; }
static void run_getarray(long n) { (void)n; getarray(ints); }
static void run_scanf_ints(long n) { (void)n; scanf_ints(); }
static void run_getfarray(long n) { (void)n; getfarray(floats); }
static void run_scanf_floats(long n) { (void)n; scanf_floats(); }
static void run_pair(long n) { _kelo_starttime((int)n); _kelo_stoptime((int)n); }
static void run_clock_reads(long n) { (void)n; gettimeofday(&reading, NULL); gettimeofday(&reading, NULL); }
static void run_fprintf_report(long n) { (void)n; fprintf_report(); }

static const struct routine {
    const char *name;
    void (*run)(long n);
    void (*prepare)(void); /* before the calls, and not counted with them */
} routines[] = {
    {"empty", run_empty, NULL},
    {"putint", run_putint, NULL}, {"printf_d", run_printf_d, NULL},
    {"putch", run_putch, NULL}, {"putchar", run_putchar, NULL},
    {"putarray", run_putarray, NULL}, {"printf_ints", run_printf_ints, NULL},
    {"putfloat", run_putfloat, NULL}, {"printf_a", run_printf_a, NULL},
    {"putfarray", run_putfarray, NULL}, {"printf_floats", run_printf_floats, NULL},
    {"putf", run_putf, NULL}, {"printf", run_printf, NULL},
    {"getint", run_getint, NULL}, {"scanf_d", run_scanf_d, NULL},
    {"getch", run_getch, NULL}, {"scanf_c", run_scanf_c, NULL},
    {"getfloat", run_getfloat, NULL}, {"scanf_a", run_scanf_a, NULL},
    {"getarray", run_getarray, NULL}, {"scanf_ints", run_scanf_ints, NULL},
    {"getfarray", run_getfarray, NULL}, {"scanf_floats", run_scanf_floats, NULL},
    {"pair", run_pair, NULL}, {"pair_past_table", run_pair, fill_table},
    {"clock_reads", run_clock_reads, NULL}, {"fprintf_report", run_fprintf_report, NULL},
};

static const struct routine *find(const char *name)
{
    for (size_t r = 0; r < sizeof routines / sizeof routines[0]; ++r)
        if (strcmp(name, routines[r].name) == 0)
            return &routines[r];
    return NULL;
}

static void prepare(const struct routine *routine)
{
    rewind(stdin);
    before_main();
    if (routine->prepare)
        routine->prepare();
}

static void call(const struct routine *routine, long calls)
{
    /* through a volatile pointer, so that neither side is inlined into the loop */
    void (*volatile run)(long) = routine->run;
    for (long n = 0; n < calls; ++n)
        run(n);
}

static long long timed(const struct routine *routine, long calls)
{
    struct timespec start, end;
    prepare(routine);
    clock_gettime(CLOCK_MONOTONIC, &start);
    call(routine, calls);
    clock_gettime(CLOCK_MONOTONIC, &end);
    return (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
}

int main(int argc, char **argv)
{
    const struct routine *routine = argc == 3 || argc == 5 ? find(argv[1]) : NULL;
    const struct routine *bare = argc == 5 ? find(argv[3]) : routine;
    if (!routine || !bare) {
        fprintf(stderr, "usage: cost_driver ROUTINE CALLS [BARE ROUNDS]\n");
        return 2;
    }
    long calls = strtol(argv[2], NULL, 10);
    for (int i = 0; i < array_length; ++i)
        floats[i] = (float)ints[i] / 7.0f;
    if (argc == 3) {
        prepare(routine);
        call(routine, calls);
        return 0;
    }
    for (long rounds = strtol(argv[4], NULL, 10); rounds > 0; --rounds) {
        long long ours = timed(routine, calls);
        fprintf(stderr, "%lld %lld\n", ours, timed(bare, calls));
    }
    return 0;
}
