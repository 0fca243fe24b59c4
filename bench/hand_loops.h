/* What a performance-minded C programmer writes instead of the library: the
 * same workloads as workloads.c, with a hand-written parser and formatter
 * and no stdio conversion at all. hand_fread.c, hand_unlocked.c and
 * hand_whole.c each include this header and define how bytes come in and
 * go out:
 *
 *   static int read_int(void);          the next decimal int after white space
 *   static float read_float(void);      the next float (%a or decimal text) after white space
 *   static int read_byte(void);         the next byte, or EOF
 *   static void write_int(int value);   its %d text
 *   static void write_float(float value);  its %a text, widened to double
 *   static void write_byte(int byte);
 *   static void start_input(void), finish_output(void);
 *
 * The parsers are only as general as the inputs that bench/run.py writes
 * (numbers that fit, separated by spaces and line breaks); run.py checks
 * every program's output byte for byte against the bare scanf/printf loop
 * before it times any of them. */
#ifndef KELOLIB_HAND_LOOPS_H
#define KELOLIB_HAND_LOOPS_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* At most 11 bytes. */
static inline char *format_int(char *p, int value)
{
    unsigned u = (unsigned)value;
    char digits[10], *d = digits + sizeof digits;
    size_t length;
    if (value < 0) {
        *p++ = '-';
        u = 0u - u;
    }
    while (u >= 100) {
        unsigned q = u / 100;
        d -= 2;
        memcpy(d, digit_pairs + 2 * (u - q * 100), 2);
        u = q;
    }
    if (u >= 10) {
        d -= 2;
        memcpy(d, digit_pairs + 2 * u, 2);
    } else {
        *--d = (char)('0' + u);
    }
    length = (size_t)(digits + sizeof digits - d);
    memcpy(p, d, length);
    return p + length;
}

/* printf("%a") of a float widened to double; at most 16 bytes. A float's
 * 23 fraction bits are the top of the double's 52, so its digits are the
 * first six. */
static inline char *format_float(char *p, float value)
{
    static const char hex[] = "0123456789abcdef";
    uint32_t bits, fraction;
    int exponent;
    memcpy(&bits, &value, sizeof bits);
    if (bits >> 31)
        *p++ = '-';
    exponent = (int)(bits >> 23 & 0xff);
    fraction = bits & 0x7fffff;
    if (exponent == 0xff) {
        memcpy(p, fraction ? "nan" : "inf", 3);
        return p + 3;
    }
    if (exponent == 0 && fraction == 0) {
        memcpy(p, "0x0p+0", 6);
        return p + 6;
    }
    if (exponent == 0) { /* subnormal as a float, normal as a double */
        exponent = 1;
        while (!(fraction & 0x800000)) {
            fraction <<= 1;
            --exponent;
        }
        fraction &= 0x7fffff;
    }
    exponent -= 127;
    memcpy(p, "0x1", 3);
    p += 3;
    if (fraction) {
        uint32_t rest = fraction << 1; /* six digits of four bits */
        *p++ = '.';
        while (rest) {
            *p++ = hex[rest >> 20];
            rest = rest << 4 & 0xffffff;
        }
    }
    *p++ = 'p';
    *p++ = exponent < 0 ? '-' : '+';
    return format_int(p, exponent < 0 ? -exponent : exponent);
}

static inline int is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

/* from_chars-style: p at the number's first byte; returns the byte after it. */
static inline const char *parse_int(const char *p, int *value)
{
    int negative = 0;
    unsigned u = 0;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    while ((unsigned)(*p - '0') < 10)
        u = u * 10 + (unsigned)(*p++ - '0');
    *value = negative ? (int)(0u - u) : (int)u;
    return p;
}

static inline int hex_value(char c)
{
    if ((unsigned)(c - '0') < 10)
        return c - '0';
    if ((unsigned)((c | 0x20) - 'a') < 6)
        return (c | 0x20) - 'a' + 10;
    return -1;
}

/* "0x" text is taken apart here, exactly for the up to 13 digits that a
 * double's %a has; decimal text goes to strtof, which a hand-written loop
 * keeps for the hard part. The text must end before the buffer does. */
static inline const char *parse_float(const char *p, float *value)
{
    const char *s = p;
    int negative = 0;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    if (s[0] == '0' && (s[1] | 0x20) == 'x') {
        uint64_t mantissa = 0;
        int exponent = 0, written = 0, written_negative = 0, d;
        double scaled;
        uint64_t scale_bits;
        for (s += 2; (d = hex_value(*s)) >= 0; ++s)
            mantissa = mantissa << 4 | (unsigned)d;
        if (*s == '.')
            for (++s; (d = hex_value(*s)) >= 0; ++s) {
                mantissa = mantissa << 4 | (unsigned)d;
                exponent -= 4;
            }
        if ((*s | 0x20) == 'p') {
            ++s;
            if (*s == '-' || *s == '+')
                written_negative = *s++ == '-';
            while ((unsigned)(*s - '0') < 10)
                written = written * 10 + (*s++ - '0');
            exponent += written_negative ? -written : written;
        }
        /* mantissa times 2^exponent, both exact in a double, then the float */
        scale_bits = (uint64_t)(exponent + 1023) << 52;
        memcpy(&scaled, &scale_bits, sizeof scaled);
        *value = mantissa == 0 ? 0.0f : (float)((double)mantissa * scaled);
        if (negative)
            *value = -*value;
        return s;
    } else {
        char *end;
        *value = strtof(p, &end);
        return end;
    }
}

static int read_int(void);
static float read_float(void);
static int read_byte(void);
static void write_int(int value);
static void write_float(float value);
static void write_byte(int byte);
static void start_input(void);
static void finish_output(void);

static int ints[1 << 20];
static float floats[1 << 20];

int main(int argc, char **argv)
{
    const char *work = argc > 1 ? argv[1] : "";
    int count, i, c;
    start_input();
    if (strcmp(work, "arrays") == 0) {
        count = read_int();
        for (i = 0; i < count; ++i)
            ints[i] = read_int();
        write_int(count);
        write_byte(':');
        for (i = 0; i < count; ++i) {
            write_byte(' ');
            write_int(ints[i]);
        }
        write_byte('\n');
    } else if (strcmp(work, "farrays") == 0) {
        count = read_int();
        for (i = 0; i < count; ++i)
            floats[i] = read_float();
        write_int(count);
        write_byte(':');
        for (i = 0; i < count; ++i) {
            write_byte(' ');
            write_float(floats[i]);
        }
        write_byte('\n');
    } else if (strcmp(work, "ints") == 0) {
        count = read_int();
        for (i = 0; i < count; ++i) {
            write_int(read_int());
            write_byte('\n');
        }
    } else if (strcmp(work, "floats") == 0) {
        count = read_int();
        for (i = 0; i < count; ++i) {
            write_float(read_float());
            write_byte('\n');
        }
    } else if (strcmp(work, "bytes") == 0) {
        while ((c = read_byte()) != EOF)
            write_byte(c);
    } else {
        fprintf(stderr, "usage: %s arrays|farrays|ints|floats|bytes\n", argv[0]);
        return 2;
    }
    finish_output();
    return 0;
}

#endif
