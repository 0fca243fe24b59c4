// What the fuzz targets share: how a failed check ends the run, and how the
// input targets split their bytes. Byte 0 gives how many of the next bytes
// (up to 15) are operations, each one routine's code; everything after them
// is what the stream holds.
#ifndef KELOLIB_FUZZ_INPUT_H
#define KELOLIB_FUZZ_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

// A trap, so that the fuzzer saves the input and the sanitizers' report
// shows where.
inline void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

struct split_input {
    const std::uint8_t *codes;
    std::size_t operations;
    // The stream's bytes; std::string keeps a 0 after them, so that the
    // count an array read will see can be peeked with sscanf.
    std::string text;
};

// False for an empty input, which holds nothing to split.
inline bool split(const std::uint8_t *data, std::size_t size, split_input &input)
{
    if (size == 0)
        return false;
    input.operations = std::min<std::size_t>(data[0] % 16, size - 1);
    input.codes = data + 1;
    input.text.assign(reinterpret_cast<const char *>(data + 1 + input.operations), size - 1 - input.operations);
    return true;
}

// The count that the next array read from stream, which reads text, will
// see, or 0 when none can be read.
inline int next_count(FILE *stream, const std::string &text)
{
    long offset = std::ftell(stream);
    check(offset >= 0 && static_cast<std::size_t>(offset) <= text.size());
    int count = 0;
    if (std::sscanf(text.c_str() + offset, "%d", &count) != 1)
        return 0;
    return count;
}

} // namespace fuzz

#endif
