/* A program as a compiler targeting x86-64 might emit it, calling the
 * library by name. */
#include "kelolib.h"

        .text
        .globl  main
        .type   main, @function
main:
        /* The one push also makes %rsp a multiple of 16 for the calls. */
        pushq   %rbx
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
        movq    _kelo_idx@GOTPCREL(%rip), %rax
        movl    (%rax), %edi
        call    putint@PLT
        movl    $10, %edi
        call    putch@PLT
        xorl    %eax, %eax
        popq    %rbx
        ret
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
