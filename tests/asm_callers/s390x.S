/* A program as a compiler targeting s390x might emit it, calling the library
 * by name. */
#include "kelolib.h"

        .text
        .globl  main
        .type   main, @function
main:
        /* Registers go into the caller's save area, r13 to r15 at 8 bytes per
         * register number; every frame then keeps 160 bytes for its callees. */
        stmg    %r13, %r15, 104(%r15)
        aghi    %r15, -160
        lghi    %r2, 1
        brasl   %r14, _kelo_starttime@PLT
        brasl   %r14, getint@PLT
        lr      %r13, %r2
        brasl   %r14, getint@PLT
        ar      %r13, %r2
        lghi    %r2, 2
        brasl   %r14, _kelo_stoptime@PLT
        /* An int argument goes sign-extended to 64 bits; ar leaves the upper
         * half alone. */
        lgfr    %r2, %r13
        brasl   %r14, putint@PLT
        lghi    %r2, 10
        brasl   %r14, putch@PLT
        lgrl    %r1, _kelo_idx@GOTENT
        lgf     %r2, 0(%r1)
        brasl   %r14, putint@PLT
        lghi    %r2, 10
        brasl   %r14, putch@PLT
        lghi    %r2, 0
        lmg     %r13, %r15, 264(%r15)
        br      %r14
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
