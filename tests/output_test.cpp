/*
 * Runs the output routines through driver scripts and compares the exact bytes that reach stdout.
 * Each row is a list of words for one driver run, so rows with several calls also show that output
 * is joined in call order with nothing added between.
 */
#include "script_case.h"

using namespace std::string_literals;

TEST(Output, IntegersAndCharacters)
{
    // putch keeps only the low eight bits: 321 is 256 + 65 and -191 is -256 + 65, so both give A.
    // The s suffix on the last row keeps its zero byte, which a plain literal would end at.
    expect_scripts({
        {.script = {"putint", "0"}, .out = "0"},
        {.script = {"putint", "-2147483648"}, .out = "-2147483648"},
        {.script = {"putint", "2147483647"}, .out = "2147483647"},
        {.script = {"putint", "7", "putint", "8"}, .out = "78"},
        {.script = {"putch", "10"}, .out = "\n"},
        {.script = {"putch", "321"}, .out = "A"},
        {.script = {"putch", "-191"}, .out = "A"},
        {.script = {"putch", "0", "putch", "255"}, .out = "\0\xff"s},
    });
}

TEST(Output, HexadecimalFloats)
{
    // Values are rounded to float before they are widened for printing, so 0.1 shows the short
    // 0x1.99999ap-4 and not the longer digits of a double. Zero keeps its sign.
    expect_scripts({
        {.script = {"putfloat", "1.0"}, .out = "0x1p+0"},
        {.script = {"putfloat", "0.5"}, .out = "0x1p-1"},
        {.script = {"putfloat", "3.0"}, .out = "0x1.8p+1"},
        {.script = {"putfloat", "-2.5"}, .out = "-0x1.4p+1"},
        {.script = {"putfloat", "100"}, .out = "0x1.9p+6"},
        {.script = {"putfloat", "0"}, .out = "0x0p+0"},
        {.script = {"putfloat", "-0"}, .out = "-0x0p+0"},
        {.script = {"putfloat", "0.1"}, .out = "0x1.99999ap-4"},
        {.script = {"putfloat", "inf"}, .out = "inf"},
        {.script = {"putfloat", "-inf"}, .out = "-inf"},
        {.script = {"putfloat", "nan"}, .out = "nan"},
        {.script = {"putfloat", "0x1p-149"}, .out = "0x1p-149"},               // smallest subnormal float, normal as a double
        {.script = {"putfloat", "0x1.fffffep+127"}, .out = "0x1.fffffep+127"}, // largest float
    });
}

TEST(Output, Arrays)
{
    // The count is printed as given, even when negative, then a colon, a space before each element
    // and a line break. With no elements the colon ends the line, with no trailing space.
    expect_scripts({
        {.script = {"putarray", "3", "1", "-2", "30"}, .out = "3: 1 -2 30\n"},
        {.script = {"putarray", "0"}, .out = "0:\n"},
        {.script = {"putarray", "-2"}, .out = "-2:\n"}, // the driver passes no storage: nothing may be read
        {.script = {"putarray", "1", "-2147483648", "putarray", "1", "5"}, .out = "1: -2147483648\n1: 5\n"},
        {.script = {"putfarray", "2", "1.0", "0.5"}, .out = "2: 0x1p+0 0x1p-1\n"},
        {.script = {"putfarray", "0"}, .out = "0:\n"},
        {.script = {"putfarray", "-1"}, .out = "-1:\n"},
        {.script = {"putfarray", "3", "-0", "inf", "0.1"}, .out = "3: -0x0p+0 inf 0x1.99999ap-4\n"},
    });
}

TEST(Output, FormattedText)
{
    // A format without arguments is still interpreted, so %% comes out as a single percent sign.
    // In "1--2" the second dash is the minus of -2.
    expect_scripts({
        {.script = {"putf", "0", "plain text, no conversions"}, .out = "plain text, no conversions"},
        {.script = {"putf", "0", "100%% sure\n"}, .out = "100% sure\n"},
        {.script = {"putf", "2", "%d-%d", "1", "-2"}, .out = "1--2"},
        {.script = {"putf", "3", "[%5d|%-3d|%x]", "42", "7", "255"}, .out = "[   42|7  |ff]"},
        {.script = {"putint", "1", "putf", "1", "<%c>", "65", "putch", "10"}, .out = "1<A>\n"},
    });
}
