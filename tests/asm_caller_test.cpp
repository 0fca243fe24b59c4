#include "child_process.h"

#include <gtest/gtest.h>

// A program written in assembly for the target, calling the library by its
// plain names (built only for targets that have one).
TEST(AssemblyCaller, CallsTheLibraryByName)
{
    std::string caller = child_program("KELO_ASM_CALLER", ASM_CALLER);
    if (caller.empty())
        GTEST_SKIP() << "no assembly caller for this target";
    Launch launch;
    launch.argv = {caller};
    Outcome actual = run_child(launch);
    EXPECT_EQ("42\n1", actual.out);
    EXPECT_EQ(no_intervals, actual.err);
    EXPECT_EQ(0, actual.status);
}
