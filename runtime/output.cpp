// The output family: putint, putch, putarray, putfloat, putfarray, putf.
//
// Each writes exactly what its C library call writes (printf("%d"),
// putchar, printf("%a") of the value widened to double, ...), and has the
// same effect on the stream: the bytes, when they reach the file, the
// error flag. put_piece below is the one place that decides how a piece
// of text is written:
// 1. Formatted here (number_text.h) straight into the free part of a fully
//    buffered stream's buffer (libc_internals.h), when the longest text the
//    piece can have fits there. putint and putfloat try this first with
//    no lock to take (one thread); putch then stores its byte wherever
//    putc's own short way would.
// 2. Otherwise the C library call itself, with the library's lock let go:
//    a full buffer, a line-buffered or unbuffered stream, a wide-oriented
//    one, an error. Its flushes, write() calls and errors are then the C
//    library's own; for putch that call is putchar.
// 3. Without buffer access (another C library, or the public-stdio build),
//    formatted here and handed to fwrite, one call per piece; putch is
//    putchar.
#include "kelolib.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "libc_internals.h"
#include "number_text.h"
#include "report_hooks.h"

namespace {

using namespace kelolib;

// The buffer room of a locked stream, filled by moving `next`; handed back
// (put_back) before anything else writes to the stream.
struct output_cursor {
    FILE *stream;
    char *next = nullptr;
    char *end = nullptr;

    explicit output_cursor(FILE *out) : stream(out) { refresh(); }
    void refresh()
    {
        if (!output_window(stream, next, end))
            next = end = nullptr;
    }
    void put_back() const
    {
        if (next != nullptr)
            commit_output(stream, next);
    }
};

// Formats one piece of output, at most `longest` bytes, straight into the
// buffer when there is room for the longest. A piece that does not fit goes
// to print, the C library's own call for it, with the lock let go (the call
// takes it itself): it flushes, splits write() calls, sets the error flag,
// refuses a wide-oriented stream and unlocks when its thread is cancelled
// in a write exactly as the bare routine does. fwrite would differ in two
// of those: with a buffer under 128 bytes it writes what does not fit
// straight to the file, so its write() calls depend on how it was given the
// text, and glibc for ppc64le (seen under qemu) leaves the stream locked
// when a thread is cancelled inside fwrite; its printf does not. Without
// the buffer, every piece is formatted here and handed to fwrite: on other
// C libraries that is still one call per piece into the same buffer.
template <size_t longest, typename Format, typename Print>
void put_piece(output_cursor &out, stream_lock &lock, Format format, Print print)
{
    if (out.end - out.next >= static_cast<ptrdiff_t>(longest)) {
        out.next = format(out.next);
        return;
    }
    out.put_back();
    lock.release();
#if KELOLIB_STREAM_BUFFER_ACCESS
    print(out.stream);
#else
    (void)print;
    char text[longest];
    fwrite(text, 1, static_cast<size_t>(format(text) - text), out.stream);
#endif
    lock.acquire();
    out.refresh();
}

void put_line_break(output_cursor &out, stream_lock &lock)
{
    if (out.end - out.next >= 1) {
        *out.next++ = '\n';
        out.put_back();
        return;
    }
    out.put_back();
    lock.release();
    putc('\n', out.stream);
    lock.acquire();
}

void put_count(output_cursor &out, stream_lock &lock, int count)
{
    put_piece<int_text_max + 1>(
        out, lock,
        [count](char *p) {
            p = format_decimal(p, count);
            *p++ = ':';
            return p;
        },
        [count](FILE *stream) { fprintf(stream, "%d:", count); });
}

constexpr size_t longest_point = 16;

// " %a" (or "%a" without the space) of each value in turn, in the locale's
// decimal point; a point longer than any text room allows goes to fprintf.
void put_hex_floats(output_cursor &out, stream_lock &lock, const char *point, bool spaced, int count,
                    const float values[])
{
    const char *format = spaced ? " %a" : "%a";
    size_t point_length = point[0] != '\0' && point[1] == '\0' ? 1 : strlen(point);
    if (point_length > longest_point) {
        out.put_back();
        lock.release();
        for (int i = 0; i < count; ++i)
            fprintf(out.stream, format, static_cast<double>(values[i]));
        lock.acquire();
        out.refresh();
        return;
    }
    constexpr size_t longest = 1 + hex_double_text_max(longest_point);
    for (int i = 0; i < count; ++i) {
        float value = values[i];
        put_piece<longest>(
            out, lock,
            [&](char *p) {
                if (spaced)
                    *p++ = ' ';
                return format_hex_float(p, value, point, point_length);
            },
            [&](FILE *stream) { fprintf(stream, format, static_cast<double>(value)); });
    }
}

[[gnu::noinline]] void put_int_otherwise(FILE *out, int value)
{
    stream_lock lock(out);
    output_cursor cursor(out);
    put_piece<int_text_max>(
        cursor, lock, [value](char *p) { return format_decimal(p, value); },
        [value](FILE *stream) { fprintf(stream, "%d", value); });
    cursor.put_back();
}

[[gnu::noinline]] void put_float_otherwise(FILE *out, const char *point, float value)
{
    stream_lock lock(out);
    output_cursor cursor(out);
    put_hex_floats(cursor, lock, point, false, 1, &value);
    cursor.put_back();
}

} // namespace

// The routines that write one value come first to the case that a call
// meets almost every time: no lock to take (a single thread, or the program
// took the locking on itself) and room for the longest text in a fully
// buffered stream's buffer. They do there what put_piece does with the
// lock held, and leave the rest to it.

void putint(int value)
{
    FILE *out = stdout;
    char *next, *end;
    if (!locking_needed(out) && output_window(out, next, end) && end - next >= static_cast<ptrdiff_t>(int_text_max)) {
        commit_output(out, format_decimal(next, value));
        return;
    }
    put_int_otherwise(out, value);
}

void putarray(int count, const int values[])
{
    FILE *out = stdout;
    stream_lock lock(out);
    output_cursor cursor(out);
    put_count(cursor, lock, count);
    for (int i = 0; i < count; ++i) {
        int value = values[i];
        put_piece<1 + int_text_max>(
            cursor, lock,
            [value](char *p) {
                *p++ = ' ';
                return format_decimal(p, value);
            },
            [value](FILE *stream) { fprintf(stream, " %d", value); });
    }
    put_line_break(cursor, lock);
}

void putfloat(float value)
{
    FILE *out = stdout;
    const char *point = decimal_point();
    char *next, *end;
    if (point[0] != '\0' && point[1] == '\0' && !locking_needed(out) && output_window(out, next, end)
        && end - next >= static_cast<ptrdiff_t>(hex_double_text_max(1))) {
        commit_output(out, format_hex_float(next, value, point, 1));
        return;
    }
    put_float_otherwise(out, point, value);
}

void putfarray(int count, const float values[])
{
    FILE *out = stdout;
    const char *point = decimal_point();
    stream_lock lock(out);
    output_cursor cursor(out);
    put_count(cursor, lock, count);
    put_hex_floats(cursor, lock, point, true, count, values);
    put_line_break(cursor, lock);
}

// A call per byte, so the usual case comes first and touches nothing but
// the stream: with no lock to take (a single thread), putch does what
// putchar does unlocked, and stores the byte where putc finds room.
// Everything else is putchar's own.
void putch(int character)
{
    FILE *out = stdout;
    if (locking_needed(out) || !put_byte_in_room(out, character))
        putchar(character);
}

void putf(const char format[], ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
}
