/* As loop_x86_64.S, for 32-bit ARM (ARM state). */
        .arm
        .text
        .globl  _start, _kelo_starttime, _kelo_stoptime
        .type   _kelo_starttime, %function
        .type   _kelo_stoptime, %function
_kelo_starttime:
        bx      lr
_kelo_stoptime:
        bx      lr

.macro loop
        movw    r2, #N
1:      add     r3, r3, #1
        add     r4, r4, #2
        subs    r2, r2, #1
        bne     1b
.endm

.macro timer_call name
        bl      \name
.endm
.macro pairs_begin
        movw    r5, #1100
2:
.endm
.macro pairs_end
        subs    r5, r5, #1
        bne     2b
.endm
.macro exit_zero
        mov     r7, #248                 /* exit_group(0) */
        mov     r0, #0
        svc     #0
.endm

#include "loop_sequence.S"

        .section .note.GNU-stack,"",%progbits
