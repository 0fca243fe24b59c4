#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Every routine against its C library call on the same bytes, in a C program
// that builds against any C library: the proof that runs against musl too.
TEST(Differential, EveryRoutineGivesWhatItsCLibraryCallGives)
{
    char folder[] = "/tmp/kelo-differential-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    Launch launch;
    launch.argv = {child_program("differential"), std::getenv("KELO_TEST_EMULATOR") ? "40" : "200", folder};
    Outcome actual = run_child(launch);
    std::filesystem::remove_all(folder);
    EXPECT_NE(std::string::npos, actual.err.find(" passed, 0 failed\n")) << actual.err;
    EXPECT_EQ(0, actual.status);
}
