/* Calls one routine, or the bare C library call it wraps, COUNT times, so
 * that callgrind can count what each call costs:
 *
 *   cost_driver ROUTINE COUNT
 *
 * Reads come from stdin, writes go to stdout; the caller points them at a
 * generated file and /dev/null. "pairs" runs COUNT timer start/stop pairs
 * on the real clock; "empty" runs the loop alone, so that its cost can be
 * taken off every other figure. */
#include "kelolib.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

enum { array_length = 16 };

static int ints[array_length] = {1, -22, 333, -4444, 55555, -666666, 7777777, -88888888,
                                 999999999, 0, 12, -345, 6789, -10, 2147483647, -2147483647};
static float floats[array_length];

static void bare_int_array(void)
{
    printf("%d:", array_length);
    for (int i = 0; i < array_length; ++i)
        printf(" %d", ints[i]);
    putchar('\n');
}

static void bare_float_array(void)
{
    printf("%d:", array_length);
    for (int i = 0; i < array_length; ++i)
        printf(" %a", (double)floats[i]);
    putchar('\n');
}

static int value;
static char byte;
static float real;
static struct timeval reading;

static void read_int_array(void)
{
    int count;
    if (scanf("%d", &count) != 1)
        return;
    for (int i = 0; i < count; ++i)
        if (scanf("%d", &ints[i]) == EOF)
            break;
}

static void read_float_array(void)
{
    int count;
    if (scanf("%d", &count) != 1)
        return;
    for (int i = 0; i < count; ++i)
        if (scanf("%a", &floats[i]) == EOF)
            break;
}

static void run_empty(long n) { (void)n; }
static void run_putint(long n) { putint((int)n * 7919); }
static void run_printf_d(long n) { printf("%d", (int)n * 7919); }
static void run_putch(long n) { putch((int)n); }
static void run_putchar(long n) { putchar((int)n); }
static void run_putarray(long n) { (void)n; putarray(array_length, ints); }
static void run_printf_array(long n) { (void)n; bare_int_array(); }
static void run_putfloat(long n) { putfloat(floats[n % array_length]); }
static void run_printf_a(long n) { printf("%a", (double)floats[n % array_length]); }
static void run_putfarray(long n) { (void)n; putfarray(array_length, floats); }
static void run_printf_float_array(long n) { (void)n; bare_float_array(); }
static void run_putf(long n) { putf("%d:%ld\n", (int)n, n); }
static void run_printf(long n) { printf("%d:%ld\n", (int)n, n); }
static void run_getint(long n) { (void)n; value = getint(); }
static void run_scanf_d(long n) { (void)n; if (scanf("%d", &value) != 1) value = 0; }
static void run_getch(long n) { (void)n; value = getch(); }
static void run_scanf_c(long n) { (void)n; if (scanf("%c", &byte) != 1) byte = 0; }
static void run_getfloat(long n) { (void)n; real = getfloat(); }
static void run_scanf_a(long n) { (void)n; if (scanf("%a", &real) != 1) real = 0; }
static void run_getarray(long n) { (void)n; getarray(ints); }
static void run_scanf_array(long n) { (void)n; read_int_array(); }
static void run_getfarray(long n) { (void)n; getfarray(floats); }
static void run_scanf_float_array(long n) { (void)n; read_float_array(); }
static void run_pairs(long n) { _kelo_starttime((int)n); _kelo_stoptime((int)n); }
static void run_clock_reads(long n) { (void)n; gettimeofday(&reading, NULL); gettimeofday(&reading, NULL); }

static const struct {
    const char *name;
    void (*run)(long n);
} routines[] = {
    {"empty", run_empty},
    {"putint", run_putint}, {"printf_d", run_printf_d},
    {"putch", run_putch}, {"putchar", run_putchar},
    {"putarray", run_putarray}, {"printf_array", run_printf_array},
    {"putfloat", run_putfloat}, {"printf_a", run_printf_a},
    {"putfarray", run_putfarray}, {"printf_float_array", run_printf_float_array},
    {"putf", run_putf}, {"printf", run_printf},
    {"getint", run_getint}, {"scanf_d", run_scanf_d},
    {"getch", run_getch}, {"scanf_c", run_scanf_c},
    {"getfloat", run_getfloat}, {"scanf_a", run_scanf_a},
    {"getarray", run_getarray}, {"scanf_array", run_scanf_array},
    {"getfarray", run_getfarray}, {"scanf_float_array", run_scanf_float_array},
    {"pairs", run_pairs}, {"clock_reads", run_clock_reads},
};

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: cost_driver ROUTINE COUNT\n");
        return 2;
    }
    long count = strtol(argv[2], NULL, 10);
    for (int i = 0; i < array_length; ++i)
        floats[i] = (float)ints[i] / 7.0f;
    for (size_t r = 0; r < sizeof routines / sizeof routines[0]; ++r) {
        if (strcmp(argv[1], routines[r].name) != 0)
            continue;
        /* called through a volatile pointer, so neither side is inlined into the loop */
        void (*volatile run)(long) = routines[r].run;
        for (long n = 0; n < count; ++n)
            run(n);
        return 0;
    }
    fprintf(stderr, "unknown routine %s\n", argv[1]);
    return 2;
}
