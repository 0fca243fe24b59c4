/* The checking build's wrappers for RISC-V 64 (lp64d): each routine's name
 * is a wrapper that checks the call, runs the library's routine and then
 * poisons what the ABI does not keep across a call. A 32-bit result is
 * sign-extended and a float NaN-boxed by the ABI itself, so both are left
 * whole; RISC-V has no condition flags. */
#define POISON 0x6b6b6b6b6b6b6b6b

        .text
/* The frame: ra, s0, the caller's stack pointer, a0 to a7, fa0 to fa7,
 * 160 bytes, then the stack arguments copied for the routine. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
\name:
        mv      t0, sp
        addi    t1, sp, -160
        andi    t1, t1, -16
        mv      sp, t1
        sd      ra, 0(sp)
        sd      s0, 8(sp)
        sd      t0, 16(sp)
        mv      s0, sp
        sd      a0, 24(sp)
        sd      a1, 32(sp)
        sd      a2, 40(sp)
        sd      a3, 48(sp)
        sd      a4, 56(sp)
        sd      a5, 64(sp)
        sd      a6, 72(sp)
        sd      a7, 80(sp)
        fsd     fa0, 88(sp)
        fsd     fa1, 96(sp)
        fsd     fa2, 104(sp)
        fsd     fa3, 112(sp)
        fsd     fa4, 120(sp)
        fsd     fa5, 128(sp)
        fsd     fa6, 136(sp)
        fsd     fa7, 144(sp)
        li      a0, \id
        mv      a1, t0
        mv      a2, ra
        addi    a3, sp, 24
        call    kelolib_check_entry
        bltz    a0, 2f
        ld      t0, 16(s0)
        sub     t1, sp, a0
        andi    t1, t1, -16
        mv      sp, t1
        li      t2, 0
1:      bgeu    t2, a0, 3f
        add     t3, t0, t2
        ld      t4, 0(t3)
        add     t3, t1, t2
        sd      t4, 0(t3)
        addi    t2, t2, 8
        j       1b
3:      ld      a0, 24(s0)
        ld      a1, 32(s0)
        ld      a2, 40(s0)
        ld      a3, 48(s0)
        ld      a4, 56(s0)
        ld      a5, 64(s0)
        ld      a6, 72(s0)
        ld      a7, 80(s0)
        fld     fa0, 88(s0)
        fld     fa1, 96(s0)
        fld     fa2, 104(s0)
        fld     fa3, 112(s0)
        fld     fa4, 120(s0)
        fld     fa5, 128(s0)
        fld     fa6, 136(s0)
        fld     fa7, 144(s0)
        call    __kelolib_impl_\name
        /* the result, kept over the call that marks the routine done */
        mv      sp, s0
        sd      a0, 24(sp)
        fsd     fa0, 88(sp)
        call    kelolib_check_leave
        ld      a0, 24(sp)
        fld     fa0, 88(sp)
2:      mv      sp, s0
        ld      ra, 0(sp)
        ld      s0, 8(sp)
        ld      t0, 16(sp)
        mv      sp, t0
        li      t0, POISON
.ifc \result,void
        mv      a0, t0
.endif
        mv      a1, t0
        mv      a2, t0
        mv      a3, t0
        mv      a4, t0
        mv      a5, t0
        mv      a6, t0
        mv      a7, t0
        mv      t1, t0
        mv      t2, t0
        mv      t3, t0
        mv      t4, t0
        mv      t5, t0
        mv      t6, t0
.ifnc \result,float
        fmv.d.x fa0, t0
.endif
        fmv.d.x fa1, t0
        fmv.d.x fa2, t0
        fmv.d.x fa3, t0
        fmv.d.x fa4, t0
        fmv.d.x fa5, t0
        fmv.d.x fa6, t0
        fmv.d.x fa7, t0
        fmv.d.x ft0, t0
        fmv.d.x ft1, t0
        fmv.d.x ft2, t0
        fmv.d.x ft3, t0
        fmv.d.x ft4, t0
        fmv.d.x ft5, t0
        fmv.d.x ft6, t0
        fmv.d.x ft7, t0
        fmv.d.x ft8, t0
        fmv.d.x ft9, t0
        fmv.d.x ft10, t0
        fmv.d.x ft11, t0
        ret
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
