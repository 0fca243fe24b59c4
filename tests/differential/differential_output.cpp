// The output routines against the bare printf calls that define them. Each
// case runs the same steps twice, once through the library with stdout set
// to one stream and once through the original one-call-per-value routines on
// another stream with the same buffering, with the program's own printf,
// puts, fwrite, putchar and fflush in between. Compared: every byte written,
// ferror, errno and the position after each step, and, on streams over a
// SOCK_SEQPACKET socket (which keeps each write() apart), the exact sequence
// of writes: unbuffered streams must get each value in one write,
// line-buffered ones must flush at each line break as printf's would.
//
// Usage: differential_output [seeds [first_seed]]   (LOCPATH for the locales)
#include "kelolib.h"
#include "test_support.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <wchar.h>

namespace {

enum class step { putint, putfloat, putarray, putfarray, own_printf, own_puts, own_fwrite, own_putchar, own_fflush };

// A step without a name here does not compile.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
const char *step_name(step s)
{
    switch (s) {
    case step::putint: return "putint";
    case step::putfloat: return "putfloat";
    case step::putarray: return "putarray";
    case step::putfarray: return "putfarray";
    case step::own_printf: return "printf";
    case step::own_puts: return "puts";
    case step::own_fwrite: return "fwrite";
    case step::own_putchar: return "putchar";
    case step::own_fflush: return "fflush";
    }
    return "?";
}
#pragma GCC diagnostic pop

struct planned_step {
    step kind;
    int count;
    std::vector<uint32_t> values;  // ints or float bit patterns
};

int int_value(test::random &rng)
{
    static const int edges[] = {0, -1, 1, 9, 10, -10, 99, 100, 12345678, 99999999, 100000000, -100000000,
                                999999999, 1000000000, INT_MAX, INT_MIN, INT_MIN + 1};
    switch (rng.below(4)) {
    case 0:
        return rng.pick(edges);
    case 1:
        return static_cast<int>(rng.below(1000)) - 500;
    default:
        return static_cast<int>(rng.bits32());
    }
}

uint32_t float_bits(test::random &rng)
{
    static const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc00000u,
                                        0xffc00000u, 0x7fc00001u, 0x7f800001u, 0xff800001u, 0x7fffffffu,
                                        0xffffffffu, 0x00000001u, 0x80000001u, 0x007fffffu, 0x00800000u,
                                        0x7f7fffffu, 0x3f800000u, 0x3f800001u, 0x00400000u, 0x00000800u};
    uint32_t bits = rng.bits32();
    switch (rng.below(5)) {
    case 0:
        return rng.pick(specials);
    case 1:
        return bits & 0x807fffffu;  // subnormal or zero
    case 2:
        return bits | 0x7f800000u;  // inf or nan, any payload and sign
    default:
        return bits;
    }
}

std::vector<planned_step> make_steps(test::random &rng)
{
    std::vector<planned_step> steps;
    unsigned n = 3 + rng.below(30);
    for (unsigned i = 0; i < n; ++i) {
        planned_step s{};
        unsigned pick = rng.below(100);
        s.kind = pick < 25 ? step::putint
            : pick < 45    ? step::putfloat
            : pick < 60    ? step::putarray
            : pick < 72    ? step::putfarray
            : pick < 78    ? step::own_printf
            : pick < 84    ? step::own_puts
            : pick < 90    ? step::own_fwrite
            : pick < 95    ? step::own_putchar
                           : step::own_fflush;
        bool floats = s.kind == step::putfloat || s.kind == step::putfarray;
        unsigned length = 1;
        if (s.kind == step::putarray || s.kind == step::putfarray) {
            length = rng.chance(10) ? 200 + rng.below(400) : rng.below(12);
            s.count = rng.chance(5) ? -static_cast<int>(rng.below(5)) : static_cast<int>(length);
        }
        for (unsigned k = 0; k < length; ++k)
            s.values.push_back(floats ? float_bits(rng) : static_cast<uint32_t>(int_value(rng)));
        steps.push_back(s);
    }
    return steps;
}

