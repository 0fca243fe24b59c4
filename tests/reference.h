/* The routines as their C library calls define them, on any stream: the one
 * reference that the differential tests, the fuzz targets and the benchmarks
 * hold the library against. Plain C, so that it builds against any C library.
 *
 * Each is exactly its C library call, with the values the library gives
 * where the call leaves the result open: 0 (or 0.0) when nothing converts,
 * EOF from getch at end of input, a count of 0, storing nothing, when an
 * array's count cannot be read.
 *
 * The array loops are the C library's loop: one conversion into each
 * element, going on after a failed one. They stop early only once a
 * conversion has stored nothing and left the stream exactly as it found it
 * (position, end-of-input and error flags, errno): every later conversion
 * then does the same again, so stopping changes nothing, and a count of
 * 2147483647 before junk does not take minutes. On a stream without a
 * position (a pipe) that is known only at end of input. */
#ifndef KELOLIB_TESTS_REFERENCE_H
#define KELOLIB_TESTS_REFERENCE_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static inline int reference_getint(FILE *in)
{
    int value;
    return fscanf(in, "%d", &value) == 1 ? value : 0;
}

static inline int reference_getch(FILE *in)
{
    char byte;
    return fscanf(in, "%c", &byte) == 1 ? (unsigned char)byte : EOF;
}

static inline float reference_getfloat(FILE *in)
{
    float value;
    return fscanf(in, "%a", &value) == 1 ? value : 0.0f;
}

struct reference_stream_state {
    long position;
    int at_end, in_error, error_number;
};

/* Leaves errno as it found it. */
static inline struct reference_stream_state reference_state_of(FILE *stream)
{
    int saved = errno;
    struct reference_stream_state state = {ftell(stream), feof(stream) != 0, ferror(stream) != 0, saved};
    errno = saved;
    return state;
}

static inline int reference_same_state(struct reference_stream_state a, struct reference_stream_state b)
{
    return a.position == b.position && a.at_end == b.at_end && a.in_error == b.in_error
        && a.error_number == b.error_number;
}

/* One conversion with `format` into each of `count` elements of `size`
 * bytes at values, after a "%d" count. The stream's state is looked at only
 * after a conversion fails: when a failure leaves it as the failure before
 * it did, storing nothing, that failure changed nothing, and neither would
 * any after it. A conversion that succeeds costs nothing more than the C
 * library's own loop, so benchmarks can use this loop too. */
static inline int reference_read_elements(FILE *in, void *values, size_t size, const char *format)
{
    int count;
    if (fscanf(in, "%d", &count) != 1)
        return 0;
    struct reference_stream_state last_failure = {0, 0, 0, 0};
    int failed_before = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char *element = (unsigned char *)values + (size_t)i * size, kept[sizeof(double)];
        memcpy(kept, element, size);
        if (fscanf(in, format, element) == 1) {
            failed_before = 0;
            continue;
        }
        struct reference_stream_state now = reference_state_of(in);
        if (failed_before && memcmp(kept, element, size) == 0 && reference_same_state(last_failure, now)
            && (now.position >= 0 || now.at_end))
            break;
        last_failure = now;
        failed_before = 1;
    }
    return count;
}

static inline int reference_getarray(FILE *in, int values[])
{
    return reference_read_elements(in, values, sizeof values[0], "%d");
}

static inline int reference_getfarray(FILE *in, float values[])
{
    return reference_read_elements(in, values, sizeof values[0], "%a");
}

static inline void reference_putint(FILE *out, int value)
{
    fprintf(out, "%d", value);
}

static inline void reference_putch(FILE *out, int character)
{
    putc(character, out);
}

static inline void reference_putarray(FILE *out, int count, const int values[])
{
    fprintf(out, "%d:", count);
    for (int i = 0; i < count; ++i)
        fprintf(out, " %d", values[i]);
    putc('\n', out);
}

static inline void reference_putfloat(FILE *out, float value)
{
    fprintf(out, "%a", (double)value);
}

static inline void reference_putfarray(FILE *out, int count, const float values[])
{
    fprintf(out, "%d:", count);
    for (int i = 0; i < count; ++i)
        fprintf(out, " %a", (double)values[i]);
    putc('\n', out);
}

/* splitmix64: small, seedable and the same on every target, for every test
 * that draws random cases. */
static inline uint64_t reference_splitmix64(uint64_t *state)
{
    uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

#endif
