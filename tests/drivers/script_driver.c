/* Runs the library routines named on the command line, in order, so that a
 * test describes a whole program as a list of words:
 *
 *   putint N | putch N | putfloat X | putarray N V... | putfarray N X...
 *   putf K FORMAT INT...      (K integer arguments after the format)
 *   at SEC USEC | tick USEC   (set or advance the scripted clock)
 *   start TAG | stop TAG | idx | cursor N (set _kelo_idx) | report (call after_main)
 *   preempt TAG               (the next clock read is interrupted by a signal
 *                              whose handler stops with TAG)
 *   pairs N USEC              (N intervals of USEC each, tagged 1 to N)
 *   stops N                   (N stops tagged 1 to N, with no start between)
 *   poke h|m|s|us SLOT VALUE  (write a field of the timer table directly)
 *   getint | getch | getfloat | getarray CAP | getfarray CAP | scanint
 *   exit N | _exit N | abort
 *   on_sigpipe | raise_sigpipe (a SIGPIPE handler that writes SIGPIPE and a
 *                              line break to stdout; raise the signal)
 *
 * Values that input routines return are printed one a line; arrays are
 * printed with the library's own array output, all CAP elements of a buffer
 * that starts out filled with -9. */
#include "kelolib.h"
#include "scripted_clock.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { max_values = 64 };

static char **words;
static int word_count;
static int next_word;

static const char *take(void)
{
    if (next_word >= word_count) {
        fprintf(stderr, "script ends early\n");
        exit(125);
    }
    return words[next_word++];
}

static long long take_integer(void)
{
    return strtoll(take(), NULL, 0);
}

static int take_count(void)
{
    long long count = take_integer();
    if (count > max_values) {
        fprintf(stderr, "count over %d\n", max_values);
        exit(125);
    }
    return (int)count;
}

/* exit is called a few frames down, as a program would from deep inside. */
__attribute__((noinline)) static void exit_in_callee(int status)
{
    exit(status);
}

__attribute__((noinline)) static void exit_in_caller(int status)
{
    exit_in_callee(status);
}

static int preempting_tag;

static void stop_in_handler(int signal_number)
{
    (void)signal_number;
    _kelo_stoptime(preempting_tag);
}

static void raise_preempting_signal(void)
{
    raise(SIGUSR1);
}

static void write_sigpipe(int signal_number)
{
    (void)signal_number;
    static const char text[] = "SIGPIPE\n";
    if (write(1, text, sizeof text - 1) < 0)
        _exit(126);
}

static void run_put_arrays(const char *word)
{
    int count = take_count();
    if (strcmp(word, "putarray") == 0) {
        int values[max_values];
        for (int i = 0; i < count; ++i)
            values[i] = (int)take_integer();
        /* no storage at all for an empty or negative count: nothing may be read */
        putarray(count, count > 0 ? values : NULL);
    } else {
        float values[max_values];
        for (int i = 0; i < count; ++i)
            values[i] = strtof(take(), NULL);
        putfarray(count, count > 0 ? values : NULL);
    }
}

static void run_get_arrays(const char *word)
{
    int capacity = take_count();
    if (strcmp(word, "getarray") == 0) {
        int values[max_values];
        for (int i = 0; i < capacity; ++i)
            values[i] = -9;
        printf("%d\n", getarray(values));
        putarray(capacity, values);
    } else {
        float values[max_values];
        for (int i = 0; i < capacity; ++i)
            values[i] = -9.0f;
        printf("%d\n", getfarray(values));
        putfarray(capacity, values);
    }
}

/* The format comes from the script, which is the point of this word. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
static void run_putf(void)
{
    int count = take_count();
    const char *format = take();
    int a[3] = {0, 0, 0};
    for (int i = 0; i < count && i < 3; ++i)
        a[i] = (int)take_integer();
    switch (count) {
    case 0: putf(format); break;
    case 1: putf(format, a[0]); break;
    case 2: putf(format, a[0], a[1]); break;
    default: putf(format, a[0], a[1], a[2]); break;
    }
}
#pragma GCC diagnostic pop

static void run(const char *word)
{
    if (strcmp(word, "putint") == 0)
        putint((int)take_integer());
    else if (strcmp(word, "putch") == 0)
        putch((int)take_integer());
    else if (strcmp(word, "putfloat") == 0)
        putfloat(strtof(take(), NULL));
    else if (strcmp(word, "putarray") == 0 || strcmp(word, "putfarray") == 0)
        run_put_arrays(word);
    else if (strcmp(word, "putf") == 0)
        run_putf();
    else if (strcmp(word, "at") == 0) {
        long long seconds = take_integer();
        scripted_clock_set(seconds, take_integer());
    } else if (strcmp(word, "tick") == 0)
        scripted_clock_advance(take_integer());
    else if (strcmp(word, "start") == 0)
        _kelo_starttime((int)take_integer());
    else if (strcmp(word, "stop") == 0)
        _kelo_stoptime((int)take_integer());
    else if (strcmp(word, "pairs") == 0) {
        long long pairs = take_integer();
        long long length = take_integer();
        for (long long tag = 1; tag <= pairs; ++tag) {
            _kelo_starttime((int)tag);
            scripted_clock_advance(length);
            _kelo_stoptime((int)tag);
        }
    } else if (strcmp(word, "stops") == 0) {
        long long stops = take_integer();
        for (long long tag = 1; tag <= stops; ++tag)
            _kelo_stoptime((int)tag);
    } else if (strcmp(word, "poke") == 0) {
        const char *field = take();
        int slot = (int)take_integer();
        int value = (int)take_integer();
        int *table = strcmp(field, "h") == 0 ? _kelo_h : strcmp(field, "m") == 0 ? _kelo_m
                   : strcmp(field, "s") == 0 ? _kelo_s : _kelo_us;
        table[slot] = value;
    } else if (strcmp(word, "idx") == 0)
        printf("%d\n", _kelo_idx);
    else if (strcmp(word, "cursor") == 0)
        _kelo_idx = (int)take_integer();
    else if (strcmp(word, "report") == 0)
        after_main();
    else if (strcmp(word, "preempt") == 0) {
        preempting_tag = (int)take_integer();
        signal(SIGUSR1, stop_in_handler);
        scripted_clock_on_next_read(raise_preempting_signal);
    } else if (strcmp(word, "on_sigpipe") == 0)
        signal(SIGPIPE, write_sigpipe);
    else if (strcmp(word, "raise_sigpipe") == 0)
        raise(SIGPIPE);
    else if (strcmp(word, "getint") == 0)
        printf("%d\n", getint());
    else if (strcmp(word, "getch") == 0)
        printf("%d\n", getch());
    else if (strcmp(word, "getfloat") == 0)
        printf("%a\n", (double)getfloat());
    else if (strcmp(word, "getarray") == 0 || strcmp(word, "getfarray") == 0)
        run_get_arrays(word);
    else if (strcmp(word, "scanint") == 0) {
        int value = 0;
        printf("%d\n", scanf("%d", &value) == 1 ? value : 0);
    } else if (strcmp(word, "exit") == 0)
        exit_in_caller((int)take_integer());
    else if (strcmp(word, "_exit") == 0)
        _exit((int)take_integer());
    else if (strcmp(word, "abort") == 0)
        abort();
    else {
        fprintf(stderr, "unknown word %s\n", word);
        exit(125);
    }
}

int main(int argc, char **argv)
{
    words = argv;
    word_count = argc;
    next_word = 1;
    while (next_word < word_count)
        run(take());
    return 0;
}
