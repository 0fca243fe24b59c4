// Text forms of numbers written the way glibc's printf writes them (%d, %0Nd
// and %a of a double) and hexadecimal float text converted the way its strtof
// converts it. Included by the library's source file; everything is inline
// and needs nothing from the C++ run-time library.
#ifndef KELOLIB_NUMBER_TEXT_H
#define KELOLIB_NUMBER_TEXT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace kelolib {

// "-0x1.fffffffffffffp-1022", with the decimal point's length for the ".".
constexpr size_t hex_double_text_max(size_t point_length)
{
    return 23 + point_length;
}

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Where registers hold 32 bits (ARMv7, i686, MIPS, PowerPC), each 64-bit
// step takes two instructions or more, and a 64-bit count of zero bits is
// a libgcc call on some of them (__ctzdi2, __clzdi2), so the hot paths
// there work in 32 bits: two 32-bit counts are inline everywhere. The
// counts are never asked of 0.
constexpr bool registers_are_32_bit = sizeof(void *) < 8;

// RISC-V without its bit-manipulation extension (Debian's riscv64 baseline)
// has no instruction that counts zero bits or swaps bytes, and GCC makes
// each such builtin a libgcc call there (__clzdi2, __ctzdi2, __bswapdi2),
// 32-bit ones included; there the counts and swaps are the plain arithmetic
// below instead.
#if defined(__riscv) && !defined(__riscv_zbb)
#define KELOLIB_BIT_INSTRUCTIONS 0
#else
#define KELOLIB_BIT_INSTRUCTIONS 1
#endif

// The position of the one bit set in x, by de Bruijn's sequence: the top
// six bits of x times it are different for each of the 64 positions.
struct single_bit_table {
    static constexpr uint64_t de_bruijn = 0x03f79d71b4cb0a89u;
    unsigned char position[64];
    constexpr single_bit_table() : position()
    {
        for (int bit = 0; bit < 64; ++bit)
            position[(de_bruijn << bit) >> 58] = static_cast<unsigned char>(bit);
    }
};

inline constexpr single_bit_table single_bits{};

[[maybe_unused]] inline int single_bit_position(uint64_t x)
{
    return single_bits.position[(x * single_bit_table::de_bruijn) >> 58];
}

[[maybe_unused]] inline int plain_trailing_zero_bits(uint64_t x)
{
    return single_bit_position(x & (0 - x));
}

// The top bit set is the one that the bits smeared down from it, shifted
// down by one, do not cover.
[[maybe_unused]] inline int plain_leading_zero_bits(uint64_t x)
{
    for (int shift = 1; shift < 64; shift *= 2)
        x |= x >> shift;
    return 63 - single_bit_position(x ^ (x >> 1));
}

inline int trailing_zero_bits(uint32_t x)
{
#if KELOLIB_BIT_INSTRUCTIONS
    return __builtin_ctz(x);
#else
    return plain_trailing_zero_bits(x);
#endif
}

inline int trailing_zero_bits(uint64_t x)
{
#if KELOLIB_BIT_INSTRUCTIONS
    if (registers_are_32_bit) {
        uint32_t low = static_cast<uint32_t>(x);
        return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(x >> 32));
    }
    return __builtin_ctzll(x);
#else
    return plain_trailing_zero_bits(x);
#endif
}

inline int leading_zero_bits(uint32_t x)
{
#if KELOLIB_BIT_INSTRUCTIONS
    return __builtin_clz(x);
#else
    return plain_leading_zero_bits(x) - 32;
#endif
}

inline int leading_zero_bits(uint64_t x)
{
#if KELOLIB_BIT_INSTRUCTIONS
    if (registers_are_32_bit) {
        uint32_t high = static_cast<uint32_t>(x >> 32);
        return high != 0 ? __builtin_clz(high) : 32 + __builtin_clz(static_cast<uint32_t>(x));
    }
    return __builtin_clzll(x);
#else
    return plain_leading_zero_bits(x);
#endif
}

inline uint32_t byte_swap(uint32_t x)
{
#if KELOLIB_BIT_INSTRUCTIONS
    return __builtin_bswap32(x);
#else
    x = x >> 16 | x << 16;
    return (x & 0xff00ff00u) >> 8 | (x & 0x00ff00ffu) << 8;
#endif
}

