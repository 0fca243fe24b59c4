/* Whole programs doing one workload each, named by the argument, either
 * through the library's routines or, built with -DBARE_C_LIBRARY, through the
 * bare C library calls that define them, so that callgrind can count both:
 * each does the same work on the same input (bench/run.py writes the inputs). */
#include "kelolib.h"
#include "../tests/reference.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { int_count = 200000, char_count = 400000, float_count = 100000, float_out_count = 200000 };

static uint32_t random_state = 12345;

/* The same numbers on every run and in both builds. */
static uint32_t next_random(void)
{
    random_state ^= random_state << 13;
    random_state ^= random_state >> 17;
    random_state ^= random_state << 5;
    return random_state;
}

static float random_normal_float(void)
{
    for (;;) {
        uint32_t bits = next_random();
        uint32_t exponent = (bits >> 23) & 0xff;
        if (exponent != 0 && exponent != 0xff) {
            float f;
            memcpy(&f, &bits, sizeof f);
            return f;
        }
    }
}

#ifdef BARE_C_LIBRARY
static int read_int(void) { return reference_getint(stdin); }
static int read_char(void) { return reference_getch(stdin); }
static float read_float(void) { return reference_getfloat(stdin); }
static void write_int(int v) { reference_putint(stdout, v); }
static void write_float(float v) { reference_putfloat(stdout, v); }
static void write_char(int c) { reference_putch(stdout, c); }
static int read_ints(int a[]) { return reference_getarray(stdin, a); }
static int read_floats(float a[]) { return reference_getfarray(stdin, a); }
static void write_ints(int n, const int a[]) { reference_putarray(stdout, n, a); }
static void write_floats(int n, const float a[]) { reference_putfarray(stdout, n, a); }
#else
static int read_int(void) { return getint(); }
static int read_char(void) { return getch(); }
static float read_float(void) { return getfloat(); }
static void write_int(int v) { putint(v); }
static void write_float(float v) { putfloat(v); }
static void write_char(int c) { putch(c); }
static int read_ints(int a[]) { return getarray(a); }
static int read_floats(float a[]) { return getfarray(a); }
static void write_ints(int n, const int a[]) { putarray(n, a); }
static void write_floats(int n, const float a[]) { putfarray(n, a); }
#endif

/* Room for the million values of the wall-time rows. */
static int ints[1 << 20];
static float floats[1 << 20];

int main(int argc, char **argv)
{
    const char *work = argc > 1 ? argv[1] : "";
    uint32_t sink = 0;
    if (strcmp(work, "getint") == 0) {
        for (int i = 0; i < int_count; ++i)
            sink += (uint32_t)read_int();
    } else if (strcmp(work, "putint") == 0) {
        for (int i = 0; i < int_count; ++i)
            write_int((int)next_random());
    } else if (strcmp(work, "getch") == 0) {
        for (int i = 0; i < char_count; ++i)
            sink += (uint32_t)read_char();
    } else if (strcmp(work, "arrays") == 0) {
        write_ints(read_ints(ints), ints);
    } else if (strcmp(work, "getfloat") == 0) {
        for (int i = 0; i < float_count; ++i) {
            float f = read_float();
            uint32_t bits;
            memcpy(&bits, &f, sizeof bits);
            sink += bits;
        }
    } else if (strcmp(work, "putfloat") == 0) {
        for (int i = 0; i < float_out_count; ++i)
            write_float(random_normal_float());
    } else if (strcmp(work, "farrays") == 0) {
        write_floats(read_floats(floats), floats);
    } else if (strcmp(work, "ints") == 0) {
        /* The workloads that hand_loops.h does too: a count, then each value
         * read and written back on a line of its own; every byte copied. */
        for (int n = read_int(), i = 0; i < n; ++i) {
            write_int(read_int());
            write_char('\n');
        }
    } else if (strcmp(work, "floats") == 0) {
        for (int n = read_int(), i = 0; i < n; ++i) {
            write_float(read_float());
            write_char('\n');
        }
    } else if (strcmp(work, "bytes") == 0) {
        for (int c; (c = read_char()) != EOF;)
            write_char(c);
    } else {
        fprintf(stderr, "usage: %s getint|putint|getch|arrays|getfloat|putfloat|farrays|ints|floats|bytes\n",
                argv[0]);
        return 2;
    }
    fprintf(stderr, "%u\n", sink);
    return 0;
}
