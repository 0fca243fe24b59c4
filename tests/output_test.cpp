#include "script_case.h"

using namespace std::string_literals;

TEST(Output, IntegersAndCharacters)
{
    expect_scripts({
        {{"putint", "0"}, "", "0"},
        {{"putint", "-2147483648"}, "", "-2147483648"},
        {{"putint", "2147483647"}, "", "2147483647"},
        {{"putint", "7", "putint", "8"}, "", "78"},
        {{"putch", "10"}, "", "\n"},
        {{"putch", "321"}, "", "A"},
        {{"putch", "-191"}, "", "A"},
        {{"putch", "0", "putch", "255"}, "", "\0\xff"s},
    });
}

TEST(Output, HexadecimalFloats)
{
    expect_scripts({
        {{"putfloat", "1.0"}, "", "0x1p+0"},
        {{"putfloat", "0.5"}, "", "0x1p-1"},
        {{"putfloat", "3.0"}, "", "0x1.8p+1"},
        {{"putfloat", "-2.5"}, "", "-0x1.4p+1"},
        {{"putfloat", "100"}, "", "0x1.9p+6"},
        {{"putfloat", "0"}, "", "0x0p+0"},
        {{"putfloat", "-0"}, "", "-0x0p+0"},
        {{"putfloat", "0.1"}, "", "0x1.99999ap-4"},
        {{"putfloat", "inf"}, "", "inf"},
        {{"putfloat", "-inf"}, "", "-inf"},
        {{"putfloat", "nan"}, "", "nan"},
        {{"putfloat", "0x1p-149"}, "", "0x1p-149"},            // smallest subnormal float, normal as a double
        {{"putfloat", "0x1.fffffep+127"}, "", "0x1.fffffep+127"}, // largest float
    });
}

TEST(Output, Arrays)
{
    expect_scripts({
        {{"putarray", "3", "1", "-2", "30"}, "", "3: 1 -2 30\n"},
        {{"putarray", "0"}, "", "0:\n"},
        {{"putarray", "-2"}, "", "-2:\n"}, // the driver passes no storage: nothing may be read
        {{"putarray", "1", "-2147483648", "putarray", "1", "5"}, "", "1: -2147483648\n1: 5\n"},
        {{"putfarray", "2", "1.0", "0.5"}, "", "2: 0x1p+0 0x1p-1\n"},
        {{"putfarray", "0"}, "", "0:\n"},
        {{"putfarray", "-1"}, "", "-1:\n"},
        {{"putfarray", "3", "-0", "inf", "0.1"}, "", "3: -0x0p+0 inf 0x1.99999ap-4\n"},
    });
}

TEST(Output, FormattedText)
{
    expect_scripts({
        {{"putf", "0", "plain text, no conversions"}, "", "plain text, no conversions"},
        {{"putf", "0", "100%% sure\n"}, "", "100% sure\n"},
        {{"putf", "2", "%d-%d", "1", "-2"}, "", "1--2"},
        {{"putf", "3", "[%5d|%-3d|%x]", "42", "7", "255"}, "", "[   42|7  |ff]"},
        {{"putint", "1", "putf", "1", "<%c>", "65", "putch", "10"}, "", "1<A>\n"},
    });
}
