/* kelocount's optional block recording, blocks=on; see blocks.h.
 *
 * SPDX-License-Identifier: GPL-2.0-or-later
 * Copyright 2026 kelolib maintainers; licensed as kelocount.c.
 *
 * A block here is what kelocount counts with one add: a translated block
 * without the timer's code, less its last instruction where x86 may give
 * that one up at a page's end (then a block of its own), and each
 * instruction of a translated block that holds some of the timer's code.
 * Blocks are kept by address and bytes, so a block translated again counts
 * in one record.
 *
 * What kelocount leaves out of the program's counts, the timer's extents
 * (from a routine's entry to its last instruction of the timer's code, with
 * the C library's code that it calls), is left out of the blocks' counts
 * alike: a routine's entry marks every block's count, and when the timer's
 * code goes on after code elsewhere, what ran since the mark was the
 * timer's. A start takes a snapshot of the program's counts and a stop the
 * differences. So the timer costs a pass over the blocks for each routine
 * and each return into it from the C library; the run between costs one add
 * a block run, as instruction counting does. With threads, every thread's
 * blocks count together and the record says "threaded": its counts are then
 * the run's, not exactly the program's. */

#define _POSIX_C_SOURCE 200809L

#include "blocks.h"

#include <inttypes.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define TIMER_SLOTS 1023
#define MAX_INSNS 512

bool blocks_on;

struct block {
    uint64_t vaddr;
    size_t insns, bytes;
    unsigned char *data;
    uint8_t *sizes;
    char **text;
    bool timer; /* an instruction of the timer's code */
    /* Runs; runs in the timer's extents; the count at the latest mark; the
     * program's runs at the latest start; the program's runs in intervals. */
    uint64_t count, excluded, mark, snapshot, interval_count;
};

static struct block **list;
static size_t block_count, list_capacity;
/* Open addressing over list's indices + 1. */
static size_t *table;
static size_t table_size;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

/* Each interval's nonzero counts, as (index, count) pairs one after another. */
static uint64_t *pairs;
static size_t pair_count, pair_capacity;
static size_t interval_end[TIMER_SLOTS];
static size_t intervals;

/* The instruction of the timer's code that runs and what kelocount made of
 * it: the two callbacks of one instruction meet here in either order. */
static struct block *pending;
static int decision = -1;

static void out_of_memory(void)
{
    fprintf(stderr, "kelocount: out of memory recording blocks\n");
    abort();
}

static uint64_t hash_of(uint64_t vaddr, const unsigned char *data, size_t bytes)
{
    uint64_t hash = 1469598103934665603u ^ vaddr;
    for (size_t i = 0; i < bytes; i++)
        hash = (hash ^ data[i]) * 1099511628211u;
    return hash ^ hash >> 29;
}

static void grow_table(void)
{
    size_t size = table_size ? 2 * table_size : 4096;
    size_t *grown = calloc(size, sizeof *grown);
    if (!grown)
        out_of_memory();
    for (size_t i = 0; i < block_count; i++) {
        struct block *b = list[i];
        size_t at = hash_of(b->vaddr, b->data, b->bytes) & (size - 1);
        while (grown[at])
            at = (at + 1) & (size - 1);
        grown[at] = i + 1;
    }
    free(table);
    table = grown;
    table_size = size;
}

