#include "script_case.h"

using namespace std::string_literals;

TEST(Input, Scalars)
{
    expect_scripts({
        {.script = {"getint", "getint"}, .input = "5\n12", .out = "5\n12\n"},
        {.script = {"getint", "getint"}, .input = "  -7\t+8", .out = "-7\n8\n"},
        {.script = {"getint", "getch", "getch"}, .input = "5\nx", .out = "5\n10\n120\n"},
        {.script = {"getch"}, .input = " ", .out = "32\n"},
        {.script = {"getch", "getch"}, .input = "\xe4\x00"s, .out = "228\n0\n"},
        {.script = {"getfloat"}, .input = "1.5", .out = "0x1.8p+0\n"},
        {.script = {"getfloat"}, .input = "0x1.8p1", .out = "0x1.8p+1\n"},
        {.script = {"getfloat"}, .input = "1e-3", .out = "0x1.0624dep-10\n"},
        {.script = {"getfloat", "getfloat", "getfloat", "getfloat", "getfloat"},
         .input = "0.1 -0 inf -INFINITY nan",
         .out = "0x1.99999ap-4\n-0x0p+0\ninf\n-inf\nnan\n"},
        {.script = {"getfloat"}, .input = "7", .out = "0x1.cp+2\n"},
    });
}

TEST(Input, FailedConversions)
{
    expect_scripts({
        {.script = {"getint", "getch", "getfloat"}, .input = "", .out = "0\n-1\n0x0p+0\n"},
        {.script = {"getint", "getch"}, .input = "   \n", .out = "0\n-1\n"},
        // a stray character is left in the input for the next read
        {.script = {"getint", "getfloat", "getch", "getch"}, .input = "x", .out = "0\n0x0p+0\n120\n-1\n"},
        {.script = {"getint", "getch"}, .input = "-", .out = "0\n-1\n"},
        {.script = {"getint", "getint", "getch"}, .input = "12x", .out = "12\n0\n120\n"},
    });
}

TEST(Input, Arrays)
{
    expect_scripts({
        {.script = {"getarray", "4"}, .input = "3\n4 5 6", .out = "3\n4: 4 5 6 -9\n"},
        {.script = {"getarray", "2", "getint"}, .input = "0 7", .out = "0\n2: -9 -9\n7\n"},
        {.script = {"getarray", "2", "getint"}, .input = "-2 7", .out = "-2\n2: -9 -9\n7\n"},
        {.script = {"getarray", "2"}, .input = "2 -2147483648 2147483647", .out = "2\n2: -2147483648 2147483647\n"},
        {.script = {"getfarray", "3"}, .input = "2\n0.5 0x1p+0", .out = "2\n3: 0x1p-1 0x1p+0 -0x1.2p+3\n"},
        {.script = {"getfarray", "1", "getfarray", "1"}, .input = "1 inf 0", .out = "1\n1: inf\n0\n1: -0x1.2p+3\n"},
        // what the array output writes does not read back: the colon stops the first element
        {.script = {"getarray", "4", "getch"}, .input = "3: 1 2 3\n", .out = "3\n4: -9 -9 -9 -9\n58\n"},
        {.script = {"getarray", "3", "getch"}, .input = "2 1 x 3", .out = "2\n3: 1 -9 -9\n120\n"},
        // a failed conversion may still consume a sign: the next value lands at its own index
        {.script = {"getarray", "3"}, .input = "3 - 7", .out = "3\n3: -9 7 -9\n"},
        {.script = {"getfarray", "3"}, .input = "3 + -0x 2.5", .out = "3\n3: -0x1.2p+3 -0x1.2p+3 0x1.4p+1\n"},
        // a count of over two billion before a byte that every later conversion fails on, consuming
        // nothing, returns at once on every C library, with that byte left unread
        {.script = {"getarray", "3", "getch", "getch"},
         .input = "2147483647 1 2 x",
         .out = "2147483647\n3: 1 2 -9\n120\n-1\n"},
        {.script = {"getfarray", "3", "getch", "getch"},
         .input = "2147483647 1 2 x",
         .out = "2147483647\n3: 0x1p+0 0x1p+1 -0x1.2p+3\n120\n-1\n"},
    });
}

TEST(Input, ArraysAtEndOfInput)
{
    expect_scripts({
        // the count cannot be read: nothing is stored
        {.script = {"getarray", "2", "getfarray", "2"},
         .input = "",
         .out = "0\n2: -9 -9\n0\n2: -0x1.2p+3 -0x1.2p+3\n"},
        {.script = {"getarray", "2", "getch"}, .input = "x", .out = "0\n2: -9 -9\n120\n"},
        {.script = {"getarray", "6"}, .input = "5 1 2", .out = "5\n6: 1 2 -9 -9 -9 -9\n"},
        {.script = {"getfarray", "3"}, .input = "4 0.5", .out = "4\n3: 0x1p-1 -0x1.2p+3 -0x1.2p+3\n"},
        // a count of over two billion with the input ending at once returns without two billion reads
        {.script = {"getarray", "2"}, .input = "2147483647 1", .out = "2147483647\n2: 1 -9\n"},
        {.script = {"getfarray", "1"}, .input = "2147483647", .out = "2147483647\n1: -0x1.2p+3\n"},
    });
}

TEST(Input, MixedWithTheProgramsOwnScanf)
{
    expect_scripts({
        {.script = {"getint", "scanint", "getint"}, .input = "1 2 3", .out = "1\n2\n3\n"},
        {.script = {"getarray", "2", "scanint", "getch", "getch"},
         .input = "2 10 20 30 c",
         .out = "2\n2: 10 20\n30\n32\n99\n"},
        {.script = {"scanint", "getch", "getfloat"}, .input = "4\n1.5", .out = "4\n10\n0x1.8p+0\n"},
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
