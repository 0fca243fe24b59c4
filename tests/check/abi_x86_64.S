/* Buggy x86-64 output, one function a bug kind (tests/check/driver.c runs
 * them). Each writes a value that only a program without the bug would
 * write the same way every time. */
        .text
/* %r8 kept over a call: it holds 7 only by luck. */
        .globl  bug_caller_saved
        .type   bug_caller_saved, @function
bug_caller_saved:
        pushq   %rbx
        movl    $7, %r8d
        movl    $65, %edi
        call    putch
        movl    %r8d, %edi
        call    putint
        popq    %rbx
        ret
        .size   bug_caller_saved, .-bug_caller_saved

/* getint's result used as 64 bits: its upper half is 0 only by luck. */
        .globl  bug_upper_half
        .type   bug_upper_half, @function
bug_upper_half:
        pushq   %rbx
        call    getint
        shrq    $32, %rax
        movl    %eax, %edi
        call    putint
        popq    %rbx
        ret
        .size   bug_upper_half, .-bug_upper_half

/* A comparison's flags tested after a call. */
        .globl  bug_flags
        .type   bug_flags, @function
bug_flags:
        pushq   %rbx
        movl    $65, %edi
        cmpl    %edi, %edi
        call    putch
        movl    $0, %edi
        jne     1f
        movl    $1, %edi
1:      call    putint
        popq    %rbx
        ret
        .size   bug_flags, .-bug_flags

/* A call with %rsp 8 off a multiple of 16: the frame was never padded. */
        .globl  bug_misaligned_stack
        .type   bug_misaligned_stack, @function
bug_misaligned_stack:
        subq    $16, %rsp
        movl    $9, %edi
        call    putint
        addq    $16, %rsp
        ret
        .size   bug_misaligned_stack, .-bug_misaligned_stack

        .section .note.GNU-stack,"",%progbits
