/* kelocount's optional block recording, blocks=on; see blocks.h.
 *
 * SPDX-License-Identifier: GPL-2.0-or-later
 * Copyright 2026 kelolib maintainers; licensed as kelocount.c.
 *
 * A block here is a run of a translated block's instructions that a timer
 * hook does not split: a translated block whose instruction I enters
 * _kelo_starttime or _kelo_stoptime is recorded as two, before I and from I
 * on, so that every interval is made of whole blocks. Blocks are kept by
 * address and bytes, so a block translated again counts in one record.
 *
 * The first block of a translation counts with one inline add per run while
 * the program has one thread (an atomic callback after); a block that begins
 * at a hook counts in the hook's own callback, after the interval is taken,
 * so a start's block counts in the interval it opens and a stop's block in
 * none. A start takes a snapshot of every count and a stop the differences,
 * so the timer costs a pass over the blocks; the run between costs one add a
 * block run, as instruction counting does. With threads, the intervals hold
 * every thread's blocks, and the record says "threaded". */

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
  int hook; /* -1, or the hook that the block begins with */
  uint64_t count, snapshot, interval_count;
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

static struct qemu_plugin_tb *current;
static int marks[MAX_INSNS];

static uint64_t hash_of(uint64_t vaddr, const unsigned char *data, size_t bytes)
{
  uint64_t hash = 1469598103934665603u ^ vaddr;
  for (size_t i = 0; i < bytes; i++)
    hash = (hash ^ data[i]) * 1099511628211u;
  return hash ^ hash >> 29;
}

static bool grow_table(void)
{
  size_t size = table_size ? 2 * table_size : 4096;
  size_t *grown = calloc(size, sizeof *grown);
  if (!grown)
    return false;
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
  return true;
}

/* The record of instructions [from, to) of the current translation. */
static struct block *block_of(size_t from, size_t to, int hook)
{
  unsigned char data[MAX_INSNS * 16];
  uint8_t sizes[MAX_INSNS];
  size_t bytes = 0;
  for (size_t i = from; i < to; i++) {
    struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(current, i);
    size_t size = qemu_plugin_insn_size(insn);
    if (size > 16 || bytes + size > sizeof data)
      return NULL;
    memcpy(data + bytes, qemu_plugin_insn_data(insn), size);
    sizes[i - from] = (uint8_t)size;
    bytes += size;
  }
  uint64_t vaddr = qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(current, from));
  if (2 * (block_count + 1) > table_size && !grow_table())
    return NULL;
  size_t at = hash_of(vaddr, data, bytes) & (table_size - 1);
  for (; table[at]; at = (at + 1) & (table_size - 1)) {
    struct block *b = list[table[at] - 1];
    if (b->vaddr == vaddr && b->insns == to - from && b->bytes == bytes && !memcmp(b->data, data, bytes))
      return b;
  }
  if (block_count == list_capacity) {
    size_t capacity = list_capacity ? 2 * list_capacity : 1024;
    struct block **grown = realloc(list, capacity * sizeof *grown);
    if (!grown)
      return NULL;
    list = grown;
    list_capacity = capacity;
  }
  struct block *b = calloc(1, sizeof *b);
  if (!b)
    return NULL;
  b->vaddr = vaddr;
  b->insns = to - from;
  b->bytes = bytes;
  b->hook = hook;
  b->data = malloc(bytes);
  b->sizes = malloc(b->insns);
  b->text = calloc(b->insns, sizeof *b->text);
  if (!b->data || !b->sizes || !b->text) {
    free(b->data), free(b->sizes), free(b->text), free(b);
    return NULL;
  }
  memcpy(b->data, data, bytes);
  memcpy(b->sizes, sizes, b->insns);
  for (size_t i = from; i < to; i++)
    b->text[i - from] = qemu_plugin_insn_disas(qemu_plugin_tb_get_insn(current, i));
  /* Published under the lock: a timer callback may be walking the list. */
  pthread_mutex_lock(&lock);
  list[block_count] = b;
  table[at] = ++block_count;
  pthread_mutex_unlock(&lock);
  return b;
}

static uint64_t load(const uint64_t *value)
{
  return __atomic_load_n(value, __ATOMIC_RELAXED);
}

