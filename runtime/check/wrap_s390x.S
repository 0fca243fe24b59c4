/* The checking build's wrappers for s390x (the ELF ABI for z/Architecture):
 * each routine's name is a wrapper that checks the call, runs the library's
 * routine and then poisons what the ABI does not keep across a call. A
 * 32-bit result is extended to 64 bits by the ABI itself, so it is left
 * whole. */
        .text
/* r6 to r15 go to the caller's save area, as every function's do; r11 then
 * holds the stack pointer at entry, r12 the wrapper's frame: the 160 bytes
 * its callees may use, r2 to r6 and f0, f2, f4, f6. Below it, for the
 * routine, 160 bytes again and the stack arguments copied. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
\name:
        stmg    %r6, %r15, 48(%r15)
        lgr     %r11, %r15
        aghi    %r15, -240
        nill    %r15, 0xfff8
        lgr     %r12, %r15
        stmg    %r2, %r6, 160(%r12)
        std     %f0, 200(%r12)
        std     %f2, 208(%r12)
        std     %f4, 216(%r12)
        std     %f6, 224(%r12)
        lghi    %r2, \id
        lgr     %r3, %r11
        lgr     %r4, %r14
        la      %r5, 160(%r12)
        brasl   %r14, kelolib_check_entry
        ltgr    %r13, %r2
        jl      2f
        lgr     %r1, %r15
        sgr     %r1, %r13
        aghi    %r1, -160
        nill    %r1, 0xfff8
        lgr     %r15, %r1
        lghi    %r1, 0
1:      cgr     %r1, %r13
        jnl     3f
        lg      %r0, 160(%r1,%r11)
        stg     %r0, 160(%r1,%r15)
        aghi    %r1, 8
        j       1b
3:      lmg     %r2, %r6, 160(%r12)
        ld      %f0, 200(%r12)
        ld      %f2, 208(%r12)
        ld      %f4, 216(%r12)
        ld      %f6, 224(%r12)
        brasl   %r14, __kelolib_impl_\name@PLT
        /* the result, kept over the call that marks the routine done */
        lgr     %r15, %r12
        stg     %r2, 160(%r12)
        std     %f0, 200(%r12)
        brasl   %r14, kelolib_check_leave
        lg      %r2, 160(%r12)
        ld      %f0, 200(%r12)
2:      lmg     %r6, %r15, 48(%r11)
        llihf   %r0, 0x6b6b6b6b
        iilf    %r0, 0x6b6b6b6b
        lgr     %r1, %r0
.ifc \result,void
        lgr     %r2, %r0
.endif
        lgr     %r3, %r0
        lgr     %r4, %r0
        lgr     %r5, %r0
.ifnc \result,float
        ldgr    %f0, %r0
.endif
        ldgr    %f1, %r0
        ldgr    %f2, %r0
        ldgr    %f3, %r0
        ldgr    %f4, %r0
        ldgr    %f5, %r0
        ldgr    %f6, %r0
        ldgr    %f7, %r0
        /* the condition code: 2 (above zero), whatever the routine left */
        ltgr    %r0, %r0
        br      %r14
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
