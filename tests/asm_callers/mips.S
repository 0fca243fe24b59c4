/* A program as a compiler targeting MIPS (o32) might emit it, either way
 * round (the assembler picks the byte order), calling the library by name. */
#include "kelolib.h"

        .abicalls
        .text
        .globl  main
        .type   main, @function
main:
        /* The instruction after each jump runs in its delay slot, before the
         * jump lands. */
        .set    noreorder
        /* Entered with our own address in $25, from which $28 finds the GOT. */
        lui     $28, %hi(_gp_disp)
        addiu   $28, $28, %lo(_gp_disp)
        addu    $28, $28, $25
        /* 16 bytes at the bottom for the callees' argument area, then $28
         * (which a callee may change in o32), $16 and the return address. */
        addiu   $sp, $sp, -32
        sw      $31, 28($sp)
        sw      $16, 24($sp)
        sw      $28, 16($sp)
        lw      $25, %call16(_kelo_starttime)($28)
        jalr    $25
        li      $4, 1
        lw      $28, 16($sp)
        lw      $25, %call16(getint)($28)
        jalr    $25
        nop
        lw      $28, 16($sp)
        move    $16, $2
        lw      $25, %call16(getint)($28)
        jalr    $25
        nop
        lw      $28, 16($sp)
        addu    $16, $16, $2
        lw      $25, %call16(_kelo_stoptime)($28)
        jalr    $25
        li      $4, 2
        lw      $28, 16($sp)
        lw      $25, %call16(putint)($28)
        jalr    $25
        move    $4, $16
        lw      $28, 16($sp)
        lw      $25, %call16(putch)($28)
        jalr    $25
        li      $4, 10
        lw      $28, 16($sp)
        lw      $2, %got(_kelo_idx)($28)
        lw      $25, %call16(putint)($28)
        jalr    $25
        lw      $4, 0($2)
        lw      $28, 16($sp)
        lw      $25, %call16(putch)($28)
        jalr    $25
        li      $4, 10
        move    $2, $0
        lw      $31, 28($sp)
        lw      $16, 24($sp)
        jr      $31
        addiu   $sp, $sp, 32
        .set    reorder
        .size   main, .-main

        .section .note.GNU-stack,"",%progbits
