/* Buggy 32-bit PowerPC output, one function a bug kind
 * (tests/check/driver.c runs them). Each writes a value that only a program
 * without the bug would write the same way every time. */
        .text
.macro prologue name, size
        .globl  \name
        .type   \name, @function
\name:
        mflr    %r0
        stw     %r0, 4(%r1)
        stwu    %r1, -\size(%r1)
.endm
.macro epilogue size
        addi    %r1, %r1, \size
        lwz     %r0, 4(%r1)
        mtlr    %r0
        blr
.endm

/* r9 kept over a call: it holds 7 only by luck. */
        prologue bug_caller_saved, 16
        li      %r9, 7
        li      %r3, 65
        bl      putch
        mr      %r3, %r9
        bl      putint
        epilogue 16
        .size   bug_caller_saved, .-bug_caller_saved

/* A comparison's condition field cr0 tested after a call. */
        prologue bug_flags, 16
        li      %r3, 65
        cmpw    %r3, %r3
        bl      putch
        li      %r3, 0
        bne     1f
        li      %r3, 1
1:      bl      putint
        epilogue 16
        .size   bug_flags, .-bug_flags

/* A call with the stack pointer 8 off a multiple of 16. */
        prologue bug_misaligned_stack, 24
        li      %r3, 9
        bl      putint
        epilogue 24
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
