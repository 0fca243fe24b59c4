// The input family: getint, getch, getfloat, getarray, getfarray.
//
// Each value is exactly what one scanf conversion gives ("%d", "%c", "%a"
// into a float) on the C library that runs the program, whatever its
// version: the value stored and returned, the bytes consumed, feof, ferror
// and errno. A value is settled by the first of these that can settle it:
//
// 1. In place, in the bytes the stream has already read in
//    (libc_internals.h says when a stream's buffer may be read this way).
//    The scanners (scan_rules.h) settle only text that every supported C
//    library reads alike, and only when the byte that ends it is in the
//    buffer too: a decimal integer; a complete decimal or hexadecimal
//    floating number followed by white space or plain punctuation; a first
//    byte that starts no number, which fails consuming nothing. Why only
//    these: glibc's rules for "1e", "0x.", "nan(" and other odd text have
//    changed between versions and differ from musl's, and a refill, end of
//    input or a read error is the C library's to meet. The routines that
//    read one value try this first with no lock to take (one thread) and
//    read the locale's white-space table only when a byte needs it.
// 2. Otherwise, by the C library call itself (fscanf), with the library's
//    lock let go: an empty buffer, text that runs past the buffer's end,
//    inf and nan, odd text, a multi-byte decimal point, a stream that is not
//    yet byte-oriented, holds pushed-back bytes or is at end of input, and
//    every stream on another C library.
// 3. Settled text is converted by the fast conversions when the result is
//    plainly a normal value. The shapes that printf writes are read and
//    converted in one pass (one_pass_readers.h): "%a" text by
//    read_hex_float, decimal text by fast_float straight from the buffer
//    (read_decimal_float; where fast_float is not used, short decimals in
//    32 bits, read_short_decimal), integers of up to nine digits in 32 bits
//    (scan_int). Anything else is
//    scanned again by scan_float and converted by convert_float_text or
//    int_from_text: hex_digits_to_float, fast_float, 64-bit integers of up
//    to 18 digits as strtol would give them. strtof and strtol themselves,
//    on the same text, take the rest: results near or below FLT_MIN or past
//    FLT_MAX (their ERANGE rules), rounding modes other than to nearest,
//    longer integers. Text too long to copy goes back to step 2.
// 4. The array loops (read_elements) stop early where every later
//    conversion would fail on the same byte without consuming it, and at
//    end of input; never at a read error that a later read may get past.
#include "kelolib.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libc_internals.h"
#include "report_hooks.h"
#include "one_pass_readers.h"
#include "scan_rules.h"

namespace {

using namespace kelolib;

enum class in_place {
    stored,                    // converted and stored
    failed,                    // the conversion failed; nothing stored
    failed_consuming_nothing,  // the same, on a byte that every later conversion fails on too
    left_to_library,           // only the C library call can tell
};

// fegetround() == FE_TONEAREST, without libm (which a C program linking the
// library need not link): only rounding to nearest gives 1 for both 1 + m
// and 1 - m, with m tiny, even where arithmetic carries extra precision.
bool rounds_to_nearest()
{
    static volatile float tiny = 0x1p-126f;
    float m = tiny;
    return m + 1.0f == 1.0f - m;
}

// The unread bytes of a stream that is locked or needs no lock, consumed by
// moving `next`; put back into the stream (put_back) before anything else
// reads from it.
struct input_cursor {
    FILE *stream;
    const unsigned char *next = nullptr;
    const unsigned char *end = nullptr;

