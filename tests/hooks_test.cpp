// The hooks frame a program's own constructors and destructors, whichever
// way the program and the library are linked: the library after the
// program's objects (the archive, or the shared library in a shared build)
// or the library's object before them.
#include "child_process.h"
#include "report_lines.h"

#include <gtest/gtest.h>

TEST(Hooks, FrameTheProgramsConstructorsAndDestructors)
{
    struct Row {
        std::string program, out, err;
    };
    const std::vector<Row> rows = {
        {"constructors", "", timer_line(1, 2, 0) + timer_line(7, 8, 0) + timer_line(3, 9, 0) + total_line(0)},
        {"whole_run", "82", timer_line(1, 2, 0) + total_line(0)},
    };
    for (const char *linking : {"library_after", "object_first"}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(row.program + ", " + linking);
            Launch launch;
            launch.argv = {child_program(row.program + "_" + linking)};
            Outcome actual = run_child(launch);
            EXPECT_EQ(row.out, actual.out);
            EXPECT_EQ(row.err, actual.err);
            EXPECT_EQ(0, actual.status);
        }
    }
}
