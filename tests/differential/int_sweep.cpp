// format_int against snprintf("%d"), and format_int_zero_padded against
// snprintf("%04d"), for every int with "all", else a sample with every
// power of ten and its neighbours; and the "%d" text read back by scan_int
// and int_from_text (nine digits in 32 bits, ten through the 64-bit range
// logic) against strtol, errno included.
#include "number_text.h"
#include "scan_rules.h"
#include "sweep_driver.h"

#include <cerrno>

namespace {

bool same(const char *format, int value, const char *actual, const char *actual_end)
{
    char expected[32];
    int length = std::snprintf(expected, sizeof expected, format, value);
    if (actual_end - actual == length && std::memcmp(expected, actual, static_cast<size_t>(length)) == 0)
        return true;
    std::lock_guard<std::mutex> guard(sweep::report_lock);
    std::printf("FAIL %s of %d: expected \"%s\", actual \"%.*s\"\n", format, value, expected,
                static_cast<int>(actual_end - actual), actual);
    return false;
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
    if (!same("%d", value, text, kelolib::format_int(text, value)))
        return false;
    if (!same("%04d", value, text, kelolib::format_int_zero_padded(text, value, 4)))
        return false;
    return read_back(value);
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
    return sweep::run(argc, argv, check_pattern, specials);
}
