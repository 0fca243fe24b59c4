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

// Whether the C library writes the first line of stdout out at once even
// into a file, as musl does, instead of keeping it in the buffer as glibc does.
bool first_line_goes_out_at_once()
{
    Launch launch;
    launch.argv = {script_driver(), "putarray", "0", "_exit", "0"};
    return run_child(launch).out == "0:\n";
}

TEST(Exit, ReportPrecedesBufferedOutputOnOneDestination)
{
    std::string array_then_report = first_line_goes_out_at_once() ? "2: 1 2\n" + one_interval : one_interval + "2: 1 2\n";
    expect_scripts({
        {.script = {"putint", "82"}, .out = no_intervals + "82", .err = "", .streams = Streams::shared},
        {.script = {"putarray", "2", "1", "2", "start", "1", "tick", "250", "stop", "2", "putch", "33"},
         .out = array_then_report + "!",
         .err = "",
         .streams = Streams::shared},
        {.script = {"putf", "0", "deep", "start", "1", "tick", "250", "stop", "2", "exit", "9"},
         .out = one_interval + "deep",
         .err = "",
         .status = 9,
         .streams = Streams::shared},
    });
}

// When stderr is a pipe whose reader has gone, the report's writes fail
// without ending the program: its own exit goes on as it would without the
// library, and its own SIGPIPE handler stays in place, untouched by the report.
TEST(Exit, ReportIntoAPipeWithNoReader)
{
    expect_scripts({
        {.script = {"putint", "82", "exit", "3"}, .out = "82", .err = "", .status = 3,
         .streams = Streams::stderr_pipe_closed},
        {.script = {"start", "1", "tick", "250", "stop", "2", "putint", "82"},
         .out = "82",
         .err = "",
         .streams = Streams::stderr_pipe_closed},
        {.script = {"on_sigpipe", "report", "raise_sigpipe", "putint", "82"},
         .out = "SIGPIPE\n82",
         .err = "",
         .streams = Streams::stderr_pipe_closed},
        // the flush of stdout into the same pipe meets SIGPIPE, as it would without the library
        {.script = {"putint", "82", "exit", "3"}, .err = "", .status = 128 + SIGPIPE,
         .streams = Streams::both_pipes_closed},
    });
}