// Runs one step on f, through the library (with stdout set to f) or the
// bare calls, and shows what the stream says afterwards.
std::string run_step(const planned_step &s, FILE *f, bool library, bool with_position)
{
    errno = 4321;
    if (library)
        stdout = f;
    const int *ints = reinterpret_cast<const int *>(s.values.data());
    const float *floats = reinterpret_cast<const float *>(s.values.data());
    switch (s.kind) {
    case step::putint:
        library ? putint(ints[0]) : reference_putint(f, ints[0]);
        break;
    case step::putfloat:
        library ? putfloat(floats[0]) : reference_putfloat(f, floats[0]);
        break;
    case step::putarray:
        library ? putarray(s.count, ints) : reference_putarray(f, s.count, ints);
        break;
    case step::putfarray:
        library ? putfarray(s.count, floats) : reference_putfarray(f, s.count, floats);
        break;
    case step::own_printf:
        std::fprintf(f, "<%d>", ints[0]);
        break;
    case step::own_puts:
        std::fputs("line\n", f);
        break;
    case step::own_fwrite:
        std::fwrite("abc", 1, 3, f);
        break;
    case step::own_putchar:
        std::putc('\n', f);
        break;
    case step::own_fflush:
        std::fflush(f);
        break;
    }
    int e = errno;
    char seen[96];
    std::snprintf(seen, sizeof seen, "errno=%d err=%d", e, std::ferror(f) != 0);
    std::string shown = seen;
    if (with_position)
        shown += " at=" + std::to_string(std::ftell(f));
    return shown;
}

test::failure_count results;
int reported = 0;

// Without access to the buffer, the library cannot tell a buffer under 128
// bytes, where fwrite splits writes differently from printf; the bytes are
// still the same.
#ifdef KELOLIB_PUBLIC_STDIO
constexpr bool writes_match_for_small_buffers = false;
#else
constexpr bool writes_match_for_small_buffers = true;
#endif

void report(const char *what, uint64_t seed, const char *locale, const test::buffering &b, const std::string &expected,
            const std::string &actual, const std::string &log)
{
    if (reported++ < 20)
        std::printf("FAIL %s, seed %" PRIu64 " locale %s buffering %s\n%s  expected %s\n  actual   %s\n", what, seed,
                    locale, b.name, log.c_str(), expected.c_str(), actual.c_str());
}

std::string path_a, path_b;

// Runs the steps on both streams, the bare calls first, comparing what each
// step shows (with_state: also the state after it, and orientation when
// asked); reports the first difference under `what`, with the steps so far.
// True when every step agreed; log gets the steps, for a later report.
bool steps_agree(const std::vector<planned_step> &steps, FILE *ours, FILE *theirs, bool with_state, bool with_orientation,
                 const char *what, uint64_t seed, const char *locale, const test::buffering &b, std::string &log)
{
    FILE *saved_stdout = stdout;
    for (const planned_step &s : steps) {
        std::string expected = run_step(s, theirs, false, with_state);
        std::string actual = run_step(s, ours, true, with_state);
        if (with_orientation) {
            expected += " wide=" + std::to_string(fwide(theirs, 0));
            actual += " wide=" + std::to_string(fwide(ours, 0));
        }
        stdout = saved_stdout;
        log += "  " + std::string(step_name(s.kind)) + ": " + expected + "\n";
        if (expected != actual) {
            report(what, seed, locale, b, expected, actual, log);
            return false;
        }
    }
    return true;
}

// Into two files: bytes, and the state after every step.
void compare_in_files(const std::vector<planned_step> &steps, const test::buffering &b, uint64_t seed, const char *locale)
{
    FILE *a = std::fopen(path_a.c_str(), "w");
    FILE *bare = std::fopen(path_b.c_str(), "w");
    std::unique_ptr<char[]> storage_a, storage_b;
    test::set_buffering(a, b, storage_a);
    test::set_buffering(bare, b, storage_b);
    std::string log;
    bool ok = steps_agree(steps, a, bare, true, false, "state after a step", seed, locale, b, log);
    std::fclose(a);
    std::fclose(bare);
    if (ok) {
        std::string expected = test::file_bytes(path_b), actual = test::file_bytes(path_a);
        if (expected != actual) {
            report("bytes written", seed, locale, b, test::shown(expected), test::shown(actual), log);
            ok = false;
        }
    }
    results.check(ok);
}

