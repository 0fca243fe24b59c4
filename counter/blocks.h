/* kelocount's optional block recording (blocks=on): how often each
 * translated block ran, in the whole run and in each timed interval, with
 * the block's instructions, for a cost model to weigh afterwards.
 *
 * SPDX-License-Identifier: GPL-2.0-or-later */

#ifndef KELOCOUNT_BLOCKS_H
#define KELOCOUNT_BLOCKS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

#include <qemu-plugin.h>

extern bool blocks_on;

/* How an instruction of the timer's code counted, as kelocount decided. */
enum blocks_timer { BLOCKS_PROGRAM, BLOCKS_EXTENT, BLOCKS_EXTENT_AFTER_ELSEWHERE };

/* A translation without the timer's code: its first n - given_up
 * instructions count as the block begins, the last one by itself when
 * given_up. */
void blocks_plain(struct qemu_plugin_tb *tb, size_t n, bool given_up, bool threaded);
/* A translation with some of the timer's code (timer_code[i] for each
 * instruction): each instruction is a block of its own. Called before
 * kelocount registers its own callbacks. */
void blocks_with_timer(struct qemu_plugin_tb *tb, size_t n, const bool *timer_code, bool threaded);
/* A routine's entry (hook 0 start, 1 stop, 2 the report), ahead of its first
 * instruction's count; and each instruction of the timer's code, as counted. */
void blocks_routine(int hook);
void blocks_timer_code(enum blocks_timer how);

/* Writes ', "blocks": {...}' (the record's JSON as a member) to out. */
bool blocks_write(FILE *out, const char *target, bool threaded);

#endif
