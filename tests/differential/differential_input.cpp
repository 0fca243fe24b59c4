// The input routines against the bare scanf calls that define them. Each
// case writes one byte string to a file and opens it twice with the same
// buffering; the library reads one copy as stdin, the C library the other
// through the original one-call-per-value routines (tests/reference.h), and
// after every step the two must agree on the value returned and stored
// (floats bit for bit), errno, feof, ferror and the position, and at the end
// on every byte left unread. Steps of the program's own (getc, ungetc of the
// same or of another byte, fscanf, a set error flag) come between the
// routines. Some cases come through a pipe instead, one of whose reads fails.
//
// Usage: differential_input [seeds [first_seed]]   (LOCPATH for the locales)
#include "kelolib.h"
#include "../reference.h"
#include "test_support.h"

#include <cctype>
#include <cerrno>
#include <cfenv>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <wchar.h>

namespace {

enum class step {
    getint,
    getch,
    getfloat,
    getarray,
    getfarray,
    own_getc,
    own_ungetc_same,
    own_ungetc_other,
    own_scanf_int,
    own_scanf_float,
    own_set_error,
    own_clearerr,
};

// A step without a name here does not compile.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
const char *step_name(step s)
{
    switch (s) {
    case step::getint: return "getint";
    case step::getch: return "getch";
    case step::getfloat: return "getfloat";
    case step::getarray: return "getarray";
    case step::getfarray: return "getfarray";
    case step::own_getc: return "getc";
    case step::own_ungetc_same: return "getc+ungetc";
    case step::own_ungetc_other: return "ungetc('7')";
    case step::own_scanf_int: return "fscanf %d";
    case step::own_scanf_float: return "fscanf %a";
    case step::own_set_error: return "set error flag";
    case step::own_clearerr: return "clearerr";
    }
    return "?";
}
#pragma GCC diagnostic pop

// Everything one step shows: returns, stored elements, errno, flags, position.
std::string run_step(step s, FILE *f, bool library, std::vector<uint32_t> &scratch, bool with_position)
{
    char line[256];
    std::string seen;
    errno = 4321;
    if (library)
        stdin = f;
    switch (s) {
    case step::getint: {
        int v = library ? getint() : reference_getint(f);
        std::snprintf(line, sizeof line, "%d", v);
        seen = line;
        break;
    }
    case step::getch: {
        int v = library ? getch() : reference_getch(f);
        std::snprintf(line, sizeof line, "%d", v);
        seen = line;
        break;
    }
    case step::getfloat: {
        float v = library ? getfloat() : reference_getfloat(f);
        seen = test::hex_of_float(v);
        break;
    }
    case step::getarray:
    case step::getfarray: {
        for (size_t i = 0; i < scratch.size(); ++i)
            scratch[i] = 0xdead0000u + static_cast<uint32_t>(i);
        int count;
        if (s == step::getarray)
            count = library ? getarray(reinterpret_cast<int *>(scratch.data()))
                            : reference_getarray(f, reinterpret_cast<int *>(scratch.data()));
        else
            count = library ? getfarray(reinterpret_cast<float *>(scratch.data()))
                            : reference_getfarray(f, reinterpret_cast<float *>(scratch.data()));
        std::snprintf(line, sizeof line, "%d [", count);
        seen = line;
        for (size_t i = 0; i < scratch.size(); ++i)
            if (scratch[i] != 0xdead0000u + static_cast<uint32_t>(i)) {
                std::snprintf(line, sizeof line, " %zu:%08x", i, static_cast<unsigned>(scratch[i]));
                seen += line;
            }
        seen += " ]";
        break;
    }
    case step::own_getc:
        seen = std::to_string(std::getc(f));
        break;
    case step::own_ungetc_same: {
        int c = std::getc(f);
        if (c != EOF)
            std::ungetc(c, f);
        seen = std::to_string(c);
        break;
    }
    case step::own_ungetc_other:
        seen = std::to_string(std::ungetc('7', f));
        break;
    case step::own_scanf_int: {
        int v = -1;
        int r = std::fscanf(f, "%d", &v);
        seen = std::to_string(r) + "," + std::to_string(v);
        break;
    }
    case step::own_scanf_float: {
        float v = -1;
        int r = std::fscanf(f, "%a", &v);
        seen = std::to_string(r) + "," + test::hex_of_float(v);
        break;
    }
    case step::own_set_error:
        seen = std::to_string(std::fputc('!', f));
        break;
    case step::own_clearerr:
        std::clearerr(f);
        break;
    }
    int e = errno;
    std::snprintf(line, sizeof line, " errno=%d eof=%d err=%d wide=%d", e, std::feof(f) != 0, std::ferror(f) != 0,
                  fwide(f, 0));
    seen += line;
    if (with_position) {
        std::snprintf(line, sizeof line, " at=%ld", std::ftell(f));
        seen += line;
    }
    return seen;
}

// Text for the token generator.
const char *const white[] = {" ", " ", " ", "\n", "\t", "  ", "\r\n", "\v", "\f", " \n\t "};
const char *const words[] = {"nan", "NaN", "nAn", "inf", "INF", "Inf", "infinity", "INFINITY", "InFiNiTy",
                             "infinit", "infin", "infi", "in", "i", "n", "na", "nax", "nan(123)", "nan()",
                             "-nan", "+inf", "-infinity", "-in", "+n", "iNfx", "infx", "infix"};
const char *const odd[] = {"x", ".", "-.", "+.", "-", "+", "--5", "+-5", "- 5", "-x", "0x", "0X", "-0x",
                           "0x.", "0x.p1", "0xp3", "0x1p", "0x1p+", "0x1p-x", "1e", "1e+", "1e+x", "1e-",
                           "100ergs", ".e5", "1.e5", "1..5", "1e5e5", "0x1.8p1.5", "00x5", "0x5", ",5",
                           "1,5", "1,,5", "e5", "p3", "\xdd" "nf", "\xfd" "nf", "\xa0" "5", "\x85" "5",
                           "1\xd9\xab" "5", "1\xd9" "5", "\xd9\xab" "5", "I", "\xc3\xa9", "0x1P3", "1E5",
                           "0e99999999999", "0e-99999999999", "0x0p99999", "1e-99999999999999999999"};
const char *const int_edges[] = {"2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
                                 "4294967296", "-4294967296", "9223372036854775807", "9223372036854775808",
                                 "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
                                 "18446744073709551616", "0", "-0", "+0", "000000000000000000000000000001",
                                 "99999999999999999999999999"};
const char *const float_edges[] = {"3.4028235e38", "3.40282357e38", "3.4028236e38", "1e39", "-1e39",
                                   "1.17549435e-38", "1.1754942e-38", "1.17549421e-38", "1e-38", "1e-45",
                                   "1.4e-45", "7e-46", "7.1e-46", "1e-46", "0x1p-126", "0x1.fffffep-127",
                                   "0x1.fffffffp-127", "0x1p-149", "0x1p-150", "0x1.000001p-150", "0x1p127",
                                   "0x1.fffffep127", "0x1.ffffffp127", "0x1p128", "0x1.0000008p0",
                                   "0x1.00000080000000001p0", "0x1.0000018p0", "0x.00000000000000000001p80",
                                   "0x00000000000000001p0", "0x123456789abcdef0123p-70", "16777217",
                                   "0.1", "2.5e-1", "1e0", "-0", "-0.0", "0.", ".0", "4.9406564584124654e-324",
                                   "3.0000001192092896", "1.00000005960464477539062500000000000000001",
                                   "1.1754943e-38", "1.17549430e-38", "1.17549432e-38", "0x1.fffffe8p-127",
                                   "0x1.ffffffp-127", "0x0.ffffffp-126", "2.3509886e-38", "2.3509887e-38"};

std::string digits(test::random &rng, unsigned n, bool hex)
{
    static const char dec[] = "0123456789";
    static const char hx[] = "0123456789abcdefABCDEF";
    std::string s;
    for (unsigned i = 0; i < n; ++i)
        s += hex ? hx[rng.below(22)] : dec[rng.below(10)];
    return s;
}

std::string float_token(test::random &rng, char point)
{
    char text[128];
    uint32_t bits = rng.bits32();
    switch (rng.below(12)) {
    case 0:
    case 1: {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
        break;
    }
    case 2:
    case 3: {
        float f;
        if (rng.chance(30))
            bits &= 0x807fffffu;  // subnormal or zero
        std::memcpy(&f, &bits, sizeof f);
        std::snprintf(text, sizeof text, rng.chance(50) ? "%a" : "%A", static_cast<double>(f));
        break;
    }
    case 4: {
        uint64_t b = rng.next();
        double d;
        std::memcpy(&d, &b, sizeof d);
        std::snprintf(text, sizeof text, "%.17g", d);
        break;
    }
    case 5: {
        std::string s = rng.chance(20) ? (rng.chance(50) ? "-" : "+") : "";
        s += digits(rng, rng.below(6), false);
        if (rng.chance(60))
            s += '.' + digits(rng, rng.below(8), false);
        if (rng.chance(50)) {
            s += rng.chance(50) ? 'e' : 'E';
            if (rng.chance(50))
                s += rng.chance(50) ? '-' : '+';
            s += digits(rng, rng.below(4), false);
        }
        return s;
    }
    case 6: {
        std::string s = rng.chance(20) ? "-" : "";
        s += rng.chance(50) ? "0x" : "0X";
        s += digits(rng, rng.below(20), true);
        if (rng.chance(50))
            s += '.' + digits(rng, rng.below(20), true);
        if (rng.chance(70)) {
            s += rng.chance(50) ? 'p' : 'P';
            if (rng.chance(60))
                s += rng.chance(50) ? '-' : '+';
            s += digits(rng, rng.below(4), false);
        }
        return s;
    }
    case 7:
        return rng.pick(words);
    case 8:
        return rng.pick(float_edges);
    case 9:
        return digits(rng, 20 + rng.below(200), false) + (rng.chance(50) ? "e-" + digits(rng, 2, false) : "");
    case 10:
        return "0." + std::string(rng.below(60), '0') + digits(rng, 1 + rng.below(30), false);
    default:
        return rng.pick(odd);
    }
    std::string s = text;
    if (point != '.')
        for (char &c : s)
            if (c == '.')
                c = point;
    return s;
}

std::string int_token(test::random &rng)
{
    char text[32];
    switch (rng.below(8)) {
    case 0:
    case 1:
    case 2:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(rng.bits32()));
        return text;
    case 3:
        return std::to_string(rng.below(100));
    case 4:
        return (rng.chance(50) ? "+" : "-") + std::string(rng.below(4), '0') + std::to_string(rng.below(100000));
    case 5:
        return rng.pick(int_edges);
    case 6:
        return digits(rng, 10 + rng.below(30), false);
    default:
        return rng.pick(odd);
    }
}

