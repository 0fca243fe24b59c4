// format_decimal against snprintf("%d"), and format_decimal_zero_padded
// against snprintf("%04d"), for every int with "all", else a sample with
// every power of ten and its neighbours; the same for 64-bit values spread
// from each pattern, with "%lld" and "%llu" (their eight-digit groups are
// divided off in 32-bit steps where registers hold 32 bits); and the "%d"
// text read back by scan_int and int_from_text (nine digits in 32 bits, ten
// through the 64-bit range logic) against strtol, errno included. Beside
// them, the plain counts of zero bits against the compiler's.
#include "number_text.h"
#include "scan_rules.h"
#include "sweep_driver.h"

#include <cerrno>

namespace {

template <typename Int>
bool same(const char *format, Int value, const char *actual, const char *actual_end)
{
    char expected[32];
    int length = std::snprintf(expected, sizeof expected, format, value);
    if (actual_end - actual == length && std::memcmp(expected, actual, static_cast<size_t>(length)) == 0)
        return true;
    std::lock_guard<std::mutex> guard(sweep::report_lock);
    std::printf("FAIL %s: expected \"%s\", actual \"%.*s\"\n", format, expected,
                static_cast<int>(actual_end - actual), actual);
    return false;
}

bool check_wide(unsigned long long value)
{
    char text[32];
    long long signed_value = static_cast<long long>(value);
    return same("%llu", value, text, kelolib::format_decimal(text, value))
        && same("%lld", signed_value, text, kelolib::format_decimal(text, signed_value))
        && same("%04lld", signed_value, text, kelolib::format_decimal_zero_padded(text, signed_value, 4));
}

bool read_back(int value)
{
    char text[32];
    int length = std::snprintf(text, sizeof text, "%d", value);
    text[length] = ' ';
    const unsigned char *first = reinterpret_cast<const unsigned char *>(text);
    errno = 4321;
    kelolib::int_text scan = kelolib::scan_int(first, first + length + 1);
    int read = scan.outcome == kelolib::scan_outcome::converts ? kelolib::int_from_text(scan) : 0;
    int error_number = errno;
    text[length] = '\0';
    errno = 4321;
    int expected = static_cast<int>(std::strtol(text, nullptr, 10));
    if (scan.outcome == kelolib::scan_outcome::converts && scan.resume == first + length && read == expected
        && error_number == errno)
        return true;
    std::lock_guard<std::mutex> guard(sweep::report_lock);
    std::printf("FAIL reading \"%s\" back: outcome %d, %td bytes, %d errno %d; strtol gives %d errno %d\n", text,
                static_cast<int>(scan.outcome), scan.resume - first, read, error_number, expected, errno);
    return false;
}

bool check_pattern(uint32_t pattern)
{
    int value = static_cast<int>(pattern);
    char text[32];
    if (!same("%d", value, text, kelolib::format_decimal(text, value)))
        return false;
    if (!same("%04d", value, text, kelolib::format_decimal_zero_padded(text, value, 4)))
        return false;
    // Spread over 64 bits, then cut to a length of its pattern's choice.
    uint64_t wide = pattern * 0x9e3779b97f4a7c15u;
    if (!check_wide(wide) || !check_wide(wide >> (pattern % 64)))
        return false;
    return read_back(value);
}

bool same_count(const char *what, uint64_t x, int expected, int actual)
{
    if (expected == actual)
        return true;
    std::printf("FAIL %s of 0x%016" PRIx64 ": expected %d, actual %d\n", what, x, expected, actual);
    return false;
}

// The 64-bit powers of ten and their neighbours, either sign; and the plain
// counts of zero bits, which only RISC-V without bit instructions uses, on
// every single bit and on random values.
void wide_specials_and_counts(bool, uint64_t seed, uint64_t &checked, uint64_t &failed)
{
    std::vector<uint64_t> values;
    for (uint64_t power = 1;; power *= 10) {
        for (uint64_t delta = 0; delta <= 4; ++delta) {
            values.push_back(power + delta - 2);
            values.push_back(0 - (power + delta - 2));
        }
        if (power > UINT64_MAX / 10)
            break;
    }
    values.push_back(UINT64_MAX);
    values.push_back(uint64_t{1} << 63);
    values.push_back((uint64_t{1} << 63) - 1);
    for (uint64_t value : values) {
        ++checked;
        failed += !check_wide(value);
    }
    uint64_t state = seed;
    for (int i = 0; i < 64 + 100000; ++i) {
        uint64_t x = i < 64 ? uint64_t{1} << i : sweep::next_random(state) >> (i % 64);
        if (x == 0)
            continue;
        ++checked;
        bool right = same_count("trailing zero bits", x, __builtin_ctzll(x), kelolib::plain_trailing_zero_bits(x))
            && same_count("leading zero bits", x, __builtin_clzll(x), kelolib::plain_leading_zero_bits(x));
        failed += !right;
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<uint32_t> specials;
    for (int64_t power = 1; power <= 10000000000; power *= 10)
        for (int64_t delta = -2; delta <= 2; ++delta)
            for (int64_t sign : {1, -1})
                specials.push_back(static_cast<uint32_t>(static_cast<int32_t>(sign * (power + delta))));
    for (uint32_t p : {0x7fffffffu, 0x80000000u, 0x80000001u, 0xffffffffu, 0u})
        specials.push_back(p);
    return sweep::run(argc, argv, check_pattern, specials, wide_specials_and_counts);
}
