// The run-time library. Each input and output routine is defined by one C
// library call (scanf("%d"), printf("%a") and so on) and gives exactly what
// that call gives: the same bytes written or consumed, the same value, flags
// and errno. It is cheaper because the common case is done straight in the
// stream's buffer (stream_buffer.h), by glibc's own scanning rules
// (scan_rules.h) and text forms (number_text.h); whatever the buffer cannot
// settle alone goes to the C library call itself. The library uses nothing
// from the C++ run-time library, so a C program links with it through the
// plain C compiler driver.
#include "kelolib.h"

#include <errno.h>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "number_text.h"
#include "scan_rules.h"
#include "stream_buffer.h"

#if KELOLIB_STREAM_BUFFER_ACCESS
#include <fast_float/fast_float.h>
#endif

int _kelo_idx;
int _kelo_l1[KELOLIB_TIMER_SLOTS];
int _kelo_l2[KELOLIB_TIMER_SLOTS];
int _kelo_h[KELOLIB_TIMER_SLOTS];
int _kelo_m[KELOLIB_TIMER_SLOTS];
int _kelo_s[KELOLIB_TIMER_SLOTS];
int _kelo_us[KELOLIB_TIMER_SLOTS];
struct timeval _kelo_start;
struct timeval _kelo_end;

