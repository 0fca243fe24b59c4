#include "report_lines.h"
#include "script_case.h"

TEST(Timer, IntervalsAndTotals)
{
    expect_scripts({
        {.script = {}, .err = no_intervals},
        {.script = {"at", "100", "0", "start", "12", "tick", "1500000", "stop", "34"},
         .err = "Timer@0012-0034: 0H-0M-1S-500000us\n"
                "TOTAL: 0H-0M-1S-500000us\n"},
        {.script = {"at", "5", "900000", "pairs", "2", "600000"},
         .err = "Timer@0001-0001: 0H-0M-0S-600000us\n"
                "Timer@0002-0002: 0H-0M-0S-600000us\n"
                "TOTAL: 0H-0M-1S-200000us\n"},
        // carries from seconds into minutes and from minutes into hours happen in the total
        {.script = {"start", "1", "tick", "59500000", "stop", "1", "start", "2", "tick", "700000", "stop", "2"},
         .err = "Timer@0001-0001: 0H-0M-59S-500000us\n"
                "Timer@0002-0002: 0H-0M-0S-700000us\n"
                "TOTAL: 0H-1M-0S-200000us\n"},
        {.script = {"start", "1", "tick", "1799500000", "stop", "1", "start", "2", "tick", "1800500000", "stop", "2"},
         .err = "Timer@0001-0001: 0H-29M-59S-500000us\n"
                "Timer@0002-0002: 0H-30M-0S-500000us\n"
                "TOTAL: 1H-0M-0S-0us\n"},
        // two stops after one start both measure from it; the second slot was never labelled
        {.script = {"at", "0", "999950", "start", "5", "tick", "100", "stop", "6", "tick", "200", "stop", "7"},
         .err = "Timer@0005-0006: 0H-0M-0S-100us\n"
                "Timer@0000-0007: 0H-0M-0S-300us\n"
                "TOTAL: 0H-0M-0S-400us\n"},
        // the later of two starts labels the slot and begins the interval
        {.script = {"start", "1", "tick", "500", "start", "2", "tick", "100", "stop", "3"},
         .err = "Timer@0002-0003: 0H-0M-0S-100us\n"
                "TOTAL: 0H-0M-0S-100us\n"},
    });
}

// The table is the program's to write too; a stop normalises whatever the slot holds.
TEST(Timer, StopNormalisesWhatTheSlotHolds)
{
    expect_scripts({
        {.script = {"poke", "s", "1", "75", "start", "1", "tick", "5", "stop", "2"},
         .err = "Timer@0001-0002: 0H-1M-15S-5us\nTOTAL: 0H-1M-15S-5us\n"},
        {.script = {"poke", "m", "1", "-61", "start", "1", "tick", "5", "stop", "2"},
         .err = "Timer@0001-0002: -1H--1M-0S-5us\nTOTAL: -1H--1M-0S-5us\n"},
        {.script = {"poke", "us", "1", "999999", "poke", "h", "1", "2", "start", "1", "tick", "1", "stop", "2"},
         .err = "Timer@0001-0002: 2H-0M-1S-0us\nTOTAL: 2H-0M-1S-0us\n"},
        {.script = {"poke", "us", "1", "-999999", "start", "1", "tick", "1000000", "stop", "2"},
         .err = "Timer@0001-0002: 0H-0M-0S-1us\nTOTAL: 0H-0M-0S-1us\n"},
    });
}

TEST(Timer, TagsArePaddedToFourCharacters)
{
    expect_scripts({
        {.script = {"start", "7", "stop", "12345"}, .err = "Timer@0007-12345: 0H-0M-0S-0us\n" + no_intervals},
        {.script = {"start", "-1", "stop", "-12345"}, .err = "Timer@-001--12345: 0H-0M-0S-0us\n" + no_intervals},
        {.script = {"start", "0", "stop", "9999"}, .err = "Timer@0000-9999: 0H-0M-0S-0us\n" + no_intervals},
        {.script = {"start", "-2147483648", "stop", "2147483647"},
         .err = "Timer@-2147483648-2147483647: 0H-0M-0S-0us\n" + no_intervals},
    });
}

TEST(Timer, ClockSetBackGivesNegativeFields)
{
    expect_scripts({
        {.script = {"at", "100", "0", "start", "1", "at", "98", "500000", "stop", "2"},
         .err = "Timer@0001-0002: 0H-0M--1S--500000us\n"
                "TOTAL: 0H-0M--1S--500000us\n"},
        {.script = {"at", "7200", "0", "start", "1", "at", "3600", "0", "stop", "2"},
         .err = "Timer@0001-0002: -1H-0M-0S-0us\n"
                "TOTAL: -1H-0M-0S-0us\n"},
        // the total adds field by field and truncates, so mixed signs stay mixed
        {.script = {"start", "1", "tick", "2000000", "stop", "1", "start", "2", "tick", "-1500000", "stop", "2"},
         .err = "Timer@0001-0001: 0H-0M-2S-0us\n"
                "Timer@0002-0002: 0H-0M--1S--500000us\n"
                "TOTAL: 0H-0M-1S--500000us\n"},
    });
}

