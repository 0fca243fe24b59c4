/* A program as a compiler targeting ARMv7 (hard float, ARM state) might emit
 * it, calling the library by name. */
#include "kelolib.h"

        .syntax unified
        .arch   armv7-a
        .arm
        .text
        .globl  main
        .type   main, %function
main:
        /* Two registers keep sp 8-byte aligned; lr comes back as pc. */
        push    {r4, lr}
        mov     r0, #1
        bl      _kelo_starttime
        bl      getint
        mov     r4, r0
        bl      getint
        add     r4, r4, r0
        mov     r0, #2
        bl      _kelo_stoptime
        mov     r0, r4
        bl      putint
        mov     r0, #10
        bl      putch
        ldr     r3, .Lidx_got
.Lidx_pc:
        ldr     r3, [pc, r3]
        ldr     r0, [r3]
        bl      putint
        mov     r0, #10
        bl      putch
        mov     r0, #0
        pop     {r4, pc}
        .p2align 2
        /* The GOT entry's offset from pc, which reads 8 ahead in ARM state. */
.Lidx_got:
        .word   _kelo_idx(GOT_PREL) + (.Lidx_got - (.Lidx_pc + 8))
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
