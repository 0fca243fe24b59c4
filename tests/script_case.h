// One row of a table: a script for the driver program, what it reads, and
// every byte it must write and the status it must end with.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>

inline std::string script_driver()
{
    return child_program("KELO_SCRIPT_DRIVER", SCRIPT_DRIVER);
}

struct ScriptCase {
    std::vector<std::string> script;
    std::string input;
    std::string out;
    std::string err = no_intervals;
    int status = 0;
    Streams streams = Streams::separate;
};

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
