// Drives the input routines from arbitrary bytes on stdin.
//
// Input: byte 0 gives how many of the next bytes (up to 15) are operations;
// everything after them is what stdin holds. Before an array read the
// target reads the count itself, exactly as the routine will, and hands the
// routine a heap buffer of exactly that many elements: a store past the
// count is then an AddressSanitizer report.
#include "kelolib.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int largest_count = 4096; // larger counts are read with getint instead

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// The count the next getarray will read, or 0 when it cannot be read.
int peek_count(const std::vector<char> &text)
{
    long offset = std::ftell(stdin);
    check(offset >= 0);
    int count = 0;
    if (std::sscanf(text.data() + offset, "%d", &count) != 1)
        return 0;
    return count;
}

template <typename Element, int (*read_array)(Element[])>
void read_counted(const std::vector<char> &text)
{
    int count = peek_count(text);
    if (count > largest_count) {
        getint();
        return;
    }
    auto *values = new Element[count > 0 ? count : 0];
    check(read_array(values) == count);
    delete[] values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t operations = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::uint8_t *codes = data + 1;
    // One byte more than the stream, always 0, so the count can be peeked with sscanf.
    std::vector<char> text(data + 1 + operations, data + size);
    std::size_t text_size = text.size();
    text.push_back('\0');

    FILE *stream = fmemopen(text.data(), text_size, "r");
    check(stream != nullptr);
    FILE *saved = stdin;
    stdin = stream;
    for (std::size_t i = 0; i < operations; ++i) {
        switch (codes[i] % 6) {
        case 0:
            getint();
            break;
        case 1: {
            int byte = getch();
            check(byte >= -1 && byte <= 255);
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
            check(std::scanf("%d", &value) <= 1);
            break;
        }
        }
    }
    stdin = saved;
    std::fclose(stream);
    return 0;
}
