// Drives the input routines and the bare scanf calls that define them over
// the same arbitrary bytes, and traps on the first difference: the value
// stored and returned, errno, the end-of-input and error flags, and every
// byte left unread.
//
// Input: split as fuzz_input.h says, the text going to both streams.
#include "kelolib.h"
#include "fuzz_input.h"
#include "differential/test_support.h"
#include "reference.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using fuzz::check;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::split_input input;
    if (!fuzz::split(data, size, input))
        return 0;
    std::string &text = input.text;
    FILE *ours = fmemopen(text.data(), text.size(), "r");
    FILE *theirs = fmemopen(text.data(), text.size(), "r");
    check(ours != nullptr && theirs != nullptr);
    FILE *saved = stdin;
    stdin = ours;
    for (std::size_t i = 0; i < input.operations; ++i) {
        int code = input.codes[i] % 5;
        // A count above the capacity would let either side write past the
        // buffer, so such counts are left out.
        if (code >= 3 && fuzz::next_count(theirs, text) > capacity)
            break;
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
