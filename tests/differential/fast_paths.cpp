// The edges of the routines' short paths, each against the bare C library
// call on the same bytes. The random streams of differential_input and
// differential_output already go through every path the library takes;
// these rows are the places where a short path begins or ends:
//
// - input read one value at a time, under every buffer size from one byte
//   to past the text, so that each number also ends exactly at the end of
//   the bytes read in: nine and ten digits, INT_MIN, signs, text that is
//   "%a" or decimal in the shape printf writes and just outside it, white
//   space that is only white in some locales (xx_SIGNSPACE counts '-' and
//   '+' as white space and '\n' not; xx_SPACE adds 0xa0), and on
//   wide-oriented streams, which are left to the C library;
// - all of it again under the other rounding modes, after a second thread
//   has started (so that the lock is taken) and on a stream whose locking
//   the program took on itself (__fsetlocking);
// - output one value at a time into fully buffered streams of every small
//   size, line-buffered, unbuffered and wide-oriented streams: the bytes,
//   and after each call how many of them have reached the file.
//
// Usage: fast_paths   (LOCPATH for the locales)
#include "kelolib.h"
#include "test_support.h"

#include <cerrno>
#include <cfenv>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wchar.h>

namespace {

// One step through the library (with stdin set to in) or the bare calls:
// what it returned and stored, then errno and the stream's state.
std::string read_step(char step, FILE *in, bool library)
{
    char seen[160];
    uint32_t stored[4] = {0xdead0001u, 0xdead0002u, 0xdead0003u, 0xdead0004u};
    errno = 4321;
    if (library)
        stdin = in;
    switch (step) {
    case 'i':
        std::snprintf(seen, sizeof seen, "%d", library ? getint() : reference_getint(in));
        break;
    case 'c':
        std::snprintf(seen, sizeof seen, "%d", library ? getch() : reference_getch(in));
        break;
    case 'f':
        std::snprintf(seen, sizeof seen, "%s", test::hex_of_float(library ? getfloat() : reference_getfloat(in)).c_str());
        break;
    default: {
        int *ints = reinterpret_cast<int *>(stored);
        float *floats = reinterpret_cast<float *>(stored);
        int count = step == 'a' ? (library ? getarray(ints) : reference_getarray(in, ints))
                                : (library ? getfarray(floats) : reference_getfarray(in, floats));
        std::snprintf(seen, sizeof seen, "%d [%08x %08x %08x %08x]", count, static_cast<unsigned>(stored[0]),
                      static_cast<unsigned>(stored[1]), static_cast<unsigned>(stored[2]),
                      static_cast<unsigned>(stored[3]));
        break;
    }
    }
    int error_number = errno;
    std::string shown = seen;
    std::snprintf(seen, sizeof seen, " errno=%d eof=%d err=%d at=%ld", error_number, std::feof(in) != 0,
                  std::ferror(in) != 0, std::ftell(in));
    return shown + seen;
}

// steps: 'i' getint, 'c' getch, 'f' getfloat, 'a' getarray and 'A'
// getfarray (of at most four elements).
struct input_row {
    const char *locale;
    const char *text;
    const char *steps;
};

const input_row input_rows[] = {
    // Nine digits are added up in 32 bits; ten and more take the 64-bit
    // range logic, and long's width decides what is out of range.
    {"C", "999999999 1000000000 -999999999 -1000000000 ", "iiii"},
    {"C", "2147483647 2147483648 -2147483648 -2147483649 ", "iiii"},
    {"C", "4294967295 4294967296 9999999999 -9999999999 ", "iiii"},
    {"C", "123456789012345678 1234567890123456789 12345678901234567890 ", "iii"},
    {"C", "000000000123 -0000000000 +000000001 +2147483647 ", "iiii"},
    {"C", "12345678 123456789 1 12 ", "iiii"},
    {"C", "7", "i"},
    {"C", "-", "ii"},
    {"C", "+x 5", "ii"},
    {"C", "\n\t 42\n", "ic"},
    {"C", "1 2 3 4", "a"},
    {"C", "3 -2147483648 2147483647 999999999 ", "a"},
    {"C", " \xa0" "5 ", "ic"},
    // The white space before a number: only ' ' is white in every locale,
    // so a sign or '\n' needs the locale's table.
    {"xx_SIGNSPACE", "  -5 +6 \n7 ", "iii"},
    {"xx_SIGNSPACE", "- +- 12 \n", "iic"},
    {"xx_SIGNSPACE", " -0x1.8p+1 + 2.5 \n3 ", "fff"},
    {"xx_SIGNSPACE", "2 -5 -6 2 -0x1p0 -1.5 ", "aA"},
    {"xx_SPACE.ISO-8859-1", " \xa0" "5 \xa0-6 \x85" "7\xa0", "iiic"},
    {"xx_SPACE.ISO-8859-1", "0x1.8p+1\xa0" "2.5\xa0" "0x1p0\x85", "fffc"},
    // %a text as printf writes it, and just outside that shape.
    {"C", "0x1.8p+1 -0x1.fffffep+127 0x1p-126 -0x0p+0 ", "ffff"},
    {"C", "0x1p-127 0x1.fffffp-127 0x1p-149 0x1.ffffffp+127 ", "ffff"},
    {"C", "0X1.8P+1 0x1.8P1 0X1P-2 0xA.8p0 ", "ffff"},
    {"C", "0x1.23456789abcdef0p0 0x1.23456789abcdefp0 0x123456789abcdefp-56 ", "fff"},
    {"C", "0x1.000001p0 0x1.0000018p0 0x1.00000100000000000000001p0 0x1.0000010p0 ", "ffff"},
    {"C", "0x1p+123456789 0x1p-123456789 0x1p+0000000001 0x1p1234567890 ", "ffff"},
    {"C", "0x1.8p+1x 0x1.8p+1, 0x1.8p+1. 0x1.8p+1_", "fcfcfcfc"},
    {"C", "0x1.8p 0x1.8 0x.8p1 0x1.p1 0x1p1", "fffff"},
    {"de_DE.UTF-8", "0x1,8p+1 0x1.8p+1 -0x1,fffffep+127 ", "ffcf"},
    {"tr_TR.ISO-8859-9", "0x1.8p+1 0X1.8P+1 ", "ff"},
    // Decimal text as printf writes it, and just outside that shape.
    {"C", "1.5 -2.25e-3 3.40282347e+38 1.17549435e-38 ", "ffff"},
    {"C", "1e5 1E5 1e+5x 1.5.2 ", "fffcf"},
    {"C", ".5 5. 0.0 -0 1e-50 1e50 ", "ffffff"},
    {"C", "1.00000005960464477539062500000000000000001 16777217 ", "ff"},
    {"C", "2 1.5 -0x1.8p+1 3 2.5 4", "AA"},
    {"de_DE.UTF-8", "1,5 2.5 -3,25e+2 ", "ffcf"},
    {"tr_TR.UTF-8", "1E5 1e5 ", "ff"},
    // Short decimals, read in 32 bits where registers hold 32: up to seven
    // significant digits and a power of ten up to 10^10 either way, and
    // just past each.
    {"C", "9999999 99999999 1234567e10 1234567e11 ", "ffff"},
    {"C", "1e-10 1e-11 0.0000001234567 0.00000001234567e-3 ", "ffff"},
    {"C", "1.000000 1.0000000 12.5e+01 -7.5E-0005 ", "ffff"},
    {"C", "8388609e-10 9999999e-10 3.14 -2.718281 ", "ffff"},
    {"C", "5.e1 .5e1 1e099 1e100 0.0e5 ", "fffff"},
    {"de_DE.UTF-8", "3,14 -2,5e3 3.14 ", "ffcf"},
};

const char *const rounding_names[] = {"nearest", "upward", "downward", "toward zero"};
const int roundings[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

test::failure_count results;
int reported = 0;

void report(const char *what, const std::string &context, const std::string &log, const std::string &expected,
            const std::string &actual)
{
    if (reported++ < 20)
        std::printf("FAIL %s, %s\n%s  expected %s\n  actual   %s\n", what, context.c_str(), log.c_str(),
                    expected.c_str(), actual.c_str());
}

// A stream over text, read with the given buffer size (0: the default one,
// -1: unbuffered), as a program's stdin would be once something has read
// from it: byte-oriented, with its first bytes read in, so that the first
// step can take a short path too; or wide-oriented, which the routines
// leave to the C library.
FILE *stream_over(const std::string &text, std::vector<char> &storage, int size, int mode, bool wide = false)
{
    storage.assign(text.begin(), text.end());
    storage.push_back('\0');
    FILE *f = fmemopen(storage.data(), text.size(), "r");
    if (size > 0)
        std::setvbuf(f, nullptr, mode, static_cast<size_t>(size));
    else if (size < 0)
        std::setvbuf(f, nullptr, _IONBF, 0);
    if (wide) {
        fwide(f, 1);
        return f;
    }
    fwide(f, -1);
    int c = std::getc(f);
    if (c != EOF)
        std::ungetc(c, f);
    return f;
}

// Runs each row's steps on two streams alike, under every buffering; true
// when they agreed throughout. caller_locking takes the locking of both
// streams on the program (__fsetlocking), which the library honours.
void compare_input(const input_row &row, const char *phase, bool caller_locking, int rounding)
{
    std::string text = row.text;
    std::vector<int> sizes;
    for (int size = 1; size <= static_cast<int>(text.size()) + 2; ++size)
        sizes.push_back(size);
    for (int size : {0, -1})
        sizes.push_back(size);
    for (int size : sizes)
        for (int mode : {_IOFBF, _IOLBF, -1}) {
            // -1: wide-oriented, under the default buffer alone.
            bool wide = mode == -1;
            if ((size <= 0 && mode == _IOLBF) || (wide && size != 0))
                continue;
            std::vector<char> storage_a, storage_b;
            FILE *ours = stream_over(text, storage_a, size, mode, wide);
            FILE *bare = stream_over(text, storage_b, size, mode, wide);
            if (caller_locking) {
                __fsetlocking(ours, FSETLOCKING_BYCALLER);
                __fsetlocking(bare, FSETLOCKING_BYCALLER);
            }
            FILE *saved_stdin = stdin;
            bool ok = true;
            std::string log;
            char context[200];
            std::snprintf(context, sizeof context, "[%s] under %s, %s, rounding %s, buffer %d%s",
                          test::shown(text).c_str(), row.locale, phase, rounding_names[rounding], size,
                          mode == _IOLBF ? " line" : wide ? " wide" : "");
            for (const char *step = row.steps; *step != '\0' && ok; ++step) {
                std::string expected = read_step(*step, bare, false);
                std::string actual = read_step(*step, ours, true);
                stdin = saved_stdin;
                log += std::string("  ") + *step + ": " + expected + "\n";
                if (expected != actual) {
                    report("input step", context, log, expected, actual);
                    ok = false;
                }
            }
            if (ok) {
                std::string expected = test::rest_of(bare), actual = test::rest_of(ours);
                if (expected != actual) {
                    report("left unread", context, log, test::shown(expected), test::shown(actual));
                    ok = false;
                }
            }
            std::fclose(ours);
            std::fclose(bare);
            results.check(ok);
        }
}

void run_input_rows(const char *phase, bool caller_locking)
{
    for (const input_row &row : input_rows) {
        if (!std::setlocale(LC_ALL, row.locale)) {
            std::printf("skip: locale %s is not built\n", row.locale);
            continue;
        }
        bool has_floats = std::strpbrk(row.steps, "fA") != nullptr;
        for (int rounding = 0; rounding < (has_floats ? 4 : 1); ++rounding) {
            std::fesetround(roundings[rounding]);
            compare_input(row, phase, caller_locking, rounding);
            std::fesetround(FE_TONEAREST);
        }
    }
    std::setlocale(LC_ALL, "C");
}

// Output: 'i' putint, 'f' putfloat, 'c' putch, each with its own value.
struct output_step {
    char routine;
    uint32_t value;  // an int, a float's bits, or a byte
};

const std::vector<output_step> output_steps[] = {
    {{'i', 1}, {'c', ' '}, {'i', static_cast<uint32_t>(-2147483647 - 1)}, {'c', '\n'}, {'i', 999999999},
     {'c', '\n'}, {'i', 2147483647}, {'c', 'x'}, {'i', static_cast<uint32_t>(-5)}, {'c', '\n'}},
    {{'f', 0x3fc00000u}, {'c', '\n'}, {'f', 0xff7fffffu}, {'c', ' '}, {'f', 0x00000001u}, {'c', '\n'},
     {'f', 0x80000000u}, {'f', 0x7fc00000u}, {'c', 0x1ff}, {'f', 0xff800000u}, {'c', '\n'}},
    {{'c', 'a'}, {'c', '\n'}, {'c', 0}, {'c', 0xff}, {'c', -1 & 0xffffffffu}, {'c', '\n'}, {'c', 'b'}},
};

std::string path_a, path_b;

// How many bytes have reached the file: what a reader of it would see.
long written(FILE *f)
{
    struct stat status;
    return fstat(fileno(f), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

std::string write_step(const output_step &step, FILE *out, bool library)
{
    errno = 4321;
    if (library)
        stdout = out;
    float f;
    std::memcpy(&f, &step.value, sizeof f);
    int value = static_cast<int>(step.value);
    switch (step.routine) {
    case 'i':
        library ? putint(value) : reference_putint(out, value);
        break;
    case 'f':
        library ? putfloat(f) : reference_putfloat(out, f);
        break;
    default:
        library ? putch(value) : reference_putch(out, value);
        break;
    }
    char seen[120];
    std::snprintf(seen, sizeof seen, "errno=%d err=%d at=%ld in file %ld wide=%d", errno, std::ferror(out) != 0,
                  std::ftell(out), written(out), fwide(out, 0));
    return seen;
}

// prepare: what the program did to both streams first.
void compare_output(const std::vector<output_step> &steps, int size, int mode, const char *how,
                    void (*prepare)(FILE *))
{
    FILE *ours = std::fopen(path_a.c_str(), "w");
    FILE *bare = std::fopen(path_b.c_str(), "w");
    if (size > 0 || mode != _IOFBF) {
        std::setvbuf(ours, nullptr, mode, static_cast<size_t>(size > 0 ? size : 0));
        std::setvbuf(bare, nullptr, mode, static_cast<size_t>(size > 0 ? size : 0));
    }
    prepare(ours);
    prepare(bare);
    FILE *saved_stdout = stdout;
    bool ok = true;
    std::string log;
    char context[120];
    std::snprintf(context, sizeof context, "%s, buffer %d %s", how, size,
                  mode == _IOFBF ? "full" : mode == _IOLBF ? "line" : "unbuffered");
    for (const output_step &step : steps) {
        std::string expected = write_step(step, bare, false);
        std::string actual = write_step(step, ours, true);
        stdout = saved_stdout;
        log += std::string("  ") + step.routine + ": " + expected + "\n";
        if (expected != actual) {
            report("output step", context, log, expected, actual);
            ok = false;
            break;
        }
    }
    std::fclose(ours);
    std::fclose(bare);
    if (ok) {
        std::string expected = test::file_bytes(path_b), actual = test::file_bytes(path_a);
        if (expected != actual) {
            report("bytes written", context, log, test::shown(expected), test::shown(actual));
            ok = false;
        }
    }
    results.check(ok);
}

void run_output_rows(const char *phase)
{
    struct {
        const char *how;
        void (*prepare)(FILE *);
    } const preparations[] = {
        {phase, [](FILE *) {}},
        {"wide-oriented", [](FILE *f) { fwide(f, 1); }},
        {"locked by the caller", [](FILE *f) { __fsetlocking(f, FSETLOCKING_BYCALLER); }},
    };
    for (const char *locale : {"C", "de_DE.UTF-8", "ps_AF.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) {
            std::printf("skip: locale %s is not built\n", locale);
            continue;
        }
        for (const auto &preparation : preparations)
            for (const std::vector<output_step> &steps : output_steps) {
                for (int size = 1; size <= 40; ++size)
                    for (int mode : {_IOFBF, _IOLBF})
                        compare_output(steps, size, mode, preparation.how, preparation.prepare);
                for (int mode : {_IOFBF, _IOLBF, _IONBF})
                    compare_output(steps, 0, mode, preparation.how, preparation.prepare);
            }
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace

int main()
{
    char template_a[] = "/tmp/kelolib-fast-a-XXXXXX", template_b[] = "/tmp/kelolib-fast-b-XXXXXX";
    close(mkstemp(template_a));
    close(mkstemp(template_b));
    path_a = template_a;
    path_b = template_b;
    FILE *saved_stdin = stdin, *saved_stdout = stdout;

    // While the process has one thread, the routines take no lock.
    run_input_rows("one thread", false);
    run_output_rows("one thread");

    // From here on they take it, unless the program took the locking on
    // itself; a thread that has come and gone is enough.
    pthread_t other;
    pthread_create(&other, nullptr, [](void *) -> void * { return nullptr; }, nullptr);
    pthread_join(other, nullptr);
    run_input_rows("after a second thread", false);
    run_input_rows("locked by the caller", true);
    run_output_rows("after a second thread");

    stdin = saved_stdin;
    stdout = saved_stdout;
    std::remove(path_a.c_str());
    std::remove(path_b.c_str());
    std::printf("%ld passed, %ld failed\n", results.passed, results.failed);
    return results.failed == 0 ? 0 : 1;
}