// Reads every message from both sockets until both writers close them.
void collect(int fd_a, int fd_b, std::vector<std::string> &writes_a, std::vector<std::string> &writes_b)
{
    pollfd fds[2] = {{fd_a, POLLIN, 0}, {fd_b, POLLIN, 0}};
    std::vector<std::string> *writes[2] = {&writes_a, &writes_b};
    bool open[2] = {true, true};
    std::vector<char> message(1 << 17);
    while (open[0] || open[1]) {
        for (int i = 0; i < 2; ++i)
            fds[i].fd = open[i] ? (i == 0 ? fd_a : fd_b) : -1;
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t n = recv(fds[i].fd, message.data(), message.size(), 0);
            if (n <= 0)
                open[i] = false;
            else
                writes[i]->emplace_back(message.data(), static_cast<size_t>(n));
        }
    }
}

std::string shown_writes(const std::vector<std::string> &writes)
{
    std::string s;
    for (const std::string &w : writes)
        s += "[" + test::shown(w, 60) + "]";
    return test::shown(s, 100000).substr(0, 1500);
}

// Over sockets that keep each write apart: the sequence of writes. A child
// process writes, so that the library runs single-threaded, as programs do.
void compare_writes(const std::vector<planned_step> &steps, const test::buffering &b, uint64_t seed, const char *locale)
{
    int pair_a[2], pair_b[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair_a);
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair_b);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pair_a[0]);
        close(pair_b[0]);
        FILE *a = fdopen(pair_a[1], "w");
        FILE *bare = fdopen(pair_b[1], "w");
        std::unique_ptr<char[]> storage_a, storage_b;
        test::set_buffering(a, b, storage_a);
        test::set_buffering(bare, b, storage_b);
        for (const planned_step &s : steps) {
            run_step(s, bare, false, false);
            run_step(s, a, true, false);
        }
        std::fclose(a);
        std::fclose(bare);
        _exit(0);
    }
    close(pair_a[1]);
    close(pair_b[1]);
    std::vector<std::string> writes_a, writes_b;
    collect(pair_a[0], pair_b[0], writes_a, writes_b);
    close(pair_a[0]);
    close(pair_b[0]);
    int status;
    waitpid(child, &status, 0);
    bool ok = writes_a == writes_b && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!results.check(ok)) {
        std::string log;
        for (const planned_step &s : steps)
            log += std::string("  ") + step_name(s.kind) + "\n";
        report("sequence of writes", seed, locale, b, shown_writes(writes_b), shown_writes(writes_a), log);
    }
}

// Streams that printf cannot write to, or writes to with an error, or that
// were used before: the same flags, errno, orientation and bytes.
struct stream_fault {
    const char *name;
    const char *mode;              // fopen's
    void (*prepare)(FILE *stream); // after the buffering is set
};

const stream_fault stream_faults[] = {
    {"/dev/full", "w", [](FILE *) {}},
    {"a read-only stream", "r", [](FILE *) {}},
    {"a wide-oriented stream", "w", [](FILE *f) { fwide(f, 1); }},
    {"a wide-oriented stream written to", "w", [](FILE *f) { std::fputws(L"wide", f); }},
    // putc leaves the stream unoriented, with its buffer allocated.
    {"a stream putc wrote to first", "w", [](FILE *f) { std::putc('@', f); }},
    {"a closed descriptor", "w", [](FILE *f) { close(fileno(f)); }},
    // glibc keeps the buffer and its pointers when setvbuf changes the mode
    // of a stream already written to, so the room is still there.
    {"a stream made line-buffered after output", "w",
     [](FILE *f) {
         std::fputs("x", f);
         std::setvbuf(f, nullptr, _IOLBF, 0);
     }},
    {"a stream made unbuffered after output", "w",
     [](FILE *f) {
         std::fputs("x", f);
         std::setvbuf(f, nullptr, _IONBF, 0);
     }},
};

FILE *open_for(const stream_fault &fault, const char *path)
{
    if (std::strcmp(fault.name, "/dev/full") == 0)
        return std::fopen("/dev/full", "w");
    FILE *w = std::fopen(path, "w");
    std::fclose(w);
    return std::fopen(path, fault.mode);
}

