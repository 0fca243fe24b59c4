// format_int against snprintf("%d"), and format_int_zero_padded against
// snprintf("%04d"), for every int with "all", else a sample with every
// power of ten and its neighbours.
#include "number_text.h"
#include "sweep_driver.h"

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

bool check_pattern(uint32_t pattern)
{
    int value = static_cast<int>(pattern);
    char text[32];
    if (!same("%d", value, text, kelolib::format_int(text, value)))
        return false;
    return same("%04d", value, text, kelolib::format_int_zero_padded(text, value, 4));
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
