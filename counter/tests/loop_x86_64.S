/* Timed loops whose instruction counts are known exactly, with no C library:
 * the timer's entry points are one-instruction stand-ins, so each interval
 * is the loop, its set-up and the calls. N comes from the command line. */
        .text
        .globl  _start, _kelo_starttime, _kelo_stoptime
        .type   _kelo_starttime, %function
        .type   _kelo_stoptime, %function
_kelo_starttime:
        ret
_kelo_stoptime:
        ret

/* One instruction of set-up, then N iterations of four. */
.macro loop
        mov     $N, %ecx
1:      add     $1, %eax
        add     $2, %edx
        dec     %ecx
        jnz     1b
.endm

.macro timer_call name
        call    \name
.endm
.macro pairs_begin
        mov     $1100, %ebx
2:
.endm
.macro pairs_end
        dec     %ebx
        jnz     2b
.endm
.macro exit_zero
        mov     $231, %eax               /* exit_group(0) */
        xor     %edi, %edi
        syscall
.endm

#include "loop_sequence.S"

        .section .note.GNU-stack,"",%progbits