namespace {

constexpr long long micros_per_second = 1000000;

// One duration as the table holds it: hours, minutes, seconds, microseconds.
struct Fields {
    int h, m, s, us;
};

// Adds a duration to the fields and carries it upward by truncating
// division, so every field keeps the sign of what it was divided from. The
// carries run in 64 bits: an interval of any length a clock can give is
// recorded exactly.
Fields carried(Fields to, long long hours, long long minutes, long long seconds, long long micros)
{
    long long us = to.us + micros;
    long long s = to.s + seconds + us / micros_per_second;
    long long m = to.m + minutes + s / 60;
    long long h = to.h + hours + m / 60;
    return {static_cast<int>(h), static_cast<int>(m % 60), static_cast<int>(s % 60),
            static_cast<int>(us % micros_per_second)};
}

Fields slot_fields(int slot)
{
    return {_kelo_h[slot], _kelo_m[slot], _kelo_s[slot], _kelo_us[slot]};
}

// Kept out of line so that the stop's short way below stays short.
[[gnu::noinline]] void add_to_slot(int slot, long long micros)
{
    Fields sum = carried(slot_fields(slot), 0, 0, 0, micros);
    _kelo_h[slot] = sum.h;
    _kelo_m[slot] = sum.m;
    _kelo_s[slot] = sum.s;
    _kelo_us[slot] = sum.us;
}

bool magnitude_below(long long value, long long bound)
{
    return value > -bound && value < bound;
}

// The same as add_to_slot, taking the short way when nothing would carry:
// the usual stop, a short interval into a cleared slot, costs a few compares.
void add_micros_to_slot(int slot, long long micros)
{
    long long us = _kelo_us[slot] + micros;
    if (magnitude_below(us, micros_per_second) && magnitude_below(_kelo_s[slot], 60) &&
        magnitude_below(_kelo_m[slot], 60))
        _kelo_us[slot] = static_cast<int>(us);
    else
        add_to_slot(slot, micros);
}

long long micros_between(const struct timeval &from, const struct timeval &to)
{
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * micros_per_second
         + (static_cast<long long>(to.tv_usec) - from.tv_usec);
}

// The slot that a start labels and a stop fills, or 0 when the cursor is
// outside the recording slots: the table is full, or the program wrote the
// cursor. The cursor is read once, so a stop that preempts another (a signal
// handler, another thread) cannot make this one step outside the table.
int recording_slot()
{
    int slot = __atomic_load_n(&_kelo_idx, __ATOMIC_RELAXED);
    return slot > 0 && slot < KELOLIB_TIMER_SLOTS ? slot : 0;
}

// How many slots the report lists, whatever the program wrote into the cursor.
int slots_in_use()
{
    int cursor = __atomic_load_n(&_kelo_idx, __ATOMIC_RELAXED);
    return cursor < KELOLIB_TIMER_SLOTS ? cursor : KELOLIB_TIMER_SLOTS;
}

// While the report is written, a reader of stderr that has gone away makes
// the writes fail with EPIPE instead of ending the process: SIGPIPE is held
// back, the one the writes raise is taken, and the program's mask comes back.
struct HeldPipeSignal {
    sigset_t previous_mask;
    bool was_pending;
};

sigset_t pipe_signal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

HeldPipeSignal hold_pipe_signal()
{
    HeldPipeSignal held;
    sigset_t only_pipe = pipe_signal(), pending;
    pthread_sigmask(SIG_BLOCK, &only_pipe, &held.previous_mask);
    sigpending(&pending);
    held.was_pending = sigismember(&pending, SIGPIPE);
    return held;
}

void release_pipe_signal(const HeldPipeSignal &held)
{
    sigset_t only_pipe = pipe_signal(), pending;
    sigpending(&pending);
    if (!held.was_pending && sigismember(&pending, SIGPIPE)) {
        struct timespec no_wait = {0, 0};
        sigtimedwait(&only_pipe, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &held.previous_mask, nullptr);
}

using namespace kelolib;

enum class in_place {
    stored,                    // converted and stored
    failed,                    // the conversion failed; nothing stored
    failed_consuming_nothing,  // the same, on a byte that every later conversion fails on too
    left_to_library,           // only the C library call can tell
};

// The calling thread's locale as glibc's ctype tables. Other C libraries
// have no such tables; there the scanners never run, and the array loops
// stop only at end of input.
#ifdef __GLIBC__
scan_locale int_scan_locale()
{
    return {*__ctype_b_loc(), nullptr, -1};
}

scan_locale float_scan_locale(const char *point)
{
    int single = point[0] != '\0' && point[1] == '\0' ? static_cast<unsigned char>(point[0]) : -1;
    return {*__ctype_b_loc(), *__ctype_tolower_loc(), single};
}
#else
scan_locale int_scan_locale()
{
    return {nullptr, nullptr, -1};
}

scan_locale float_scan_locale(const char *)
{
    return {nullptr, nullptr, -1};
}
#endif

const char *decimal_point()
{
    return nl_langinfo(RADIXCHAR);
}

// fegetround() == FE_TONEAREST, without libm (which a C program linking the
// library need not link): only rounding to nearest gives 1 for both 1 + m
// and 1 - m, with m tiny, even where arithmetic carries extra precision.
bool rounds_to_nearest()
{
    static volatile float tiny = 0x1p-126f;
    float m = tiny;
    return m + 1.0f == 1.0f - m;
}

// The unread bytes of a locked stream, consumed by moving `next`; put back
// into the stream (put_back) before anything else reads from it.
struct input_cursor {
    FILE *stream;
    const unsigned char *next = nullptr;
    const unsigned char *end = nullptr;

    explicit input_cursor(FILE *in) : stream(in) { refresh(); }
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

// One "%d" from the cursor. White space is consumed even when the number is
// then left to scanf, which would skip it the same way. Inlined, so that
// the array loop keeps its constants and cursor in registers.
[[gnu::always_inline]] inline in_place read_int_at(input_cursor &in, const scan_locale &locale, int &value)
{
    if (in.next == nullptr)
        return in_place::left_to_library;
    const unsigned char *text = skip_space(in.next, in.end, locale);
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

[[maybe_unused]] bool only_zero_digits(const unsigned char *p, const unsigned char *end)
{
    for (; p != end; ++p)
        if (*p >= '1' && *p <= '9')
            return false;
    return true;
}

// What strtof gives for the text scanf hands it: the fast conversions when
// the result is a normal float under rounding to nearest, strtof itself on
// scanf's copy of the text otherwise (underflow and overflow with their
// ERANGE, inf and nan with the target's own bit patterns, other rounding
// modes).
in_place convert_float_text(const float_text &scan, [[maybe_unused]] const scan_locale &locale, float &value)
{
    if (scan.outcome == scan_outcome::converts && rounds_to_nearest()) {
        if (scan.hex) {
            const unsigned char *exponent = scan.number_end != scan.mantissa_end ? scan.exponent_mark + 1 : scan.number_end;
            if (hex_digits_to_float(scan.mantissa, scan.point, scan.mantissa_end, exponent, scan.number_end,
                                    scan.negative, value))
                return in_place::stored;
        } else {
#if KELOLIB_STREAM_BUFFER_ACCESS
            float magnitude = 0;
            fast_float::parse_options options{fast_float::chars_format::general,
                                              static_cast<char>(locale.decimal_point)};
            const char *first = reinterpret_cast<const char *>(scan.mantissa);
            const char *last = reinterpret_cast<const char *>(scan.number_end);
            fast_float::from_chars_result converted = fast_float::from_chars_advanced(first, last, magnitude, options);
            uint32_t bits;
            memcpy(&bits, &magnitude, sizeof bits);
            // Biased exponents 0 and 1 are where strtof's underflow rules
            // begin; 255 is overflow. A zero of zero digits is exact.
            uint32_t biased_exponent = bits >> 23;
            if (converted.ptr == last
                && ((biased_exponent >= 2 && biased_exponent < 255)
                    || (bits == 0 && only_zero_digits(scan.mantissa, scan.mantissa_end)))) {
                value = scan.negative ? -magnitude : magnitude;
                return in_place::stored;
            }
#endif
        }
    }
    char copy[128];
    if (!copy_float_text(scan, copy, sizeof copy))
        return in_place::left_to_library;
    char *converted_end;
    float converted = strtof(copy, &converted_end);
    if (converted_end == copy)
        return in_place::failed;
    value = converted;
    return in_place::stored;
}

// One "%a" into a float from the cursor, white space consumed as above.
in_place read_float_at(input_cursor &in, const scan_locale &locale, float &value)
{
    if (in.next == nullptr)
        return in_place::left_to_library;
    const unsigned char *text = skip_space(in.next, in.end, locale);
    in.next = text;
    if (locale.decimal_point < 0)
        return in_place::left_to_library;
    float_text scan = scan_float(text, in.end, locale);
    in_place result;
    switch (scan.outcome) {
    case scan_outcome::incomplete:
        return in_place::left_to_library;
    case scan_outcome::rejected:
        in.next = scan.resume;
        return scan.resume == text ? in_place::failed_consuming_nothing : in_place::failed;
    default:
        result = convert_float_text(scan, locale, value);
        if (result != in_place::left_to_library)
            in.next = scan.resume;
        return result;
    }
}

// scanf("%d", &value), as its return.
int read_int(FILE *in, int &value)
{
    {
        stream_lock lock(in);
        input_cursor cursor(in);
        in_place result = read_int_at(cursor, int_scan_locale(), value);
        cursor.put_back();
        if (result == in_place::stored)
            return 1;
        if (result != in_place::left_to_library)
            return 0;
    }
    return fscanf(in, "%d", &value);
}

// The loops of getarray and getfarray: one conversion into each of
// values[0] to values[count - 1], stopping at end of input.
//
// Once scanf reports end of input every later conversion fails as well, so
// the loop stops there, and likewise at a byte that a conversion failed on
// without consuming it: every later conversion would fail on it again,
// consuming nothing, storing nothing and leaving errno alone. A conversion
// that consumed more (a sign before a space) does not stop the loop.
template <typename T, typename ReadInPlace, typename StopsEvery>
void read_elements(FILE *in, int count, T values[], const char *format, ReadInPlace read_at, StopsEvery stops_every)
{
    stream_lock lock(in);
    input_cursor cursor(in);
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
        if (converted == EOF)
            return;
        if (converted == 0) {
            int next = peek_input(in);
            if (next >= 0 && stops_every(static_cast<unsigned char>(next)))
                return;
        }
    }
    cursor.put_back();
}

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
            p = format_int(p, count);
            *p++ = ':';
            return p;
        },
        [count](FILE *stream) { fprintf(stream, "%d:", count); });
}

