/* Every routine against the C library call that defines it, on the same
 * bytes, in plain C so that it builds against any C library (musl included):
 * seeded random streams of numbers, junk and white space, read through the
 * library on stdin and through the bare calls on a second stream over the
 * same file with the same buffer size, comparing each value, return, errno,
 * the end-of-input and error flags and the position; then random values
 * written through the library to stdout and through printf to a second file,
 * comparing every byte. Each seed also picks a rounding mode and the C or the
 * C.UTF-8 locale. Prints "N passed, N failed".
 *
 * usage: differential SEEDS FOLDER */
#define _POSIX_C_SOURCE 200809L
#include "kelolib.h"
#include "reference.h"

#include <errno.h>
#include <fenv.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { capacity = 64 };

static uint64_t state;

static uint32_t draw(uint32_t below)
{
    return (uint32_t)(reference_splitmix64(&state) >> 33) % below;
}

static const char *const odd[] = {
    "1e+x", "0x", "0x.", "nax", "infinit", "infinity", "INF", "NaN", "nan(123)", ".", "-.", "- 5", "+", "-x",
    "100ergs", "1e", "0x1p", "0x1.8p1", "1.5", "-0", "1e-45", "3.4028235e38", "1e39", "99999999999",
    "-2147483649", "18446744073709551617", "00012", "0x1P-149", "1.17549435e-38", "12abc", ":"};
static const char *const spaces[] = {" ", "  ", "\t", "\n", "\v", "\f", "\r", "\n\n "};

static void add_token(FILE *text)
{
    switch (draw(6)) {
    case 0: fprintf(text, "%d", (int)(draw(2) ? draw(100) : (uint32_t)draw(0xffffffffu))); break;
    case 1: {
        uint32_t bits = draw(0xffffffffu);
        float f;
        memcpy(&f, &bits, sizeof f);
        fprintf(text, draw(2) ? "%.9g" : "%a", (double)f);
        break;
    }
    case 2: fputs(odd[draw(sizeof odd / sizeof odd[0])], text); break;
    case 3: fprintf(text, "%u", draw(9)); break; /* an array's count, then its elements */
    case 4: fputc("x-+.e"[draw(5)], text); break;
    default: fprintf(text, "%d.%d", (int)draw(1000), (int)draw(1000)); break;
    }
    fputs(spaces[draw(sizeof spaces / sizeof spaces[0])], text);
}

struct outcome {
    long long value;
    int elements[capacity];
    int error, at_end, failed;
    long position;
};

static void run(int code, FILE *in, int library, struct outcome *o)
{
    memset(o, 0, sizeof *o);
    memset(o->elements, 0x5a, sizeof o->elements);
    errno = 0;
    int v = 0;
    float g;
    switch (code) {
    case 0: o->value = library ? getint() : reference_getint(in); break;
    case 1: o->value = library ? getch() : reference_getch(in); break;
    case 2:
        g = library ? getfloat() : reference_getfloat(in);
        memcpy(&v, &g, sizeof v);
        o->value = v;
        break;
    case 3: o->value = library ? getarray(o->elements) : reference_getarray(in, o->elements); break;
    case 4: o->value = library ? getfarray((float *)o->elements) : reference_getfarray(in, (float *)o->elements); break;
    case 5: o->value = getc(in); break; /* the program's own reads between the routines */
    default: o->value = fscanf(in, "%d", &v) == 1 ? v : -1000; break;
    }
    o->error = errno;
    o->at_end = feof(in) != 0;
    o->failed = ferror(in) != 0;
    o->position = ftell(in);
}

/* The count that an array read will see, read from a third stream at the
 * same place: counts over the capacity are not read as arrays. */
static int count_fits(FILE *peek, long position)
{
    int count = 0;
    fseek(peek, position, SEEK_SET);
    return fscanf(peek, "%d", &count) != 1 || count <= capacity;
}