inline uint64_t byte_swap(uint64_t x)
{
#if KELOLIB_BIT_INSTRUCTIONS
    return __builtin_bswap64(x);
#else
    x = x >> 32 | x << 32;
    x = (x & 0xffff0000ffff0000u) >> 16 | (x & 0x0000ffff0000ffffu) << 16;
    return (x & 0xff00ff00ff00ff00u) >> 8 | (x & 0x00ff00ff00ff00ffu) << 8;
#endif
}

// Eight bytes with p[0] in the low byte, whatever the byte order; the
// digit tricks below count on that.
inline uint64_t load_eight(const unsigned char *p)
{
    uint64_t x;
    memcpy(&x, p, sizeof x);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = byte_swap(x);
#endif
    return x;
}

inline void store_eight(char *p, uint64_t x)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = byte_swap(x);
#endif
    memcpy(p, &x, sizeof x);
}

// How many of the eight bytes in x (as load_eight gives them) are ASCII
// digits before the first that is not; x is left holding each byte's value
// less '0', so that a digit byte holds its value. Adding 0x76 sets a byte's
// top bit from 10 up, and a carry can only reach bytes after the first
// non-digit, which do not count.
inline int leading_digit_count(uint64_t &x)
{
    x ^= 0x3030303030303030u;
    uint64_t not_digit = ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
    return not_digit == 0 ? 8 : trailing_zero_bits(not_digit) / 8;
}

// Four bytes with p[0] in the low byte, and the same two steps for them:
// where registers hold 32 bits, digits are taken four at a time.
inline uint32_t load_four(const unsigned char *p)
{
    uint32_t x;
    memcpy(&x, p, sizeof x);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = byte_swap(x);
#endif
    return x;
}

inline int leading_digit_count(uint32_t &x)
{
    x ^= 0x30303030u;
    uint32_t not_digit = ((x + 0x76767676u) | x) & 0x80808080u;
    return not_digit == 0 ? 4 : trailing_zero_bits(not_digit) / 8;
}

// The number written by the first `count` digit values in x (1 to 4).
inline uint32_t leading_digits_value(uint32_t x, int count)
{
    x <<= 8 * (4 - count);
    x = (x * 10 + (x >> 8)) & 0x00ff00ffu;
    return (x * 100 + (x >> 16)) & 0xffffu;
}

// The number written by the first `count` digit values in x (1 to 8).
inline uint32_t leading_digits_value(uint64_t x, int count)
{
    // Shifted up, the digits end in the top byte and zeros lead them.
    x <<= 8 * (8 - count);
    x = (x * 10 + (x >> 8)) & 0x00ff00ff00ff00ffu;
    x = (x * 100 + (x >> 16)) & 0x0000ffff0000ffffu;
    return static_cast<uint32_t>((x * 10000 + (x >> 32)) & 0xffffffffu);
}

// The four digits of value (below 10^4) as ASCII, the first digit in the
// low byte: eight_digits_ascii below in one 32-bit lane.
inline uint32_t four_digits_ascii(uint32_t value)
{
    uint32_t x = value / 100 | (value % 100) << 16;
    uint32_t tens = (x * 103 >> 10) & 0x000f000fu;
    x = tens | (x - tens * 10) << 8;
    return x + 0x30303030u;
}

// The eight digits of value (below 10^8) as ASCII, the first digit in the
// low byte: the number is split into halves, quarters and single digits
// lane by lane, each division by 10^4, 100 or 10 done as a multiply; in two
// 32-bit halves where registers hold 32 bits.
inline uint64_t eight_digits_ascii(uint32_t value)
{
    if (registers_are_32_bit)
        return four_digits_ascii(value / 10000) | uint64_t{four_digits_ascii(value % 10000)} << 32;
    uint64_t x = (value / 10000) | static_cast<uint64_t>(value % 10000) << 32;
    uint64_t hundreds = (x * 10486 >> 20) & 0x0000007f0000007fu;
    x = hundreds | (x - hundreds * 100) << 16;
    uint64_t tens = (x * 103 >> 10) & 0x000f000f000f000fu;
    x = tens | (x - tens * 10) << 8;
    return x + 0x3030303030303030u;
}

