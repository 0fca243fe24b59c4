@ What a compiler for ARMv7 (hard float, ARM state) might emit: reads two
@ integers, times their sum between tags 1 and 2, writes it and a line break.
        .syntax unified
        .arch   armv7-a
        .arm
        .text
        .globl  main
        .type   main, %function
main:
        push    {r4, lr}                @ two registers keep sp 8-byte aligned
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
        mov     r0, #0
        pop     {r4, pc}
        .size   main, .-main
        .section .note.GNU-stack,"",%progbits