/* The record of instructions [from, to) of a translation. */
static struct block *block_of(struct qemu_plugin_tb *tb, size_t from, size_t to, bool timer)
{
    unsigned char data[MAX_INSNS * 16];
    uint8_t sizes[MAX_INSNS];
    size_t bytes = 0;
    if (to - from > MAX_INSNS) {
        fprintf(stderr, "kelocount: a block of %zu instructions is more than blocks=on records\n", to - from);
        abort();
    }
    for (size_t i = from; i < to; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        size_t size = qemu_plugin_insn_size(insn);
        if (size > 16)
            abort();
        memcpy(data + bytes, qemu_plugin_insn_data(insn), size);
        sizes[i - from] = (uint8_t)size;
        bytes += size;
    }
    uint64_t vaddr = qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, from));
    pthread_mutex_lock(&lock);
    if (2 * (block_count + 1) > table_size)
        grow_table();
    size_t at = hash_of(vaddr, data, bytes) & (table_size - 1);
    for (; table[at]; at = (at + 1) & (table_size - 1)) {
        struct block *b = list[table[at] - 1];
        if (b->vaddr == vaddr && b->insns == to - from && b->bytes == bytes && !memcmp(b->data, data, bytes)) {
            pthread_mutex_unlock(&lock);
            return b;
        }
    }
    if (block_count == list_capacity) {
        size_t capacity = list_capacity ? 2 * list_capacity : 1024;
        struct block **grown = realloc(list, capacity * sizeof *grown);
        if (!grown)
            out_of_memory();
        list = grown;
        list_capacity = capacity;
    }
    struct block *b = calloc(1, sizeof *b);
    if (!b)
        out_of_memory();
    *b = (struct block){.vaddr = vaddr, .insns = to - from, .bytes = bytes, .timer = timer};
    b->data = malloc(bytes);
    b->sizes = malloc(b->insns);
    b->text = calloc(b->insns, sizeof *b->text);
    if (!b->data || !b->sizes || !b->text)
        out_of_memory();
    memcpy(b->data, data, bytes);
    memcpy(b->sizes, sizes, b->insns);
    for (size_t i = from; i < to; i++)
        b->text[i - from] = qemu_plugin_insn_disas(qemu_plugin_tb_get_insn(tb, i));
    list[block_count] = b;
    table[at] = ++block_count;
    pthread_mutex_unlock(&lock);
    return b;
}

static uint64_t load(const uint64_t *value)
{
    return __atomic_load_n(value, __ATOMIC_RELAXED);
}

static uint64_t program_runs(const struct block *b)
{
    return load(&b->count) - b->excluded;
}

static void on_run(unsigned vcpu, void *block)
{
    (void)vcpu;
    __atomic_fetch_add(&((struct block *)block)->count, 1, __ATOMIC_RELAXED);
}

static void add_pair(uint64_t index, uint64_t count)
{
    if (pair_count + 2 > pair_capacity) {
        size_t capacity = pair_capacity ? 2 * pair_capacity : 4096;
        uint64_t *grown = realloc(pairs, capacity * sizeof *grown);
        if (!grown)
            out_of_memory();
        pairs = grown;
        pair_capacity = capacity;
    }
    pairs[pair_count++] = index;
    pairs[pair_count++] = count;
}

/* Under the lock, once both callbacks of a timer instruction have run. */
static void settle(void)
{
    if (decision == BLOCKS_EXTENT_AFTER_ELSEWHERE) {
        for (size_t i = 0; i < block_count; i++) {
            struct block *b = list[i];
            if (b->timer)
                continue;
            uint64_t now = load(&b->count);
            b->excluded += now - b->mark;
            b->mark = now;
        }
    }
    __atomic_fetch_add(&pending->count, 1, __ATOMIC_RELAXED);
    if (decision != BLOCKS_PROGRAM)
        pending->excluded++;
    pending = NULL;
    decision = -1;
}

static void on_timer_insn(unsigned vcpu, void *block)
{
    (void)vcpu;
    pthread_mutex_lock(&lock);
    pending = block;
    if (decision >= 0)
        settle();
    pthread_mutex_unlock(&lock);
}

void blocks_timer_code(enum blocks_timer how)
{
    pthread_mutex_lock(&lock);
    decision = how;
    if (pending)
        settle();
    pthread_mutex_unlock(&lock);
}

void blocks_routine(int hook)
{
    pthread_mutex_lock(&lock);
    if (hook == 0) {
        for (size_t i = 0; i < block_count; i++)
            list[i]->snapshot = program_runs(list[i]);
    } else if (hook == 1) {
        for (size_t i = 0; i < block_count; i++) {
            uint64_t ran = program_runs(list[i]) - list[i]->snapshot;
            list[i]->interval_count += ran;
            if (ran && intervals < TIMER_SLOTS)
                add_pair(i, ran);
        }
        if (intervals < TIMER_SLOTS)
            interval_end[intervals++] = pair_count;
    }
    for (size_t i = 0; i < block_count; i++)
        list[i]->mark = load(&list[i]->count);
    pthread_mutex_unlock(&lock);
}

