// Shared pieces of the differential tests: a seeded generator, byte-string
// display, locales, and a failure report that shows both sides.
#ifndef KELOLIB_TEST_SUPPORT_H
#define KELOLIB_TEST_SUPPORT_H

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../reference.h"

namespace test {

// The reference's splitmix64, with the draws the tests make of it.
class random {
public:
    explicit random(uint64_t seed) : state_(seed) {}
    uint64_t next() { return reference_splitmix64(&state_); }
    uint32_t bits32() { return static_cast<uint32_t>(next() >> 32); }
    // 0 .. n-1
    unsigned below(unsigned n) { return static_cast<unsigned>((next() >> 33) % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint64_t state_;
};

// The stream bufferings the differential tests run under, in one table;
// each test takes those that mean something for its direction.
struct buffering {
    int mode;
    size_t size;  // 0: the default buffer
    const char *name;
    bool for_input, for_output;
};

// A buffer that holds the whole text of every input case, as a program's
// big setvbuf buffer or an mmap'd stdin does: a token of any length can
// then be settled in place.
constexpr size_t whole_text_size = size_t{4} << 20;

inline const buffering full_default{_IOFBF, 0, "full default", true, true};
inline const buffering full_64{_IOFBF, 64, "full 64", true, true};
inline const buffering line_default{_IOLBF, 0, "line default", false, true};
inline const buffering unbuffered{_IONBF, 0, "unbuffered", true, true};
inline const buffering whole_text{_IOFBF, whole_text_size, "full 4 MiB", true, false};

inline const buffering bufferings[] = {
    {_IOFBF, 1, "full 1", true, true},       {_IOFBF, 2, "full 2", true, true},
    {_IOFBF, 3, "full 3", true, true},       {_IOFBF, 7, "full 7", true, true},
    full_64,                                 {_IOFBF, 128, "full 128", false, true},
    {_IOFBF, 4096, "full 4096", true, true}, full_default,
    whole_text,                              {_IOLBF, 7, "line 7", false, true},
    {_IOLBF, 64, "line 64", false, true},    {_IOLBF, 200, "line 200", false, true},
    line_default,                            unbuffered,
};

// Gives the stream its buffering; storage holds the buffer for as long as
// the stream lives. The buffer is left unwritten, so that a short text
// touches one page of a large one.
inline void set_buffering(FILE *f, const buffering &b, std::unique_ptr<char[]> &storage)
{
    if (b.size != 0) {
        storage.reset(new char[b.size]);
        std::setvbuf(f, storage.get(), b.mode, b.size);
    } else if (b.mode != _IOFBF) {
        std::setvbuf(f, nullptr, b.mode, 0);
    }
}

inline std::string shown(const std::string &bytes, size_t limit = 400)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c >= 0x20 && c < 0x7f)
            out += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (bytes.size() > limit)
        out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

// The locales the tests run under; those that localedef has not built are
// reported and skipped (tests/make_locales.sh builds them into LOCPATH).
struct locale_case {
    const char *name;
    const char *why;
};

inline const locale_case test_locales[] = {
    {"C", "the default"},
    {"C.UTF-8", "UTF-8 with the C rules"},
    {"de_DE.UTF-8", "a comma for the decimal point"},
    {"de_DE.ISO-8859-1", "a comma, single-byte letters above 0x7f"},
    {"tr_TR.UTF-8", "tolower('I') is 'I'"},
    {"tr_TR.ISO-8859-9", "tolower('I') is 0xfd, tolower(0xdd) is 'i'"},
    {"ps_AF.UTF-8", "a two-byte decimal point"},
    {"xx_SPACE.ISO-8859-1", "0xa0 and 0x85 are white space"},
};

inline std::string hex_of_float(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
    return text;
}

// The bytes left in a stream, read up to end of input or a read error.
inline std::string rest_of(FILE *stream)
{
    std::string bytes;
    for (int c; (c = std::getc(stream)) != EOF;)
        bytes += static_cast<char>(c);
    return bytes;
}

// The bytes of a file; none when it cannot be opened.
inline std::string file_bytes(const std::string &path)
{
    std::string bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        bytes = rest_of(f);
        std::fclose(f);
    }
    return bytes;
}

struct failure_count {
    long passed = 0;
    long failed = 0;
    bool check(bool ok) { ok ? ++passed : ++failed; return ok; }
};

} // namespace test

#endif
