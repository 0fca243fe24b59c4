/* The timed sequence of every loop_PROCESSOR.S, which defines before
 * including it: the timer stand-ins, `timer_call NAME`, `loop` (one
 * instruction of set-up, then N iterations of four), `pairs_begin` and
 * `pairs_end` around 1100 repetitions, and `exit_zero`. */
_start:
        timer_call _kelo_stoptime        /* before any start */
        .rept 3                          /* one tag used again and again */
        timer_call _kelo_starttime
        loop
        timer_call _kelo_stoptime
        .endr
        timer_call _kelo_starttime       /* forgotten by the next start */
        timer_call _kelo_starttime
        loop
        timer_call _kelo_stoptime        /* inner */
        loop
        timer_call _kelo_stoptime        /* outer, from the inner start */
        pairs_begin                      /* past the table's 1023 slots */
        timer_call _kelo_starttime
        timer_call _kelo_stoptime
        pairs_end
        exit_zero
