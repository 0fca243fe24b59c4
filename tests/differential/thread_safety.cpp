// The routines from several threads at once: no value is ever split or
// mixed with another thread's, a thread reads by the locale that is current
// when it reads, as scanf does, and a thread cancelled while it waits in a
// read or a write leaves the stream unlocked for the others. A hang is a
// failure: an alarm ends the program.
//
// Usage: thread_safety   (LOCPATH for the locales)
#include "kelolib.h"
#include "../reference.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int failures = 0;
int checks = 0;

void check(bool ok, const char *what, const std::string &detail = "")
{
    ++checks;
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL %s %s\n", what, detail.c_str());
    }
}

FILE *file_with(const std::string &text)
{
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

constexpr int thread_count = 8;

// Values of every length, each one once.
int value_for(int i)
{
    static const int scale[] = {1, 13, 173, 2221, 30011, 700001, 9000011, 80000023, 1000000007};
    return (i % 2 == 0 ? 1 : -1) * static_cast<int>(static_cast<long long>(i) * scale[i % 9] % 2147483647);
}

void readers_share_values()
{
    const int total = 400000;
    std::string text;
    for (int i = 0; i < total; ++i)
        text += std::to_string(value_for(i)) + (i % 7 == 0 ? "\n" : " ");
    stdin = file_with(text);
    std::vector<std::vector<int>> seen(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < total / thread_count; ++i)
                seen[t].push_back(getint());
        });
    for (std::thread &t : threads)
        t.join();
    std::vector<int> all, expected;
    for (const std::vector<int> &s : seen)
        all.insert(all.end(), s.begin(), s.end());
    for (int i = 0; i < total; ++i)
        expected.push_back(value_for(i));
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    check(all == expected, "getint from 8 threads: every value read once and whole");
    std::fclose(stdin);
}

// getarray, getint and getfloat together. A getarray takes its count and
// its elements in separate conversions (as the bare scanf loop does), so
// other threads' conversions may come between them; what must hold is that
// every number is consumed once and whole. All numbers are 1 to 999, so that
// any of them can be a count for the 1000-element arrays and a 0 return
// means end of input.
void readers_share_numbers()
{
    std::string text;
    std::vector<int> expected;
    unsigned state = 12345;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1103515245 + 12345;
        int n = 1 + static_cast<int>((state >> 8) % 999);
        expected.push_back(n);
        text += std::to_string(n) + (i % 5 == 0 ? "\n" : " ");
    }
    stdin = file_with(text);
    std::vector<std::vector<int>> seen(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&seen, t] {
            std::vector<int> values(1000);
            for (;;) {
                if (t % 3 == 0) {
                    std::fill(values.begin(), values.end(), -1);
                    int count = getarray(values.data());
                    if (count == 0)
                        return;
                    seen[t].push_back(count);
                    for (int k = 0; k < count && values[k] != -1; ++k)
                        seen[t].push_back(values[k]);
                } else if (t % 3 == 1) {
                    int v = getint();
                    if (v == 0)
                        return;
                    seen[t].push_back(v);
                } else {
                    float v = getfloat();
                    if (v == 0.0f)
                        return;
                    seen[t].push_back(static_cast<int>(v));
                }
            }
        });
    for (std::thread &t : threads)
        t.join();
    std::vector<int> all;
    for (const std::vector<int> &s : seen)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    check(all == expected, "getarray, getint and getfloat from 8 threads: every number read once and whole",
          std::to_string(all.size()) + " numbers read of " + std::to_string(expected.size()));
    std::fclose(stdin);
}

