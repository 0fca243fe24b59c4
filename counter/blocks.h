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

/* Around the plugin's translation of one block: begin, then mark each
 * instruction where the timer starts (hook 0) or stops (hook 1), then end,
 * which registers the block's counting. */
void blocks_begin(struct qemu_plugin_tb *tb);
void blocks_mark(size_t insn, int hook);
void blocks_end(bool threaded);

/* Writes ', "blocks": {...}' (the record's JSON as a member) to out. */
bool blocks_write(FILE *out, const char *target, bool threaded);

#endif
