// Thousands of intervals, long and negative ones, and stops without starts:
// every line of the report is exact and the table never overflows.
#include "report_lines.h"
#include "script_case.h"

namespace {

// The report for `count` intervals of `each` microseconds: a line for each of
// the first 1023, slot k tagged k at its stop and, when `started`, at its
// start too (a slot no start labelled shows 0), and every one in the total.
std::string equal_intervals(int count, long long each, bool started)
{
    std::string lines;
    for (int slot = 1; slot <= count && slot <= 1023; ++slot)
        lines += timer_line(started ? slot : 0, slot, each);
    return lines + total_line(each * count);
}

} // namespace

TEST(TimerStress, ManyIntervals)
{
    expect_scripts({
        {.script = {"pairs", "5000", "1234567", "idx"}, .out = "1024\n", .err = equal_intervals(5000, 1234567, true)},
        // three hours each
        {.script = {"pairs", "3000", "10800000000", "idx"},
         .out = "1024\n",
         .err = equal_intervals(3000, 10800000000, true)},
        // clock going back
        {.script = {"pairs", "2000", "-1000", "idx"}, .out = "1024\n", .err = equal_intervals(2000, -1000, true)},
        // back by hours
        {.script = {"pairs", "4000", "-3723000004", "idx"},
         .out = "1024\n",
         .err = equal_intervals(4000, -3723000004, true)},
        {.script = {"at", "1700000000", "250000", "stops", "3000", "idx"},
         .out = "1024\n",
         .err = equal_intervals(3000, 1700000000250000, false)},
        {.script = {"pairs", "1022", "1", "idx"}, .out = "1023\n", .err = equal_intervals(1022, 1, true)},
    });
}
