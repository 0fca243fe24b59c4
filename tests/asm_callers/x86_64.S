# A program as a compiler that emits assembly would write it: it calls the
# library's routines by their plain names.
        .text
        .globl  main
        .type   main, @function
main:
        subq    $8, %rsp
        movl    $42, %edi
        call    putint@PLT
        movl    $10, %edi
        call    putch@PLT
        movl    $7, %edi
        call    _kelo_starttime@PLT
        movq    _kelo_idx@GOTPCREL(%rip), %rax
        movl    (%rax), %edi
        call    putint@PLT
        xorl    %eax, %eax
        addq    $8, %rsp
        ret
        .size   main, .-main
        .section .note.GNU-stack,"",@progbits
