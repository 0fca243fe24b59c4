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

_start:
        call    _kelo_stoptime           /* before any start */
        .rept 3                          /* one tag used again and again */
        call    _kelo_starttime
        loop
        call    _kelo_stoptime
        .endr
        call    _kelo_starttime          /* forgotten by the next start */
        call    _kelo_starttime
        loop
        call    _kelo_stoptime           /* inner */
        loop
        call    _kelo_stoptime           /* outer, from the inner start */
        mov     $1100, %ebx              /* past the table's 1023 slots */
2:      call    _kelo_starttime
        call    _kelo_stoptime
        dec     %ebx
        jnz     2b
        mov     $231, %eax               /* exit_group(0) */
        xor     %edi, %edi
        syscall

        .section .note.GNU-stack,"",%progbits
