// How glibc's scanf reads "%d" and "%a" (its floating conversions all share
// one reader), walked over the bytes a stream already holds. Each scanner
// says what scanf would consume, keep and convert, or that the answer hangs
// on bytes past the end of what it was given; it never looks at *end, so it
// never needs a refill and never meets end of input.
//
// These rules were found by running glibc 2.36's scanf on generated text and
// comparing; the differential test keeps them honest:
// - scanf reads one byte past the text it converts and puts that byte back,
//   except inside "nan", "inf" and "infinity": there a letter that breaks
//   the word is consumed along with the letters before it.
// - Letters are compared through the locale's tolower, so under tr_TR.UTF-8
//   "INF" is no word at all, while under tr_TR.ISO-8859-9 the byte 0xDD is.
// - scanf keeps what its grammar accepts and hands it to strtol or strtof,
//   which may use only a prefix of it: "100e", "1e+" and "0x." all convert,
//   with every byte of them consumed.
#ifndef KELOLIB_SCAN_RULES_H
#define KELOLIB_SCAN_RULES_H

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include "number_text.h"

namespace kelolib {

// The parts of the program's locale that scanf consults, as glibc's ctype
// tables for the calling thread (what isspace and tolower read).
struct scan_locale {
    const unsigned short *classes;
    const int32_t *lower;
    // The decimal point when it is one byte, else -1: the floating scanner
    // is then not used, since scanf matches a longer one byte by byte and
    // puts a partial match back.
    int decimal_point;

#ifdef __GLIBC__
    bool is_space(unsigned char c) const { return (classes[c] & _ISspace) != 0; }
    int to_lower(unsigned char c) const { return lower[c]; }
#else
    // Only glibc's tables are read in place; elsewhere the scanners never run.
    bool is_space(unsigned char c) const { return isspace(c) != 0; }
    int to_lower(unsigned char c) const { return tolower(c); }
#endif
};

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

inline const unsigned char *skip_space(const unsigned char *p, const unsigned char *end,
                                       const scan_locale &locale)
{
    while (p != end && locale.is_space(*p))
        ++p;
    return p;
}

enum class scan_outcome {
    converts,     // the text converts, by the fast conversions
    other_text,   // the text goes to strtof as scanf hands it over
    rejected,     // the conversion fails, having consumed up to resume
    incomplete,   // the outcome depends on bytes past the end
};

// "%d" after its white space: an optional sign, then decimal digits.
struct int_text {
    scan_outcome outcome;
    const unsigned char *text;    // the sign or first digit
    const unsigned char *resume;  // the first byte scanf leaves unread
    // For converts: the digits' value, exact while there are at most 19.
    uint64_t magnitude;
    bool negative;
};

// Adds the decimal digits at p to magnitude, eight at a time while eight
// bytes remain, and returns the first byte that is not a digit (or end).
inline const unsigned char *add_digits(const unsigned char *p, const unsigned char *end, uint64_t &magnitude)
{
    static constexpr uint32_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    while (end - p >= 8) {
        uint64_t x = load_eight(p);
        int count = leading_digit_count(x);
        if (count == 0)
            return p;
        magnitude = magnitude * powers_of_ten[count] + leading_digits_value(x, count);
        p += count;
        if (count < 8)
            return p;
    }
    for (; p != end && is_decimal_digit(*p); ++p)
        magnitude = magnitude * 10 + (*p - '0');
    return p;
}

inline int_text scan_int(const unsigned char *p, const unsigned char *end)
{
    int_text scan{scan_outcome::incomplete, p, p, 0, false};
    if (p == end)
        return scan;
    if (*p == '+' || *p == '-') {
        scan.negative = *p == '-';
        if (++p == end)
            return scan;
    }
    const unsigned char *digits = p;
    p = add_digits(p, end, scan.magnitude);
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
// where long is wider. Texts too long to add up in 64 bits go to strtol
// itself; the byte at resume is not a digit, so it stops there.
inline int int_from_text(const int_text &scan)
{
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

// "%a" after its white space.
struct float_text {
    scan_outcome outcome;
    const unsigned char *text;    // the sign or first byte
    const unsigned char *resume;  // the first byte scanf leaves unread
    // The rest is for converts and other_text.
    bool negative;
    bool hex;
    const unsigned char *mantissa;       // after the sign, and after "0x" when hex
    const unsigned char *point;          // the decimal point in the mantissa, or null
    const unsigned char *mantissa_end;   // after the mantissa's digits and point
    // The byte that scanf keeps as 'e' or 'p' (it passes the exponent letter
    // on lower-cased), or null.
    const unsigned char *exponent_mark;
    const unsigned char *number_end;     // the end of the prefix strtof converts
};

inline const unsigned char *skip_decimal_digits(const unsigned char *p, const unsigned char *end)
{
    while (end - p >= 8) {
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

// Reads the letters of word, each through the locale's tolower. A letter
// that does not match is consumed too. 1: all matched; 0: a mismatch; -1:
// the text ran out first.
inline int match_letters(const unsigned char *&p, const unsigned char *end, const char *word,
                         const scan_locale &locale)
{
    for (; *word != '\0'; ++word) {
        if (p == end)
            return -1;
        if (locale.to_lower(*p++) != *word)
            return 0;
    }
    return 1;
}

inline float_text scan_float_word(float_text scan, const unsigned char *p, const unsigned char *end,
                                  const scan_locale &locale)
{
    const char *word = locale.to_lower(*p) == 'n' ? "nan" : "inf";
    int matched = match_letters(p, end, word, locale);
    if (matched > 0 && word[0] == 'i') {
        // "inf" stands alone unless the next letter starts "inity".
        if (p == end)
            return scan;
        if (locale.to_lower(*p) == 'i')
            matched = match_letters(p, end, "inity", locale);
    }
    if (matched < 0)
        return scan;
    scan.outcome = matched > 0 ? scan_outcome::other_text : scan_outcome::rejected;
    scan.resume = p;
    return scan;
}

// scanf's reader keeps, in any order its flags allow, digits (hexadecimal
// ones before the exponent of a hex number), one decimal point before any
// exponent, the exponent letter once a mantissa digit is in, and a sign
// straight after that letter. That comes to these phases: the mantissa's
// digits, a point and more digits, then the letter, a sign and decimal
// digits. The first byte that fits none of them ends the text unread.
inline float_text scan_float(const unsigned char *p, const unsigned char *end, const scan_locale &locale)
{
    float_text scan{};
    scan.outcome = scan_outcome::incomplete;
    scan.text = p;
    if (p == end)
        return scan;
    if (*p == '+' || *p == '-') {
        scan.negative = *p == '-';
        if (++p == end)
            return scan;
    }
    int lower = locale.to_lower(*p);
    if (lower == 'n' || lower == 'i')
        return scan_float_word(scan, p, end, locale);

    const unsigned char *x_mark = nullptr;
    bool leading_zero = false;
    scan.mantissa = p;
    if (*p == '0') {
        if (++p == end)
            return scan;
        if (locale.to_lower(*p) == 'x') {
            scan.hex = true;
            x_mark = p;
            if (++p == end)
                return scan;
            scan.mantissa = p;
        } else {
            leading_zero = true;
        }
    }
    const unsigned char *digits = p;
    p = scan.hex ? skip_hex_digits(p, end) : skip_decimal_digits(p, end);
    if (p == end)
        return scan;
    size_t digit_count = static_cast<size_t>(p - digits) + leading_zero;
    if (*p == locale.decimal_point) {
        scan.point = p;
        const unsigned char *fraction = ++p;
        if (p == end)
            return scan;
        p = scan.hex ? skip_hex_digits(p, end) : skip_decimal_digits(p, end);
        if (p == end)
            return scan;
        digit_count += static_cast<size_t>(p - fraction);
    }
    scan.mantissa_end = p;
    int exponent_letter = scan.hex ? 'p' : 'e';
    const unsigned char *exponent_digits = nullptr;
    if (digit_count != 0 && locale.to_lower(*p) == exponent_letter) {
        scan.exponent_mark = p;
        if (++p == end)
            return scan;
        if (*p == '+' || *p == '-')
            if (++p == end)
                return scan;
        exponent_digits = p;
        p = skip_decimal_digits(p, end);
        if (p == end)
            return scan;
    }
    scan.resume = p;
    if (digit_count == 0) {
        // Nothing, a bare sign or "0x", or a point alone: scanf rejects the
        // first two itself, and strtof finds no number in a point alone;
        // but "0x." is "0" to strtof.
        bool only_prefix = p == scan.mantissa;
        scan.outcome = scan.hex && !only_prefix ? scan_outcome::converts : scan_outcome::rejected;
        scan.mantissa = scan.mantissa_end = scan.number_end = x_mark;
        scan.point = nullptr;
        return scan;
    }
    // An exponent with no digits ("1e", "1e+") is left out by strtof.
    scan.number_end = scan.exponent_mark != nullptr && exponent_digits == p ? scan.exponent_mark : p;
    scan.outcome = scan_outcome::converts;
    // strtof and fast_float know the letters x, e and p in either case only;
    // a locale could lower-case some other byte to them.
    if ((x_mark != nullptr && (*x_mark | 0x20) != 'x')
        || (scan.exponent_mark != nullptr && (*scan.exponent_mark | 0x20) != exponent_letter))
        scan.outcome = scan_outcome::other_text;
    return scan;
}

// A "%a" conversion that fails on this byte consumes nothing, so every later
// one fails on it the same way.
inline bool stops_every_float(unsigned char c, const scan_locale &locale, int decimal_point_lead)
{
    int lower = locale.to_lower(c);
    return !locale.is_space(c) && c != '+' && c != '-' && lower != 'n' && lower != 'i'
        && !is_decimal_digit(c) && c != decimal_point_lead;
}

// scanf's copy of the text it hands to strtof: the bytes it consumed, with
// the exponent letter lower-cased. Gives false when the copy does not fit.
inline bool copy_float_text(const float_text &scan, char *copy, size_t capacity)
{
    size_t length = static_cast<size_t>(scan.resume - scan.text);
    if (length >= capacity)
        return false;
    for (size_t i = 0; i < length; ++i)
        copy[i] = static_cast<char>(scan.text[i]);
    if (scan.exponent_mark != nullptr)
        copy[scan.exponent_mark - scan.text] = scan.hex ? 'p' : 'e';
    copy[length] = '\0';
    return true;
}

} // namespace kelolib

#endif
