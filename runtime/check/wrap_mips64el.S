/* The checking build's wrappers for 64-bit MIPS (n64): each routine's name
 * is a wrapper that checks the call, runs the library's routine and then
 * poisons what the ABI does not keep across a call. A 32-bit result is kept
 * sign-extended by the processor itself, so it is left whole; MIPS has no
 * condition flags. Calls go through $25 and the GOT, as position-
 * independent code's do. */
        .abicalls
        .text
/* The wrapper's frame, 208 bytes: the caller's $gp at 0, $ra at 8, $16 to
 * $18 at 16, $4 to $11 at 40, $f12 to $f19 at 104, the result at 168, the
 * poison at 192. $16 holds the stack pointer at entry, $17 the bytes
 * copied, $18 the frame. Below it a frame for the routine: the caller's
 * stack arguments copied. */
.macro wrap name, id, result
        .globl  \name
        .type   \name, @function
        .ent    \name
\name:
        .set    noreorder
        .cpsetup $25, $13, \name
        .set    reorder
        move    $12, $sp
        daddiu  $14, $sp, -208
        li      $15, -16
        and     $14, $14, $15
        move    $sp, $14
        sd      $13, 0($sp)
        sd      $31, 8($sp)
        sd      $16, 16($sp)
        sd      $17, 24($sp)
        sd      $18, 32($sp)
        move    $16, $12
        move    $18, $sp
        sd      $4, 40($sp)
        sd      $5, 48($sp)
        sd      $6, 56($sp)
        sd      $7, 64($sp)
        sd      $8, 72($sp)
        sd      $9, 80($sp)
        sd      $10, 88($sp)
        sd      $11, 96($sp)
        sdc1    $f12, 104($sp)
        sdc1    $f13, 112($sp)
        sdc1    $f14, 120($sp)
        sdc1    $f15, 128($sp)
        sdc1    $f16, 136($sp)
        sdc1    $f17, 144($sp)
        sdc1    $f18, 152($sp)
        sdc1    $f19, 160($sp)
        li      $4, \id
        move    $5, $16
        move    $6, $31
        daddiu  $7, $sp, 40
        dla     $25, kelolib_check_entry
        jalr    $25
        bltz    $2, 2f
        move    $17, $2
        dsubu   $14, $18, $2
        li      $15, -16
        and     $14, $14, $15
        move    $sp, $14
        li      $12, 0
1:      sltu    $13, $12, $17
        beqz    $13, 3f
        daddu   $14, $16, $12
        ld      $15, 0($14)
        daddu   $14, $sp, $12
        sd      $15, 0($14)
        daddiu  $12, $12, 8
        b       1b
3:      ld      $4, 40($18)
        ld      $5, 48($18)
        ld      $6, 56($18)
        ld      $7, 64($18)
        ld      $8, 72($18)
        ld      $9, 80($18)
        ld      $10, 88($18)
        ld      $11, 96($18)
        ldc1    $f12, 104($18)
        ldc1    $f13, 112($18)
        ldc1    $f14, 120($18)
        ldc1    $f15, 128($18)
        ldc1    $f16, 136($18)
        ldc1    $f17, 144($18)
        ldc1    $f18, 152($18)
        ldc1    $f19, 160($18)
        dla     $25, __kelolib_impl_\name
        jalr    $25
        /* the result, kept over the call that marks the routine done */
        move    $sp, $18
        sd      $2, 168($sp)
        sd      $3, 176($sp)
        sdc1    $f0, 184($sp)
        dla     $25, kelolib_check_leave
        jalr    $25
        ld      $2, 168($sp)
        ld      $3, 176($sp)
        ldc1    $f0, 184($sp)
2:      dli     $8, 0x6b6b6b6b6b6b6b6b
        sd      $8, 192($18)
.ifnc \result,float
        ldc1    $f0, 192($18)
.endif
        ldc1    $f1, 192($18)
        ldc1    $f2, 192($18)
        ldc1    $f3, 192($18)
        ldc1    $f4, 192($18)
        ldc1    $f5, 192($18)
        ldc1    $f6, 192($18)
        ldc1    $f7, 192($18)
        ldc1    $f8, 192($18)
        ldc1    $f9, 192($18)
        ldc1    $f10, 192($18)
        ldc1    $f11, 192($18)
        ldc1    $f12, 192($18)
        ldc1    $f13, 192($18)
        ldc1    $f14, 192($18)
        ldc1    $f15, 192($18)
        ldc1    $f16, 192($18)
        ldc1    $f17, 192($18)
        ldc1    $f18, 192($18)
        ldc1    $f19, 192($18)
        ldc1    $f20, 192($18)
        ldc1    $f21, 192($18)
        ldc1    $f22, 192($18)
        ldc1    $f23, 192($18)
        move    $sp, $18
        ld      $31, 8($sp)
        ld      $17, 24($sp)
        ld      $28, 0($sp)
        move    $12, $16
        ld      $16, 16($sp)
        ld      $18, 32($sp)
        move    $sp, $12
        .set    noat
        move    $1, $8
        .set    at
.ifc \result,void
        move    $2, $8
.endif
        move    $3, $8
        move    $4, $8
        move    $5, $8
        move    $6, $8
        move    $7, $8
        move    $9, $8
        move    $10, $8
        move    $11, $8
        move    $12, $8
        move    $13, $8
        move    $14, $8
        move    $15, $8
        move    $24, $8
        mthi    $8
        mtlo    $8
        move    $25, $8
        jr      $31
        .end    \name
        .size   \name, .-\name
.endm

#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) wrap name, id, result
#include "kelolib_routines.h"

        .section .note.GNU-stack,"",%progbits
