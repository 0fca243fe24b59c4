# What a compiler for RV64 (lp64d) might emit: reads two integers, times
# their sum between tags 1 and 2, writes it and a line break.
        .text
        .globl  main
        .type   main, @function
main:
        addi    sp, sp, -16
        sd      ra, 8(sp)
        sd      s0, 0(sp)
        li      a0, 1
        call    _kelo_starttime
        call    getint
        mv      s0, a0
        call    getint
        addw    s0, s0, a0
        li      a0, 2
        call    _kelo_stoptime
        mv      a0, s0
        call    putint
        li      a0, 10
        call    putch
        li      a0, 0
        ld      ra, 8(sp)
        ld      s0, 0(sp)
        addi    sp, sp, 16
        ret
        .size   main, .-main
        .section .note.GNU-stack,"",@progbits