void compare_faults(const std::vector<planned_step> &steps, uint64_t seed, const char *locale)
{
    for (const stream_fault &fault : stream_faults)
        for (const test::buffering &b : {test::full_64, test::full_default, test::line_default, test::unbuffered}) {
            // A failed write shows at the call that makes it.
            if (!writes_match_for_small_buffers && b.size != 0 && b.size < 128)
                continue;
            FILE *a = open_for(fault, path_a.c_str());
            FILE *bare = open_for(fault, path_b.c_str());
            std::unique_ptr<char[]> storage_a, storage_b;
            test::set_buffering(a, b, storage_a);
            test::set_buffering(bare, b, storage_b);
            fault.prepare(a);
            fault.prepare(bare);
            std::string log;
            bool ok = steps_agree(steps, a, bare, false, true, fault.name, seed, locale, b, log);
            std::fclose(a);
            std::fclose(bare);
            if (ok && std::strcmp(fault.name, "/dev/full") != 0) {
                std::string expected = test::file_bytes(path_b), actual = test::file_bytes(path_a);
                if (expected != actual) {
                    report(fault.name, seed, locale, b, test::shown(expected), test::shown(actual), log);
                    ok = false;
                }
            }
            results.check(ok);
        }
}

// Streams over memory (open_memstream, and fmemopen with room for 200
// bytes, where a longer text is cut short): the same state after each step
// and the same bytes.
void compare_memory_streams(const std::vector<planned_step> &steps, uint64_t seed, const char *locale)
{
    for (int kind = 0; kind < 2; ++kind) {
        char *data[2] = {nullptr, nullptr};
        size_t size[2] = {0, 0};
        char fixed[2][200];
        std::memset(fixed, 0, sizeof fixed);
        FILE *streams[2];
        for (int side = 0; side < 2; ++side)
            streams[side] = kind == 0 ? open_memstream(&data[side], &size[side])
                                      : fmemopen(fixed[side], sizeof fixed[side], "w");
        std::string log;
        bool ok = steps_agree(steps, streams[0], streams[1], false, false, kind == 0 ? "open_memstream" : "fmemopen",
                              seed, locale, test::full_default, log);
        std::fclose(streams[0]);
        std::fclose(streams[1]);
        std::string expected = kind == 0 ? std::string(data[1], size[1]) : std::string(fixed[1], sizeof fixed[1]);
        std::string actual = kind == 0 ? std::string(data[0], size[0]) : std::string(fixed[0], sizeof fixed[0]);
        if (ok && expected != actual) {
            report(kind == 0 ? "open_memstream bytes" : "fmemopen bytes", seed, locale, test::full_default,
                   test::shown(expected), test::shown(actual), log);
            ok = false;
        }
        std::free(data[0]);
        std::free(data[1]);
        results.check(ok);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int seeds = argc > 1 ? std::atoi(argv[1]) : 100;
    uint64_t first_seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    char template_a[] = "/tmp/kelolib-output-a-XXXXXX", template_b[] = "/tmp/kelolib-output-b-XXXXXX";
    close(mkstemp(template_a));
    close(mkstemp(template_b));
    path_a = template_a;
    path_b = template_b;
    for (const char *locale : {"C", "de_DE.UTF-8", "ps_AF.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) {
            std::printf("skip: locale %s is not built\n", locale);
            continue;
        }
        for (int k = 0; k < seeds; ++k) {
            uint64_t seed = first_seed + static_cast<uint64_t>(k);
            test::random rng(seed * 104729 + static_cast<uint64_t>(locale[0]));
            std::vector<planned_step> steps = make_steps(rng);
            for (const test::buffering &b : test::bufferings) {
                if (!b.for_output)
                    continue;
                compare_in_files(steps, b, seed, locale);
                if (k % 4 == 0 && (writes_match_for_small_buffers || b.mode == _IONBF || b.size == 0 || b.size >= 128))
                    compare_writes(steps, b, seed, locale);
            }
            if (k % 8 == 0)
                compare_faults(steps, seed, locale);
            if (k % 4 == 1)
                compare_memory_streams(steps, seed, locale);
        }
    }
    std::remove(path_a.c_str());
    std::remove(path_b.c_str());
    std::printf("%ld passed, %ld failed\n", results.passed, results.failed);
    return results.failed == 0 ? 0 : 1;
}
