/* A program as a compiler targeting little-endian MIPS64 (n64) might emit it,
 * calling the library by name. */
#include "kelolib.h"

        .abicalls
        .text
        .globl  main
        .type   main, @function
main:
        /* The instruction after each jump runs in its delay slot, before the
         * jump lands. */
        .set    noreorder
        /* $28 is callee-saved in n64: saved once, it needs no reload after
         * calls. */
        daddiu  $sp, $sp, -32
        sd      $31, 24($sp)
        sd      $28, 16($sp)
        sd      $16, 8($sp)
        /* Entered with our own address in $25, from which $28 finds the GOT. */
        lui     $28, %hi(%neg(%gp_rel(main)))
        daddu   $28, $28, $25
        daddiu  $28, $28, %lo(%neg(%gp_rel(main)))
        ld      $25, %call16(_kelo_starttime)($28)
        jalr    $25
        li      $4, 1
        ld      $25, %call16(getint)($28)
        jalr    $25
        nop
        move    $16, $2
        ld      $25, %call16(getint)($28)
        jalr    $25
        nop
        /* An int argument goes sign-extended to 64 bits; addu wraps at 32
         * bits and extends. */
        addu    $16, $16, $2
        ld      $25, %call16(_kelo_stoptime)($28)
        jalr    $25
        li      $4, 2
        ld      $25, %call16(putint)($28)
        jalr    $25
        move    $4, $16
        ld      $25, %call16(putch)($28)
        jalr    $25
        li      $4, 10
        ld      $2, %got_disp(_kelo_idx)($28)
        ld      $25, %call16(putint)($28)
        jalr    $25
        lw      $4, 0($2)
        ld      $25, %call16(putch)($28)
        jalr    $25
        li      $4, 10
        move    $2, $0
        ld      $31, 24($sp)
        ld      $28, 16($sp)
        ld      $16, 8($sp)
        jr      $31
        daddiu  $sp, $sp, 32
        .set    reorder
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
