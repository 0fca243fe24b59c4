/* The hand-written loops over a 64 KiB buffer filled with fread, output
 * formatted into another and flushed with fwrite: the usual fast I/O of a
 * performance-minded C programmer. */
#include "hand_loops.h"

#include <stdio.h>
#include <string.h>

enum { buffer_size = 65536, longest_token = 64 };

/* The unread bytes are [next, end), with a NUL at end for strtof. */
static char input[buffer_size + 1];
static const char *next = input, *end = input;
static int input_done;
static char output[buffer_size];
static char *out = output;

static void refill(void)
{
    size_t kept = (size_t)(end - next), got;
    memmove(input, next, kept);
    got = fread(input + kept, 1, buffer_size - kept, stdin);
    next = input;
    end = input + kept + got;
    input[kept + got] = '\0';
    input_done = got == 0;
}

static void start_input(void)
{
    refill();
}

/* White space skipped, and the whole of the next token in the buffer. */
static const char *token(void)
{
    for (;;) {
        while (next != end && (*next == ' ' || *next == '\n' || *next == '\t' || *next == '\r'))
            ++next;
        if (end - next >= longest_token || input_done)
            return next;
        refill();
    }
}

static void flush_output(void)
{
    fwrite(output, 1, (size_t)(out - output), stdout);
    out = output;
}

static void room(void)
{
    if (output + buffer_size - out < longest_token)
        flush_output();
}

static void finish_output(void)
{
    flush_output();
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
    if (next == end) {
        refill();
        if (next == end)
            return EOF;
    }
    return (unsigned char)*next++;
}

static void write_int(int value)
{
    room();
    out = format_int(out, value);
}

static void write_float(float value)
{
    room();
    out = format_float(out, value);
}

static void write_byte(int byte)
{
    if (out == output + buffer_size)
        flush_output();
    *out++ = (char)byte;
}
