/*
 * Runs the finished program as a child process and checks its output, report and exit status. The
 * first test varies arguments, environment and input while expecting one fixed result; the second
 * sends both streams to one place to check their order.
 */
#include "child_process.h"

#include <gtest/gtest.h>

TEST(Program, WritesEightyTwoWhateverItIsGiven)
{
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string input;
    };
    const std::vector<Row> rows = {
        {{}, {}, ""},
        {{"-v", "--help", "input.txt"}, {}, ""},
        {{}, {"KELO=1", "PATH=/nonexistent", "LANG=de_DE.UTF-8"}, ""},
        {{"x"}, {}, "123\n456 waiting input\n"},
    };
    for (const auto &row : rows) {
        Launch launch;
        launch.argv = {the_program()};
        launch.argv.insert(launch.argv.end(), row.arguments.begin(), row.arguments.end());
        launch.environment = row.environment;
        launch.input = row.input;
        Outcome actual = run_child(launch);
        EXPECT_EQ("82", actual.out);
        EXPECT_EQ(no_intervals, actual.err);
        EXPECT_EQ(0, actual.status);
    }
}

TEST(Program, ReportComesBeforeTheOutputOnOneDestination)
{
    // The 82 has no line break and stays in the stdout buffer until exit, so the report lands
    // ahead of it.
    Launch launch;
    launch.argv = {the_program()};
    launch.streams = Streams::shared;
    Outcome actual = run_child(launch);
    EXPECT_EQ(no_intervals + "82", actual.out);
    EXPECT_EQ(0, actual.status);
}
