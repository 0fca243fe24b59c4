/* Buggy 64-bit PowerPC output, one function a bug kind (tests/check/driver.c
 * runs them). Each writes a value that only a program without the bug would
 * write the same way every time. The ABI extends a 32-bit result, so that
 * kind has no row here. */
        .abiversion 2
        .text
.macro prologue name
        .globl  \name
        .type   \name, @function
\name:
        addis   %r2, %r12, .TOC.-\name@ha
        addi    %r2, %r2, .TOC.-\name@l
        .localentry \name, .-\name
        mflr    %r0
        std     %r0, 16(%r1)
.endm

/* r9 kept over a call: it holds 7 only by luck. */
        prologue bug_caller_saved
        stdu    %r1, -32(%r1)
        li      %r9, 7
        li      %r3, 65
        bl      putch
        nop
        mr      %r3, %r9
        bl      putint
        nop
        addi    %r1, %r1, 32
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .size   bug_caller_saved, .-bug_caller_saved

/* A comparison's condition field cr0 tested after a call. */
        prologue bug_flags
        stdu    %r1, -32(%r1)
        li      %r3, 65
        cmpd    %r3, %r3
        bl      putch
        nop
        li      %r3, 0
        bne     1f
        li      %r3, 1
1:      bl      putint
        nop
        addi    %r1, %r1, 32
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .size   bug_flags, .-bug_flags

/* A call with the stack pointer 8 off a multiple of 16. */
        prologue bug_misaligned_stack
        stdu    %r1, -40(%r1)
        li      %r3, 9
        bl      putint
        nop
        addi    %r1, %r1, 40
        ld      %r0, 16(%r1)
        mtlr    %r0
        blr
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