// putarray and putfarray together. The bare routines make one printf per
// element, so lines from different threads may interleave at elements;
// every element's text must come out whole and once.
void writers_keep_values_whole()
{
    FILE *out = std::tmpfile();
    stdout = out;
    const int lines = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t] {
            int ints[6];
            float floats[3];
            for (int k = 0; k < 6; ++k)
                ints[k] = -(t * 1000000 + k);
            for (int k = 0; k < 3; ++k)
                floats[k] = static_cast<float>(t) + 0.25f * static_cast<float>(k);
            for (int i = 0; i < lines / thread_count; ++i) {
                if (i % 2 == 0)
                    putarray(6, ints);
                else
                    putfarray(3, floats);
            }
        });
    for (std::thread &t : threads)
        t.join();
    std::fflush(out);
    std::rewind(out);
    std::vector<std::string> tokens, expected;
    std::string token;
    for (int c; (c = std::getc(out)) != EOF;) {
        if (c == ' ' || c == '\n') {
            // A count ("6:", "3:") has no space before it, so another
            // thread's element or count can end right in front of it.
            while (token.size() > 2 && token.back() == ':') {
                tokens.push_back(token.substr(token.size() - 2));
                token.erase(token.size() - 2);
            }
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += static_cast<char>(c);
        }
    }
    for (int t = 0; t < thread_count; ++t)
        for (int i = 0; i < lines / thread_count; ++i) {
            char text[64];
            if (i % 2 == 0) {
                expected.push_back("6:");
                for (int k = 0; k < 6; ++k)
                    expected.push_back(std::to_string(-(t * 1000000 + k)));
            } else {
                expected.push_back("3:");
                for (int k = 0; k < 3; ++k) {
                    std::snprintf(text, sizeof text, "%a", t + 0.25 * k);
                    expected.push_back(text);
                }
            }
        }
    std::sort(tokens.begin(), tokens.end());
    std::sort(expected.begin(), expected.end());
    check(tokens == expected, "putarray and putfarray from 8 threads: every element whole and once",
          std::to_string(tokens.size()) + " pieces of " + std::to_string(expected.size()));
    stdout = nullptr;
    std::fclose(out);
}

enum class routine { getint, getfloat, getarray, getfarray };

// Everything one read shows: the return, the elements stored, errno, the
// flags and the bytes left unread.
std::string read_and_show(routine r, FILE *in, bool library)
{
    // Byte-oriented and read into, so that the routine finds the text in
    // the buffer: a fresh stream is left to the C library's first call.
    fwide(in, -1);
    std::ungetc(std::getc(in), in);
    std::string seen;
    errno = 4321;
    stdin = in;
    switch (r) {
    case routine::getint:
        seen = std::to_string(library ? getint() : reference_getint(in));
        break;
    case routine::getfloat:
        seen = test::hex_of_float(library ? getfloat() : reference_getfloat(in));
        break;
    case routine::getarray: {
        int values[8];
        std::fill(std::begin(values), std::end(values), -9);
        seen = std::to_string(library ? getarray(values) : reference_getarray(in, values)) + ":";
        for (int v : values)
            seen += " " + std::to_string(v);
        break;
    }
    case routine::getfarray: {
        float values[8];
        std::fill(std::begin(values), std::end(values), -9.0f);
        seen = std::to_string(library ? getfarray(values) : reference_getfarray(in, values)) + ":";
        for (float v : values)
            seen += " " + test::hex_of_float(v);
        break;
    }
    }
    int error_number = errno;
    seen += " errno=" + std::to_string(error_number) + " eof=" + std::to_string(std::feof(in) != 0)
          + " err=" + std::to_string(std::ferror(in) != 0) + " left [";
    return test::shown(seen + test::rest_of(in) + "]");
}

struct locale_row {
    const char *locale;
    const char *text;
    routine read;
};

// Each text reads differently under the locale than under C, which was
// current when the reading thread started.
const locale_row locale_rows[] = {
    {"tr_TR.ISO-8859-9", "INF 7", routine::getfloat},  // 'I' lowers to 0xfd, not to 'i'
    {"tr_TR.ISO-8859-9", "\xdd" "nf 7", routine::getfloat},  // and 0xdd to 'i'
    {"tr_TR.ISO-8859-9", "2 1 INF 7", routine::getfarray},
    {"xx_SPACE.ISO-8859-1", "\xa0\x85" "5 ", routine::getint},  // 0xa0 and 0x85 are white space
    {"xx_SPACE.ISO-8859-1", "\x85" "1.5 ", routine::getfloat},
    {"xx_SPACE.ISO-8859-1", "3\xa0" "1\x85" "2\xa0\xa0" "3 ", routine::getarray},
    {"xx_SPACE.ISO-8859-1", "2\x85" "0.5\xa0" "2 ", routine::getfarray},
    {"de_DE.UTF-8", "1,5 ", routine::getfloat},  // a comma for the decimal point
};