    explicit input_cursor(FILE *in) : stream(in) { refresh(); }
    input_cursor(FILE *in, const unsigned char *first, const unsigned char *last) : stream(in), next(first), end(last)
    {
    }
    void refresh()
    {
        if (!input_window(stream, next, end))
            next = end = nullptr;
    }
    void put_back() const
    {
        if (next != nullptr)
            consume_input(stream, next);
    }
};

// One "%d" from the cursor, its white space (up to text) already found.
// White space is consumed even when the number is then left to scanf,
// which would skip it the same way. Inlined, so that the array loop keeps
// its constants and cursor in registers.
[[gnu::always_inline]] inline in_place read_int_from(input_cursor &in, const unsigned char *text, int &value)
{
    in.next = text;
    int_text scan = scan_int(text, in.end);
    if (scan.outcome == scan_outcome::incomplete)
        return in_place::left_to_library;
    in.next = scan.resume;
    if (scan.outcome == scan_outcome::rejected)
        return scan.resume == text ? in_place::failed_consuming_nothing : in_place::failed;
    value = int_from_text(scan);
    return in_place::stored;
}

// The same, white space and all.
[[gnu::always_inline]] inline in_place read_int_at(input_cursor &in, const scan_locale &locale, int &value)
{
    if (in.next == nullptr)
        return in_place::left_to_library;
    return read_int_from(in, skip_space(in.next, in.end, locale), value);
}

[[maybe_unused]] bool only_zero_digits(const unsigned char *p, const unsigned char *end)
{
    for (; p != end; ++p)
        if (*p >= '1' && *p <= '9')
            return false;
    return true;
}

// What strtof gives for the text of a complete number: the fast
// conversions when the result is a normal float under rounding to nearest,
// strtof itself on a copy of the text otherwise.
in_place convert_float_text(const float_text &scan, [[maybe_unused]] const scan_locale &locale, bool nearest,
                            float &value)
{
    if (nearest) {
        if (scan.hex) {
            if (hex_digits_to_float(scan.mantissa, scan.point, scan.mantissa_end, scan.exponent, scan.resume,
                                    scan.negative, value))
                return in_place::stored;
        } else {
#ifdef KELOLIB_USES_FAST_FLOAT
            // A zero of zero digits is exact.
            float magnitude = 0;
            if (fast_float_value(scan.mantissa, scan.resume, locale.decimal_point, magnitude) == scan.resume
                && (is_plainly_normal(magnitude)
                    || (magnitude == 0 && only_zero_digits(scan.mantissa, scan.mantissa_end)))) {
                value = scan.negative ? -magnitude : magnitude;
                return in_place::stored;
            }
#endif
        }
    }
    char copy[128];
    if (!copy_float_text(scan, copy, sizeof copy))
        return in_place::left_to_library;
    value = strtof(copy, nullptr);
    return in_place::stored;
}

// read_float_from for the text that read_hex_float and read_decimal_float
// do not settle: scan_float's whole grammar, then convert_float_text.
[[gnu::noinline]] in_place read_float_generally(input_cursor &in, const unsigned char *text,
                                                const scan_locale &given, bool nearest, float &value)
{
    scan_locale locale = given;
    if (locale.classes == nullptr)
        locale.classes = current_classes();
    float_text scan = scan_float(text, in.end, locale);
    switch (scan.outcome) {
    case scan_outcome::incomplete:
        return in_place::left_to_library;
    case scan_outcome::rejected:
        return in_place::failed_consuming_nothing;
    case scan_outcome::converts:
        break;
    }
    in_place result = convert_float_text(scan, locale, nearest, value);
    if (result != in_place::left_to_library)
        in.next = scan.resume;
    return result;
}

// One "%a" into a float from the cursor, its white space (up to text)
// already found and consumed as above. nearest: the rounding mode is to
// nearest, found once per call. The shapes that printf writes are read in
// one pass (read_hex_float, read_decimal_float), which need no white-space
// classes; the rest the general way, which reads them if they were not yet.
[[gnu::always_inline]] inline in_place read_float_from(input_cursor &in, const unsigned char *text,
                                                       const scan_locale &locale, bool nearest, float &value)
{
    in.next = text;
    if (locale.decimal_point < 0)
        return in_place::left_to_library;
    if (nearest && text != in.end) {
        const unsigned char *resume = nullptr;
        bool negative = *text == '-';
        const unsigned char *p = text + (negative || *text == '+');
        bool settled = in.end - p >= 3 && p[0] == '0' && (p[1] | 0x20) == 'x'
            ? read_hex_float(p, in.end, locale, negative, value, resume)
            : read_decimal_float(p, in.end, locale, negative, value, resume);
        if (settled) {
            in.next = resume;
            return in_place::stored;
        }
    }
    return read_float_generally(in, text, locale, nearest, value);
}

// The same, white space and all.
[[gnu::always_inline]] inline in_place read_float_at(input_cursor &in, const scan_locale &locale, bool nearest,
                                                     float &value)
{
    if (in.next == nullptr)
        return in_place::left_to_library;
    return read_float_from(in, skip_space(in.next, in.end, locale), locale, nearest, value);
}

// The routines that read one value skip spaces without the locale's
// white-space table, and read it only when the byte after them is no digit
// (skip_spaces says why).
[[gnu::always_inline]] inline in_place read_one_int(input_cursor &in, int &value)
{
    if (in.next == nullptr)
        return in_place::left_to_library;
    const unsigned char *text = skip_spaces(in.next, in.end);
    if (text != in.end && !is_decimal_digit(*text))
        text = skip_space(text, in.end, current_scan_locale(nullptr));
    return read_int_from(in, text, value);
}

[[gnu::always_inline]] inline in_place read_one_float(input_cursor &in, float &value)
{
    if (in.next == nullptr)
        return in_place::left_to_library;
    scan_locale locale = current_scan_locale_but_classes(decimal_point());
    const unsigned char *text = skip_spaces(in.next, in.end);
    if (text != in.end && !is_decimal_digit(*text)) {
        locale.classes = current_classes();
        text = skip_space(text, in.end, locale);
    }
    return read_float_from(in, text, locale, rounds_to_nearest(), value);
}

// scanf("%d", &value), as its return: the lock taken where it is needed.
[[gnu::noinline]] int read_int(FILE *in, int &value)
{
    {
        stream_lock lock(in);
        input_cursor cursor(in);
        in_place result = read_one_int(cursor, value);
        cursor.put_back();
        if (result == in_place::stored)
            return 1;
        if (result != in_place::left_to_library)
            return 0;
    }
    return fscanf(in, "%d", &value);
}

// After a conversion returned EOF: true when every later one would return
// EOF too, consuming nothing and changing nothing. At end of input the
// flag stays set and each later read stops there; a descriptor that is not
// open for reading fails every read alike. Any other read error (EIO,
// EINTR, EAGAIN) may be past by the next read, so the loop goes on.
bool every_later_read_fails(FILE *in)
{
    return feof(in) || errno == EBADF;
}

// The loops of getarray and getfarray: one conversion into each of
// values[0] to values[count - 1].
//
// The loop stops early where the rest of it could change nothing: once
// every later read fails (above), and at a byte that every conversion fails
// on without consuming it. In place that is known before any call. After
// the C library's own call failed with such a byte next, the call may have
// consumed something first (a sign), and the next call, starting at the
// byte, may still set errno (musl sets EINVAL); so the loop stops after
// that next call has failed too, since every later one would do just what
// it did. A failure followed by a byte that may start a number (a sign
// before a space) does not stop the loop.
template <typename T, typename ReadInPlace, typename StopsEvery>
void read_elements(FILE *in, int count, T values[], const char *format, ReadInPlace read_at, StopsEvery stops_every)
{
    stream_lock lock(in);
    input_cursor cursor(in);
    bool at_stopping_byte = false;
    for (int i = 0; i < count; ++i) {
        switch (read_at(cursor, values[i])) {
        case in_place::stored:
        case in_place::failed:
            continue;
        case in_place::failed_consuming_nothing:
            cursor.put_back();
            return;
        case in_place::left_to_library:
            break;
        }
        cursor.put_back();
        lock.release();
        int converted = fscanf(in, format, &values[i]);
        lock.acquire();
        cursor.refresh();
        if (converted == EOF && every_later_read_fails(in))
            return;
        if (converted != 0) {
            at_stopping_byte = false;
            continue;
        }
        int next = peek_input(in);
        if (at_stopping_byte && next >= 0)
            return;
        at_stopping_byte = next >= 0 && stops_every(static_cast<unsigned char>(next));
    }
    cursor.put_back();
}

// getch when the byte cannot be taken without a lock, or not in place.
[[gnu::noinline]] int read_byte(FILE *in)
{
    {
        stream_lock lock(in);
        const unsigned char *next, *end;
        if (input_window(in, next, end)) {
            consume_input(in, next + 1);
            return *next;
        }
    }
    char byte;
    if (fscanf(in, "%c", &byte) != 1)
        return EOF;
    return static_cast<unsigned char>(byte);
}

// scanf("%a", &value) into a float, as its return, the lock taken where it
// is needed.
[[gnu::noinline]] int read_float(FILE *in, float &value)
{
    {
        stream_lock lock(in);
        input_cursor cursor(in);
        in_place result = read_one_float(cursor, value);
        cursor.put_back();
        if (result == in_place::stored)
            return 1;
        if (result != in_place::left_to_library)
            return 0;
    }
    return fscanf(in, "%a", &value);
}

[[gnu::noinline]] int scan_int_by_library(FILE *in)
{
    int value;
    return fscanf(in, "%d", &value) == 1 ? value : 0;
}

[[gnu::noinline]] float scan_float_by_library(FILE *in)
{
    float value;
    return fscanf(in, "%a", &value) == 1 ? value : 0.0f;
}

} // namespace

