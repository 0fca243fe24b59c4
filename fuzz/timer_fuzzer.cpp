// Drives arbitrary sequences of timer starts and stops, with arbitrary tags
// and clock readings, and checks the exit report against a model.
//
// Input: 12 bytes an operation: a kind byte (its low bit: 0 starts, 1 stops;
// the other seven: how many times over, 1 to 128, so that a short input can
// fill the table), a tag (4 bytes), then the clock reading the calls see:
// seconds (4 bytes, so any time from 1970 to 2106) and microseconds (3
// bytes, taken below 1000000).
#include "kelolib.h"
#include "fuzz_input.h"
#include "report_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct timeval scripted_reading;

// Enough calls to fill the table and overflow it, few enough that the
// total's hours stay inside an int for any readings.
constexpr int most_calls = 1500;
constexpr std::size_t operation_size = 12;

using fuzz::check;

template <typename T> T take(const std::uint8_t *&data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    return value;
}

// What the table should hold: the model's own, plain bookkeeping.
struct Model {
    int cursor = 1;
    int start_tags[KELOLIB_TIMER_SLOTS] = {};
    int stop_tags[KELOLIB_TIMER_SLOTS] = {};
    long long elapsed[KELOLIB_TIMER_SLOTS] = {};
    long long start_micros = 0;
    __int128 total = 0;
};

std::string capture_report()
{
    char *text = nullptr;
    std::size_t length = 0;
    FILE *report = open_memstream(&text, &length);
    FILE *saved = stderr;
    stderr = report;
    after_main();
    stderr = saved;
    std::fclose(report);
    std::string result(text, length);
    std::free(text);
    return result;
}

void check_report(const Model &model, const std::string &report)
{
    std::string expected;
    for (int slot = 1; slot < model.cursor; ++slot)
        expected += timer_line(model.start_tags[slot], model.stop_tags[slot], model.elapsed[slot]);
    check(report.compare(0, expected.size(), expected) == 0);

    // The total adds field by field, so with mixed signs its fields need not
    // share one sign; but it must be worth exactly the sum, each field in range.
    int h, m, s, us;
    check(std::sscanf(report.c_str() + expected.size(), "TOTAL: %dH-%dM-%dS-%dus\n", &h, &m, &s, &us) == 4);
    check(m > -60 && m < 60 && s > -60 && s < 60 && us > -micros_per_second && us < micros_per_second);
    __int128 worth = ((static_cast<__int128>(h) * 60 + m) * 60 + s) * micros_per_second + us;
    check(worth == model.total);
    check(report.back() == '\n' && report.find('\n', expected.size()) == report.size() - 1);
}

} // namespace

extern "C" int gettimeofday(struct timeval *__restrict reading, void *__restrict) noexcept
{
    *reading = scripted_reading;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The table as the loader leaves it, then the start hook.
    std::memset(_kelo_l1, 0, sizeof _kelo_l1);
    std::memset(_kelo_l2, 0, sizeof _kelo_l2);
    _kelo_start = {};
    _kelo_end = {};
    before_main();

    Model model;
    int calls = 0;
    for (std::size_t i = 0; i < size / operation_size && calls < most_calls; ++i) {
        std::uint8_t kind = take<std::uint8_t>(data);
        bool stop = kind % 2;
        int repeat = std::min(1 + (kind >> 1), most_calls - calls);
        int tag = take<std::int32_t>(data);
        std::uint32_t seconds = take<std::uint32_t>(data);
        std::uint32_t micros = (take<std::uint16_t>(data) | std::uint32_t{take<std::uint8_t>(data)} << 16) % 1000000;
        scripted_reading.tv_sec = static_cast<time_t>(seconds);
        scripted_reading.tv_usec = static_cast<suseconds_t>(micros);
        long long now = static_cast<long long>(seconds) * micros_per_second + micros;

        for (; repeat > 0; --repeat, ++calls) {
            if (!stop) {
                if (model.cursor < KELOLIB_TIMER_SLOTS)
                    model.start_tags[model.cursor] = tag;
                model.start_micros = now;
                _kelo_starttime(tag);
            } else {
                long long elapsed = now - model.start_micros;
                model.total += elapsed;
                if (model.cursor < KELOLIB_TIMER_SLOTS) {
                    model.stop_tags[model.cursor] = tag;
                    model.elapsed[model.cursor] = elapsed;
                    ++model.cursor;
                }
                _kelo_stoptime(tag);
            }
            check(_kelo_idx == model.cursor);
        }
    }
    check_report(model, capture_report());
    before_main(); // the report that the fuzzer's own exit writes stays one line
    return 0;
}
