// Runs a program as a child process and captures every byte it writes.
#pragma once

#include <string>
#include <vector>

enum class Streams {
    separate,      // stdout and stderr each to a file of its own
    shared,        // both to one file, in the order the bytes were written
    stdin_closed,  // as separate, but the child starts with no stdin at all
    stdout_closed, // as separate, with no stdout
    stdout_full,   // as separate, with stdout on /dev/full: every write fails
    stderr_closed, // as separate, with no stderr
    stderr_pipe_closed, // as separate, with stderr a pipe whose reader has gone
    both_pipes_closed,  // stdout and stderr both that pipe; nothing is captured
};

struct Launch {
    std::vector<std::string> argv;
    std::string input;                   // all of stdin, then end of input
    std::vector<std::string> environment; // replaces the inherited one when not empty
    Streams streams = Streams::separate;
};

struct Outcome {
    std::string out; // with Streams::shared, everything written to either stream
    std::string err;
    int status = -1; // exit status, or 128 plus the number of the signal that ended it
                     // (SIGALRM when it ran past the time limit)
};

// KELO_TEST_EMULATOR, a command line of words separated by spaces, is put in front of argv so
// that programs built for another architecture run under user-mode emulation.
Outcome run_child(const Launch &launch);

// The path of a child program that the tests run, by name: KELO_<NAME> in the
// environment names one built elsewhere (against an installed library, or
// musl); otherwise it is the one built here.
std::string child_program(const std::string &name);
// The same for the program itself, kelo: KELO_PROGRAM, or the one built here.
std::string the_program();

// What the exit report is when nothing was timed.
inline const std::string no_intervals = "TOTAL: 0H-0M-0S-0us\n";
