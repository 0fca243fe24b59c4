// The readers of the shapes that printf writes, each in one pass, value
// and all, where scan_float and a conversion after it take two: "%a" text
// (read_hex_float), and decimal text as "%g" and "%f" write it
// (read_decimal_float, and read_short_decimal for it where registers hold
// 32 bits or fast_float is not used). Each settles only text that scan_float accepts, with the value
// that the conversions give, and leaves the rest to them, having settled
// nothing.
#ifndef KELOLIB_ONE_PASS_READERS_H
#define KELOLIB_ONE_PASS_READERS_H

#include <stddef.h>
#include <stdint.h>

#include "libc_internals.h"
#include "number_text.h"
#include "scan_rules.h"

namespace kelolib {

// Adds the hexadecimal digits at p to mantissa, four bits a digit, and
// returns the first byte that is not one (or end). Digits beyond the
// mantissa's width are shifted out; the caller counts them.
template <typename Mantissa>
[[gnu::always_inline]] inline const unsigned char *add_hex_digits(const unsigned char *p, const unsigned char *end,
                                                                 Mantissa &mantissa)
{
    for (int digit; p != end && (digit = hex_digit_value(*p)) >= 0; ++p)
        mantissa = static_cast<Mantissa>(mantissa << 4 | static_cast<unsigned>(digit));
    return p;
}

// The mantissa of the one-pass reader below: a register's width (as wide
// as a pointer on every target), which holds the seven digits of a
// float's "%a" either way.
using register_mantissa = uintptr_t;

// The shape that printf's "%a" writes, read in one pass where scan_float
// and hex_digits_to_float take two: after the sign (negative says which),
// "0x" or "0X" and hexadecimal digits with at most one point, 'p', an
// optional sign and decimal digits, then a byte that ends every number in
// any locale. It is text scan_float accepts, and the value is the one
// hex_digits_to_float gives. True, with value and resume (the byte scanf
// leaves unread) set, when the digits fit in a register_mantissa, the
// written exponent has at most nine digits and the value is a normal float
// or zero; false, having settled nothing, for the rest. p is at the "0x",
// with a byte after it. Needs no white-space classes; rounds to nearest
// (the caller makes sure that is the mode).
[[gnu::always_inline]] inline bool read_hex_float(const unsigned char *p, const unsigned char *end,
                                                  const scan_locale &locale, bool negative, float &value,
                                                  const unsigned char *&resume)
{
    if (!is_letter(p[1], 'x', locale))
        return false;
    p += 2;
    register_mantissa mantissa = 0;
    const unsigned char *digits = p;
    p = add_hex_digits(p, end, mantissa);
    ptrdiff_t digit_count = p - digits, fraction_digits = 0;
    if (p != end && *p == locale.decimal_point) {
        const unsigned char *fraction = ++p;
        p = add_hex_digits(p, end, mantissa);
        fraction_digits = p - fraction;
        digit_count += fraction_digits;
    }
    if (digit_count == 0 || digit_count > 2 * static_cast<ptrdiff_t>(sizeof mantissa) || p == end
        || !is_letter(*p, 'p', locale))
        return false;
    bool exponent_negative = false;
    if (++p != end && (*p == '+' || *p == '-')) {
        exponent_negative = *p == '-';
        ++p;
    }
    const unsigned char *exponent_digits = p;
    uint32_t written = 0;
    for (; p != end && is_decimal_digit(*p); ++p)
        written = written * 10 + static_cast<uint32_t>(*p - '0');
    if (p == exponent_digits || p - exponent_digits > 9 || p == end
        || !ends_every_number_in_any_locale(*p, locale.decimal_point))
        return false;
    int exponent = (exponent_negative ? -static_cast<int>(written) : static_cast<int>(written))
        - 4 * static_cast<int>(fraction_digits);
    if (!hex_mantissa_to_float(mantissa, exponent, false, negative, value))
        return false;
    resume = p;
    return true;
}

// Short decimal text where fast_float is not used (scan_rules.h says
// where), so that strtof is left only the longer texts: at most seven
// significant digits, and a power of ten from 10^-10 to 10^10 all told,
// read here in 32 bits. Both factors are exact in a float, so one multiply
// or divide rounds the value once, as strtof does (Clinger's rule; where
// x87 arithmetic carries 64 bits, rounding a quotient to them first cannot
// change the float it rounds to, since 64 >= 2 * 24 + 2). The grammar is
// the one read_decimal_float holds fast_float's text to: digits with at
// most one point (the locale's), an exponent of 'e' or 'E', an optional
// sign and digits, then a byte that ends every number in any locale. False,
// having settled nothing, for the rest, zero included. p is at a digit or
// the point; the caller has checked that the locale lower-cases both
// letters to 'e'.
[[gnu::always_inline]] inline bool read_short_decimal(const unsigned char *p, const unsigned char *end,
                                                      int decimal_point, bool negative, float &value,
                                                      const unsigned char *&resume)
{
    uint32_t mantissa = 0;
    int significant = 0, scale = 0, digits = 0;
    bool seen_point = false;
    for (; p != end; ++p) {
        if (is_decimal_digit(*p)) {
            ++digits;
            if (mantissa != 0 || *p != '0') {
                if (++significant > 7)
                    return false;
                mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
            }
            scale -= seen_point;
        } else if (*p == decimal_point && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (digits == 0 || mantissa == 0 || p == end)
        return false;
    if ((*p | 0x20) == 'e') {
        bool exponent_negative = false;
        if (++p != end && (*p == '+' || *p == '-'))
            exponent_negative = *p++ == '-';
        const unsigned char *exponent_digits = p;
        int written = 0;
        for (; p != end && is_decimal_digit(*p); ++p)
            if ((written = written * 10 + (*p - '0')) > 99)
                return false;
        if (p == exponent_digits)
            return false;
        scale += exponent_negative ? -written : written;
    }
    if (p == end || scale < -10 || scale > 10 || !ends_every_number_in_any_locale(*p, decimal_point))
        return false;
    static constexpr float powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                              1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    // Below 2^24, so the conversion is exact, and inline from a signed int.
    float magnitude = static_cast<float>(static_cast<int32_t>(mantissa));
    magnitude = scale < 0 ? magnitude / powers_of_ten[-scale] : magnitude * powers_of_ten[scale];
    value = negative ? -magnitude : magnitude;
    resume = p;
    return true;
}

// Decimal text as printf's %g and %f write it, read in one pass: fast_float
// converts straight from the buffer (where registers hold 32 bits, after
// read_short_decimal has read the short texts in 32 bits), or where it is
// not used read_short_decimal reads the short texts; the byte they stop at is held
// against the grammar that scan_float checks before it converts, and must
// end every number in any locale. p is after the sign (negative says
// which). True, with value and resume set, when the value is plainly a
// normal float; false, having settled nothing, for the rest (zero, results
// near the ends of the range, odd text, and without fast_float long
// texts). Needs no white-space classes; rounds to nearest. Kept out of
// line, so that the hexadecimal reader beside it keeps its registers.
[[gnu::noinline]] inline bool read_decimal_float(const unsigned char *p, const unsigned char *end,
                                                 const scan_locale &locale, bool negative, float &value,
                                                 const unsigned char *&resume)
{
    // A digit or the point first, so that fast_float reads neither a sign
    // nor inf or nan; and the exponent letters that fast_float takes, 'e'
    // and 'E', must be the ones scanf takes, which it lower-cases.
    if (p == end || !(is_decimal_digit(*p) || *p == locale.decimal_point) || locale.to_lower('e') != 'e'
        || locale.to_lower('E') != 'e')
        return false;
#ifdef KELOLIB_USES_FAST_FLOAT
    if (registers_are_32_bit && read_short_decimal(p, end, locale.decimal_point, negative, value, resume))
        return true;
    float magnitude;
    const unsigned char *stop = fast_float_value(p, end, locale.decimal_point, magnitude);
    if (stop == nullptr || stop == end || !ends_every_number_in_any_locale(*stop, locale.decimal_point)
        || !is_plainly_normal(magnitude))
        return false;
    value = negative ? -magnitude : magnitude;
    resume = stop;
    return true;
#else
    return read_short_decimal(p, end, locale.decimal_point, negative, value, resume);
#endif
}

} // namespace kelolib

#endif