std::string junk(test::random &rng)
{
    static const char pieces[] = "x.,+-eEpPxXnNiIaAfF0\xdd\xfd\xa0\x85\xd9\xab";
    std::string s;
    unsigned n = 1 + rng.below(3);
    for (unsigned i = 0; i < n; ++i)
        s += pieces[rng.below(sizeof pieces - 1)];
    return s;
}

// How the stream is used before the steps. A fresh stream has read nothing
// and has no orientation, so the first conversion is always the C
// library's own; the others let the first step find bytes in the buffer.
enum class priming { none, peeked, oriented_and_peeked, wide_read };

// Where the stream's bytes come from: a file, or a pipe that the test fills
// in two steps, the bytes before failing_read_at and then, once the read
// after them has failed, the rest. That read fails once, as a device's can
// (EIO), as a read that a signal handler installed without SA_RESTART
// interrupts (EINTR), or as a read of the empty pipe made non-blocking
// (EAGAIN); every later read goes on with the rest.
enum class source { file, eio, eintr, eagain };

const char *const source_names[] = {"file", "EIO", "EINTR", "EAGAIN"};

struct program_case {
    std::string text;
    std::vector<step> steps;
    priming before = priming::none;
    source from = source::file;
    size_t failing_read_at = 0;
};

void prime(FILE *f, priming how)
{
    if (how == priming::wide_read) {
        // Wide-oriented, with bytes read in: scanf and its kind fail on it.
        std::ungetwc(std::getwc(f), f);
        return;
    }
    if (how == priming::oriented_and_peeked)
        fwide(f, -1);
    if (how != priming::none) {
        int c = std::getc(f);
        if (c != EOF)
            std::ungetc(c, f);
    }
}