// value / divisor, with the remainder. Where registers hold 32 bits, a
// 64-bit division is a libgcc call (__aeabi_uldivmod, __udivdi3), even by a
// constant; there it is long division by chunks of the value, each as wide
// as keeps remainder * 2^width + chunk within 32 bits, so that each step is
// a 32-bit division by a constant, which compiles to a multiply.
template <uint32_t divisor, typename Unsigned>
inline Unsigned divide_with_remainder(Unsigned value, uint32_t &remainder)
{
    static_assert(Unsigned(-1) > 0 && sizeof(Unsigned) <= 8, "an unsigned type of 64 bits at most");
    if constexpr (sizeof(Unsigned) <= 4 || !registers_are_32_bit) {
        remainder = static_cast<uint32_t>(value % divisor);
        return value / divisor;
    } else {
        constexpr int width = __builtin_clz(divisor - 1);
        constexpr uint32_t chunk_mask = (uint32_t{1} << width) - 1;
        Unsigned quotient = 0;
        uint32_t rest = 0;
        for (int shift = 63 / width * width; shift >= 0; shift -= width) {
            uint32_t part = rest << width | (static_cast<uint32_t>(value >> shift) & chunk_mask);
            quotient = quotient << width | part / divisor;
            rest = part % divisor;
        }
        remainder = rest;
        return quotient;
    }
}

// The unsigned type of an integer type's magnitude, and whether the type
// has a sign; without <type_traits>, which the library does without.
template <typename Int> struct decimal_traits;
#define KELOLIB_DECIMAL_TRAITS(Int, Magnitude, is_signed_)                                                             \
    template <> struct decimal_traits<Int> {                                                                           \
        using magnitude = Magnitude;                                                                                   \
        static constexpr bool is_signed = is_signed_;                                                                  \
    }
KELOLIB_DECIMAL_TRAITS(int, unsigned, true);
KELOLIB_DECIMAL_TRAITS(unsigned, unsigned, false);
KELOLIB_DECIMAL_TRAITS(long, unsigned long, true);
KELOLIB_DECIMAL_TRAITS(unsigned long, unsigned long, false);
KELOLIB_DECIMAL_TRAITS(long long, unsigned long long, true);
KELOLIB_DECIMAL_TRAITS(unsigned long long, unsigned long long, false);
#undef KELOLIB_DECIMAL_TRAITS

constexpr size_t decimal_digits_of(unsigned long long value)
{
    return value < 10 ? 1 : 1 + decimal_digits_of(value / 10);
}

// The longest "%d" text of Int: the digits of its largest magnitude and a sign.
template <typename Int>
constexpr size_t decimal_text_max = decimal_digits_of(static_cast<typename decimal_traits<Int>::magnitude>(-1))
    + decimal_traits<Int>::is_signed;

// "-2147483648".
constexpr size_t int_text_max = decimal_text_max<int>;
static_assert(int_text_max == 11, "int is 32 bits");

// printf's "%d" (or "%u" of an unsigned type, "%ld", "%llu", ...) of any
// integer type of 32 bits or more, in eight-digit groups, each written at
// once by eight_digits_ascii. The magnitude is taken in unsigned arithmetic
// so that the most negative value needs no special case. Needs
// decimal_text_max<Int> bytes of room at out even for a shorter text: the
// leading group's eight bytes are stored whole.
template <typename Int>
inline char *format_decimal(char *out, Int value)
{
    using Magnitude = typename decimal_traits<Int>::magnitude;
    constexpr bool is_signed = decimal_traits<Int>::is_signed;
    static_assert(decimal_text_max<Int> >= is_signed + 8, "room for the leading group's eight bytes");
    constexpr uint32_t group_size = 100000000;
    constexpr int most_groups = (decimal_text_max<Int> - is_signed + 7) / 8;
    Magnitude magnitude = static_cast<Magnitude>(value);
    if (is_signed && value < 0) {
        *out++ = '-';
        magnitude = Magnitude{0} - magnitude;
    }
    // The groups after the leading one, the last first.
    uint32_t groups[most_groups - 1];
    int trailing = 0;
    while (magnitude >= group_size)
        magnitude = divide_with_remainder<group_size>(magnitude, groups[trailing++]);
    if (trailing > 0 && magnitude < 100) {
        // The leading group of a longer number is mostly short (an int's
        // is at most 21): one or two digits, as a pair, for less than the
        // eight and the count of their zeros.
        uint32_t high = static_cast<uint32_t>(magnitude);
        if (high >= 10) {
            memcpy(out, digit_pairs + 2 * high, 2);
            out += 2;
        } else {
            *out++ = static_cast<char>('0' + high);
        }
    } else {
        uint64_t ascii = eight_digits_ascii(static_cast<uint32_t>(magnitude));
        // Leading zeros are the low bytes equal to '0'; the last digit stays.
        int zeros = trailing_zero_bits((ascii - 0x3030303030303030u) | (uint64_t{1} << 56)) / 8;
        store_eight(out, ascii >> (8 * zeros));
        out += 8 - zeros;
    }
    while (trailing > 0) {
        store_eight(out, eight_digits_ascii(groups[--trailing]));
        out += 8;
    }
    return out;
}

