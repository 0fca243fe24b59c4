// One row of a table: a script for the driver program, what it reads, every
// byte it must write and the status it must end with, and how its standard
// streams are set up. A row names the members it sets, in the order below, and
// leaves the rest as a plain run gives them: no input, no output, the empty
// report, status 0, streams of their own:
//   {.script = {"getint"}, .input = "5", .out = "5\n"}
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>

inline std::string script_driver()
{
    return child_program("script_driver");
}

// Every member but the script has a default member initializer, so GCC's
// -Wmissing-field-initializers passes a row that leaves them out and still
// flags a row without a script.
struct ScriptCase {
    std::vector<std::string> script;
    std::string input = "";
    std::string out = "";
    std::string err = no_intervals;
    int status = 0;
    Streams streams = Streams::separate;
};

// What the exit report is after one interval of 250us tagged 1 and 2
// ("start", "1", "tick", "250", "stop", "2" in a script).
inline const std::string one_interval = "Timer@0001-0002: 0H-0M-0S-250us\nTOTAL: 0H-0M-0S-250us\n";

inline std::string describe(const std::vector<std::string> &script)
{
    std::string text = "script:";
    for (const auto &word : script)
        text += " " + (word.size() > 60 ? word.substr(0, 60) + "..." : word);
    return text;
}

inline void expect_script(const ScriptCase &row)
{
    SCOPED_TRACE(describe(row.script));
    Launch launch;
    launch.argv = {script_driver()};
    launch.argv.insert(launch.argv.end(), row.script.begin(), row.script.end());
    launch.input = row.input;
    launch.streams = row.streams;
    Outcome actual = run_child(launch);
    EXPECT_EQ(row.out, actual.out) << "stdout";
    EXPECT_EQ(row.err, actual.err) << "stderr";
    EXPECT_EQ(row.status, actual.status) << "exit status";
}

inline void expect_scripts(const std::vector<ScriptCase> &table)
{
    for (const auto &row : table)
        expect_script(row);
}