// Steps and a text that mostly fits them, with junk, glued tokens and
// random white space so that they drift apart too.
program_case make_case(test::random &rng, char point)
{
    program_case c;
    auto space = [&] {
        if (!rng.chance(8))
            c.text += rng.pick(white);
    };
    unsigned n = 5 + rng.below(40);
    for (unsigned i = 0; i < n; ++i) {
        unsigned pick = rng.below(100);
        step s;
        if (pick < 20) s = step::getint;
        else if (pick < 30) s = step::getch;
        else if (pick < 50) s = step::getfloat;
        else if (pick < 58) s = step::getarray;
        else if (pick < 66) s = step::getfarray;
        else if (pick < 72) s = step::own_getc;
        else if (pick < 77) s = step::own_ungetc_same;
        else if (pick < 81) s = step::own_ungetc_other;
        else if (pick < 87) s = step::own_scanf_int;
        else if (pick < 93) s = step::own_scanf_float;
        else if (pick < 97) s = step::own_set_error;
        else s = step::own_clearerr;
        c.steps.push_back(s);
        switch (s) {
        case step::getint:
        case step::own_scanf_int:
            space();
            c.text += rng.chance(10) ? junk(rng) : int_token(rng);
            break;
        case step::getfloat:
        case step::own_scanf_float:
            space();
            c.text += rng.chance(10) ? junk(rng) : float_token(rng, point);
            break;
        case step::getarray:
        case step::getfarray: {
            unsigned count = rng.below(12);
            space();
            if (rng.chance(5))
                c.text += rng.chance(50) ? "2147483647" : "1000000";
            else
                c.text += std::to_string(count);
            for (unsigned k = 0; k < count; ++k) {
                space();
                if (rng.chance(8))
                    c.text += junk(rng);
                else
                    c.text += s == step::getarray ? int_token(rng) : float_token(rng, point);
            }
            break;
        }
        case step::getch:
        case step::own_getc:
            if (rng.chance(50))
                c.text += static_cast<char>(rng.below(256));
            break;
        default:
            break;
        }
    }
    if (rng.chance(50))
        c.text += rng.pick(white);
    unsigned how = rng.below(16);
    c.before = how < 7 ? priming::none
        : how < 11     ? priming::peeked
        : how < 15     ? priming::oriented_and_peeked
                       : priming::wide_read;
    return c;
}