// The digits of a 32-bit magnitude, counted four places at a time.
inline int decimal_digit_count(uint32_t value)
{
    int count = 1;
    for (;;) {
        if (value < 10)
            return count;
        if (value < 100)
            return count + 1;
        if (value < 1000)
            return count + 2;
        if (value < 10000)
            return count + 3;
        value /= 10000;
        count += 4;
    }
}

// printf("%0*d", width, value): the sign counts toward the width and the
// zeros go between the sign and the digits. Writes the longer of width bytes
// and the %d text, and needs no room beyond them.
template <typename Int>
inline char *format_decimal_zero_padded(char *out, Int value, int width)
{
    using Magnitude = typename decimal_traits<Int>::magnitude;
    if constexpr (sizeof(Magnitude) <= 4) {
        // The report's tags: written in place, a pair of digits at a time,
        // from the last.
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (decimal_traits<Int>::is_signed && value < 0) {
            *out++ = '-';
            magnitude = 0u - magnitude;
            --width;
        }
        int count = decimal_digit_count(magnitude);
        char *end = out + (count > width ? count : width);
        char *p = end;
        while (magnitude >= 100) {
            uint32_t pair = magnitude % 100;
            magnitude /= 100;
            p -= 2;
            memcpy(p, digit_pairs + 2 * pair, 2);
        }
        if (magnitude >= 10) {
            p -= 2;
            memcpy(p, digit_pairs + 2 * magnitude, 2);
        } else {
            *--p = static_cast<char>('0' + magnitude);
        }
        while (p != out)
            *--p = '0';
        return end;
    } else {
        char digits[decimal_text_max<Int>];
        char *first = digits;
        char *last = format_decimal(digits, value);
        if (*first == '-') {
            *out++ = *first++;
            --width;
        }
        for (ptrdiff_t zeros = width - (last - first); zeros > 0; --zeros)
            *out++ = '0';
        memcpy(out, first, static_cast<size_t>(last - first));
        return out + (last - first);
    }
}

// The eight hexadecimal digits of value in lower case as ASCII, the first
// digit in the low byte: each nibble is spread into a byte of its own, and
// the bytes from 10 up are moved on to the letters.
inline uint64_t eight_hex_digits_ascii(uint32_t value)
{
    uint64_t x = value;
    x = (x | x << 16) & 0x0000ffff0000ffffu;
    x = (x | x << 8) & 0x00ff00ff00ff00ffu;
    x = (x | x << 4) & 0x0f0f0f0f0f0f0f0fu;
    // Spread this way, the last digit is in the low byte.
    x = byte_swap(x);
    uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    return x + 0x3030303030303030u + letters * ('a' - '0' - 10);
}

// A binary exponent, 0 to 1074.
inline char *format_exponent(char *out, unsigned value)
{
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        memcpy(out, digit_pairs + 2 * value, 2);
        return out + 2;
    }
    if (value < 1000) {
        *out = static_cast<char>('0' + value / 100);
        memcpy(out + 1, digit_pairs + 2 * (value % 100), 2);
        return out + 3;
    }
    memcpy(out, digit_pairs + 2 * (value / 100), 2);
    memcpy(out + 2, digit_pairs + 2 * (value % 100), 2);
    return out + 4;
}

