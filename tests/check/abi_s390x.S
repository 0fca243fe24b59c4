/* Buggy s390x output, one function a bug kind (tests/check/driver.c runs
 * them). Each writes a value that only a program without the bug would
 * write the same way every time. The ABI extends a 32-bit result, so that
 * kind has no row here. */
        .text
/* r5 kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, @function
bug_caller_saved:
        stmg    %r14, %r15, 112(%r15)
        aghi    %r15, -160
        lghi    %r5, 7
        lghi    %r2, 65
        brasl   %r14, putch@PLT
        lgr     %r2, %r5
        brasl   %r14, putint@PLT
        lmg     %r14, %r15, 272(%r15)
        br      %r14
        .size   bug_caller_saved, .-bug_caller_saved

/* A comparison's condition code tested after a call. */
        .globl  bug_flags
        .type   bug_flags, @function
bug_flags:
        stmg    %r14, %r15, 112(%r15)
        aghi    %r15, -160
        lghi    %r2, 65
        cgr     %r2, %r2
        brasl   %r14, putch@PLT
        lghi    %r2, 0
        jne     1f
        lghi    %r2, 1
1:      brasl   %r14, putint@PLT
        lmg     %r14, %r15, 272(%r15)
        br      %r14
        .size   bug_flags, .-bug_flags

/* A call with the stack pointer 4 off a multiple of 8. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, @function
bug_misaligned_stack:
        stmg    %r14, %r15, 112(%r15)
        aghi    %r15, -164
        lghi    %r2, 9
        brasl   %r14, putint@PLT
        lmg     %r14, %r15, 276(%r15)
        br      %r14
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
