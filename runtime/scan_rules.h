// How scanf reads "%d" and "%a" (the floating conversions all share one
// reader), walked over the bytes a stream already holds. Each scanner says
// what scanf would consume and convert, that the conversion fails, or that
// only the C library can tell; it never looks at *end, so it never needs a
// refill and never meets end of input.
//
// The rules hold for every C library the library supports (glibc 2.31 and
// later, whose rules for odd text have changed from version to version, and
// musl), because they settle only text that all of them read alike:
// - "%d": an optional sign and decimal digits, up to the first byte that is
//   not a digit; a sign with no digit after it is consumed and fails.
// - "%a": a complete number followed by a byte that continues no number
//   (scan_float says which). "inf", "nan", "1e", "1e+", "0x.", "nan(", a
//   second point and the like are left to scanf itself.
// - Letters are compared through the locale's tolower, so under tr_TR.UTF-8
//   'I' is no letter of "inf"; white space is the locale's.
//
// scan_int and scan_float walk the text and leave its value to the
// conversions; the readers in one_pass_readers.h read the shapes that printf
// writes in one pass, value and all, on these same rules.
#ifndef KELOLIB_SCAN_RULES_H
#define KELOLIB_SCAN_RULES_H

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libc_internals.h"
#include "number_text.h"

// Only text read in place is converted with fast_float, so without buffer
// access (musl, whose C headers a C++ header like fast_float's cannot use)
// it is not needed. Where registers hold 32 bits, and on RISC-V without bit
// instructions, its 64-bit mantissa arithmetic and counts of zero bits are
// libgcc calls (__udivdi3, __floatundisf, __clzdi2 and the like), which no
// few lines of the library's own can take from it: there read_short_decimal
// (one_pass_readers.h) reads the short decimals first, in 32 bits, and a
// program that reads longer ones links libgcc, as the target's gcc always
// does by itself.
#if KELOLIB_HAVE_FAST_FLOAT && KELOLIB_STREAM_BUFFER_ACCESS
#define KELOLIB_USES_FAST_FLOAT 1
#include <fast_float/fast_float.h>
#endif