// A thread that is already running when another thread calls setlocale
// reads by the new locale, as scanf in that thread does. The two barriers
// order it: the reader has started (so whatever it set up at its start is
// the C locale's) before the locale changes, and reads only after.
void thread_reads_the_current_locale()
{
    for (const locale_row &row : locale_rows) {
        pthread_barrier_t barrier;
        pthread_barrier_init(&barrier, nullptr, 2);
        std::string library_seen, bare_seen;
        std::thread reader([&] {
            pthread_barrier_wait(&barrier);
            pthread_barrier_wait(&barrier);
            FILE *a = file_with(row.text), *b = file_with(row.text);
            library_seen = read_and_show(row.read, a, true);
            bare_seen = read_and_show(row.read, b, false);
            std::fclose(a);
            std::fclose(b);
        });
        pthread_barrier_wait(&barrier);
        bool set = std::setlocale(LC_ALL, row.locale) != nullptr;
        pthread_barrier_wait(&barrier);
        reader.join();
        std::setlocale(LC_ALL, "C");
        pthread_barrier_destroy(&barrier);
        if (!set) {
            std::fprintf(stderr, "skip: locale %s is not built\n", row.locale);
            continue;
        }
        check(library_seen == bare_seen, "a running thread reads by the locale another thread set:",
              "[" + test::shown(row.text) + "] under " + row.locale + "\n  expected " + bare_seen
                  + "\n  actual   " + library_seen);
    }
}

#ifdef KELOLIB_PUBLIC_STDIO
// Without buffer access the library hands each piece to fwrite, so fwrite's
// own behaviour under cancellation is the one it can match.
void bare_putarray(int count, const int values[])
{
    char piece[16];
    std::fwrite(piece, 1, static_cast<size_t>(std::snprintf(piece, sizeof piece, "%d:", count)), stdout);
    for (int i = 0; i < count; ++i)
        std::fwrite(piece, 1, static_cast<size_t>(std::snprintf(piece, sizeof piece, " %d", values[i])), stdout);
    std::fwrite("\n", 1, 1, stdout);
}
#else
void bare_putarray(int count, const int values[])
{
    reference_putarray(stdout, count, values);
}
#endif

bool use_bare_routines = false;

// The cancellation cases cancel a thread only once it is seen waiting where
// the case wants it, in a read of an empty pipe or a write to a full one. A
// thread cancelled on its way there would be cancelled there too, but by
// another path: the C library acts on a cancellation that is already
// pending when the call begins, and unwinds from the signal that
// cancellation sends when the call already waits. The two can differ (under
// qemu-ppc64le glibc's fwrite keeps the stream locked after the second), so
// a case that let the race decide would pass or fail by the machine's load.

std::atomic<pid_t> thread_id{0};

int bytes_in_pipe(int fd)
{
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// The thread sleeps in the kernel (state S), and the kernel says that it
// does so in a pipe's read or write (wchan) or says nothing of where. No
// other wait is open to the thread in these cases but the pipe's; the name
// also rules out a wait inside qemu itself, which runs the thread's system
// calls as its own.
bool waits_on_a_pipe(pid_t id)
{
    std::string task = "/proc/self/task/" + std::to_string(id) + "/";
    std::string stat = test::file_bytes(task + "stat");
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) {
        std::fprintf(stderr, "cannot read the state of thread %d from %sstat\n", static_cast<int>(id), task.c_str());
        _exit(1);
    }
    if (stat[name_end + 2] != 'S')
        return false;
    std::string wchan = test::file_bytes(task + "wchan");
    return wchan.empty() || wchan == "0" || wchan.find("pipe") != std::string::npos;
}

pid_t started_thread()
{
    pid_t id;
    while ((id = thread_id.load()) == 0)
        sched_yield();
    return id;
}

