/* A program as a compiler targeting 32-bit PowerPC might emit it, calling the
 * library by name. */
#include "kelolib.h"

        .text
        .globl  main
        .type   main, @function
main:
        /* The caller's frame has the word at 4 for our return address. */
        stwu    1, -32(1)
        mflr    0
        stw     0, 36(1)
        stw     30, 24(1)
        stw     31, 28(1)
        /* The linker's PLT call stubs in a position-independent program find
         * the GOT through r30. */
        bcl     20, 31, .Lgot_pc
.Lgot_pc:
        mflr    30
        addis   30, 30, _GLOBAL_OFFSET_TABLE_-.Lgot_pc@ha
        addi    30, 30, _GLOBAL_OFFSET_TABLE_-.Lgot_pc@l
        li      3, 1
        bl      _kelo_starttime@plt
        bl      getint@plt
        mr      31, 3
        bl      getint@plt
        add     31, 31, 3
        li      3, 2
        bl      _kelo_stoptime@plt
        mr      3, 31
        bl      putint@plt
        li      3, 10
        bl      putch@plt
        lwz     9, _kelo_idx@got(30)
        lwz     3, 0(9)
        bl      putint@plt
        li      3, 10
        bl      putch@plt
        li      3, 0
        lwz     0, 36(1)
        mtlr    0
        lwz     30, 24(1)
        lwz     31, 28(1)
        addi    1, 1, 32
        blr
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