TEST(Timer, IntervalsPastThirtyTwoBitMicroseconds)
{
    expect_scripts({
        {.script = {"start", "1", "tick", "2147483647", "stop", "1"},
         .err = "Timer@0001-0001: 0H-35M-47S-483647us\nTOTAL: 0H-35M-47S-483647us\n"},
        {.script = {"start", "1", "tick", "2147483648", "stop", "1"},
         .err = "Timer@0001-0001: 0H-35M-47S-483648us\nTOTAL: 0H-35M-47S-483648us\n"},
        {.script = {"start", "1", "tick", "3723000004", "stop", "2"},
         .err = "Timer@0001-0002: 1H-2M-3S-4us\nTOTAL: 1H-2M-3S-4us\n"},
        {.script = {"at", "1000000000", "0", "start", "1", "at", "0", "1", "stop", "2"},
         .err = "Timer@0001-0002: -277777H--46M--39S--999999us\nTOTAL: -277777H--46M--39S--999999us\n"},
        // a stop with no start measures from the zero start reading
        {.script = {"at", "1700000000", "250000", "stop", "9"},
         .err = "Timer@0000-0009: 472222H-13M-20S-250000us\nTOTAL: 472222H-13M-20S-250000us\n"},
        {.script = {"pairs", "2", "3600000000"},
         .err = "Timer@0001-0001: 1H-0M-0S-0us\nTimer@0002-0002: 1H-0M-0S-0us\nTOTAL: 2H-0M-0S-0us\n"},
    });
}

TEST(Timer, FullTableKeepsCountingInTheTotal)
{
    std::string lines;
    for (int slot = 1; slot <= 1023; ++slot)
        lines += timer_line(slot, slot, 1000);
    expect_scripts({
        {.script = {"idx"}, .out = "1\n"},
        {.script = {"pairs", "1023", "1000", "idx"}, .out = "1024\n", .err = lines + "TOTAL: 0H-0M-1S-23000us\n"},
        {.script = {"pairs", "1030", "1000", "idx", "start", "5", "tick", "2000000", "stop", "6", "idx"},
         .out = "1024\n1024\n",
         .err = lines + "TOTAL: 0H-0M-3S-30000us\n"},
    });
}

// Whatever a program writes into the cursor, nothing outside the table is
// read or written: a stop there counts in the total alone.
TEST(Timer, CursorOutsideTheTable)
{
    std::string unlabelled;
    for (int slot = 1; slot <= 1023; ++slot)
        unlabelled += timer_line(0, 0, 0);
    expect_scripts({
        {.script = {"cursor", "-5", "start", "1", "tick", "7", "stop", "2", "idx"}, .out = "-5\n", .err = total_line(7)},
        {.script = {"cursor", "0", "start", "1", "tick", "7", "stop", "2", "idx"}, .out = "0\n", .err = total_line(7)},
        {.script = {"cursor", "-2147483648", "report", "cursor", "1"}, .err = no_intervals + no_intervals},
        {.script = {"cursor", "1025", "start", "1", "tick", "7", "stop", "2", "idx"},
         .out = "1025\n",
         .err = unlabelled + total_line(7)},
        {.script = {"cursor", "2147483647"}, .err = unlabelled + no_intervals},
    });
}

// A stop interrupted, inside its clock read, by a signal handler that stops
// too: with one slot left, the handler's stop takes it and the interrupted
// stop counts in the total, so the cursor never passes the table.
TEST(Timer, StopPreemptedByAnotherStop)
{
    std::string lines;
    for (int slot = 1; slot <= 1022; ++slot)
        lines += timer_line(slot, slot, 5);
    expect_scripts({
        {.script = {"pairs", "1022", "5", "start", "1023", "tick", "10", "preempt", "77", "stop", "1023", "idx"},
         .out = "1024\n",
         .err = lines + timer_line(1023, 77, 10) + total_line(1022 * 5 + 10 + 10)},
        {.script = {"start", "1", "tick", "10", "preempt", "77", "stop", "2", "idx"},
         .out = "3\n",
         .err = timer_line(1, 77, 10) + timer_line(0, 2, 10) + total_line(20)},
    });
}

// A program may write the report itself; the one at exit then says the same.
TEST(Timer, SecondReportSaysTheSame)
{
    std::string full;
    for (int slot = 1; slot <= 1023; ++slot)
        full += timer_line(slot, slot, 1000);
    full += total_line(1030 * 1000);
    expect_scripts({
        {.script = {"report"}, .err = no_intervals + no_intervals},
        {.script = {"start", "1", "tick", "250", "stop", "2", "report"}, .err = one_interval + one_interval},
        {.script = {"pairs", "1030", "1000", "report"}, .err = full + full},
    });
}
