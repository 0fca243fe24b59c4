/* The header from an assembly source: the constants come through and the
 * C declarations stay out of the assembler's way. */
#include "kelolib.h"

#if KELOLIB_TIMER_SLOTS != 1024
#error "the timer table has 1024 slots"
#endif

        .data
timer_slots:
        .long   KELOLIB_TIMER_SLOTS
        .section .note.GNU-stack,"",%progbits
