// Shared pieces of the differential tests: a seeded generator, byte-string
// display, locales, and a failure report that shows both sides.
#ifndef KELOLIB_TEST_SUPPORT_H
#define KELOLIB_TEST_SUPPORT_H

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test {

// splitmix64: small, seedable, the same on every target.
class random {
public:
    explicit random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint32_t bits32() { return static_cast<uint32_t>(next() >> 32); }
    // 0 .. n-1
    unsigned below(unsigned n) { return static_cast<unsigned>((next() >> 33) % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint64_t state_;
};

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

struct failure_count {
    long passed = 0;
    long failed = 0;
    bool check(bool ok) { ok ? ++passed : ++failed; return ok; }
};

} // namespace test

#endif
