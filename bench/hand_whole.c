/* The hand-written loops on the whole input at once: read into memory,
 * parsed from_chars-style (pointer in, pointer out), the whole output
 * formatted into memory to_chars-style and written with one write(). */
#define _POSIX_C_SOURCE 200809L
#include "hand_loops.h"

#include <stdlib.h>
#include <unistd.h>

static char *input, *output, *out;
static const char *next, *end;
static size_t input_size;

static void start_input(void)
{
    size_t capacity = 1 << 20;
    ssize_t got;
    input = malloc(capacity + 1);
    while ((got = read(0, input + input_size, capacity - input_size)) > 0) {
        input_size += (size_t)got;
        if (input_size == capacity)
            input = realloc(input, (capacity *= 2) + 1);
    }
    input[input_size] = '\0';
    next = input;
    end = input + input_size;
    /* Every number in takes two bytes at least, with its separator, and
     * none comes out longer than 21 with its own: the room is known up
     * front (and only the part written to is ever touched). */
    out = output = malloc(16 * input_size + 64);
}

static void finish_output(void)
{
    const char *p = output;
    while (p != out) {
        ssize_t put = write(1, p, (size_t)(out - p));
        if (put <= 0)
            exit(1);
        p += put;
    }
}

static const char *token(void)
{
    while (is_space(*next))
        ++next;
    return next;
}

static int read_int(void)
{
    int value;
    next = parse_int(token(), &value);
    return value;
}

static float read_float(void)
{
    float value;
    next = parse_float(token(), &value);
    return value;
}

static int read_byte(void)
{
    return next != end ? (unsigned char)*next++ : EOF;
}

static void write_int(int value)
{
    out = format_int(out, value);
}

static void write_float(float value)
{
    out = format_float(out, value);
}

static void write_byte(int byte)
{
    *out++ = (char)byte;
}
