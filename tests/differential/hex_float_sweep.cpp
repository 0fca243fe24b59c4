// format_hex_double and format_hex_float against snprintf("%a") for floats
// widened to double, and the text read back: the one-pass read_hex_float,
// and scan_float with hex_digits_to_float, against strtof wherever the fast
// conversion answers (it leaves values outside float's normal range to
// strtof); "%.9g" text read back by read_decimal_float against strtof (a
// quarter of the sample); and short decimal text, as a program's own input
// often is, read by read_decimal_float against strtof.
// Every pattern with "all", else a sample with every exponent boundary and
// special class.
#include "number_text.h"
#include "one_pass_readers.h"
#include "sweep_driver.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <langinfo.h>

namespace {

const char *point = ".";
size_t point_length = 1;
kelolib::scan_locale locale;
// snprintf and strtof of decimal text cost more than all the rest, so a
// sample reads a quarter of its patterns back as decimal text.
bool every_decimal = false;

// The decimal text in text[0, length) (with room for one byte more) read by
// read_decimal_float, as from a stream that holds a space after it: when it
// answers, it gives what strtof gives and consumes the whole text; it must
// answer when must_answer says so, and only when built with fast_float.
bool decimal_reads_back(char *text, int length, bool must_answer)
{
    text[length] = ' ';
    const unsigned char *first = reinterpret_cast<const unsigned char *>(text);
    bool negative = text[0] == '-';
    float parsed;
    const unsigned char *resume = nullptr;
    bool answered = kelolib::read_decimal_float(first + negative, first + length + 1, locale, negative, parsed, resume);
    text[length] = '\0';
    float expected = std::strtof(text, nullptr);
#ifndef KELOLIB_USES_FAST_FLOAT
    must_answer = false;
#endif
    if ((must_answer && !answered)
        || (answered && (resume != first + length || std::memcmp(&parsed, &expected, sizeof parsed) != 0))) {
        std::lock_guard<std::mutex> guard(sweep::report_lock);
        std::printf("FAIL read_decimal_float of \"%s\": %s, %td bytes\n", text, !answered ? "no value" : "wrong value",
                    resume - first);
        return false;
    }
    return true;
}

// "%.9g" of the float read back: read_decimal_float, when it answers, gives
// what strtof gives, and it answers for every normal float that is not at
// the edge of the range (biased exponents 2 to 254), when built with
// fast_float.
bool check_decimal(float f, uint32_t bits)
{
    if (!every_decimal && (bits & 3) != 0)
        return true;
    char text[64];
    int length = std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
    uint32_t biased_exponent = bits >> 23 & 0xff;
    return decimal_reads_back(text, length, biased_exponent >= 2 && biased_exponent < 255);
}

bool check_pattern(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    double widened = static_cast<double>(f);
    char expected[64], actual[64];
    int expected_length = std::snprintf(expected, sizeof expected, "%a", widened);
    for (bool from_float : {false, true}) {
        char *end = from_float ? kelolib::format_hex_float(actual, f, point, point_length)
                               : kelolib::format_hex_double(actual, widened, point, point_length);
        if (end - actual != expected_length
            || std::memcmp(expected, actual, static_cast<size_t>(expected_length)) != 0) {
            std::lock_guard<std::mutex> guard(sweep::report_lock);
            std::printf("FAIL %s of %08x: expected \"%s\", actual \"%.*s\"\n",
                        from_float ? "format_hex_float" : "format_hex_double", bits, expected,
                        static_cast<int>(end - actual), actual);
            return false;
        }
    }
    if (!std::isfinite(f) || locale.decimal_point < 0)
        return true;
    // Read back, with a terminator as the stream would hold one.
    expected[expected_length] = ' ';
    const unsigned char *text = reinterpret_cast<const unsigned char *>(expected);
    kelolib::float_text scan = kelolib::scan_float(text, text + expected_length + 1, locale);
    float parsed;
    expected[expected_length] = '\0';
    bool answered = scan.outcome == kelolib::scan_outcome::converts
        && kelolib::hex_digits_to_float(scan.mantissa, scan.point, scan.mantissa_end, scan.exponent, scan.resume,
                                        scan.negative, parsed);
    if (scan.outcome != kelolib::scan_outcome::converts || scan.resume != text + expected_length
        || (answered && std::memcmp(&parsed, &f, sizeof f) != 0)) {
        std::lock_guard<std::mutex> guard(sweep::report_lock);
        std::printf("FAIL reading \"%s\" back: outcome %d, %td bytes, %s\n", expected, static_cast<int>(scan.outcome),
                    scan.resume - text, answered ? "wrong value" : "no value");
        return false;
    }
    // The one-pass reader, which every normal float's text takes (the
    // sign is taken off first, as read_float_from does).
    bool negative = expected[0] == '-';
    const unsigned char *after_sign = text + negative;
    const unsigned char *resume = nullptr;
    answered = kelolib::read_hex_float(after_sign, text + expected_length + 1, locale, negative, parsed, resume);
    uint32_t biased_exponent = bits >> 23 & 0xff;
    if ((biased_exponent != 0 && !answered) || (answered && (resume != text + expected_length
                                                              || std::memcmp(&parsed, &f, sizeof f) != 0))) {
        std::lock_guard<std::mutex> guard(sweep::report_lock);
        std::printf("FAIL read_hex_float of \"%s\": %s, %td bytes\n", expected,
                    !answered ? "no value" : "wrong value", resume - text);
        return false;
    }
    return check_decimal(f, bits);
}

bool check_double(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    char expected[64], actual[64];
    int expected_length = std::snprintf(expected, sizeof expected, "%a", value);
    char *end = kelolib::format_hex_double(actual, value, point, point_length);
    if (end - actual == expected_length && std::memcmp(expected, actual, static_cast<size_t>(expected_length)) == 0)
        return true;
    std::printf("FAIL double %016" PRIx64 ": expected \"%s\", actual \"%.*s\"\n", bits, expected,
                static_cast<int>(end - actual), actual);
    return false;
}

// format_hex_double takes any double, though the library only gives it
// widened floats: random patterns, subnormals (0x0.<digits>p-1022) and every
// exponent boundary.
void check_doubles(bool all, uint64_t seed, uint64_t &checked, uint64_t &failed)
{
    std::vector<uint64_t> patterns;
    for (uint64_t sign = 0; sign < 2; ++sign)
        for (uint64_t exponent = 0; exponent < 2048; ++exponent)
            for (uint64_t fraction : {0ull, 1ull, 0x8000000000000ull, 0xfffffffffffffull, 0x123456789abcdull,
                                      0x10000000ull, 0xf0000000000ull})
                patterns.push_back(sign << 63 | exponent << 52 | fraction);
    uint64_t state = seed ^ 0x5555;
    for (uint32_t i = 0; i < (all ? 1u << 26 : 1u << 22); ++i) {
        uint64_t bits = sweep::next_random(state);
        patterns.push_back(i % 4 == 0 ? bits & 0x800fffffffffffffull : bits);
    }
    for (uint64_t bits : patterns) {
        ++checked;
        if (!check_double(bits) && ++failed > 20)
            return;
    }
}

// Up to seven significant digits with the point anywhere (or none) and a
// written exponent from -12 to 12: fast_float reads each, and must answer
// with strtof's value; where it is not used, read_short_decimal reads the
// ones whose power of ten is within 10^10 either way, and must answer with
// strtof's value when it answers.
bool check_short_decimal(uint64_t random)
{
    char digits[16], text[48];
    uint32_t magnitude = static_cast<uint32_t>(random % 10000000) >> (random >> 24 & 15);
    int digit_count = std::snprintf(digits, sizeof digits, "%u", magnitude == 0 ? 1 : magnitude);
    int leading_zeros = random >> 28 & 1 ? static_cast<int>(random >> 29 & 3) : 0;
    int point_at = static_cast<int>((random >> 32) % static_cast<uint64_t>(digit_count + 2)) - 1;
    int length = 0;
    if (random >> 40 & 1)
        text[length++] = '-';
    for (int i = 0; i < leading_zeros; ++i)
        text[length++] = '0';
    for (int i = 0; i < digit_count; ++i) {
        if (i == point_at)
            text[length++] = static_cast<char>(locale.decimal_point);
        text[length++] = digits[i];
    }
    if (point_at == digit_count)
        text[length++] = static_cast<char>(locale.decimal_point);
    if (random >> 41 & 1)
        length += std::snprintf(text + length, 16, random >> 42 & 1 ? "E%+d" : "e%d",
                                static_cast<int>((random >> 43) % 25) - 12);
    return decimal_reads_back(text, length, true);
}

void check_extras(bool all, uint64_t seed, uint64_t &checked, uint64_t &failed)
{
    check_doubles(all, seed, checked, failed);
    // A decimal point of more than one byte leaves decimal text to scanf.
    if (locale.decimal_point < 0)
        return;
    uint64_t state = seed ^ 0xdec1;
    // A sample takes one for every 256 patterns.
    for (uint32_t i = 0; i < (all ? 1u << 26 : sweep::sample_size() >> 8); ++i) {
        ++checked;
        if (!check_short_decimal(sweep::next_random(state)) && ++failed > 20)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A fourth argument names a locale, for its decimal point.
    if (argc > 3 && !std::setlocale(LC_ALL, argv[3])) {
        std::printf("locale %s is not built\n", argv[3]);
        return 1;
    }
    every_decimal = argc > 1 && std::strcmp(argv[1], "all") == 0;
    point = nl_langinfo(RADIXCHAR);
    point_length = std::strlen(point);
    locale = kelolib::current_scan_locale(point);
    std::vector<uint32_t> specials;
    for (uint32_t sign = 0; sign < 2; ++sign)
        for (uint32_t exponent = 0; exponent < 256; ++exponent)
            for (uint32_t fraction : {0u, 1u, 2u, 3u, 0x400000u, 0x400001u, 0x7ffffeu, 0x7fffffu, 0x155555u,
                                      0x2aaaaau, 0x100000u, 0x080000u})
                specials.push_back(sign << 31 | exponent << 23 | fraction);
    return sweep::run(argc, argv, check_pattern, specials, check_extras);
}
