// Drives the input routines from arbitrary bytes on stdin.
//
// Input: split as fuzz_input.h says, the text going to stdin. Before an
// array read the target reads the count itself, exactly as the routine
// will, and hands the routine a heap buffer of exactly that many elements:
// a store past the count is then an AddressSanitizer report.
#include "kelolib.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int largest_count = 4096; // larger counts are read with getint instead

template <typename Element, int (*read_array)(Element[])>
void read_counted(const std::string &text)
{
    int count = fuzz::next_count(stdin, text);
    if (count > largest_count) {
        getint();
        return;
    }
    auto *values = new Element[count > 0 ? count : 0];
    fuzz::check(read_array(values) == count);
    delete[] values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::split_input input;
    if (!fuzz::split(data, size, input))
        return 0;
    std::string &text = input.text;
    FILE *stream = fmemopen(text.data(), text.size(), "r");
    fuzz::check(stream != nullptr);
    FILE *saved = stdin;
    stdin = stream;
    for (std::size_t i = 0; i < input.operations; ++i) {
        switch (input.codes[i] % 6) {
        case 0:
            getint();
            break;
        case 1: {
            int byte = getch();
            fuzz::check(byte >= -1 && byte <= 255);
            break;
        }
        case 2:
            getfloat();
            break;
        case 3:
            read_counted<int, getarray>(text);
            break;
        case 4:
            read_counted<float, getfarray>(text);
            break;
        case 5: {
            int value; // a program's own read between the library's
            fuzz::check(std::scanf("%d", &value) <= 1);
            break;
        }
        }
    }
    stdin = saved;
    std::fclose(stream);
    return 0;
}
