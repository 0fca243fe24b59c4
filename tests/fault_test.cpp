// Closed, failing and empty standard streams: the library must neither crash
// nor hang, the exit status stays the program's own, the report reaches
// stderr wherever it is open, and reads give their defined failure values.
#include "script_case.h"

namespace {

const std::vector<std::string> writes_and_times = {
    "putint", "5", "putarray", "2", "1", "2", "putfloat", "0.5", "putf", "0", "text\n",
    "start", "1", "tick", "250", "stop", "2"};
const std::string report = "Timer@0001-0002: 0H-0M-0S-250us\nTOTAL: 0H-0M-0S-250us\n";
const std::string written = "52: 1 2\n0x1p-1text\n";

std::vector<std::string> then(std::vector<std::string> script, std::vector<std::string> more)
{
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

ScriptCase on(Streams streams, std::vector<std::string> script, std::string out, std::string err, int status)
{
    return {std::move(script), "", std::move(out), std::move(err), status, streams};
}

const std::vector<std::string> every_read = {"getint", "getch", "getfloat", "getarray", "2", "getfarray", "1"};
const std::string every_read_fails = "0\n-1\n0x0p+0\n0\n2: -9 -9\n0\n1: -0x1.2p+3\n";

} // namespace

TEST(Faults, OutputStreams)
{
    expect_scripts({
        on(Streams::stdout_closed, writes_and_times, "", report, 0),
        on(Streams::stdout_closed, then(writes_and_times, {"exit", "7"}), "", report, 7),
        on(Streams::stdout_full, writes_and_times, "", report, 0),
        on(Streams::stdout_full, then(writes_and_times, {"exit", "7"}), "", report, 7),
        on(Streams::stderr_closed, writes_and_times, written, "", 0),
        on(Streams::stderr_closed, then(writes_and_times, {"exit", "7"}), written, "", 7),
    });
}

TEST(Faults, InputStreams)
{
    expect_scripts({
        on(Streams::stdin_closed, every_read, every_read_fails, no_intervals, 0),
        on(Streams::separate, every_read, every_read_fails, no_intervals, 0),
        on(Streams::stdin_closed, {"getarray", "1", "getint", "scanint"}, "0\n1: -9\n0\n0\n", no_intervals, 0),
    });
}

TEST(Faults, ProgramWithFailingStreams)
{
    for (auto streams : {Streams::stdout_full, Streams::stdout_closed, Streams::stdin_closed}) {
        Launch launch;
        launch.argv = {child_program("KELO_PROGRAM", KELO_PROGRAM)};
        launch.streams = streams;
        Outcome actual = run_child(launch);
        EXPECT_EQ(streams == Streams::stdin_closed ? "82" : "", actual.out);
        EXPECT_EQ(no_intervals, actual.err);
        EXPECT_EQ(0, actual.status);
    }
}