constexpr size_t longest_point = 16;

// " %a" (or "%a" without the space) of each value in turn, in the locale's
// decimal point.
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
        double widened = static_cast<double>(values[i]);
        put_piece<longest>(
            out, lock,
            [&](char *p) {
                if (spaced)
                    *p++ = ' ';
                return format_hex_double(p, widened, point, point_length);
            },
            [&](FILE *stream) { fprintf(stream, format, widened); });
    }
}

// The report's lines, written by the library's own formatters where one
// fwrite of a line makes exactly the write() that fprintf of it would: on
// glibc's usual unbuffered stderr. A stderr the program buffered gets fprintf
// itself, whose pieces a small buffer would flush differently.
bool report_lines_go_straight()
{
#if KELOLIB_STREAM_BUFFER_ACCESS
    return (stderr->_flags & stream_unbuffered) != 0;
#else
    return false;
#endif
}

// Room for the longest line, with the slack that format_int asks for.
constexpr size_t report_line_max = 128;

char *put_text(char *out, const char *text)
{
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}

// "%dH-%dM-%dS-%dus\n"
char *format_duration(char *out, Fields fields)
{
    out = put_text(format_int(out, fields.h), "H-");
    out = put_text(format_int(out, fields.m), "M-");
    out = put_text(format_int(out, fields.s), "S-");
    return put_text(format_int(out, fields.us), "us\n");
}

} // namespace

int getint(void)
{
    int value;
    if (read_int(stdin, value) != 1)
        return 0;
    return value;
}

