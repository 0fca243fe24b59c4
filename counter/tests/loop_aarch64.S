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

_start:
        bl      _kelo_stoptime
        .rept 3
        bl      _kelo_starttime
        loop
        bl      _kelo_stoptime
        .endr
        bl      _kelo_starttime
        bl      _kelo_starttime
        loop
        bl      _kelo_stoptime
        loop
        bl      _kelo_stoptime
        mov     w19, #1100
2:      bl      _kelo_starttime
        bl      _kelo_stoptime
        subs    w19, w19, #1
        b.ne    2b
        mov     x8, #94                  /* exit_group(0) */
        mov     x0, #0
        svc     #0

        .section .note.GNU-stack,"",%progbits