static void on_run(unsigned vcpu, void *block)
{
  (void)vcpu;
  __atomic_fetch_add(&((struct block *)block)->count, 1, __ATOMIC_RELAXED);
}

static bool add_pair(uint64_t index, uint64_t count)
{
  if (pair_count + 2 > pair_capacity) {
    size_t capacity = pair_capacity ? 2 * pair_capacity : 4096;
    uint64_t *grown = realloc(pairs, capacity * sizeof *grown);
    if (!grown)
      return false;
    pairs = grown;
    pair_capacity = capacity;
  }
  pairs[pair_count++] = index;
  pairs[pair_count++] = count;
  return true;
}

static void on_hook(unsigned vcpu, void *data)
{
  struct block *block = data;
  (void)vcpu;
  pthread_mutex_lock(&lock);
  if (block->hook == 0) {
    for (size_t i = 0; i < block_count; i++)
      list[i]->snapshot = load(&list[i]->count);
  } else {
    for (size_t i = 0; i < block_count; i++) {
      uint64_t ran = load(&list[i]->count) - list[i]->snapshot;
      list[i]->interval_count += ran;
      if (ran && intervals < TIMER_SLOTS)
        add_pair(i, ran);
    }
    if (intervals < TIMER_SLOTS)
      interval_end[intervals++] = pair_count;
  }
  __atomic_fetch_add(&block->count, 1, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&lock);
}

void blocks_begin(struct qemu_plugin_tb *tb)
{
  current = tb;
  size_t n = qemu_plugin_tb_n_insns(tb);
  for (size_t i = 0; i < n && i < MAX_INSNS; i++)
    marks[i] = -1;
}

void blocks_mark(size_t insn, int hook)
{
  if (insn < MAX_INSNS)
    marks[insn] = hook;
}

void blocks_end(bool threaded)
{
  size_t n = qemu_plugin_tb_n_insns(current);
  if (n > MAX_INSNS) {
    fprintf(stderr, "kelocount: a block of %zu instructions is more than blocks=on records\n", n);
    abort();
  }
  for (size_t from = 0; from < n;) {
    size_t to = from + 1;
    while (to < n && marks[to] < 0)
      to++;
    struct block *block = block_of(from, to, marks[from]);
    if (!block) {
      fprintf(stderr, "kelocount: out of memory recording blocks\n");
      abort();
    }
    if (marks[from] >= 0)
      qemu_plugin_register_vcpu_insn_exec_cb(qemu_plugin_tb_get_insn(current, from), on_hook,
                                             QEMU_PLUGIN_CB_NO_REGS, block);
    else if (threaded)
      qemu_plugin_register_vcpu_tb_exec_cb(current, on_run, QEMU_PLUGIN_CB_NO_REGS, block);
    else
      qemu_plugin_register_vcpu_tb_exec_inline(current, QEMU_PLUGIN_INLINE_ADD_U64, &block->count, 1);
    from = to;
  }
}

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

bool blocks_write(FILE *out, const char *target, bool threaded)
{
  pthread_mutex_lock(&lock);
  fputs(", \"blocks\": {\"target\": ", out);
  write_string(out, target);
  fprintf(out, ", \"threaded\": %s, \"list\": [", threaded ? "true" : "false");
  for (size_t i = 0; i < block_count; i++) {
    const struct block *b = list[i];
    fprintf(out, "%s{\"pc\": \"0x%" PRIx64 "\", \"insns\": [", i ? ", " : "", b->vaddr);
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
    fprintf(out, "], \"count\": %" PRIu64 ", \"interval_count\": %" PRIu64 "}", load(&b->count),
            b->interval_count);
  }
  fputs("], \"intervals\": [", out);
  size_t at = 0;
  for (size_t k = 0; k < intervals; k++) {
    fputs(k ? ", [" : "[", out);
    for (size_t first = at; at < interval_end[k]; at += 2)
      fprintf(out, "%s[%" PRIu64 ", %" PRIu64 "]", at > first ? ", " : "", pairs[at], pairs[at + 1]);
    fputc(']', out);
  }
  fputs("]}", out);
  pthread_mutex_unlock(&lock);
  return !ferror(out);
}
