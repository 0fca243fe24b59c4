// The run-time library: thin renderings over the C library's stdio and the
// wall clock. It uses nothing from the C++ run-time library, so a C program
// links with it through the plain C compiler driver.
#include "kelolib.h"

#include <cstdarg>
#include <cstdio>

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

// Adds a duration to a slot and carries it upward by truncating division, so
// every field keeps the sign of what it was divided from. The carries run in
// 64 bits: an interval of any length a clock can give is recorded exactly.
// Kept out of line so that the stop's short way below stays short.
[[gnu::noinline]] void add_to_slot(int slot, long long hours, long long minutes, long long seconds,
                                   long long micros)
{
    long long us = _kelo_us[slot] + micros;
    long long s = _kelo_s[slot] + seconds + us / micros_per_second;
    long long m = _kelo_m[slot] + minutes + s / 60;
    long long h = _kelo_h[slot] + hours + m / 60;
    _kelo_us[slot] = static_cast<int>(us % micros_per_second);
    _kelo_s[slot] = static_cast<int>(s % 60);
    _kelo_m[slot] = static_cast<int>(m % 60);
    _kelo_h[slot] = static_cast<int>(h);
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
    if (magnitude_below(us, micros_per_second) && magnitude_below(_kelo_s[slot], 60) && magnitude_below(_kelo_m[slot], 60))
        _kelo_us[slot] = static_cast<int>(us);
    else
        add_to_slot(slot, 0, 0, 0, micros);
}

long long micros_between(const struct timeval &from, const struct timeval &to)
{
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * micros_per_second
         + (static_cast<long long>(to.tv_usec) - from.tv_usec);
}

} // namespace

int getint(void)
{
    int value;
    if (scanf("%d", &value) != 1)
        return 0;
    return value;
}

int getch(void)
{
    char byte;
    if (scanf("%c", &byte) != 1)
        return EOF;
    return static_cast<unsigned char>(byte);
}

float getfloat(void)
{
    float value;
    if (scanf("%a", &value) != 1)
        return 0.0f;
    return value;
}

// Once scanf reports end of input every later conversion fails as well, so the
// loop stops there; a stray character only fails its own conversion.
int getarray(int values[])
{
    int count;
    if (scanf("%d", &count) != 1)
        return 0;
    for (int i = 0; i < count; ++i)
        if (scanf("%d", &values[i]) == EOF)
            break;
    return count;
}

int getfarray(float values[])
{
    int count;
    if (scanf("%d", &count) != 1)
        return 0;
    for (int i = 0; i < count; ++i)
        if (scanf("%a", &values[i]) == EOF)
            break;
    return count;
}

void putint(int value)
{
    printf("%d", value);
}

void putch(int character)
{
    putchar(character);
}

void putarray(int count, const int values[])
{
    printf("%d:", count);
    for (int i = 0; i < count; ++i)
        printf(" %d", values[i]);
    putchar('\n');
}

void putfloat(float value)
{
    printf("%a", static_cast<double>(value));
}

void putfarray(int count, const float values[])
{
    printf("%d:", count);
    for (int i = 0; i < count; ++i)
        printf(" %a", static_cast<double>(values[i]));
    putchar('\n');
}

void putf(const char format[], ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
}

[[gnu::constructor]] void before_main(void)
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
    if (_kelo_idx < KELOLIB_TIMER_SLOTS)
        _kelo_l1[_kelo_idx] = tag;
    gettimeofday(&_kelo_start, nullptr);
}

// The clock is read first, for the same reason. Once the table is full an
// interval gets no line of its own, but slot 0 takes it into the total.
void _kelo_stoptime(int tag)
{
    gettimeofday(&_kelo_end, nullptr);
    long long elapsed = micros_between(_kelo_start, _kelo_end);
    if (_kelo_idx < KELOLIB_TIMER_SLOTS) {
        _kelo_l2[_kelo_idx] = tag;
        add_micros_to_slot(_kelo_idx, elapsed);
        ++_kelo_idx;
    } else {
        add_micros_to_slot(0, elapsed);
    }
}

// Runs from the exit handlers, before the C library flushes stdout; stderr is
// unbuffered, so the report comes out ahead of any output still buffered.
[[gnu::destructor]] void after_main(void)
{
    for (int slot = 1; slot < _kelo_idx; ++slot) {
        fprintf(stderr, "Timer@%04d-%04d: %dH-%dM-%dS-%dus\n", _kelo_l1[slot], _kelo_l2[slot],
                _kelo_h[slot], _kelo_m[slot], _kelo_s[slot], _kelo_us[slot]);
        add_to_slot(0, _kelo_h[slot], _kelo_m[slot], _kelo_s[slot], _kelo_us[slot]);
    }
    fprintf(stderr, "TOTAL: %dH-%dM-%dS-%dus\n", _kelo_h[0], _kelo_m[0], _kelo_s[0], _kelo_us[0]);
}
