#include "child_process.h"

#include <gtest/gtest.h>

// Linked with the library the documented ways, a program that calls nothing
// in it still gets the report at exit.
TEST(Linking, ProgramThatCallsNothingGetsTheReport)
{
    Launch launch;
    launch.argv = {child_program("calls_nothing")};
    Outcome actual = run_child(launch);
    EXPECT_EQ("", actual.out);
    EXPECT_EQ(no_intervals, actual.err);
    EXPECT_EQ(42, actual.status);
}