static int compare_input(unsigned seed, const char *path)
{
    static const size_t sizes[] = {1, 2, 3, 7, 64, BUFSIZ};
    size_t size = sizes[seed % (sizeof sizes / sizeof sizes[0])];
    FILE *text = fopen(path, "w");
    if (!text) {
        perror(path);
        return 1;
    }
    for (int i = 0, tokens = 1 + (int)draw(80); i < tokens; ++i)
        add_token(text);
    fclose(text);
    FILE *theirs = fopen(path, "r"), *peek = fopen(path, "r");
    if (!freopen(path, "r", stdin) || !theirs || !peek)
        return 1;
    static char ours_buffer[BUFSIZ], theirs_buffer[BUFSIZ];
    setvbuf(stdin, ours_buffer, _IOFBF, size);
    setvbuf(theirs, theirs_buffer, _IOFBF, size);
    int failed = 0;
    for (int step = 0; step < 120 && !failed; ++step) {
        int code = (int)draw(7);
        if ((code == 3 || code == 4) && !count_fits(peek, ftell(theirs)))
            code = 0;
        struct outcome a, b;
        run(code, stdin, 1, &a);
        run(code, theirs, 0, &b);
        if (memcmp(&a, &b, sizeof a) != 0) {
            fprintf(stderr, "FAIL seed %u step %d routine %d buffer %zu: value %lld/%lld errno %d/%d eof %d/%d"
                   " error %d/%d position %ld/%ld\n", seed, step, code, size, a.value, b.value, a.error,
                   b.error, a.at_end, b.at_end, a.failed, b.failed, a.position, b.position);
            failed = 1;
        }
    }
    fclose(theirs);
    fclose(peek);
    return failed;
}

static int compare_output(unsigned seed, const char *ours_path, const char *theirs_path)
{
    FILE *theirs = fopen(theirs_path, "w");
    if (!freopen(ours_path, "w", stdout) || !theirs)
        return 1;
    static int ints[capacity];
    static float floats[capacity];
    for (int step = 0; step < 200; ++step) {
        int n = (int)draw(capacity + 1) - 1;
        for (int i = 0; i < capacity; ++i) {
            uint32_t bits = draw(0xffffffffu);
            ints[i] = (int)bits;
            memcpy(&floats[i], &bits, sizeof bits);
        }
        switch (draw(5)) {
        case 0: putint(ints[0]); reference_putint(theirs, ints[0]); break;
        case 1: putfloat(floats[0]); reference_putfloat(theirs, floats[0]); break;
        case 2: putarray(n, ints); reference_putarray(theirs, n, ints); break;
        case 3: putfarray(n, floats); reference_putfarray(theirs, n, floats); break;
        default: putch(ints[0]); reference_putch(theirs, ints[0]); break;
        }
    }
    fflush(stdout);
    fclose(theirs);
    FILE *a = fopen(ours_path, "r"), *b = fopen(theirs_path, "r");
    if (!a || !b)
        return 1;
    int failed = 0;
    for (long at = 0;; ++at) {
        int x = getc(a), y = getc(b);
        if (x != y) {
            fprintf(stderr, "FAIL seed %u: output differs at byte %ld\n", seed, at);
            failed = 1;
            break;
        }
        if (x == EOF)
            break;
    }
    fclose(a);
    fclose(b);
    return failed;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: differential SEEDS FOLDER\n");
        return 2;
    }
    unsigned seeds = (unsigned)strtoul(argv[1], NULL, 10);
    char input[4096], ours[4096], theirs[4096];
    snprintf(input, sizeof input, "%s/differential-input", argv[2]);
    snprintf(ours, sizeof ours, "%s/differential-ours", argv[2]);
    snprintf(theirs, sizeof theirs, "%s/differential-theirs", argv[2]);
    unsigned passed = 0, failed = 0;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
        state = seed;
        fesetround(modes[seed % 4]);
        setlocale(LC_ALL, seed % 3 == 0 ? "C.UTF-8" : "C");
        int bad = compare_input(seed, input);
        bad |= compare_output(seed, ours, theirs);
        bad ? ++failed : ++passed;
    }
    /* stdout went to the output files; the verdict goes to stderr */
    fprintf(stderr, "%u passed, %u failed\n", passed, failed);
    return failed != 0;
}
