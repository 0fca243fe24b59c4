/* A program as a compiler targeting 64-bit little-endian PowerPC (ELFv2)
 * might emit it, calling the library by name. */
#include "kelolib.h"

        .abiversion 2
        .text
        .globl  main
        .type   main, @function
main:
        /* Callers from another module enter here, with our address in r12 to
         * find the TOC from; those sharing our TOC enter at the local entry. */
0:      addis   2, 12, .TOC.-0b@ha
        addi    2, 2, .TOC.-0b@l
        .localentry main, .-main
        mflr    0
        std     0, 16(1)
        /* The 288 bytes below r1 are ours to use before the frame exists. */
        std     31, -8(1)
        stdu    1, -48(1)
        li      3, 1
        /* The nop after each call is where the linker puts back r2 when the
         * call goes through a stub to another module's TOC. */
        bl      _kelo_starttime
        nop
        bl      getint
        nop
        mr      31, 3
        bl      getint
        nop
        add     31, 31, 3
        li      3, 2
        bl      _kelo_stoptime
        nop
        /* An int argument goes sign-extended to 64 bits; add carries into
         * the upper half. */
        extsw   3, 31
        bl      putint
        nop
        li      3, 10
        bl      putch
        nop
        addis   9, 2, _kelo_idx@got@ha
        ld      9, _kelo_idx@got@l(9)
        lwa     3, 0(9)
        bl      putint
        nop
        li      3, 10
        bl      putch
        nop
        li      3, 0
        addi    1, 1, 48
        ld      0, 16(1)
        ld      31, -8(1)
        mtlr    0
        blr
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
