/* The buggy "compiler outputs" that the checking build is tested with, one
 * a bug kind, run by name: check_driver KIND. The kinds that depend on the
 * ABI are written in assembly for each target (abi_PROCESSOR.S); those of
 * arguments and crashes are the same everywhere and written here. Each
 * writes something after its bug, so that a test sees the program go on. */
#include "kelolib.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* In abi_PROCESSOR.S, where the target's ABI has the bug kind. */
void bug_caller_saved(void) __attribute__((weak));
void bug_upper_half(void) __attribute__((weak));
void bug_flags(void) __attribute__((weak));
void bug_misaligned_stack(void) __attribute__((weak));

/* The compiler lost an array: a length and no storage behind it. */
__attribute__((noinline)) void unreadable_array(void)
{
    int *volatile values = NULL;
    putarray(1000, values);
    putint(1);
}

/* Defined by the library (the count, no element): no finding. */
__attribute__((noinline)) void negative_count(void)
{
    static const int values[] = {1, 2};
    volatile int count = -3;
    putarray(count, values);
    putint(2);
}

__attribute__((noinline)) void unreadable_format(void)
{
    const char *volatile format = (const char *)16;
    putf(format, 1);
    putint(3);
}

__attribute__((noinline)) void fault_in_program(void)
{
    putint(4);
    *(volatile int *)8 = 1;
}

/* getarray with storage the compiler never gave: only the count read tells
 * how much, so the routine faults, and the explanation names it. */
__attribute__((noinline)) void fault_in_argument(void)
{
    int *volatile values = NULL;
    getarray(values);
}

__attribute__((noinline)) void wild_jump(void)
{
    void (*volatile target)(void) = (void (*)(void))16;
    target();
}

/* A recursion whose base case is never reached, with a frame that is not
 * optimised away. */
__attribute__((noinline)) int runaway_recursion(int depth)
{
    volatile char frame[256];
    if (depth < 0)
        return 0;
    frame[depth & 255] = (char)depth;
    return runaway_recursion(depth + 1) + frame[0];
}

static void recurse(void)
{
    runaway_recursion(0);
}

int main(int argc, char **argv)
{
    static const struct {
        const char *name;
        void (*run)(void);
    } kinds[] = {
        {"caller_saved", bug_caller_saved},   {"upper_half", bug_upper_half},
        {"flags", bug_flags},                 {"misaligned_stack", bug_misaligned_stack},
        {"unreadable_array", unreadable_array}, {"negative_count", negative_count},
        {"unreadable_format", unreadable_format}, {"fault_in_program", fault_in_program},
        {"fault_in_argument", fault_in_argument}, {"wild_jump", wild_jump},
        {"runaway_recursion", recurse},
    };
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
        if (argc == 1 && kinds[i].run != NULL) {
            printf("%s\n", kinds[i].name);
        } else if (argc == 2 && strcmp(argv[1], kinds[i].name) == 0) {
            if (kinds[i].run == NULL)
                return 77;
            kinds[i].run();
            putch('\n');
            return 0;
        }
    }
    return argc == 1 ? 0 : 2;
}
