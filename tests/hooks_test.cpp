// The hooks frame a program's own constructors and destructors, whichever
// way the program and the library are linked.
#include "child_process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> words(const std::string &text)
{
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;)
        result.push_back(word);
    return result;
}

} // namespace

TEST(Hooks, FrameTheProgramsConstructorsAndDestructors)
{
    struct Row {
        std::string program, out, err;
    };
    const std::vector<Row> rows = {
        {"constructors", "",
         "Timer@0001-0002: 0H-0M-0S-0us\nTimer@0007-0008: 0H-0M-0S-0us\nTimer@0003-0009: 0H-0M-0S-0us\n" + no_intervals},
        {"whole_run", "82", "Timer@0001-0002: 0H-0M-0S-0us\n" + no_intervals},
    };
    std::string directory = child_program("KELO_HOOK_PROGRAMS", HOOK_PROGRAMS);
    for (const auto &linking : words(HOOK_LINKINGS)) {
        for (const auto &row : rows) {
            SCOPED_TRACE(row.program + ", " + linking);
            Launch launch;
            launch.argv = {directory + "/" + row.program + "_" + linking};
            Outcome actual = run_child(launch);
            EXPECT_EQ(row.out, actual.out);
            EXPECT_EQ(row.err, actual.err);
            EXPECT_EQ(0, actual.status);
        }
    }
}
