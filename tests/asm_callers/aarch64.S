/* A program as a compiler targeting AArch64 might emit it, calling the
 * library by name. */
#include "kelolib.h"

        .text
        .globl  main
        .type   main, %function
main:
        stp     x29, x30, [sp, #-32]!
        mov     x29, sp
        str     x19, [sp, #16]
        mov     w0, #1
        bl      _kelo_starttime
        bl      getint
        mov     w19, w0
        bl      getint
        add     w19, w19, w0
        mov     w0, #2
        bl      _kelo_stoptime
        mov     w0, w19
        bl      putint
        mov     w0, #10
        bl      putch
        adrp    x0, :got:_kelo_idx
        ldr     x0, [x0, #:got_lo12:_kelo_idx]
        ldr     w0, [x0]
        bl      putint
        mov     w0, #10
        bl      putch
        mov     w0, #0
        ldr     x19, [sp, #16]
        ldp     x29, x30, [sp], #32
        ret
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