int getch(void)
{
    FILE *in = stdin;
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

float getfloat(void)
{
    FILE *in = stdin;
    float value;
    {
        stream_lock lock(in);
        input_cursor cursor(in);
        in_place result = read_float_at(cursor, float_scan_locale(decimal_point()), value);
        cursor.put_back();
        if (result == in_place::stored)
            return value;
        if (result != in_place::left_to_library)
            return 0.0f;
    }
    if (fscanf(in, "%a", &value) != 1)
        return 0.0f;
    return value;
}

int getarray(int values[])
{
    FILE *in = stdin;
    int count;
    if (read_int(in, count) != 1)
        return 0;
    scan_locale locale = int_scan_locale();
    read_elements(
        in, count, values, "%d",
        [&](input_cursor &cursor, int &value) { return read_int_at(cursor, locale, value); },
        [&](unsigned char c) { return locale.classes != nullptr && stops_every_int(c, locale); });
    return count;
}

int getfarray(float values[])
{
    FILE *in = stdin;
    int count;
    if (read_int(in, count) != 1)
        return 0;
    const char *point = decimal_point();
    scan_locale locale = float_scan_locale(point);
    read_elements(
        in, count, values, "%a",
        [&](input_cursor &cursor, float &value) { return read_float_at(cursor, locale, value); },
        [&](unsigned char c) {
            return locale.classes != nullptr && stops_every_float(c, locale, static_cast<unsigned char>(point[0]));
        });
    return count;
}

void putint(int value)
{
    FILE *out = stdout;
    stream_lock lock(out);
    output_cursor cursor(out);
    put_piece<int_text_max>(
        cursor, lock, [value](char *p) { return format_int(p, value); },
        [value](FILE *stream) { fprintf(stream, "%d", value); });
    cursor.put_back();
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
                return format_int(p, value);
            },
            [value](FILE *stream) { fprintf(stream, " %d", value); });
    }
    put_line_break(cursor, lock);
}

void putfloat(float value)
{
    FILE *out = stdout;
    const char *point = decimal_point();
    stream_lock lock(out);
    output_cursor cursor(out);
    put_hex_floats(cursor, lock, point, false, 1, &value);
    cursor.put_back();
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

void putch(int character)
{
    putchar(character);
}

void putf(const char format[], ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
}

void before_main(void)
{
    for (int slot = 0; slot < KELOLIB_TIMER_SLOTS; ++slot) {
        _kelo_h[slot] = 0;
        _kelo_m[slot] = 0;
        _kelo_s[slot] = 0;
        _kelo_us[slot] = 0;
    }
    _kelo_idx = 1;
}

// The clock is read last so that the start's own work is not timed.
void _kelo_starttime(int tag)
{
    if (int slot = recording_slot())
        _kelo_l1[slot] = tag;
    gettimeofday(&_kelo_start, nullptr);
}

// The clock is read first, for the same reason. Outside the recording slots
// an interval gets no line of its own, but slot 0 takes it into the total.
void _kelo_stoptime(int tag)
{
    gettimeofday(&_kelo_end, nullptr);
    long long elapsed = micros_between(_kelo_start, _kelo_end);
    int slot = recording_slot();
    if (slot)
        _kelo_l2[slot] = tag;
    add_micros_to_slot(slot, elapsed);
    if (slot)
        _kelo_idx = slot + 1;
}

// stderr is unbuffered, so the report comes out ahead of any output still
// buffered on stdout. The total is added up apart from the table, so a
// second report says the same as the first.
void after_main(void)
{
    HeldPipeSignal held = hold_pipe_signal();
    bool straight = report_lines_go_straight();
    Fields total = slot_fields(0);
    for (int slot = 1, end = slots_in_use(); slot < end; ++slot) {
        Fields interval = slot_fields(slot);
        if (straight) {
            char line[report_line_max];
            char *text = put_text(line, "Timer@");
            text = format_int_zero_padded(text, _kelo_l1[slot], 4);
            *text++ = '-';
            text = format_int_zero_padded(text, _kelo_l2[slot], 4);
            text = format_duration(put_text(text, ": "), interval);
            fwrite(line, 1, static_cast<size_t>(text - line), stderr);
        } else {
            fprintf(stderr, "Timer@%04d-%04d: %dH-%dM-%dS-%dus\n", _kelo_l1[slot], _kelo_l2[slot], interval.h,
                    interval.m, interval.s, interval.us);
        }
        total = carried(total, interval.h, interval.m, interval.s, interval.us);
    }
    if (straight) {
        char line[report_line_max];
        char *text = format_duration(put_text(line, "TOTAL: "), total);
        fwrite(line, 1, static_cast<size_t>(text - line), stderr);
    } else {
        fprintf(stderr, "TOTAL: %dH-%dM-%dS-%dus\n", total.h, total.m, total.s, total.us);
    }
    release_pipe_signal(held);
}

// The start hook runs before every constructor of default priority and the
// report after every such destructor, in whatever order the program and the
// library are linked; both still come before the C library flushes stdout
// at exit. The priorities sit on these wrappers because GCC drops one given
// on a definition whose function was declared earlier without it.
[[gnu::constructor(101)]] static void start_hook()
{
    before_main();
}

[[gnu::destructor(101)]] static void exit_hook()
{
    after_main();
}
