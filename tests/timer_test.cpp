#include "script_case.h"

#include <cstdio>

namespace {

ScriptCase report(std::vector<std::string> script, std::string err)
{
    return {std::move(script), "", "", std::move(err)};
}

std::string timer_line(int start_tag, int stop_tag, const char *duration)
{
    char line[96];
    std::snprintf(line, sizeof line, "Timer@%04d-%04d: %s\n", start_tag, stop_tag, duration);
    return line;
}

} // namespace

TEST(Timer, IntervalsAndTotals)
{
    expect_scripts({
        report({}, "TOTAL: 0H-0M-0S-0us\n"),
        report({"at", "100", "0", "start", "12", "tick", "1500000", "stop", "34"},
               "Timer@0012-0034: 0H-0M-1S-500000us\n"
               "TOTAL: 0H-0M-1S-500000us\n"),
        report({"at", "5", "900000", "pairs", "2", "600000"},
               "Timer@0001-0001: 0H-0M-0S-600000us\n"
               "Timer@0002-0002: 0H-0M-0S-600000us\n"
               "TOTAL: 0H-0M-1S-200000us\n"),
        // carries from seconds into minutes and from minutes into hours happen in the total
        report({"start", "1", "tick", "59500000", "stop", "1", "start", "2", "tick", "700000", "stop", "2"},
               "Timer@0001-0001: 0H-0M-59S-500000us\n"
               "Timer@0002-0002: 0H-0M-0S-700000us\n"
               "TOTAL: 0H-1M-0S-200000us\n"),
        report({"start", "1", "tick", "1799500000", "stop", "1", "start", "2", "tick", "1800500000", "stop", "2"},
               "Timer@0001-0001: 0H-29M-59S-500000us\n"
               "Timer@0002-0002: 0H-30M-0S-500000us\n"
               "TOTAL: 1H-0M-0S-0us\n"),
        // two stops after one start both measure from it; the second slot was never labelled
        report({"at", "0", "999950", "start", "5", "tick", "100", "stop", "6", "tick", "200", "stop", "7"},
               "Timer@0005-0006: 0H-0M-0S-100us\n"
               "Timer@0000-0007: 0H-0M-0S-300us\n"
               "TOTAL: 0H-0M-0S-400us\n"),
        // the later of two starts labels the slot and begins the interval
        report({"start", "1", "tick", "500", "start", "2", "tick", "100", "stop", "3"},
               "Timer@0002-0003: 0H-0M-0S-100us\n"
               "TOTAL: 0H-0M-0S-100us\n"),
    });
}

// The table is the program's to write too; a stop normalises whatever the slot holds.
TEST(Timer, StopNormalisesWhatTheSlotHolds)
{
    expect_scripts({
        report({"poke", "s", "1", "75", "start", "1", "tick", "5", "stop", "2"},
               "Timer@0001-0002: 0H-1M-15S-5us\nTOTAL: 0H-1M-15S-5us\n"),
        report({"poke", "m", "1", "-61", "start", "1", "tick", "5", "stop", "2"},
               "Timer@0001-0002: -1H--1M-0S-5us\nTOTAL: -1H--1M-0S-5us\n"),
        report({"poke", "us", "1", "999999", "poke", "h", "1", "2", "start", "1", "tick", "1", "stop", "2"},
               "Timer@0001-0002: 2H-0M-1S-0us\nTOTAL: 2H-0M-1S-0us\n"),
        report({"poke", "us", "1", "-999999", "start", "1", "tick", "1000000", "stop", "2"},
               "Timer@0001-0002: 0H-0M-0S-1us\nTOTAL: 0H-0M-0S-1us\n"),
    });
}

TEST(Timer, TagsArePaddedToFourCharacters)
{
    expect_scripts({
        report({"start", "7", "stop", "12345"}, "Timer@0007-12345: 0H-0M-0S-0us\nTOTAL: 0H-0M-0S-0us\n"),
        report({"start", "-1", "stop", "-12345"}, "Timer@-001--12345: 0H-0M-0S-0us\nTOTAL: 0H-0M-0S-0us\n"),
        report({"start", "0", "stop", "9999"}, "Timer@0000-9999: 0H-0M-0S-0us\nTOTAL: 0H-0M-0S-0us\n"),
        report({"start", "-2147483648", "stop", "2147483647"},
               "Timer@-2147483648-2147483647: 0H-0M-0S-0us\nTOTAL: 0H-0M-0S-0us\n"),
    });
}

TEST(Timer, ClockSetBackGivesNegativeFields)
{
    expect_scripts({
        report({"at", "100", "0", "start", "1", "at", "98", "500000", "stop", "2"},
               "Timer@0001-0002: 0H-0M--1S--500000us\n"
               "TOTAL: 0H-0M--1S--500000us\n"),
        report({"at", "7200", "0", "start", "1", "at", "3600", "0", "stop", "2"},
               "Timer@0001-0002: -1H-0M-0S-0us\n"
               "TOTAL: -1H-0M-0S-0us\n"),
        // the total adds field by field and truncates, so mixed signs stay mixed
        report({"start", "1", "tick", "2000000", "stop", "1", "start", "2", "tick", "-1500000", "stop", "2"},
               "Timer@0001-0001: 0H-0M-2S-0us\n"
               "Timer@0002-0002: 0H-0M--1S--500000us\n"
               "TOTAL: 0H-0M-1S--500000us\n"),
    });
}

TEST(Timer, IntervalsPastThirtyTwoBitMicroseconds)
{
    expect_scripts({
        report({"start", "1", "tick", "2147483647", "stop", "1"},
               "Timer@0001-0001: 0H-35M-47S-483647us\nTOTAL: 0H-35M-47S-483647us\n"),
        report({"start", "1", "tick", "2147483648", "stop", "1"},
               "Timer@0001-0001: 0H-35M-47S-483648us\nTOTAL: 0H-35M-47S-483648us\n"),
        report({"start", "1", "tick", "3723000004", "stop", "2"},
               "Timer@0001-0002: 1H-2M-3S-4us\nTOTAL: 1H-2M-3S-4us\n"),
        report({"at", "1000000000", "0", "start", "1", "at", "0", "1", "stop", "2"},
               "Timer@0001-0002: -277777H--46M--39S--999999us\nTOTAL: -277777H--46M--39S--999999us\n"),
        // a stop with no start measures from the zero start reading
        report({"at", "1700000000", "250000", "stop", "9"},
               "Timer@0000-0009: 472222H-13M-20S-250000us\nTOTAL: 472222H-13M-20S-250000us\n"),
        report({"pairs", "2", "3600000000"},
               "Timer@0001-0001: 1H-0M-0S-0us\nTimer@0002-0002: 1H-0M-0S-0us\nTOTAL: 2H-0M-0S-0us\n"),
    });
}

TEST(Timer, FullTableKeepsCountingInTheTotal)
{
    std::string lines;
    for (int slot = 1; slot <= 1023; ++slot)
        lines += timer_line(slot, slot, "0H-0M-0S-1000us");
    expect_scripts({
        {{"idx"}, "", "1\n"},
        {{"pairs", "1023", "1000", "idx"}, "", "1024\n", lines + "TOTAL: 0H-0M-1S-23000us\n"},
        {{"pairs", "1030", "1000", "idx", "start", "5", "tick", "2000000", "stop", "6", "idx"},
         "",
         "1024\n1024\n",
         lines + "TOTAL: 0H-0M-3S-30000us\n"},
    });
}