// printf("%a") of a double, as glibc writes it: a normal value as 0x1 and the
// fewest hexadecimal fraction digits that keep it exact, a subnormal one as
// 0x0.<13 digits at most>p-1022, zero as 0x0p+0, and inf or nan with the sign
// bit shown as '-' on either. The decimal point is the locale's, copied whole.
// Needs hex_double_text_max(point_length) bytes of room at out even for a
// shorter text: the fraction's digits are stored eight at a time.
inline char *format_hex_double(char *out, double value, const char *point, size_t point_length)
{
    constexpr uint64_t fraction_mask = (uint64_t{1} << 52) - 1;
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    if (bits >> 63)
        *out++ = '-';
    unsigned biased_exponent = static_cast<unsigned>(bits >> 52) & 0x7ff;
    uint64_t fraction = bits & fraction_mask;
    if (biased_exponent == 0x7ff) {
        memcpy(out, fraction != 0 ? "nan" : "inf", 3);
        return out + 3;
    }
    int exponent;
    out[0] = '0';
    out[1] = 'x';
    if (biased_exponent == 0) {
        out[2] = '0';
        exponent = fraction != 0 ? -1022 : 0;
    } else {
        out[2] = '1';
        exponent = static_cast<int>(biased_exponent) - 1023;
    }
    out += 3;
    if (fraction != 0) {
        if (point_length == 1)
            *out++ = *point;
        else
            for (size_t i = 0; i < point_length; ++i)
                *out++ = point[i];
        // 13 digits, the fewest that keep every nonzero one.
        int digits = 13 - trailing_zero_bits(fraction) / 4;
        store_eight(out, eight_hex_digits_ascii(static_cast<uint32_t>(fraction >> 20)));
        if (digits > 8)
            store_eight(out + 8, eight_hex_digits_ascii(static_cast<uint32_t>(fraction << 12)));
        out += digits;
    }
    out[0] = 'p';
    out[1] = exponent < 0 ? '-' : '+';
    return format_exponent(out + 2, static_cast<unsigned>(exponent < 0 ? -exponent : exponent));
}

// Each byte's two hexadecimal digits in lower case.
struct hex_pair_table {
    char text[256][2];
    constexpr hex_pair_table() : text()
    {
        for (int c = 0; c < 256; ++c) {
            text[c][0] = "0123456789abcdef"[c >> 4];
            text[c][1] = "0123456789abcdef"[c & 0xf];
        }
    }
};

inline constexpr hex_pair_table hex_digit_pairs{};

// Infinity and NaN, widened as the processor widens them.
[[gnu::noinline]] inline char *format_widened_special(char *out, float value)
{
    return format_hex_double(out, static_cast<double>(value), ".", 1);
}

// printf("%a") of a float widened to double: what format_hex_double gives
// for (double)value, in 32-bit arithmetic. The float's 23 fraction bits are
// the top of the double's 52, so at most six digits follow the point; a
// subnormal float is a normal double, its fraction shifted up to make the
// leading 1. Infinity and NaN are the widened double's own, whose sign
// widening keeps on some processors and drops on others (RISC-V, MIPS).
// Needs hex_double_text_max(point_length) bytes of room at out.
[[gnu::always_inline]] inline char *format_hex_float(char *out, float value, const char *point,
                                                     size_t point_length)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    unsigned biased_exponent = bits >> 23 & 0xff;
    uint32_t fraction = bits & 0x7fffff;
    if (biased_exponent == 0xff)
        return format_widened_special(out, value);
    if (bits >> 31)
        *out++ = '-';
    out[0] = '0';
    out[1] = 'x';
    if (biased_exponent == 0 && fraction == 0) {
        memcpy(out + 2, "0p+0", 4);
        return out + 6;
    }
    int exponent = static_cast<int>(biased_exponent) - 127;
    if (biased_exponent == 0) {
        int shift = leading_zero_bits(fraction) - 8;
        fraction = fraction << shift & 0x7fffff;
        exponent = -126 - shift;
    }
    out[2] = '1';
    out += 3;
    if (fraction != 0) {
        if (point_length == 1)
            *out++ = *point;
        else
            for (size_t i = 0; i < point_length; ++i)
                *out++ = point[i];
        // Six digits of four bits, two at a time; the fewest that keep
        // every nonzero one stay.
        uint32_t digits = fraction << 1;
        memcpy(out, hex_digit_pairs.text[digits >> 16], 2);
        memcpy(out + 2, hex_digit_pairs.text[digits >> 8 & 0xff], 2);
        memcpy(out + 4, hex_digit_pairs.text[digits & 0xff], 2);
        out += 6 - trailing_zero_bits(digits) / 4;
    }
    out[0] = 'p';
    out[1] = exponent < 0 ? '-' : '+';
    return format_exponent(out + 2, static_cast<unsigned>(exponent < 0 ? -exponent : exponent));
}

// Each byte's value as a hexadecimal digit, or -1.
struct hex_digit_table {
    signed char value[256];
    constexpr hex_digit_table() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                       : -1);
    }
};

inline constexpr hex_digit_table hex_digits{};

inline int hex_digit_value(unsigned char c)
{
    return hex_digits.value[c];
}

