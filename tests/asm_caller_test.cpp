#include "child_process.h"

#include <gtest/gtest.h>

// A program written in assembly for the target, as a compiler would emit it:
// it times two getint calls and writes their sum and the cursor by name.
// Every target has one: a new target without it fails here.
TEST(AssemblyCaller, CallsTheLibraryByName)
{
    ASSERT_TRUE(HAS_ASM_CALLER) << "no tests/asm_callers/" TARGET_PROCESSOR ".S for this target";
    const std::string one_interval = "Timer@0001-0002: 0H-0M-0S-0us\nTOTAL: 0H-0M-0S-0us\n";
    struct Row {
        std::string input, out;
    };
    for (const Row &row : {Row{"40 2", "42\n2\n"}, Row{"-7 2147483647", "2147483640\n2\n"},
                           Row{"2147483647 1", "-2147483648\n2\n"}}) {
        SCOPED_TRACE(row.input);
        Launch launch;
        launch.argv = {child_program("asm_caller")};
        launch.input = row.input;
        Outcome actual = run_child(launch);
        EXPECT_EQ(row.out, actual.out);
        EXPECT_EQ(one_interval, actual.err);
        EXPECT_EQ(0, actual.status);
    }
}
