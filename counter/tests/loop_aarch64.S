/* As loop_x86_64.S, for AArch64. */
        .text
        .globl  _start, _kelo_starttime, _kelo_stoptime
        .type   _kelo_starttime, %function
        .type   _kelo_stoptime, %function
_kelo_starttime:
        ret
_kelo_stoptime:
        ret

.macro loop
        mov     w9, #N
1:      add     w10, w10, #1
        add     w11, w11, #2
        subs    w9, w9, #1
        b.ne    1b
.endm

.macro timer_call name
        bl      \name
.endm
.macro pairs_begin
        mov     w19, #1100
2:
.endm
.macro pairs_end
        subs    w19, w19, #1
        b.ne    2b
.endm
.macro exit_zero
        mov     x8, #94                  /* exit_group(0) */
        mov     x0, #0
        svc     #0
.endm

#include "loop_sequence.S"

        .section .note.GNU-stack,"",%progbits