// The float nearest (ties to even) to mantissa * 2^exponent, with
// tail_nonzero saying that nonzero digits were dropped below the mantissa;
// false outside float's normal range (see hex_digits_to_float). Shared by
// that reader and by the one-pass reader in scan_rules.h, so that both
// round the same way; the mantissa is 32 bits wide where registers are.
template <typename Mantissa, typename Exponent>
[[gnu::always_inline]] inline bool hex_mantissa_to_float(Mantissa mantissa, Exponent exponent, bool tail_nonzero,
                                                         bool negative, float &result)
{
    uint32_t sign = negative ? 0x80000000u : 0;
    if (mantissa == 0) {
        memcpy(&result, &sign, sizeof result);
        return true;
    }
    int top_bit = 8 * static_cast<int>(sizeof mantissa) - 1 - leading_zero_bits(mantissa);
    Exponent binary_exponent = top_bit + exponent;
    if (binary_exponent < -126 || binary_exponent > 127)
        return false;
    int shift = top_bit - 23;
    uint32_t significand;
    if (shift <= 0) {
        significand = static_cast<uint32_t>(mantissa) << -shift;
    } else {
        Mantissa rest = mantissa & ((Mantissa{1} << shift) - 1);
        Mantissa half = Mantissa{1} << (shift - 1);
        significand = static_cast<uint32_t>(mantissa >> shift);
        if (rest > half || (rest == half && (tail_nonzero || (significand & 1)))) {
            if (++significand == uint32_t{1} << 24) {
                significand >>= 1;
                if (++binary_exponent > 127)
                    return false;
            }
        }
    }
    uint32_t bits = sign | static_cast<uint32_t>(binary_exponent + 127) << 23 | (significand & 0x7fffff);
    memcpy(&result, &bits, sizeof result);
    return true;
}

// The float nearest (ties to even) to the hexadecimal digits in [digits,
// digits_end), with the decimal point at `point` (or none: null) and the
// binary exponent written in [exponent, exponent_end) as an optional sign
// and decimal digits (or none: an empty range). Only results in float's
// normal range are given (false otherwise): below it strtof's underflow
// rules decide errno, above it the result is infinity with ERANGE, and both
// are left to strtof. The caller makes sure the rounding mode is to nearest.
// Exact for text of any length: the exponent is kept in 64 bits, where the
// digits can move it by at most four a byte, and the written exponent
// saturates far beyond anything they could bring back into range.
inline bool hex_digits_to_float(const unsigned char *digits, const unsigned char *point,
                                const unsigned char *digits_end, const unsigned char *exponent_text,
                                const unsigned char *exponent_end, bool negative, float &result)
{
    // The first 16 significant digits make the mantissa; the rest only
    // matter as a nonzero tail for rounding. Leading zeros only move the
    // point.
    uint64_t mantissa = 0;
    int kept = 0;
    long long exponent = 0;
    bool tail_nonzero = false;
    const unsigned char *integer_end = point != nullptr ? point : digits_end;
    const unsigned char *fraction = point != nullptr ? point + 1 : digits_end;
    const unsigned char *p = digits;
    while (p != integer_end && *p == '0')
        ++p;
    if (p == integer_end) {
        const unsigned char *zeros = fraction;
        while (fraction != digits_end && *fraction == '0')
            ++fraction;
        exponent -= 4 * static_cast<long long>(fraction - zeros);
    }
    for (; p != integer_end; ++p) {
        if (kept < 16) {
            mantissa = mantissa << 4 | static_cast<unsigned>(hex_digit_value(*p));
            ++kept;
        } else {
            tail_nonzero |= *p != '0';
            exponent += 4;
        }
    }
    for (p = fraction; p != digits_end; ++p) {
        if (kept < 16) {
            mantissa = mantissa << 4 | static_cast<unsigned>(hex_digit_value(*p));
            ++kept;
            exponent -= 4;
        } else {
            tail_nonzero |= *p != '0';
        }
    }
    if (exponent_text != exponent_end) {
        const unsigned char *p = exponent_text;
        bool exponent_negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        constexpr long long saturated = 1000000000000000000;
        long long written = 0;
        for (; p != exponent_end; ++p)
            if (written < saturated / 10)
                written = written * 10 + (*p - '0');
        exponent += exponent_negative ? -written : written;
    }
    return hex_mantissa_to_float(mantissa, exponent, tail_nonzero, negative, result);
}

} // namespace kelolib

#endif