/* Counts a block's runs at its translation's start, or at insn. */
static void count_runs(struct qemu_plugin_tb *tb, struct qemu_plugin_insn *insn, struct block *block, bool threaded)
{
    if (insn && threaded)
        qemu_plugin_register_vcpu_insn_exec_cb(insn, on_run, QEMU_PLUGIN_CB_NO_REGS, block);
    else if (insn)
        qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &block->count, 1);
    else if (threaded)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, on_run, QEMU_PLUGIN_CB_NO_REGS, block);
    else
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &block->count, 1);
}

void blocks_plain(struct qemu_plugin_tb *tb, size_t n, bool given_up, bool threaded)
{
    if (n - given_up)
        count_runs(tb, NULL, block_of(tb, 0, n - given_up, false), threaded);
    if (given_up)
        count_runs(tb, qemu_plugin_tb_get_insn(tb, n - 1), block_of(tb, n - 1, n, false), threaded);
}

void blocks_with_timer(struct qemu_plugin_tb *tb, size_t n, const bool *timer_code, bool threaded)
{
    for (size_t i = 0; i < n; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        struct block *block = block_of(tb, i, i + 1, timer_code[i]);
        if (timer_code[i])
            qemu_plugin_register_vcpu_insn_exec_cb(insn, on_timer_insn, QEMU_PLUGIN_CB_NO_REGS, block);
        else
            count_runs(tb, insn, block, threaded);
    }
}

/* ---- the record ----------------------------------------------------------- */

static void write_string(FILE *out, const char *text)
{
    fputc('"', out);
    for (const unsigned char *c = (const unsigned char *)(text ? text : ""); *c; c++) {
        if (*c == '"' || *c == '\\')
            fprintf(out, "\\%c", *c);
        else if (*c < 0x20 || *c == 0x7f)
            fprintf(out, "\\u%04x", *c);
        else
            fputc(*c, out);
    }
    fputc('"', out);
}

/* Only the blocks the program ran are written, numbered as written. */
bool blocks_write(FILE *out, const char *target, bool threaded)
{
    pthread_mutex_lock(&lock);
    size_t *number = calloc(block_count ? block_count : 1, sizeof *number);
    if (!number)
        out_of_memory();
    fputs(", \"blocks\": {\"target\": ", out);
    write_string(out, target);
    fprintf(out, ", \"threaded\": %s, \"list\": [", threaded ? "true" : "false");
    size_t written = 0;
    for (size_t i = 0; i < block_count; i++) {
        const struct block *b = list[i];
        if (!program_runs(b))
            continue;
        number[i] = written;
        fprintf(out, "%s{\"pc\": \"0x%" PRIx64 "\", \"insns\": [", written++ ? ", " : "", b->vaddr);
        size_t at = 0;
        for (size_t k = 0; k < b->insns; k++) {
            fputs(k ? ", \"" : "\"", out);
            for (size_t byte = 0; byte < b->sizes[k]; byte++)
                fprintf(out, "%02x", b->data[at++]);
            fputc('"', out);
        }
        fputs("], \"text\": [", out);
        for (size_t k = 0; k < b->insns; k++) {
            if (k)
                fputs(", ", out);
            write_string(out, b->text[k]);
        }
        fprintf(out, "], \"count\": %" PRIu64 ", \"interval_count\": %" PRIu64 "}", program_runs(b), b->interval_count);
    }
    fputs("], \"intervals\": [", out);
    size_t at = 0;
    for (size_t k = 0; k < intervals; k++) {
        fputs(k ? ", [" : "[", out);
        for (size_t first = at; at < interval_end[k]; at += 2)
            fprintf(out, "%s[%zu, %" PRIu64 "]", at > first ? ", " : "", number[pairs[at]], pairs[at + 1]);
        fputc(']', out);
    }
    fputs("]}", out);
    free(number);
    pthread_mutex_unlock(&lock);
    return !ferror(out);
}
