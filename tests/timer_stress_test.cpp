// Thousands of intervals, long and negative ones, and stops without starts:
// every line of the report is exact and the table never overflows.
#include "script_case.h"

#include <cstdio>

namespace {

// An interval of one sign split by truncating division, as the report shows it.
std::string duration(long long micros)
{
    long long seconds = micros / 1000000, minutes = seconds / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%lldH-%lldM-%lldS-%lldus", minutes / 60, minutes % 60, seconds % 60,
                  micros % 1000000);
    return text;
}

// The report for `count` equal intervals, where slot k was tagged start_tag(k) and k.
std::string report(int count, long long each, bool started)
{
    std::string lines;
    for (int slot = 1; slot <= count && slot <= 1023; ++slot) {
        char line[160];
        std::snprintf(line, sizeof line, "Timer@%04d-%04d: %s\n", started ? slot : 0, slot, duration(each).c_str());
        lines += line;
    }
    return lines + "TOTAL: " + duration(each * count) + "\n";
}

ScriptCase stress(std::vector<std::string> script, std::string err, std::string out = "1024\n")
{
    script.push_back("idx");
    return {std::move(script), "", std::move(out), std::move(err)};
}

} // namespace

TEST(TimerStress, ManyIntervals)
{
    expect_scripts({
        stress({"pairs", "5000", "1234567"}, report(5000, 1234567, true)),
        stress({"pairs", "3000", "10800000000"}, report(3000, 10800000000, true)),        // three hours each
        stress({"pairs", "2000", "-1000"}, report(2000, -1000, true)),                    // clock going back
        stress({"pairs", "4000", "-3723000004"}, report(4000, -3723000004, true)),        // back by hours
        stress({"at", "1700000000", "250000", "stops", "3000"}, report(3000, 1700000000250000, false)),
        stress({"pairs", "1022", "1"}, report(1022, 1, true), "1023\n"),
    });
}