std::string temp_path;

struct failing_pipe {
    std::string text;
    source kind;
    size_t failing_read_at;
    size_t delivered = 0;
    bool failed = false;
    int read_end = -1;
    int write_end = -1;
};

void take_alarm(int) {}

void put_in_pipe(int fd, const std::string &bytes)
{
    if (bytes.size() > 65536 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::printf("FAIL the test's pipe does not take %zu bytes at once\n", bytes.size());
        std::exit(1);
    }
}

// The one failing read, then the second step of the text and the end of
// the pipe, with the read's errno kept for stdio to see.
ssize_t fail_once(failing_pipe &p, char *buffer, size_t size)
{
    p.failed = true;
    ssize_t got;
    if (p.kind == source::eio) {
        got = -1;
        errno = EIO;
    } else if (p.kind == source::eagain) {
        got = read(p.read_end, buffer, size);
    } else {
        // The pipe is empty, so the read waits until a tick of the timer
        // interrupts it; a tick that comes before the read begins only runs
        // the handler, and a later one interrupts it.
        itimerval ticks{{0, 1000}, {0, 1000}}, off{};
        setitimer(ITIMER_REAL, &ticks, nullptr);
        got = read(p.read_end, buffer, size);
        int e = errno;
        setitimer(ITIMER_REAL, &off, nullptr);
        errno = e;
    }
    int e = errno;
    if (got != -1 || e != (p.kind == source::eio ? EIO : p.kind == source::eagain ? EAGAIN : EINTR)) {
        std::printf("FAIL the %s read gave %zd, errno %d\n", source_names[static_cast<int>(p.kind)], got, e);
        std::exit(1);
    }
    put_in_pipe(p.write_end, p.text.substr(p.failing_read_at));
    close(p.write_end);
    p.write_end = -1;
    errno = e;
    return -1;
}

ssize_t read_failing_pipe(void *cookie, char *buffer, size_t size)
{
    failing_pipe &p = *static_cast<failing_pipe *>(cookie);
    if (!p.failed && p.delivered == p.failing_read_at)
        return fail_once(p, buffer, size);
    ssize_t got = read(p.read_end, buffer, size);
    if (got > 0)
        p.delivered += static_cast<size_t>(got);
    return got;
}

int close_failing_pipe(void *cookie)
{
    failing_pipe *p = static_cast<failing_pipe *>(cookie);
    close(p->read_end);
    if (p->write_end >= 0)
        close(p->write_end);
    delete p;
    return 0;
}

