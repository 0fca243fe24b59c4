/* As loop_x86_64.S, for RISC-V: N stays below 2048, so that li is one addi
 * for every N and the set-up one instruction. */
        .text
        .globl  _start, _kelo_starttime, _kelo_stoptime
        .type   _kelo_starttime, %function
        .type   _kelo_stoptime, %function
_kelo_starttime:
        ret
_kelo_stoptime:
        ret

.macro loop
        li      t0, N
1:      addi    t1, t1, 1
        addi    t2, t2, 2
        addi    t0, t0, -1
        bnez    t0, 1b
.endm

.macro timer_call name
        jal     ra, \name
.endm
.macro pairs_begin
        li      s1, 1100
2:
.endm
.macro pairs_end
        addi    s1, s1, -1
        bnez    s1, 2b
.endm
.macro exit_zero
        li      a7, 94                   /* exit_group(0) */
        li      a0, 0
        ecall
.endm

#include "loop_sequence.S"

        .section .note.GNU-stack,"",%progbits
