/* A program as a compiler targeting RV64 (lp64d) might emit it, calling the
 * library by name. */
#include "kelolib.h"

        .text
        .globl  main
        .type   main, @function
main:
        addi    sp, sp, -16
        sd      ra, 8(sp)
        sd      s0, 0(sp)
        li      a0, 1
        call    _kelo_starttime@plt
        call    getint@plt
        mv      s0, a0
        call    getint@plt
        /* An int travels sign-extended to 64 bits; addw wraps and extends. */
        addw    s0, s0, a0
        li      a0, 2
        call    _kelo_stoptime@plt
        mv      a0, s0
        call    putint@plt
        li      a0, 10
        call    putch@plt
1:      auipc   a0, %got_pcrel_hi(_kelo_idx)
        ld      a0, %pcrel_lo(1b)(a0)
        lw      a0, 0(a0)
        call    putint@plt
        li      a0, 10
        call    putch@plt
        li      a0, 0
        ld      ra, 8(sp)
        ld      s0, 0(sp)
        addi    sp, sp, 16
        ret
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
