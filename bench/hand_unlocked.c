/* The hand-written loops on getchar_unlocked and putchar_unlocked: stdio's
 * buffers, without its locks or its conversions. */
#define _POSIX_C_SOURCE 200809L
#include "hand_loops.h"

#include <stdio.h>

static void start_input(void) {}
static void finish_output(void) {}

static int skip_space(void)
{
    int c;
    do
        c = getchar_unlocked();
    while (c == ' ' || c == '\n' || c == '\t' || c == '\r');
    return c;
}

/* The byte after the number, white space here, is consumed with it. */
static int read_int(void)
{
    int c = skip_space(), negative = 0;
    unsigned u = 0;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = getchar_unlocked();
    }
    for (; (unsigned)(c - '0') < 10; c = getchar_unlocked())
        u = u * 10 + (unsigned)(c - '0');
    return negative ? (int)(0u - u) : (int)u;
}

/* The token's bytes, gathered, then parsed in memory. */
static float read_float(void)
{
    char text[64];
    size_t length = 0;
    float value;
    int c;
    for (c = skip_space(); c != EOF && !is_space((char)c) && length < sizeof text - 1; c = getchar_unlocked())
        text[length++] = (char)c;
    text[length] = '\0';
    parse_float(text, &value);
    return value;
}

static int read_byte(void)
{
    return getchar_unlocked();
}

static void write_text(const char *text, const char *text_end)
{
    while (text != text_end)
        putchar_unlocked(*text++);
}

static void write_int(int value)
{
    char text[16];
    write_text(text, format_int(text, value));
}

static void write_float(float value)
{
    char text[32];
    write_text(text, format_float(text, value));
}

static void write_byte(int byte)
{
    putchar_unlocked(byte);
}
