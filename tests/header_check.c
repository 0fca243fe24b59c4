#include "kelolib.h"

/* Referencing every declaration makes a mismatch show up as a diagnostic. */
void (*const output_routines[])(void) = {
    (void (*)(void))putint, (void (*)(void))putch, (void (*)(void))putarray,
    (void (*)(void))putfloat, (void (*)(void))putfarray, (void (*)(void))putf,
};
