/* A program as a compiler targeting i686 might emit it, calling the library
 * by name. */
#include "kelolib.h"

        .text
        .globl  main
        .type   main, @function
main:
        pushl   %ebx
        pushl   %esi
        /* With the return address and the two saves this makes 32 bytes, so
         * %esp is a multiple of 16 at each call. */
        subl    $20, %esp
        /* Calls through the PLT of a position-independent program expect the
         * GOT's address in %ebx. */
        call    1f
1:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+(.-1b), %ebx
        movl    $1, (%esp)
        call    _kelo_starttime@PLT
        call    getint@PLT
        movl    %eax, %esi
        call    getint@PLT
        addl    %eax, %esi
        /* The callee owns its argument slot, so each call stores it afresh. */
        movl    $2, (%esp)
        call    _kelo_stoptime@PLT
        movl    %esi, (%esp)
        call    putint@PLT
        movl    $10, (%esp)
        call    putch@PLT
        movl    _kelo_idx@GOT(%ebx), %eax
        movl    (%eax), %eax
        movl    %eax, (%esp)
        call    putint@PLT
        movl    $10, (%esp)
        call    putch@PLT
        xorl    %eax, %eax
        addl    $20, %esp
        popl    %esi
        popl    %ebx
        ret
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
