/* Buggy 32-bit Arm output, one function a bug kind (tests/check/driver.c
 * runs them). Each writes a value that only a program without the bug
 * would write the same way every time. */
        .syntax unified
        .arm
        .text
/* r3 kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, %function
bug_caller_saved:
        push    {r4, lr}
        mov     r3, #7
        mov     r0, #65
        bl      putch
        mov     r0, r3
        bl      putint
        pop     {r4, pc}
        .size   bug_caller_saved, .-bug_caller_saved

/* A comparison's flags tested after a call. */
        .globl  bug_flags
        .type   bug_flags, %function
bug_flags:
        push    {r4, lr}
        mov     r0, #65
        cmp     r0, r0
        bl      putch
        moveq   r0, #1
        movne   r0, #0
        bl      putint
        pop     {r4, pc}
        .size   bug_flags, .-bug_flags

/* A call with sp 4 off a multiple of 8. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, %function
bug_misaligned_stack:
        push    {r4, lr}
        sub     sp, sp, #4
        mov     r0, #9
        bl      putint
        add     sp, sp, #4
        pop     {r4, pc}
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
