/* What the checking build's wrappers (wrap_*.S, or wrap_fallback.c where a
 * target has none) call around each routine. Private to the library. */
#ifndef KELOLIB_CHECK_H
#define KELOLIB_CHECK_H

#include <stdint.h>

#define KELOLIB_CHECK_HIDDEN __attribute__((visibility("hidden")))

/* At a routine's entry: id is its row in kelolib_routines.h, sp the stack
 * pointer as the caller had it at the call (0 when the wrapper cannot tell),
 * caller the return address, arguments its first integer or pointer
 * arguments. Returns how many bytes of the caller's stack, from sp up, the
 * wrapper copies for the routine (a multiple of 16), or -1 when the routine
 * must not run: its arguments would make it fault. */
KELOLIB_CHECK_HIDDEN long kelolib_check_entry(unsigned id, uintptr_t sp, uintptr_t caller, const uintptr_t *arguments);
/* After the routine returned: the crash explanation no longer names it. */
KELOLIB_CHECK_HIDDEN void kelolib_check_leave(void);

#endif