namespace kelolib {

// scanf tests digits with isdigit and, in hex numbers, isxdigit. POSIX
// fixes the digit class to 0-9, and no locale adds to xdigit beyond a-f and
// A-F (the differential test checks the ones it runs under); strtof reads
// the same digits, so the scanners and conversions keep to ASCII.
inline bool is_decimal_digit(unsigned char c)
{
    return static_cast<unsigned>(c - '0') < 10;
}

inline bool is_hex_digit(unsigned char c)
{
    return hex_digit_value(c) >= 0;
}

// ' ' is white space in every locale and a digit in none: glibc's
// localedef refuses to build a locale otherwise (POSIX asks for both), and
// musl's isspace is fixed. No other byte is sure: a locale may leave '\n'
// out of its white space, or put '-' in. So the routines that read one
// value skip spaces without the locale's table, and read the table only
// when the byte after them is no digit.
inline const unsigned char *skip_spaces(const unsigned char *p, const unsigned char *end)
{
    while (p != end && *p == ' ')
        ++p;
    return p;
}

inline const unsigned char *skip_space(const unsigned char *p, const unsigned char *end,
                                       const scan_locale &locale)
{
    while (p != end && locale.is_space(*p))
        ++p;
    return p;
}

enum class scan_outcome {
    converts,     // the text converts; scanf consumes up to resume
    rejected,     // the conversion fails, having consumed up to resume
    incomplete,   // only the C library call can tell: text that runs to the
                  // end, or text whose reading C libraries differ on
};

// "%d" after its white space: an optional sign, then decimal digits.
struct int_text {
    scan_outcome outcome;
    const unsigned char *text;    // the sign or first digit
    const unsigned char *resume;  // the first byte scanf leaves unread
    bool negative;
    // For converts: the digits' value. Up to nine digits it is below 10^9,
    // added up in 32 bits and in range for int and long alike (is_short);
    // longer texts carry on in 64 bits, exact while there are at most 19.
    bool is_short;
    uint32_t short_magnitude;
    uint64_t magnitude;
};

// The first nine digits at most, into value (0 on entry), in 32-bit
// arithmetic: eight at a time from one load where registers hold 64 bits,
// four at a time where they hold 32, then one at a time. Returns the byte
// after the digits taken.
[[gnu::always_inline]] inline const unsigned char *add_short_digits(const unsigned char *p,
                                                                   const unsigned char *end, uint32_t &value)
{
    const unsigned char *limit = end - p > 9 ? p + 9 : end;
    if (!registers_are_32_bit) {
        if (end - p >= 8) {
            uint64_t x = load_eight(p);
            int count = leading_digit_count(x);
            if (count == 0)
                return p;
            value = leading_digits_value(x, count);
            p += count;
            if (count < 8)
                return p;
        }
    } else {
        static constexpr uint32_t powers_of_ten[] = {1, 10, 100, 1000, 10000};
        for (int group = 0; group < 2 && end - p >= 4; ++group) {
            uint32_t x = load_four(p);
            int count = leading_digit_count(x);
            if (count == 0)
                return p;
            value = value * powers_of_ten[count] + leading_digits_value(x, count);
            p += count;
            if (count < 4)
                return p;
        }
    }
    for (; p != limit && is_decimal_digit(*p); ++p)
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    return p;
}

[[gnu::always_inline]] inline int_text scan_int(const unsigned char *p, const unsigned char *end)
{
    int_text scan{scan_outcome::incomplete, p, p, false, true, 0, 0};
    if (p == end)
        return scan;
    if (*p == '+' || *p == '-') {
        scan.negative = *p == '-';
        if (++p == end)
            return scan;
    }
    const unsigned char *digits = p;
    p = add_short_digits(p, end, scan.short_magnitude);
    if (p - digits == 9 && p != end && is_decimal_digit(*p)) {
        // Usually one digit more, for a 32-bit value: one at a time.
        scan.is_short = false;
        uint64_t magnitude = scan.short_magnitude;
        for (; p != end && is_decimal_digit(*p); ++p)
            magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        scan.magnitude = magnitude;
    }
    if (p == end)
        return scan;
    scan.outcome = p == digits ? scan_outcome::rejected : scan_outcome::converts;
    scan.resume = p;
    return scan;
}

// A conversion that fails on this byte consumes nothing, so every later
// "%d" fails on it the same way.
inline bool stops_every_int(unsigned char c, const scan_locale &locale)
{
    return !locale.is_space(c) && c != '+' && c != '-' && !is_decimal_digit(c);
}

// The int scanf stores for text that scan_int accepted: strtol's long (which
// saturates with ERANGE outside its range) converted to int, which wraps
// where long is wider. Up to nine digits that is the value itself, with
// errno untouched. Texts too long to add up in 64 bits go to strtol
// itself; the byte at resume is not a digit, so it stops there.
[[gnu::always_inline]] inline int int_from_text(const int_text &scan)
{
    if (scan.is_short) {
        int magnitude = static_cast<int>(scan.short_magnitude);
        return scan.negative ? -magnitude : magnitude;
    }
    const unsigned char *digits = scan.text + (*scan.text == '-' || *scan.text == '+');
    if (scan.resume - digits > 18)
        return static_cast<int>(strtol(reinterpret_cast<const char *>(scan.text), nullptr, 10));
    constexpr uint64_t long_max = LONG_MAX;
    uint64_t magnitude = scan.magnitude;
    long value;
    if (scan.negative) {
        if (magnitude > long_max + 1) {
            errno = ERANGE;
            value = LONG_MIN;
        } else {
            value = magnitude == long_max + 1 ? LONG_MIN : -static_cast<long>(magnitude);
        }
    } else if (magnitude > long_max) {
        errno = ERANGE;
        value = LONG_MAX;
    } else {
        value = static_cast<long>(magnitude);
    }
    return static_cast<int>(value);
}

// "%a" after its white space, settled only when the text is a complete
// number followed by a byte that continues no number.
struct float_text {
    scan_outcome outcome;
    const unsigned char *text;    // the sign or first byte
    const unsigned char *resume;  // the first byte scanf leaves unread
    // The rest is for converts.
    bool negative;
    bool hex;
    const unsigned char *mantissa;       // after the sign, and after "0x" when hex
    const unsigned char *point;          // the decimal point in the mantissa, or null
    const unsigned char *mantissa_end;   // after the mantissa's digits and point
    const unsigned char *exponent;       // the exponent's sign or first digit, or resume when none
};

inline const unsigned char *skip_decimal_digits(const unsigned char *p, const unsigned char *end)
{
    while (!registers_are_32_bit && end - p >= 8) {
        uint64_t x = load_eight(p);
        int count = leading_digit_count(x);
        p += count;
        if (count < 8)
            return p;
    }
    while (p != end && is_decimal_digit(*p))
        ++p;
    return p;
}

inline const unsigned char *skip_hex_digits(const unsigned char *p, const unsigned char *end)
{
    while (p != end && is_hex_digit(*p))
        ++p;
    return p;
}

// The letter (given in lower case) as scanf sees it: the ASCII letter in
// either case, which the locale lower-cases to itself. A locale that maps
// some other byte to it leaves that byte to the C library.
inline bool is_letter(unsigned char c, char letter, const scan_locale &locale)
{
    return (c | 0x20) == letter && locale.to_lower(c) == letter;
}

// A byte after which no C library reads more of a number, whatever the
// locale counts as white space: ASCII that no number's grammar uses, white
// space or not (' ', '\n', most punctuation). Letters, bytes above 0x7f,
// the points, signs and '(' are where C libraries differ ("1e", "0x.",
// "nan(", a second point), so a number they follow is left to scanf, unless
// the locale counts the byte as white space (ends_every_number).
[[gnu::always_inline]] inline bool ends_every_number_in_any_locale(unsigned char c, int decimal_point)
{
    if (c >= 0x80 || is_decimal_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
        return false;
    switch (c) {
    case '.':
    case ',':
    case '+':
    case '-':
    case '(':
    case '_':
        return false;
    default:
        return c != decimal_point;
    }
}

// The same in the locale: also any byte it counts as white space.
inline bool ends_every_number(unsigned char c, const scan_locale &locale)
{
    return ends_every_number_in_any_locale(c, locale.decimal_point) || locale.is_space(c);
}

// A "%a" conversion that fails on this byte consumes nothing, so every later
// one fails on it the same way: it is no white space and can start no
// number (a sign, a digit, a point, or a letter of "inf" or "nan").
inline bool stops_every_float(unsigned char c, const scan_locale &locale, int decimal_point_lead)
{
    int lower = locale.to_lower(c);
    return !locale.is_space(c) && c != '+' && c != '-' && lower != 'n' && lower != 'i' && !is_decimal_digit(c)
        && c != decimal_point_lead;
}

// What every supported scanf reads of a number alike: an optional sign,
// then decimal digits with at most one point and an exponent of 'e', an
// optional sign and digits; or "0x" and hexadecimal digits with at most one
// point and an exponent of 'p', an optional sign and decimal digits. At
// least one mantissa digit, and the byte after the number ends every number.
// A first byte that starts no number is rejected, consuming nothing.
// Anything else, or text that runs to the end, is left to the C library.
inline float_text scan_float(const unsigned char *p, const unsigned char *end, const scan_locale &locale)
{
    float_text scan{};
    scan.outcome = scan_outcome::incomplete;
    scan.text = scan.resume = p;
    if (p == end)
        return scan;
    if (stops_every_float(*p, locale, locale.decimal_point)) {
        scan.outcome = scan_outcome::rejected;
        return scan;
    }
    if (*p == '+' || *p == '-') {
        scan.negative = *p == '-';
        if (++p == end)
            return scan;
    }
    if (*p == '0') {
        if (end - p < 2)
            return scan;
        if (is_letter(p[1], 'x', locale)) {
            scan.hex = true;
            p += 2;
        }
    }
    scan.mantissa = p;
    p = scan.hex ? skip_hex_digits(p, end) : skip_decimal_digits(p, end);
    size_t digit_count = static_cast<size_t>(p - scan.mantissa);
    if (p != end && *p == locale.decimal_point) {
        scan.point = p;
        const unsigned char *fraction = ++p;
        p = scan.hex ? skip_hex_digits(p, end) : skip_decimal_digits(p, end);
        digit_count += static_cast<size_t>(p - fraction);
    }
    scan.mantissa_end = p;
    if (digit_count == 0 || p == end)
        return scan;
    if (is_letter(*p, scan.hex ? 'p' : 'e', locale)) {
        scan.exponent = ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        const unsigned char *exponent_digits = p;
        p = skip_decimal_digits(p, end);
        if (p == exponent_digits || p == end)
            return scan;
    } else {
        scan.exponent = p;
    }
    if (!ends_every_number(*p, locale))
        return scan;
    scan.outcome = scan_outcome::converts;
    scan.resume = p;
    return scan;
}

#ifdef KELOLIB_USES_FAST_FLOAT
// fast_float's value of the decimal text at first, which starts with a
// digit or the point (so no sign, inf or nan), in the locale's one-byte
// decimal point: where it stopped, or null when it read no number.
inline const unsigned char *fast_float_value(const unsigned char *first, const unsigned char *last,
                                             int decimal_point, float &magnitude)
{
    fast_float::parse_options options{fast_float::chars_format::general, static_cast<char>(decimal_point)};
    fast_float::from_chars_result converted = fast_float::from_chars_advanced(
        reinterpret_cast<const char *>(first), reinterpret_cast<const char *>(last), magnitude, options);
    if (converted.ec != std::errc())
        return nullptr;
    return reinterpret_cast<const unsigned char *>(converted.ptr);
}
#endif

// Whether strtof gives a value the same as fast_float does: a normal float
// clear of the exponents where strtof's underflow rules begin (biased
// exponents 0 and 1) and of overflow (255). Zero is left to the caller.
inline bool is_plainly_normal(float magnitude)
{
    uint32_t bits;
    memcpy(&bits, &magnitude, sizeof bits);
    uint32_t biased_exponent = bits >> 23 & 0xff;
    return biased_exponent >= 2 && biased_exponent < 255;
}

// The text scanf hands to strtof: the bytes of the number, as they stand.
// Gives false when the copy does not fit.
inline bool copy_float_text(const float_text &scan, char *copy, size_t capacity)
{
    size_t length = static_cast<size_t>(scan.resume - scan.text);
    if (length >= capacity)
        return false;
    memcpy(copy, scan.text, length);
    copy[length] = '\0';
    return true;
}

} // namespace kelolib

#endif
