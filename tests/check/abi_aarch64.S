/* Buggy AArch64 output, one function a bug kind (tests/check/driver.c runs
 * them). Each writes a value that only a program without the bug would
 * write the same way every time. */
        .text
/* x9 kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, %function
bug_caller_saved:
        stp     x29, x30, [sp, #-16]!
        mov     x29, sp
        mov     w9, #7
        mov     w0, #65
        bl      putch
        mov     w0, w9
        bl      putint
        ldp     x29, x30, [sp], #16
        ret
        .size   bug_caller_saved, .-bug_caller_saved

/* getint's result used as 64 bits: its upper half is 0 only by luck. */
        .globl  bug_upper_half
        .type   bug_upper_half, %function
bug_upper_half:
        stp     x29, x30, [sp, #-16]!
        mov     x29, sp
        bl      getint
        lsr     x0, x0, #32
        bl      putint
        ldp     x29, x30, [sp], #16
        ret
        .size   bug_upper_half, .-bug_upper_half

/* A comparison's flags tested after a call. */
        .globl  bug_flags
        .type   bug_flags, %function
bug_flags:
        stp     x29, x30, [sp, #-16]!
        mov     x29, sp
        mov     w0, #65
        cmp     w0, w0
        bl      putch
        cset    w0, eq
        bl      putint
        ldp     x29, x30, [sp], #16
        ret
        .size   bug_flags, .-bug_flags

/* A call with sp 8 off a multiple of 16. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, %function
bug_misaligned_stack:
        stp     x29, x30, [sp, #-16]!
        mov     x29, sp
        sub     sp, sp, #8
        mov     w0, #9
        bl      putint
        mov     sp, x29
        ldp     x29, x30, [sp], #16
        ret
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
