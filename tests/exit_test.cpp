#include "script_case.h"

#include <csignal>

TEST(Exit, ReportOnlyOnNormalExit)
{
    expect_scripts({
        {.script = {"putint", "5", "start", "1", "tick", "250", "stop", "2"}, .out = "5", .err = one_interval},
        {.script = {"putint", "5", "start", "1", "tick", "250", "stop", "2", "exit", "3"},
         .out = "5",
         .err = one_interval,
         .status = 3},
        {.script = {"putint", "5", "exit", "0", "putint", "6"}, .out = "5", .err = no_intervals},
        // these skip exit processing: no report, and buffered output is lost
        {.script = {"putint", "5", "start", "1", "tick", "250", "stop", "2", "_exit", "4"}, .err = "", .status = 4},
        {.script = {"putint", "5", "start", "1", "tick", "250", "stop", "2", "abort"},
         .err = "",
         .status = 128 + SIGABRT},
    });
}

TEST(Exit, ReportPrecedesBufferedOutputOnOneDestination)
{
    expect_scripts({
        {.script = {"putint", "82"}, .out = no_intervals + "82", .err = "", .streams = Streams::shared},
        {.script = {"putarray", "2", "1", "2", "start", "1", "tick", "250", "stop", "2", "putch", "33"},
         .out = one_interval + "2: 1 2\n!",
         .err = "",
         .streams = Streams::shared},
        {.script = {"putf", "0", "deep", "start", "1", "tick", "250", "stop", "2", "exit", "9"},
         .out = one_interval + "deep",
         .err = "",
         .status = 9,
         .streams = Streams::shared},
    });
}
