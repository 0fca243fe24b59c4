#include "script_case.h"

using namespace std::string_literals;

namespace {
ScriptCase reads(std::string input, std::vector<std::string> script, std::string out)
{
    return {std::move(script), std::move(input), std::move(out)};
}
} // namespace

TEST(Input, Scalars)
{
    expect_scripts({
        reads("5\n12", {"getint", "getint"}, "5\n12\n"),
        reads("  -7\t+8", {"getint", "getint"}, "-7\n8\n"),
        reads("5\nx", {"getint", "getch", "getch"}, "5\n10\n120\n"),
        reads(" ", {"getch"}, "32\n"),
        reads("\xe4\x00"s, {"getch", "getch"}, "228\n0\n"),
        reads("1.5", {"getfloat"}, "0x1.8p+0\n"),
        reads("0x1.8p1", {"getfloat"}, "0x1.8p+1\n"),
        reads("1e-3", {"getfloat"}, "0x1.0624dep-10\n"),
        reads("0.1 -0 inf -INFINITY nan", {"getfloat", "getfloat", "getfloat", "getfloat", "getfloat"},
              "0x1.99999ap-4\n-0x0p+0\ninf\n-inf\nnan\n"),
        reads("7", {"getfloat"}, "0x1.cp+2\n"),
    });
}

TEST(Input, FailedConversions)
{
    expect_scripts({
        reads("", {"getint", "getch", "getfloat"}, "0\n-1\n0x0p+0\n"),
        reads("   \n", {"getint", "getch"}, "0\n-1\n"),
        // a stray character is left in the input for the next read
        reads("x", {"getint", "getfloat", "getch", "getch"}, "0\n0x0p+0\n120\n-1\n"),
        reads("-", {"getint", "getch"}, "0\n-1\n"),
        reads("12x", {"getint", "getint", "getch"}, "12\n0\n120\n"),
    });
}

TEST(Input, Arrays)
{
    expect_scripts({
        reads("3\n4 5 6", {"getarray", "4"}, "3\n4: 4 5 6 -9\n"),
        reads("0 7", {"getarray", "2", "getint"}, "0\n2: -9 -9\n7\n"),
        reads("-2 7", {"getarray", "2", "getint"}, "-2\n2: -9 -9\n7\n"),
        reads("2 -2147483648 2147483647", {"getarray", "2"}, "2\n2: -2147483648 2147483647\n"),
        reads("2\n0.5 0x1p+0", {"getfarray", "3"}, "2\n3: 0x1p-1 0x1p+0 -0x1.2p+3\n"),
        reads("1 inf 0", {"getfarray", "1", "getfarray", "1"}, "1\n1: inf\n0\n1: -0x1.2p+3\n"),
        // what the array output writes does not read back: the colon stops the first element
        reads("3: 1 2 3\n", {"getarray", "4", "getch"}, "3\n4: -9 -9 -9 -9\n58\n"),
        reads("2 1 x 3", {"getarray", "3", "getch"}, "2\n3: 1 -9 -9\n120\n"),
        // a failed conversion may still consume a sign: the next value lands at its own index
        reads("3 - 7", {"getarray", "3"}, "3\n3: -9 7 -9\n"),
        reads("3 + -0x 2.5", {"getfarray", "3"}, "3\n3: -0x1.2p+3 -0x1.2p+3 0x1.4p+1\n"),
    });
}

TEST(Input, ArraysAtEndOfInput)
{
    expect_scripts({
        // the count cannot be read: nothing is stored
        reads("", {"getarray", "2", "getfarray", "2"}, "0\n2: -9 -9\n0\n2: -0x1.2p+3 -0x1.2p+3\n"),
        reads("x", {"getarray", "2", "getch"}, "0\n2: -9 -9\n120\n"),
        reads("5 1 2", {"getarray", "6"}, "5\n6: 1 2 -9 -9 -9 -9\n"),
        reads("4 0.5", {"getfarray", "3"}, "4\n3: 0x1p-1 -0x1.2p+3 -0x1.2p+3\n"),
        // a count of over two billion with the input ending at once returns without two billion reads
        reads("2147483647 1", {"getarray", "2"}, "2147483647\n2: 1 -9\n"),
        reads("2147483647", {"getfarray", "1"}, "2147483647\n1: -0x1.2p+3\n"),
    });
}

TEST(Input, MixedWithTheProgramsOwnScanf)
{
    expect_scripts({
        reads("1 2 3", {"getint", "scanint", "getint"}, "1\n2\n3\n"),
        reads("2 10 20 30 c", {"getarray", "2", "scanint", "getch", "getch"}, "2\n2: 10 20\n30\n32\n99\n"),
        reads("4\n1.5", {"scanint", "getch", "getfloat"}, "4\n10\n0x1.8p+0\n"),
    });
}

// Out-of-range text is converted exactly as the C library's own %d converts it.
TEST(Input, OutOfRangeIntegersMatchTheCLibrary)
{
    for (std::string text : {"99999999999", "-99999999999", "2147483648", "18446744073709551617"}) {
        Launch launch;
        launch.argv = {script_driver(), "getint", "scanint", "getarray", "1"};
        launch.input = text + " " + text + " 1 " + text;
        Outcome actual = run_child(launch);
        auto lines = actual.out;
        auto first = lines.substr(0, lines.find('\n'));
        SCOPED_TRACE(text + " gave " + actual.out);
        EXPECT_EQ(first + "\n" + first + "\n1\n1: " + first + "\n", actual.out);
        EXPECT_EQ(0, actual.status);
    }
}