FILE *open_failing_pipe(const program_case &c)
{
    int ends[2];
    if (pipe(ends) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    if (c.from == source::eagain)
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    auto *p = new failing_pipe{c.text, c.from, c.failing_read_at};
    p->read_end = ends[0];
    p->write_end = ends[1];
    put_in_pipe(p->write_end, c.text.substr(0, c.failing_read_at));
    cookie_io_functions_t functions{read_failing_pipe, nullptr, nullptr, close_failing_pipe};
    return fopencookie(p, "r", functions);
}

FILE *open_over(const program_case &c, const test::buffering &b, std::unique_ptr<char[]> &storage)
{
    FILE *f;
    if (c.from == source::file) {
        FILE *w = std::fopen(temp_path.c_str(), "wb");
        std::fwrite(c.text.data(), 1, c.text.size(), w);
        std::fclose(w);
        f = std::fopen(temp_path.c_str(), "r");
    } else {
        f = open_failing_pipe(c);
    }
    test::set_buffering(f, b, storage);
    return f;
}

// Every byte up to end of input: past a failed read too, which the next
// read goes on after.
std::string rest_of(FILE *f)
{
    std::string rest;
    for (int failures = 0; failures < 2;) {
        int c = std::getc(f);
        if (c != EOF)
            rest += static_cast<char>(c);
        else if (std::feof(f))
            break;
        else
            ++failures;
    }
    return rest;
}

struct run_context {
    const char *locale;
    const char *rounding;
    uint64_t seed;
};

test::failure_count results;
int reported = 0;

std::string source_of(const program_case &c)
{
    if (c.from == source::file)
        return "";
    return ", a pipe whose read at byte " + std::to_string(c.failing_read_at) + " fails with "
         + source_names[static_cast<int>(c.from)];
}

// Runs the steps on both copies; true when they agree throughout.
bool compare_case(const program_case &c, const test::buffering &b, bool with_position, const run_context &context)
{
    std::unique_ptr<char[]> storage_a, storage_b;
    FILE *a = open_over(c, b, storage_a);
    FILE *b_file = open_over(c, b, storage_b);
    // A pipe has no position.
    with_position = with_position && c.from == source::file;
    prime(a, c.before);
    prime(b_file, c.before);
    std::vector<uint32_t> scratch_a(c.text.size() + 8), scratch_b(c.text.size() + 8);
    FILE *saved_stdin = stdin;
    bool ok = true;
    std::string log;
    for (size_t i = 0; i < c.steps.size() && ok; ++i) {
        std::string expected = run_step(c.steps[i], b_file, false, scratch_b, with_position);
        std::string actual = run_step(c.steps[i], a, true, scratch_a, with_position);
        stdin = saved_stdin;
        log += "  " + std::string(step_name(c.steps[i])) + ": " + expected + "\n";
        if (expected != actual) {
            ok = false;
            if (reported++ < 20)
                std::printf("FAIL seed %" PRIu64 " locale %s rounding %s buffer %s%s, step %zu %s\n%s"
                            "  expected %s\n  actual   %s\n  text [%s]\n",
                            context.seed, context.locale, context.rounding, b.name, source_of(c).c_str(), i,
                            step_name(c.steps[i]), log.c_str(), expected.c_str(),
                            actual.c_str(), test::shown(c.text).c_str());
        }
    }
    if (ok) {
        std::string expected = rest_of(b_file), actual = rest_of(a);
        if (expected != actual || std::feof(a) != std::feof(b_file) || std::ferror(a) != std::ferror(b_file)) {
            ok = false;
            if (reported++ < 20)
                std::printf("FAIL seed %" PRIu64 " locale %s buffer %s%s: left unread\n  expected [%s]\n"
                            "  actual   [%s]\n  text [%s]\n",
                            context.seed, context.locale, b.name, source_of(c).c_str(), test::shown(expected).c_str(),
                            test::shown(actual).c_str(), test::shown(c.text).c_str());
        }
    }
    std::fclose(a);
    std::fclose(b_file);
    return results.check(ok);
}

// A value that rounds up to FLT_MIN is tiny before rounding but not after;
// whether strtof then sets ERANGE is glibc's choice for each target (x86
// does not, ARM and MIPS do), so such rows expect what strtof gives.
constexpr int erange_as_strtof_gives = -2;

int strtof_errno(const char *text)
{
    errno = 4321;
    std::strtof(text, nullptr);
    return errno == ERANGE ? ERANGE : 4321;
}

// The target's own NaN, as strtof("nan") gives it (MIPS before 2008 has
// the quiet bit the other way round), in run_step's form.
std::string expected_return(const char *returned)
{
    float nan = std::strtof("nan", nullptr);
    if (std::strcmp(returned, "nan") == 0)
        return test::hex_of_float(nan);
    if (std::strcmp(returned, "-nan") == 0)
        return test::hex_of_float(-nan);
    return returned;
}

// A row's text read through a pipe whose read at that byte fails, once with
// each of EIO, EINTR and EAGAIN; its errno is that failure's.
constexpr int errno_of_the_failure = -3;
constexpr size_t no_failure = static_cast<size_t>(-1);

// Cases whose outcome the rules fix; each row is also run against scanf.
// Where C library versions differ on a row, it says so and expects what
// this C library's own call gives.
struct odd_case {
    const char *locale;
    std::string text;
    step routine;
    const char *returned;  // as run_step shows the return (and stored elements), or versions_differ
    long consumed;
    int error_number;      // errno afterwards (4321: untouched)
    size_t failing_read_at = no_failure;
    std::vector<step> first = {};  // steps before the routine, compared with scanf alone
};

// glibc up to 2.36 converts "1e+x" and "100ergs" as 1 and 100, takes "nan"
// of "nan(123)" and "-0" of "-0x. "; 2.41 takes "nan(123)" whole with its
// payload; 2.43 rejects the other three, as musl does.
constexpr const char *versions_differ = nullptr;

std::string zeros(size_t n)
{
    return std::string(n, '0');
}

const odd_case odd_cases[] = {
    {"C", "1e+x", step::getfloat, versions_differ, 0, 4321},
    {"C", "0x ", step::getfloat, "00000000", 2, 4321},
    {"C", "nax", step::getfloat, "00000000", 3, 4321},
    {"C", "infinit ", step::getfloat, "00000000", 8, 4321},
    {"C", "infinity ", step::getfloat, "7f800000", 8, 4321},
    {"C", "infx", step::getfloat, "7f800000", 3, 4321},
    {"C", ". ", step::getfloat, "00000000", 1, 4321},
    {"C", "100ergs", step::getfloat, versions_differ, 0, 4321},
    {"C", "nan(123)", step::getfloat, versions_differ, 0, 4321},
    {"C", "-nan ", step::getfloat, "-nan", 4, 4321},
    {"C", "- 5", step::getfloat, "00000000", 1, 4321},
    {"C", "- 5 ", step::getfloat, "00000000", 1, 4321},
    {"C", "+ 5 ", step::getfloat, "00000000", 1, 4321},
    {"C", "- 5", step::getint, "0", 1, 4321},
    {"C", "- 5 ", step::getint, "0", 1, 4321},
    {"C", "-\t5 ", step::getint, "0", 1, 4321},
    {"C", "1.1754943e-38 ", step::getfloat, "00800000", 13, ERANGE},
    {"C", "1.17549432e-38 ", step::getfloat, "00800000", 14, erange_as_strtof_gives},
    {"C", "0x1.fffffe8p-127 ", step::getfloat, "00800000", 16, ERANGE},
    {"C", "0x1.ffffffp-127 ", step::getfloat, "00800000", 15, erange_as_strtof_gives},
    {"C", "2.3509886e-38 ", step::getfloat, "00ffffff", 13, 4321},
    {"C", "+x", step::getint, "0", 1, 4321},
    {"C", "x", step::getint, "0", 0, 4321},
    {"C", "0x5 ", step::getint, "0", 1, 4321},
    {"C", "0x.p1", step::getfloat, "00000000", 3, 4321},
    {"C", "-0x. ", step::getfloat, versions_differ, 0, 4321},
    {"C", "1e-60 ", step::getfloat, "00000000", 5, ERANGE},
    {"C", "1e60 ", step::getfloat, "7f800000", 4, ERANGE},
    {"C", "0x1p-149 ", step::getfloat, "00000001", 8, 4321},
    {"C", "0x1p-150 ", step::getfloat, "00000000", 8, ERANGE},
    {"C", "0x1.8p-149 ", step::getfloat, "00000002", 10, ERANGE},
    {"C", "1,5 ", step::getfloat, "3f800000", 1, 4321},
    {"de_DE.UTF-8", "1,5 ", step::getfloat, "3fc00000", 3, 4321},
    {"de_DE.UTF-8", "1.5 ", step::getfloat, "3f800000", 1, 4321},
    {"tr_TR.UTF-8", "INF ", step::getfloat, "00000000", 0, 4321},
    {"tr_TR.UTF-8", "inF ", step::getfloat, "7f800000", 3, 4321},
    {"tr_TR.ISO-8859-9", "\xdd" "nf ", step::getfloat, "00000000", 3, 4321},
    {"xx_SPACE.ISO-8859-1", "\xa0\x85" "5 ", step::getint, "5", 3, 4321},
    {"C", "\xa0" "5 ", step::getint, "0", 0, 4321},
    {"C", "99999999999999999999 ", step::getint, sizeof(long) == 8 ? "-1" : "2147483647", 20, ERANGE},
    {"C", "4294967297 ", step::getint, sizeof(long) == 8 ? "1" : "2147483647", 10,
     sizeof(long) == 8 ? 4321 : ERANGE},
    {"C", "-2147483649 ", step::getint, sizeof(long) == 8 ? "2147483647" : "-2147483648", 11,
     sizeof(long) == 8 ? 4321 : ERANGE},
    {"C", "3 1 - 5 7 ", step::getarray, "3 [ 0:00000001 2:00000005 ]", 7, 4321},
    {"C", "3 1 -x 7 ", step::getarray, "3 [ 0:00000001 ]", 5, 4321},
    {"C", "2147483647 1 2 x", step::getarray, "2147483647 [ 0:00000001 1:00000002 ]", 15, 4321},
    {"C", "2147483647 1 nax 2 x", step::getfarray, "2147483647 [ 0:3f800000 2:40000000 ]", 19, 4321},
    // A failed read is not end of input: the loops go on after it. An
    // element whose conversion it fails keeps its contents, as any failed
    // element does, and a number it cuts short is converted as it stands.
    {"C", "4 1 2 3 4 ", step::getarray, "4 [ 0:00000001 1:00000002 3:00000003 ]", 7, errno_of_the_failure, 6},
    {"C", "4 1 23 4 ", step::getarray, "4 [ 0:00000001 1:00000002 2:00000003 3:00000004 ]", 8,
     errno_of_the_failure, 5},
    {"C", "4 1 2 3 4 ", step::getarray, "4 [ 0:00000001 1:00000002 2:00000003 3:00000004 ]", 9,
     errno_of_the_failure, 1},
    {"C", "  4 1 2 3 4 ", step::getarray, "0 [ ]", 1, errno_of_the_failure, 1},
    {"C", "3 0.5 1.5 2.5 ", step::getfarray, "3 [ 0:3f000000 2:3fc00000 ]", 9, errno_of_the_failure, 6},
    {"C", "3 0x1.8p1 2 4 ", step::getfarray, "3 [ 0:3f800000 1:41000000 ]", 7, errno_of_the_failure, 6},
    {"C", "  5 ", step::getint, "0", 2, errno_of_the_failure, 2},
    {"C", "1.5 ", step::getfloat, "3f800000", 2, errno_of_the_failure, 2},
    {"C", "2 1 2 7 3 1.5 2.5 ", step::getfarray, "3 [ 0:3fc00000 2:40200000 ]", 17, errno_of_the_failure, 14,
     {step::getarray, step::getint}},
    {"C", "2 0.5 1 2.5 4 4 5 6 ", step::getarray, "4 [ 0:00000004 2:00000005 3:00000006 ]", 19,
     errno_of_the_failure, 16, {step::getfarray, step::getfloat}},
    // Hex tokens of 40000 digits, whole in the 4 MiB buffer: the digits
    // move the point as far as the written exponent moves it back.
    {"C", "0x0." + zeros(39999) + "1p1600000 ", step::getfloat, "7f800000", 4 + 39999 + 9, ERANGE},
    {"C", "-0x0." + zeros(39999) + "1p1600000 ", step::getfloat, "ff800000", 5 + 39999 + 9, ERANGE},
    {"C", "0x1" + zeros(40000) + "p-1600000 ", step::getfloat, "00000000", 3 + 40000 + 9, ERANGE},
    {"C", "0x0." + zeros(39999) + "1p160000 ", step::getfloat, "3f800000", 4 + 39999 + 8, 4321},
    {"C", "0x0." + zeros(39999) + "1p159874 ", step::getfloat, "00800000", 4 + 39999 + 8, 4321},
    {"C", "0x1" + zeros(40000) + "p-160000 ", step::getfloat, "3f800000", 3 + 40000 + 8, 4321},
    {"C", "0x1" + zeros(40000) + "p-159873 ", step::getfloat, "7f000000", 3 + 40000 + 8, 4321},
    {"C", "0x" + zeros(40000) + "1.8p1 ", step::getfloat, "40400000", 2 + 40000 + 5, 4321},
    {"C", "0x1.000001" + zeros(40000) + "1p0 ", step::getfloat, "3f800001", 10 + 40000 + 3, 4321},
    {"C", "0x1.000001" + zeros(40000) + "p0 ", step::getfloat, "3f800000", 10 + 40000 + 2, 4321},
    {"C", "0x1.8p-" + zeros(40000) + "149 ", step::getfloat, "00000002", 7 + 40000 + 3, ERANGE},
    {"C", "3 0x0." + zeros(39999) + "1p1600000 0x1" + zeros(40000) + "p-1600000 0x1.000001" + zeros(40000) + "1p0 ",
     step::getfarray, "3 [ 0:7f800000 1:00000000 2:3f800001 ]", 2 + 40012 + 1 + 40012 + 1 + 40013, ERANGE},
};

int errno_of(source from)
{
    return from == source::eio ? EIO : from == source::eintr ? EINTR : EAGAIN;
}

void run_odd_cases()
{
    for (const odd_case &row : odd_cases) {
        if (!std::setlocale(LC_ALL, row.locale)) {
            std::printf("skip: locale %s is not built\n", row.locale);
            continue;
        }
        std::vector<source> sources{source::file};
        if (row.failing_read_at != no_failure)
            sources = {source::eio, source::eintr, source::eagain};
        for (source from : sources) {
            program_case c{row.text, row.first, priming::oriented_and_peeked, from, row.failing_read_at};
            c.steps.push_back(row.routine);
            run_context context{row.locale, "nearest", 0};
            for (const test::buffering &b : test::bufferings) {
                if (!b.for_input)
                    continue;
                // A text of many buffers' length crosses the end of each
                // small buffer alike; 4096 bytes stands for them all, where a
                // byte at a time would cost seconds under emulation.
                bool small = b.mode == _IONBF || (b.size != 0 && b.size < 4096);
                if (!small || row.text.size() <= 4096)
                    compare_case(c, b, true, context);
            }
            std::vector<uint32_t> scratch(row.text.size() + 8);
            // The routine after the row's first steps, as run_step shows it,
            // the bytes it consumed and the seconds it took.
            auto run = [&](bool library, long &consumed, double &seconds) {
                std::unique_ptr<char[]> storage;
                FILE *f = open_over(c, test::whole_text, storage);
                prime(f, priming::oriented_and_peeked);
                for (step s : row.first)
                    run_step(s, f, library, scratch, false);
                timespec start, stop;
                clock_gettime(CLOCK_MONOTONIC, &start);
                std::string seen = run_step(row.routine, f, library, scratch, false);
                clock_gettime(CLOCK_MONOTONIC, &stop);
                stdin = nullptr;
                seconds = static_cast<double>(stop.tv_sec - start.tv_sec)
                        + 1e-9 * static_cast<double>(stop.tv_nsec - start.tv_nsec);
                consumed = static_cast<long>(row.text.size() - rest_of(f).size());
                std::fclose(f);
                return seen;
            };
            long consumed;
            double seconds;
            std::string seen = run(true, consumed, seconds);
            char expected[512];
            long expected_consumed = row.consumed;
            if (row.returned == versions_differ) {
                double their_seconds;
                std::string theirs = run(false, expected_consumed, their_seconds);
                std::snprintf(expected, sizeof expected, "%s", theirs.substr(0, theirs.find(" eof=")).c_str());
            } else {
                int error_number = row.error_number == erange_as_strtof_gives ? strtof_errno(row.text.c_str())
                                 : row.error_number == errno_of_the_failure   ? errno_of(from)
                                                                              : row.error_number;
                std::snprintf(expected, sizeof expected, "%s errno=%d", expected_return(row.returned).c_str(),
                              error_number);
            }
            // A count of 2147483647 before a byte that stops every conversion
            // must not take the 2^31 turns of the loop: minutes even natively.
            // The bound leaves a loaded, emulated machine ample room for the
            // few conversions that a row makes.
            bool ok = seen.compare(0, std::strlen(expected), expected) == 0 && consumed == expected_consumed && seconds < 30;
            if (!results.check(ok))
                std::printf("FAIL [%s] under %s%s: expected %s, %ld consumed\n                         actual   %s, "
                            "%ld consumed, %.1f s\n",
                            test::shown(row.text).c_str(), row.locale, source_of(c).c_str(), expected,
                            expected_consumed, seen.c_str(), consumed, seconds);
        }
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace

int main(int argc, char **argv)
{
    int seeds = argc > 1 ? std::atoi(argv[1]) : 200;
    uint64_t first_seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    char path[] = "/tmp/kelolib-input-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    temp_path = path;
    FILE *saved_stdin = stdin;
    // The timer that interrupts a read for the EINTR rows; without
    // SA_RESTART the interrupted read fails instead of starting again.
    struct sigaction alarm_action {};
    alarm_action.sa_handler = take_alarm;
    sigemptyset(&alarm_action.sa_mask);
    sigaction(SIGALRM, &alarm_action, nullptr);

    run_odd_cases();

    struct rounding_case {
        int mode;
        const char *name;
    };
    const rounding_case roundings[] = {{FE_TONEAREST, "nearest"}, {FE_UPWARD, "upward"},
                                       {FE_DOWNWARD, "downward"}, {FE_TOWARDZERO, "toward zero"}};
    for (const test::locale_case &l : test::test_locales) {
        locale_t thread_locale = newlocale(LC_ALL_MASK, l.name, nullptr);
        if (!thread_locale) {
            std::printf("skip: locale %s is not built (%s)\n", l.name, l.why);
            continue;
        }
        std::setlocale(LC_ALL, l.name);
        bool ascii_digits = true;
        for (int c = 0; c < 256; ++c)
            ascii_digits = ascii_digits && (std::isdigit(c) != 0) == (c >= '0' && c <= '9')
                && (std::isxdigit(c) != 0) == ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'));
        if (!results.check(ascii_digits))
            std::printf("FAIL locale %s has digits beyond ASCII, which the scanners do not know\n", l.name);
        // Half of the seeds set the locale for the process, half for this
        // thread alone (uselocale), which is what scanf follows.
        for (int k = 0; k < seeds; ++k) {
            uint64_t seed = first_seed + static_cast<uint64_t>(k);
            bool per_thread = k % 2 == 1;
            if (per_thread) {
                std::setlocale(LC_ALL, "C");
                uselocale(thread_locale);
            } else {
                uselocale(LC_GLOBAL_LOCALE);
                std::setlocale(LC_ALL, l.name);
            }
            const rounding_case &r = k % 5 == 4 ? roundings[1 + (k / 5) % 3] : roundings[0];
            std::fesetround(r.mode);
            test::random rng(seed * 7919 + static_cast<uint64_t>(l.name[0]));
            char point = std::strcmp(nl_langinfo(RADIXCHAR), ",") == 0 ? ',' : '.';
            program_case c = make_case(rng, point);
            run_context context{l.name, r.name, seed};
            for (const test::buffering &b : test::bufferings)
                if (b.for_input)
                    compare_case(c, b, k % 3 != 0, context);
            std::fesetround(FE_TONEAREST);
        }
        uselocale(LC_GLOBAL_LOCALE);
        freelocale(thread_locale);
    }
    stdin = saved_stdin;
    std::remove(path);
    std::printf("%ld passed, %ld failed\n", results.passed, results.failed);
    return results.failed == 0 ? 0 : 1;
}
