# What a compiler for x86-64 might emit: reads two integers, times their
# sum between tags 1 and 2, writes it and a line break.
        .text
        .globl  main
        .type   main, @function
main:
        pushq   %rbx                    # keeps %rsp 16-byte aligned at the calls
        movl    $1, %edi
        call    _kelo_starttime@PLT
        call    getint@PLT
        movl    %eax, %ebx
        call    getint@PLT
        addl    %eax, %ebx
        movl    $2, %edi
        call    _kelo_stoptime@PLT
        movl    %ebx, %edi
        call    putint@PLT
        movl    $10, %edi
        call    putch@PLT
        xorl    %eax, %eax
        popq    %rbx
        ret
        .size   main, .-main
        .section .note.GNU-stack,"",@progbits
