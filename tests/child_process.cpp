/*
 * Launches a program with its three standard streams on temporary files and hands back what it
 * wrote and how it ended. run_child fills the input file first, forks, and lets the child
 * rearrange descriptors 0 to 2 for the requested Streams case before exec. The parent reads the
 * output files only after the wait, so the child can't block on a full pipe. The path functions
 * let environment variables redirect which binary is run.
 */
#include "child_process.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr unsigned child_time_limit_seconds = 30;

// Empty pieces are dropped, so repeated separators do no harm: "a  b" gives "a" and "b".
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type from = 0;
    while (from <= text.size()) {
        auto to = text.find(separator, from);
        if (to == std::string::npos)
            to = text.size();
        if (to > from)
            parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// The result points into the strings themselves, so they must outlive it and stay unmodified; the
// closing null is what exec requires.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (auto &s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// An unlinked temporary file: it goes away with its last descriptor, and
// only the copies made on 0, 1 and 2 reach the child's program.
int temporary_file()
{
    char name[] = "/tmp/kelo-test-XXXXXX";
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    unlink(name);
    return fd;
}

std::string read_all(int fd)
{
    std::string bytes;
    char buffer[65536];
    // The child's descriptors share this file offset, which its writes have left at the end.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

} // namespace

std::string child_program(const std::string &name)
{
    // For example, asm_caller is looked up as KELO_ASM_CALLER.
    std::string variable = "KELO_";
    for (char c : name)
        variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char *elsewhere = std::getenv(variable.c_str());
    return elsewhere ? elsewhere : CHILDREN_DIR "/" + name;
}

std::string the_program()
{
    const char *elsewhere = std::getenv("KELO_PROGRAM");
    return elsewhere ? elsewhere : KELO_PROGRAM;
}

Outcome run_child(const Launch &launch)
{
    std::vector<std::string> argv;
    if (const char *emulator = std::getenv("KELO_TEST_EMULATOR"))
        argv = split(emulator, ' ');
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    auto environment = launch.environment;
    auto argv_pointers = pointers(argv);
    auto environment_pointers = pointers(environment);
    char **envp = environment.empty() ? environ : environment_pointers.data();

    int in = temporary_file();
    if (write(in, launch.input.data(), launch.input.size()) != static_cast<ssize_t>(launch.input.size()))
        throw std::runtime_error("cannot write the child's input");
    lseek(in, 0, SEEK_SET);
    int out = temporary_file();
    // Sharing one descriptor means sharing one offset, so the two streams' bytes land in written
    // order instead of overwriting each other.
    int err = launch.streams == Streams::shared ? out : temporary_file();

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (launch.streams == Streams::stdout_full)
            dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), 1);
        if (launch.streams == Streams::stdin_closed)
            close(0);
        if (launch.streams == Streams::stdout_closed)
            close(1);
        if (launch.streams == Streams::stderr_closed)
            close(2);
        if (launch.streams == Streams::stderr_pipe_closed || launch.streams == Streams::both_pipes_closed) {
            int ends[2];
            if (pipe(ends) != 0)
                _exit(127);
            // The pipe was made after the fork, so this closes its only reader, and later writes
            // to it fail with SIGPIPE or EPIPE.
            close(ends[0]);
            dup2(ends[1], 2);
            if (launch.streams == Streams::both_pipes_closed)
                dup2(ends[1], 1);
            close(ends[1]);
        }
        alarm(child_time_limit_seconds); // survives exec: a hung child ends with SIGALRM
        execvpe(argv_pointers[0], argv_pointers.data(), envp);
        // Reached only when exec fails; 127 is also what shells report for a command not found.
        _exit(127);
    }
    close(in);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }

    Outcome outcome;
    // A child killed by signal 9 yields 137.
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // read_all closes its descriptor, so a shared file must be read just once, and err then stays
    // empty.
    if (err != out)
        outcome.err = read_all(err);
    outcome.out = read_all(out);
    // qemu-user says on stderr that a signal ended the guest: that line is the emulator's.
    if (argv.size() > launch.argv.size() && WIFSIGNALED(wait_status)) {
        auto &text = err != out ? outcome.err : outcome.out;
        auto line = text.rfind("qemu: uncaught target signal");
        // Only a match at the start of a line counts, and everything from there to the end of the
        // text goes.
        if (line != std::string::npos && (line == 0 || text[line - 1] == '\n'))
            text.erase(line);
    }
    return outcome;
}
