// Included by each of the library's objects but the timer's. A static link
// takes from an archive only the objects a program needs, and the hooks
// that write the report live with the timer: this reference makes every
// object need them, so a program that calls any routine of the library gets
// its report even when it times nothing. (A program that calls none still
// needs the link rule, -Wl,--undefined=before_main.)
#ifndef KELOLIB_REPORT_HOOKS_H
#define KELOLIB_REPORT_HOOKS_H

#include "kelolib.h"

[[gnu::used]] static void (*const kelolib_needs_the_hooks)(void) = before_main;

#endif
