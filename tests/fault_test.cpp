// Closed, failing and empty standard streams: the library must neither crash
// nor hang, the exit status stays the program's own, the report reaches
// stderr wherever it is open, and reads give their defined failure values.
#include "script_case.h"

namespace {

// Takes the script by value, so the caller's list stays as it was and the longer one is returned.
std::vector<std::string> then(std::vector<std::string> script, std::vector<std::string> more)
{
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

// Ends with the interval that one_interval reports.
const std::vector<std::string> writes_and_times = {
    "putint", "5", "putarray", "2", "1", "2", "putfloat", "0.5", "putf", "0", "text\n",
    "start", "1", "tick", "250", "stop", "2"};
const std::vector<std::string> writes_times_and_exits = then(writes_and_times, {"exit", "7"});
const std::string written = "52: 1 2\n0x1p-1text\n";

const std::vector<std::string> every_read = {"getint", "getch", "getfloat", "getarray", "2", "getfarray", "1"};
// One result per read, in the order of every_read: 0, -1 and 0x0p+0 for the scalars, then a count
// of 0 and the untouched buffer for each array. The buffers still hold the driver's filler, and
// -0x1.2p+3 is -9 in hexadecimal.
const std::string every_read_fails = "0\n-1\n0x0p+0\n0\n2: -9 -9\n0\n1: -0x1.2p+3\n";

} // namespace

TEST(Faults, OutputStreams)
{
    expect_scripts({
        {.script = writes_and_times, .err = one_interval, .streams = Streams::stdout_closed},
        {.script = writes_times_and_exits, .err = one_interval, .status = 7, .streams = Streams::stdout_closed},
        {.script = writes_and_times, .err = one_interval, .streams = Streams::stdout_full},
        {.script = writes_times_and_exits, .err = one_interval, .status = 7, .streams = Streams::stdout_full},
        {.script = writes_and_times, .out = written, .err = "", .streams = Streams::stderr_closed},
        {.script = writes_times_and_exits, .out = written, .err = "", .status = 7, .streams = Streams::stderr_closed},
    });
}

TEST(Faults, InputStreams)
{
    // The second row gives no input and closes nothing, so plain end of input must look the same
    // as a closed stdin. In the last row the program's own scanf follows two failed library reads
    // and must fail as well, which the driver prints as 0.
    expect_scripts({
        {.script = every_read, .out = every_read_fails, .err = no_intervals, .streams = Streams::stdin_closed},
        {.script = every_read, .out = every_read_fails, .err = no_intervals},
        {.script = {"getarray", "1", "getint", "scanint"},
         .out = "0\n1: -9\n0\n0\n",
         .err = no_intervals,
         .streams = Streams::stdin_closed},
    });
}

TEST(Faults, ProgramWithFailingStreams)
{
    for (auto streams : {Streams::stdout_full, Streams::stdout_closed, Streams::stdin_closed}) {
        Launch launch;
        launch.argv = {the_program()};
        launch.streams = streams;
        Outcome actual = run_child(launch);
        // Only the stdin case leaves stdout usable, so 82 is expected there alone; the report and
        // the zero status must hold in all three.
        EXPECT_EQ(streams == Streams::stdin_closed ? "82" : "", actual.out);
        EXPECT_EQ(no_intervals, actual.err);
        EXPECT_EQ(0, actual.status);
    }
}
