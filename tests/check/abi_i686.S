/* Buggy i386 output, one function a bug kind (tests/check/driver.c runs
 * them). Each writes a value that only a program without the bug would
 * write the same way every time. */
        .text
/* %ecx kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, @function
bug_caller_saved:
        subl    $12, %esp
        movl    $7, %ecx
        movl    $65, (%esp)
        call    putch
        movl    %ecx, (%esp)
        call    putint
        addl    $12, %esp
        ret
        .size   bug_caller_saved, .-bug_caller_saved

/* A comparison's flags tested after a call. */
        .globl  bug_flags
        .type   bug_flags, @function
bug_flags:
        subl    $12, %esp
        movl    $65, (%esp)
        cmpl    %eax, %eax
        call    putch
        movl    $0, (%esp)
        jne     1f
        movl    $1, (%esp)
1:      call    putint
        addl    $12, %esp
        ret
        .size   bug_flags, .-bug_flags

/* A call with %esp not even a multiple of 4: a frame sized in bytes and
 * never rounded. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, @function
bug_misaligned_stack:
        subl    $10, %esp
        movl    $9, (%esp)
        call    putint
        addl    $10, %esp
        ret
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
