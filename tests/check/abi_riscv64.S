/* Buggy RISC-V 64 output, one function a bug kind (tests/check/driver.c
 * runs them). Each writes a value that only a program without the bug
 * would write the same way every time. The ABI sign-extends a 32-bit
 * result and has no flags, so those kinds have no row here. */
        .text
/* t3 kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, @function
bug_caller_saved:
        addi    sp, sp, -16
        sd      ra, 8(sp)
        li      t3, 7
        li      a0, 65
        call    putch
        mv      a0, t3
        call    putint
        ld      ra, 8(sp)
        addi    sp, sp, 16
        ret
        .size   bug_caller_saved, .-bug_caller_saved

/* A call with sp 8 off a multiple of 16. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, @function
bug_misaligned_stack:
        addi    sp, sp, -24
        sd      ra, 16(sp)
        li      a0, 9
        call    putint
        ld      ra, 16(sp)
        addi    sp, sp, 24
        ret
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
