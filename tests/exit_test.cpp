#include "script_case.h"

#include <csignal>

namespace {
const std::string one_interval = "Timer@0001-0002: 0H-0M-0S-250us\nTOTAL: 0H-0M-0S-250us\n";
}

TEST(Exit, ReportOnlyOnNormalExit)
{
    expect_scripts({
        {{"putint", "5", "start", "1", "tick", "250", "stop", "2"}, "", "5", one_interval, 0},
        {{"putint", "5", "start", "1", "tick", "250", "stop", "2", "exit", "3"}, "", "5", one_interval, 3},
        {{"putint", "5", "exit", "0", "putint", "6"}, "", "5", no_intervals, 0},
        // these skip exit processing: no report, and buffered output is lost
        {{"putint", "5", "start", "1", "tick", "250", "stop", "2", "_exit", "4"}, "", "", "", 4},
        {{"putint", "5", "start", "1", "tick", "250", "stop", "2", "abort"}, "", "", "", 128 + SIGABRT},
    });
}

TEST(Exit, ReportPrecedesBufferedOutputOnOneDestination)
{
    auto shared = [](std::vector<std::string> script, std::string all, int status) {
        return ScriptCase{std::move(script), "", std::move(all), "", status, Streams::shared};
    };
    expect_scripts({
        shared({"putint", "82"}, "TOTAL: 0H-0M-0S-0us\n82", 0),
        shared({"putarray", "2", "1", "2", "start", "1", "tick", "250", "stop", "2", "putch", "33"},
               one_interval + "2: 1 2\n!", 0),
        shared({"putf", "0", "deep", "start", "1", "tick", "250", "stop", "2", "exit", "9"}, one_interval + "deep", 9),
    });
}