// The routines that read one value come first to the case that a call
// meets almost every time: no lock to take (a single thread, or the program
// took the locking on itself), bytes in the buffer. They do there what
// read_int, read_byte and read_float do under the lock, and leave the rest
// to those.

int getint(void)
{
    FILE *in = stdin;
    int value;
    const unsigned char *next, *end;
    if (!locking_needed(in) && input_window(in, next, end)) {
        input_cursor cursor(in, next, end);
        in_place result = read_one_int(cursor, value);
        cursor.put_back();
        if (result == in_place::stored)
            return value;
        if (result != in_place::left_to_library)
            return 0;
        return scan_int_by_library(in);
    }
    return read_int(in, value) == 1 ? value : 0;
}

int getch(void)
{
    FILE *in = stdin;
    const unsigned char *next, *end;
    if (!locking_needed(in) && input_window(in, next, end)) {
        consume_input(in, next + 1);
        return *next;
    }
    return read_byte(in);
}

float getfloat(void)
{
    FILE *in = stdin;
    float value;
    const unsigned char *next, *end;
    if (!locking_needed(in) && input_window(in, next, end)) {
        input_cursor cursor(in, next, end);
        in_place result = read_one_float(cursor, value);
        cursor.put_back();
        if (result == in_place::stored)
            return value;
        if (result != in_place::left_to_library)
            return 0.0f;
        return scan_float_by_library(in);
    }
    return read_float(in, value) == 1 ? value : 0.0f;
}

int getarray(int values[])
{
    FILE *in = stdin;
    int count;
    if (read_int(in, count) != 1)
        return 0;
    scan_locale locale = current_scan_locale(nullptr);
    read_elements(
        in, count, values, "%d",
        [&](input_cursor &cursor, int &value) { return read_int_at(cursor, locale, value); },
        [&](unsigned char c) { return stops_every_int(c, locale); });
    return count;
}

int getfarray(float values[])
{
    FILE *in = stdin;
    int count;
    if (read_int(in, count) != 1)
        return 0;
    const char *point = decimal_point();
    scan_locale locale = current_scan_locale(point);
    bool nearest = rounds_to_nearest();
    read_elements(
        in, count, values, "%a",
        [&](input_cursor &cursor, float &value) { return read_float_at(cursor, locale, nearest, value); },
        [&](unsigned char c) { return stops_every_float(c, locale, static_cast<unsigned char>(point[0])); });
    return count;
}
