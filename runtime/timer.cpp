// The timer family: the timer table, _kelo_starttime and _kelo_stoptime,
// the start hook that clears the table and the exit hook that writes the
// report to stderr. It shares no state with the input and output families.
#include "kelolib.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "libc_internals.h"
#include "number_text.h"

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

using namespace kelolib;

constexpr uint32_t micros_per_second = 1000000;

// One duration as the table holds it: hours, minutes, seconds, microseconds.
struct duration_fields {
    int h, m, s, us;
};

// value / divisor, truncating as C's division does, with the remainder
// (value % divisor) in the int: both keep the sign of value. The magnitude
// is divided, so that 32-bit targets make no libgcc call for it.
template <uint32_t divisor>
long long divide_truncating(long long value, int &remainder)
{
    bool negative = value < 0;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (negative)
        magnitude = 0 - magnitude;
    uint32_t rest;
    uint64_t quotient = divide_with_remainder<divisor>(magnitude, rest);
    remainder = negative ? -static_cast<int>(rest) : static_cast<int>(rest);
    return negative ? -static_cast<long long>(quotient) : static_cast<long long>(quotient);
}

// Adds a duration to the fields and carries it upward by truncating
// division, so every field keeps the sign of what it was divided from. The
// carries run in 64 bits: an interval of any length a clock can give is
// recorded exactly.
duration_fields carried(duration_fields to, long long hours, long long minutes, long long seconds,
                        long long micros)
{
    duration_fields sum;
    long long s = to.s + seconds + divide_truncating<micros_per_second>(to.us + micros, sum.us);
    long long m = to.m + minutes + divide_truncating<60>(s, sum.s);
    sum.h = static_cast<int>(to.h + hours + divide_truncating<60>(m, sum.m));
    return sum;
}

duration_fields slot_fields(int slot)
{
    return {_kelo_h[slot], _kelo_m[slot], _kelo_s[slot], _kelo_us[slot]};
}

// Kept out of line so that the stop's short way below stays short.
[[gnu::noinline]] void add_to_slot(int slot, long long micros)
{
    duration_fields sum = carried(slot_fields(slot), 0, 0, 0, micros);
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
// sigprocmask is the calling thread's mask on Linux, as pthread_sigmask is,
// and needs no libpthread on glibc before 2.34.
struct held_pipe_signal {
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

held_pipe_signal hold_pipe_signal()
{
    held_pipe_signal held;
    sigset_t only_pipe = pipe_signal(), pending;
    sigprocmask(SIG_BLOCK, &only_pipe, &held.previous_mask);
    sigpending(&pending);
    held.was_pending = sigismember(&pending, SIGPIPE);
    return held;
}

void release_pipe_signal(const held_pipe_signal &held)
{
    sigset_t only_pipe = pipe_signal(), pending;
    sigpending(&pending);
    if (!held.was_pending && sigismember(&pending, SIGPIPE)) {
        struct timespec no_wait = {0, 0};
        sigtimedwait(&only_pipe, nullptr, &no_wait);
    }
    sigprocmask(SIG_SETMASK, &held.previous_mask, nullptr);
}

// Room for the longest line, with the slack that format_decimal asks for.
constexpr size_t report_line_max = 128;

char *put_text(char *out, const char *text)
{
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}

// "%dH-%dM-%dS-%dus\n"
char *format_duration(char *out, duration_fields fields)
{
    out = put_text(format_decimal(out, fields.h), "H-");
    out = put_text(format_decimal(out, fields.m), "M-");
    out = put_text(format_decimal(out, fields.s), "S-");
    return put_text(format_decimal(out, fields.us), "us\n");
}

} // namespace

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
//
// The lines are formatted here and each written with one fwrite where that
// makes exactly the write() that fprintf of the line would: on glibc's
// usual unbuffered stderr. A stderr the program buffered gets fprintf
// itself, whose pieces a small buffer would flush differently.
void after_main(void)
{
    held_pipe_signal held = hold_pipe_signal();
    bool straight = is_unbuffered(stderr);
    duration_fields total = slot_fields(0);
    for (int slot = 1, end = slots_in_use(); slot < end; ++slot) {
        duration_fields interval = slot_fields(slot);
        if (straight) {
            char line[report_line_max];
            char *text = put_text(line, "Timer@");
            text = format_decimal_zero_padded(text, _kelo_l1[slot], 4);
            *text++ = '-';
            text = format_decimal_zero_padded(text, _kelo_l2[slot], 4);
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
