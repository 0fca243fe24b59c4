// Drives the input routines and the bare scanf calls that define them over
// the same arbitrary bytes, and traps on the first difference: the value
// stored and returned, errno, the end-of-input and error flags, and every
// byte left unread.
//
// Input: byte 0 gives how many of the next bytes (up to 15) are operations,
// each one routine; everything after them is what the streams hold.
#include "kelolib.h"
#include "differential/test_support.h"
#include "reference.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

constexpr int capacity = 64;

// One routine's outcome, with the library's or the bare call's side of it.
struct Outcome {
    long long value = 0;
    int elements[capacity];
    int error = 0;
};

Outcome run(int code, FILE *in, bool library)
{
    Outcome o;
    std::memset(o.elements, 0x5a, sizeof o.elements);
    errno = 0;
    switch (code) {
    case 0: {
        o.value = library ? getint() : reference_getint(in);
        break;
    }
    case 1: {
        o.value = library ? getch() : reference_getch(in);
        break;
    }
    case 2: {
        float g = library ? getfloat() : reference_getfloat(in);
        std::uint32_t bits;
        std::memcpy(&bits, &g, sizeof bits);
        o.value = bits;
        break;
    }
    case 3:
        o.value = library ? getarray(o.elements) : reference_getarray(in, o.elements);
        break;
    default:
        o.value = library ? getfarray(reinterpret_cast<float *>(o.elements))
                          : reference_getfarray(in, reinterpret_cast<float *>(o.elements));
        break;
    }
    o.error = errno;
    return o;
}

// A count above the capacity would let either side write past the buffer,
// so such counts are left out.
bool fits(const char *text, std::size_t size)
{
    int count = 0;
    std::string copy(text, size);
    return std::sscanf(copy.c_str(), "%d", &count) != 1 || count <= capacity;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t operations = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::uint8_t *codes = data + 1;
    std::string text(reinterpret_cast<const char *>(data + 1 + operations), size - 1 - operations);
    FILE *ours = fmemopen(text.data(), text.size(), "r");
    FILE *theirs = fmemopen(text.data(), text.size(), "r");
    check(ours != nullptr && theirs != nullptr);
    FILE *saved = stdin;
    stdin = ours;
    for (std::size_t i = 0; i < operations; ++i) {
        int code = codes[i] % 5;
        if (code >= 3) {
            long at = std::ftell(theirs);
            if (at < 0 || !fits(text.data() + at, text.size() - static_cast<std::size_t>(at)))
                break;
        }
        Outcome a = run(code, ours, true), b = run(code, theirs, false);
        check(a.value == b.value && a.error == b.error);
        check(std::memcmp(a.elements, b.elements, sizeof a.elements) == 0);
        check(std::feof(ours) == std::feof(theirs) && std::ferror(ours) == std::ferror(theirs));
        check(std::ftell(ours) == std::ftell(theirs));
    }
    check(test::rest_of(ours) == test::rest_of(theirs));
    stdin = saved;
    std::fclose(ours);
    std::fclose(theirs);
    return 0;
}