// A reader cancelled in the middle of getarray, waiting for the next
// element, must not keep the stream locked: getint afterwards goes on. Its
// first read takes in all of "3 1 " at once, the count and the first
// element; the next one, for the second element, waits on the empty pipe.
bool cancelled_reader_unlocks()
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return false;
    stdin = fdopen(pipe_fds[0], "r");
    const char first[] = "3 1 ";
    if (write(pipe_fds[1], first, sizeof first - 1) < 0)
        return false;
    pthread_t reader;
    pthread_create(
        &reader, nullptr,
        [](void *) -> void * {
            thread_id = static_cast<pid_t>(syscall(SYS_gettid));
            static int values[3];
            use_bare_routines ? static_cast<void>(reference_getarray(stdin, values))
                              : static_cast<void>(getarray(values));
            return nullptr;
        },
        nullptr);
    pid_t id = started_thread();
    while (bytes_in_pipe(pipe_fds[0]) != 0 || !waits_on_a_pipe(id))
        sched_yield();
    pthread_cancel(reader);
    pthread_join(reader, nullptr);
    const char rest[] = "77 ";
    if (write(pipe_fds[1], rest, sizeof rest - 1) < 0)
        return false;
    return getint() == 77;
}

// Fills the pipe to the last byte, so that any write to it waits.
void fill_pipe(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}

// A writer cancelled while its write blocks on a full pipe must not keep
// the stream locked: putint and fflush afterwards go on. The pipe is full
// before the writer starts, so the first write that putarray makes, once it
// has filled the stream's buffer, waits.
bool cancelled_writer_unlocks()
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return false;
    fill_pipe(pipe_fds[1]);
    stdout = fdopen(pipe_fds[1], "w");
    pthread_t writer;
    pthread_create(
        &writer, nullptr,
        [](void *) -> void * {
            thread_id = static_cast<pid_t>(syscall(SYS_gettid));
            static int values[100000];
            for (;;)
                use_bare_routines ? bare_putarray(100000, values) : putarray(100000, values);
            return nullptr;
        },
        nullptr);
    pid_t id = started_thread();
    while (!waits_on_a_pipe(id))
        sched_yield();
    pthread_cancel(writer);
    pthread_join(writer, nullptr);
    std::thread drain([fd = pipe_fds[0]] {
        char buffer[65536];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    putint(5);
    bool flushed = std::fflush(stdout) == 0;
    std::fclose(stdout);
    drain.join();
    return flushed;
}

// Runs a scenario in a child process, which a hang cannot take down with
// the rest: true when it finished and passed within the time.
bool finishes(bool (*scenario)(), bool bare)
{
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(20);
        use_bare_routines = bare;
        _exit(scenario() ? 0 : 1);
    }
    int status;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the C library's own routines keep the lock of a cancelled thread
// (glibc for ppc64le under qemu does, for a thread cancelled in write), the
// library cannot do better, and the case is skipped.
void check_cancellation(bool (*scenario)(), const char *what)
{
    if (!finishes(scenario, true)) {
        std::fprintf(stderr, "skip: %s: the bare C library calls do not unlock either\n", what);
        return;
    }
    check(finishes(scenario, false), what);
}

} // namespace

int main()
{
    FILE *saved_stdin = stdin, *saved_stdout = stdout;
    alarm(120);
    struct {
        const char *name;
        void (*run)();
    } const scenarios[] = {{"readers share values", readers_share_values},
                           {"readers share numbers", readers_share_numbers},
                           {"writers keep values whole", writers_keep_values_whole},
                           {"a thread reads the current locale", thread_reads_the_current_locale},
                           {"a cancelled reader unlocks",
                            [] { check_cancellation(cancelled_reader_unlocks, "getint after a reader was cancelled inside getarray"); }},
                           {"a cancelled writer unlocks",
                            [] { check_cancellation(cancelled_writer_unlocks, "putint after a writer was cancelled inside putarray"); }}};
    for (const auto &scenario : scenarios) {
        // Shown before each one, so that a hang names its scenario.
        std::fprintf(stderr, "%s\n", scenario.name);
        scenario.run();
    }
    stdin = saved_stdin;
    stdout = saved_stdout;
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
