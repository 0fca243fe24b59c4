/* kelocount: a qemu-user TCG plugin that counts the guest instructions a
 * program executes, in all and inside each interval that the program times
 * with kelolib's _kelo_starttime and _kelo_stoptime.
 *
 * SPDX-License-Identifier: GPL-2.0-or-later
 * Copyright 2026 kelolib maintainers. This file is free software under the
 * GNU General Public License, version 2 or (at your option) any later version,
 * as qemu's plugin header, qemu-plugin.h, which it is built against; the rest
 * of kelolib keeps its own licence.
 *
 *   qemu-aarch64 -plugin libkelocount.so,out=PATH[,blocks=on] prog
 *
 * At exit PATH holds one JSON object and a line break:
 *
 *   {"instructions": N, "intervals": [N, ...], "interval_total": N, "stops": N,
 *    "timer_instructions": N}
 *
 * The library's timer routines (_kelo_starttime, _kelo_stoptime) and its exit
 * report (after_main) take other paths as the clock's values change, so what
 * they execute, from their entry until they return, is counted apart, in
 * timer_instructions, and left out of every other count: instructions is the
 * rest of the run, which depends on the program alone. An interval runs from
 * the entry of _kelo_starttime to the entry of _kelo_stoptime; as in the
 * library's report, a stop measures from the latest start (from the program's
 * first instruction when there was none), and only the first 1023 stops get an
 * entry of their own, while interval_total adds every stop. The file is
 * written whole to PATH.tmp.PID and renamed, by the process that loaded the
 * plugin only: a forked child, which carries a copy of these counts, writes
 * nothing. With blocks=on, the object ends with a "blocks" member: every
 * block that the program ran, how often, and each interval's blocks (see
 * blocks.c), which add up to instructions and intervals exactly.
 *
 * Counting is inline (one add to memory per translated block executed) while
 * the program has one thread. Inline adds are not atomic and one counter
 * serves every vCPU, so when a second thread appears the plugin resets itself
 * and counts each thread apart with a callback per block; an interval then
 * counts the instructions of the thread that calls the timer.
 *
 * The timer's code is found from the ELF symbols of whichever file is mapped
 * at the instruction's host address: the program itself (static, PIE or not)
 * or libkelolib.so.1 mapped by the guest's dynamic loader, so no load bias has
 * to be known. qemu_plugin_insn_symbol is no use here: on qemu 7.2 it knows
 * only the .symtab functions of the files qemu loads itself (the program and
 * its dynamic loader), read only when qemu's log is on (-d or -D), so it
 * returns NULL on every run that kelorun makes, for libkelolib.so.1 mapped by
 * the guest's loader, and for a program with .dynsym alone. */

#define _POSIX_C_SOURCE 200809L

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pthread.h>
#include <qemu-plugin.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blocks.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

/* The library's table holds this many intervals; a stop past them still
 * counts in the total. */
#define TIMER_SLOTS 1023
/* Threads past this many share one atomic counter, and their timer work is
 * counted as the program's. */
#define MAX_THREADS 256
#define OVERFLOW MAX_THREADS
/* x86's longest instruction, the longest of every target. */
#define MAX_INSN_BYTES 15
#define PAGE_BYTES 4096

enum hook { HOOK_NONE = -1, HOOK_START, HOOK_STOP, HOOK_REPORT, HOOKS };
static const char *const hook_names[HOOKS] = {"_kelo_starttime", "_kelo_stoptime", "after_main"};
/* The file that holds the library's timer family, whose local functions are
 * the routines' own helpers. */
static const char timer_source[] = "timer.cpp";

static qemu_plugin_id_t plugin_id;
static char *out_path;
static pid_t owner_pid;
static char *target_name;

/* ---- where the timer's code is ------------------------------------------- */

/* A file-backed mapping of the qemu process, which holds the guest's own
 * mappings at their host addresses. */
struct mapping {
    uintptr_t start, end;
    uint64_t offset;
    int file;
};

/* File offsets [from, to) of a function of the timer's. */
struct range {
    int64_t from, to;
};

/* A mapped file, the file offsets of the routines' entries in it, and the
 * code of the routines and their helpers. */
struct elf_file {
    dev_t dev;
    ino_t ino;
    int64_t entry[HOOKS];
    struct range *timer_code;
    size_t timer_code_count;
};

static struct mapping *mappings;
static size_t mapping_count, mapping_capacity;
static struct elf_file *files;
static size_t file_count, file_capacity;
/* Set by every syscall: a mmap may have added a file since the last read. */
static bool maps_stale = true;

/* A whole ELF file in memory, of either class and byte order. */
struct elf_image {
    const unsigned char *data;
    size_t size;
    bool is64, swapped;
};

/* The parts of the headers read here, in one form for both classes. */
struct elf_header {
    unsigned machine;
    uint64_t flags, phoff, shoff;
    unsigned phentsize, phnum, shentsize, shnum;
};
struct elf_segment {
    uint64_t type, offset, vaddr, filesz;
};
struct elf_section {
    uint64_t type, offset, size, link, entsize;
};
struct elf_symbol {
    uint64_t name, value, size;
    unsigned info, other, shndx;
};

static uint64_t in_host_order(const struct elf_image *elf, uint64_t value, size_t width)
{
    if (!elf->swapped)
        return value;
    uint64_t swapped = 0;
    for (size_t i = 0; i < width; i++, value >>= 8)
        swapped = swapped << 8 | (value & 0xff);
    return swapped;
}
#define FIELD(elf, field) in_host_order((elf), (field), sizeof(field))

static bool copy_at(const struct elf_image *elf, uint64_t at, void *to, size_t size)
{
    if (at > elf->size || size > elf->size - at)
        return false;
    memcpy(to, elf->data + at, size);
    return true;
}

/* Reads the <elf.h> structure of the file's class at `at` and converts it
 * with MAKE, the same for both classes, since the fields' names are. */
#define READ_EITHER(elf, at, out, Kind, MAKE)            \
    do {                                                 \
        if ((elf)->is64) {                               \
            Elf64_##Kind raw;                            \
            if (!copy_at((elf), (at), &raw, sizeof raw)) \
                return false;                            \
            *(out) = MAKE(elf, raw);                     \
        } else {                                         \
            Elf32_##Kind raw;                            \
            if (!copy_at((elf), (at), &raw, sizeof raw)) \
                return false;                            \
            *(out) = MAKE(elf, raw);                     \
        }                                                \
        return true;                                     \
    } while (0)

#define MAKE_HEADER(elf, raw)                                                                                          \
    (struct elf_header)                                                                                                \
    {                                                                                                                  \
        FIELD(elf, raw.e_machine), FIELD(elf, raw.e_flags), FIELD(elf, raw.e_phoff), FIELD(elf, raw.e_shoff),          \
            FIELD(elf, raw.e_phentsize), FIELD(elf, raw.e_phnum), FIELD(elf, raw.e_shentsize), FIELD(elf, raw.e_shnum) \
    }
#define MAKE_SEGMENT(elf, raw)                                                                              \
    (struct elf_segment)                                                                                    \
    {                                                                                                       \
        FIELD(elf, raw.p_type), FIELD(elf, raw.p_offset), FIELD(elf, raw.p_vaddr), FIELD(elf, raw.p_filesz) \
    }
#define MAKE_SECTION(elf, raw)                                                                                \
    (struct elf_section)                                                                                      \
    {                                                                                                         \
        FIELD(elf, raw.sh_type), FIELD(elf, raw.sh_offset), FIELD(elf, raw.sh_size), FIELD(elf, raw.sh_link), \
            FIELD(elf, raw.sh_entsize)                                                                        \
    }
#define MAKE_SYMBOL(elf, raw)                                                                                  \
    (struct elf_symbol)                                                                                        \
    {                                                                                                          \
        FIELD(elf, raw.st_name), FIELD(elf, raw.st_value), FIELD(elf, raw.st_size), raw.st_info, raw.st_other, \
            FIELD(elf, raw.st_shndx)                                                                           \
    }

static bool read_header(const struct elf_image *elf, struct elf_header *out)
{
    READ_EITHER(elf, 0, out, Ehdr, MAKE_HEADER);
}

static bool read_segment(const struct elf_image *elf, const struct elf_header *header, unsigned i,
                         struct elf_segment *out)
{
    READ_EITHER(elf, header->phoff + (uint64_t)i * header->phentsize, out, Phdr, MAKE_SEGMENT);
}

static bool read_section(const struct elf_image *elf, const struct elf_header *header, uint64_t i,
                         struct elf_section *out)
{
    READ_EITHER(elf, header->shoff + i * header->shentsize, out, Shdr, MAKE_SECTION);
}

static bool read_symbol(const struct elf_image *elf, uint64_t at, struct elf_symbol *out)
{
    READ_EITHER(elf, at, out, Sym, MAKE_SYMBOL);
}

/* The file offset of an address, through the segment that loads it. */
static int64_t address_to_offset(const struct elf_image *elf, const struct elf_header *header, uint64_t address)
{
    for (unsigned i = 0; i < header->phnum; i++) {
        struct elf_segment segment;
        if (!read_segment(elf, header, i, &segment))
            break;
        if (segment.type == PT_LOAD && address >= segment.vaddr && address - segment.vaddr < segment.filesz)
            return (int64_t)(address - segment.vaddr + segment.offset);
    }
    return -1;
}

/* Where a function's code begins, without the bit 0 that marks Thumb. */
static uint64_t code_address(const struct elf_header *header, uint64_t value)
{
    return header->machine == EM_ARM ? value & ~(uint64_t)1 : value;
}

/* Where execution of a routine begins. A PowerPC ELFv2 function is called
 * within its own file at its local entry, past the global entry's TOC set-up,
 * and the global entry runs on into it, so the local entry is the one that
 * every call reaches. */
static uint64_t entry_address(const struct elf_header *header, const struct elf_symbol *symbol)
{
    if (header->machine == EM_PPC64 && (header->flags & 3) == 2)
        return symbol->value + ((((uint64_t)1 << ((symbol->other >> 5) & 7)) >> 2) << 2);
    return code_address(header, symbol->value);
}

static bool name_is(const struct elf_image *elf, uint64_t at, const char *name)
{
    size_t length = strlen(name) + 1;
    return at <= elf->size && length <= elf->size - at && !memcmp(elf->data + at, name, length);
}

/* Whether a file symbol names the timer's source file, with or without a
 * folder. */
static bool is_timer_source(const struct elf_image *elf, uint64_t at)
{
    if (at >= elf->size)
        return false;
    const char *name = (const char *)elf->data + at;
    if (!memchr(name, 0, elf->size - at))
        return false;
    const char *base = strrchr(name, '/');
    return !strcmp(base ? base + 1 : name, timer_source);
}

static void add_timer_code(struct elf_file *file, int64_t from, int64_t to)
{
    if (from < 0)
        return;
    struct range *grown = realloc(file->timer_code, (file->timer_code_count + 1) * sizeof *grown);
    if (!grown)
        return;
    file->timer_code = grown;
    file->timer_code[file->timer_code_count++] = (struct range){from, to > from ? to : from + 1};
}

/* The routines' entries and the timer's code: the routines themselves and,
 * where the full symbol table is there, the local functions of the library's
 * timer source file, which the routines call or jump to. A routine without a
 * size (hand-written assembly) is its first instruction. */
static void read_symbols(const struct elf_image *elf, struct elf_file *file)
{
    struct elf_header header;
    if (!read_header(elf, &header))
        return;
    for (unsigned i = 0; i < header.shnum; i++) {
        struct elf_section table, strings;
        if (!read_section(elf, &header, i, &table))
            break;
        if ((table.type != SHT_SYMTAB && table.type != SHT_DYNSYM) || !table.entsize
            || !read_section(elf, &header, table.link, &strings))
            continue;
        bool in_timer_source = false;
        for (uint64_t at = table.offset; at + table.entsize <= table.offset + table.size; at += table.entsize) {
            struct elf_symbol symbol;
            if (!read_symbol(elf, at, &symbol))
                break;
            uint64_t name = strings.offset + symbol.name;
            if (ELF32_ST_TYPE(symbol.info) == STT_FILE) {
                in_timer_source = is_timer_source(elf, name);
                continue;
            }
            if (ELF32_ST_BIND(symbol.info) != STB_LOCAL)
                in_timer_source = false;
            if (symbol.shndx == SHN_UNDEF || ELF32_ST_TYPE(symbol.info) != STT_FUNC)
                continue;
            int64_t from = address_to_offset(elf, &header, code_address(&header, symbol.value));
            bool timer_code = in_timer_source;
            for (int hook = 0; hook < HOOKS; hook++) {
                if (name_is(elf, name, hook_names[hook])) {
                    file->entry[hook] = address_to_offset(elf, &header, entry_address(&header, &symbol));
                    timer_code = true;
                }
            }
            if (timer_code)
                add_timer_code(file, from, from + (int64_t)symbol.size);
        }
    }
}

static int file_index(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    for (size_t i = 0; i < file_count; i++)
        if (files[i].dev == st.st_dev && files[i].ino == st.st_ino)
            return (int)i;
    if (file_count == file_capacity) {
        size_t capacity = file_capacity ? 2 * file_capacity : 16;
        struct elf_file *grown = realloc(files, capacity * sizeof *files);
        if (!grown)
            return -1;
        files = grown;
        file_capacity = capacity;
    }
    struct elf_file *file = &files[file_count];
    *file = (struct elf_file){.dev = st.st_dev, .ino = st.st_ino, .entry = {-1, -1, -1}};

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat opened;
        unsigned char *data = NULL;
        if (fstat(fd, &opened) == 0 && opened.st_size >= EI_NIDENT)
            data = malloc(opened.st_size);
        size_t got = 0;
        while (data && got < (size_t)opened.st_size) {
            ssize_t n = read(fd, data + got, opened.st_size - got);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                got += n;
        }
        close(fd);
        if (data && got == (size_t)opened.st_size && !memcmp(data, ELFMAG, SELFMAG)) {
            bool big_endian = data[EI_DATA] == ELFDATA2MSB;
            struct elf_image elf = {data, got, data[EI_CLASS] == ELFCLASS64,
                                    big_endian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)};
            read_symbols(&elf, file);
        }
        free(data);
    }
    return (int)file_count++;
}

static void read_maps(void)
{
    FILE *maps = fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    mapping_count = 0;
    char line[4096 + 128];
    while (fgets(line, sizeof line, maps)) {
        uintptr_t start, end;
        uint64_t offset;
        int path_at = 0;
        if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %" SCNx64 " %*s %*s %n", &start, &end, &offset, &path_at) < 3
            || !path_at || line[path_at] != '/')
            continue;
        line[strcspn(line, "\n")] = 0;
        int file = file_index(line + path_at);
        if (file < 0)
            continue;
        if (mapping_count == mapping_capacity) {
            size_t capacity = mapping_capacity ? 2 * mapping_capacity : 64;
            struct mapping *grown = realloc(mappings, capacity * sizeof *mappings);
            if (!grown)
                break;
            mappings = grown;
            mapping_capacity = capacity;
        }
        mappings[mapping_count++] = (struct mapping){start, end, offset, file};
    }
    fclose(maps);
    maps_stale = false;
}

static const struct mapping *mapping_at(uintptr_t address)
{
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 0; i < mapping_count; i++)
            if (address >= mappings[i].start && address < mappings[i].end)
                return &mappings[i];
        if (!maps_stale)
            return NULL;
        read_maps();
    }
    return NULL;
}

/* ---- counting ------------------------------------------------------------- */

/* Every instruction while there is one thread. */
static uint64_t single_count;
static bool threaded;
/* Each thread's instructions, the last slot shared by the threads past
 * MAX_THREADS. */
static uint64_t thread_count[MAX_THREADS + 1];

/* A thread's time in the timer's code. An extent opens at a routine's entry
 * and takes in each instruction of the timer's code that follows on from it:
 * straight after the previous one (a call or jump to a helper, a return from
 * one) or after code elsewhere returns into the middle of a function (the C
 * library's clock or stdio). Code elsewhere that ends in the entry of a
 * function of the timer's (the program's own destructors calling the report's
 * wrapper) closes it, as does the next routine's entry: then the extent is
 * what ran up to its last instruction of the timer's code, and what ran after
 * that was the program's again. */
struct extent {
    bool open;
    uint64_t from, last;
    /* Every closed extent's instructions. */
    uint64_t closed;
};
static struct extent extents[MAX_THREADS + 1];

static pthread_mutex_t timer_lock = PTHREAD_MUTEX_INITIALIZER;
/* Each thread's program count at the latest start. */
static uint64_t start_count[MAX_THREADS + 1];
static uint64_t intervals[TIMER_SLOTS];
static uint64_t interval_total;
static uint64_t stops;

static unsigned slot_of(unsigned vcpu)
{
    return vcpu < MAX_THREADS ? vcpu : OVERFLOW;
}

static uint64_t count_of(unsigned slot)
{
    return threaded ? __atomic_load_n(&thread_count[slot], __ATOMIC_RELAXED) : single_count;
}

static void add_count(unsigned slot, uint64_t instructions)
{
    if (!threaded)
        single_count += instructions;
    else if (slot != OVERFLOW)
        __atomic_store_n(&thread_count[slot], thread_count[slot] + instructions, __ATOMIC_RELAXED);
    else
        __atomic_fetch_add(&thread_count[slot], instructions, __ATOMIC_RELAXED);
}

static void close_extent(struct extent *extent)
{
    if (extent->open)
        extent->closed += extent->last - extent->from;
    extent->open = false;
}

/* The program's instructions: the count without the timer's code. */
static uint64_t program_count(unsigned slot)
{
    const struct extent *extent = &extents[slot];
    uint64_t timer = extent->closed + (extent->open ? extent->last - extent->from : 0);
    return count_of(slot) - timer;
}

static void on_block(unsigned vcpu, void *instructions)
{
    add_count(slot_of(vcpu), (uintptr_t)instructions);
}

/* An instruction of the timer's code, with udata 1 where it is a function's
 * first. It runs before the instruction's own count. */
static void on_timer_code(unsigned vcpu, void *function_entry)
{
    unsigned slot = slot_of(vcpu);
    struct extent *extent = &extents[slot];
    uint64_t now = count_of(slot);
    enum blocks_timer how = BLOCKS_PROGRAM;
    if (slot != OVERFLOW && extent->open) {
        if (now == extent->last || !function_entry) {
            how = now == extent->last ? BLOCKS_EXTENT : BLOCKS_EXTENT_AFTER_ELSEWHERE;
            __atomic_store_n(&extent->last, now + 1, __ATOMIC_RELAXED);
        } else {
            close_extent(extent);
        }
    }
    add_count(slot, 1);
    if (blocks_on)
        blocks_timer_code(how);
}

/* A routine's entry, ahead of on_timer_code for the same instruction. */
static void on_routine(unsigned vcpu, void *hook_value)
{
    enum hook hook = (uintptr_t)hook_value;
    unsigned slot = slot_of(vcpu);
    struct extent *extent = &extents[slot];
    pthread_mutex_lock(&timer_lock);
    if (blocks_on)
        blocks_routine(hook);
    close_extent(extent);
    uint64_t now = program_count(slot);
    if (hook == HOOK_START) {
        if (threaded)
            for (unsigned i = 0; i <= MAX_THREADS; i++)
                start_count[i] = program_count(i);
        start_count[slot] = now;
    } else if (hook == HOOK_STOP) {
        uint64_t interval = now - start_count[slot];
        if (stops < TIMER_SLOTS)
            intervals[stops] = interval;
        interval_total += interval;
        stops++;
    }
    if (slot != OVERFLOW) {
        extent->from = extent->last = count_of(slot);
        extent->open = true;
    }
    pthread_mutex_unlock(&timer_lock);
}

/* Which routine begins at the instruction, whether it is the timer's code,
 * and whether it begins a function of the timer's. */
struct place {
    enum hook hook;
    bool timer_code, function_entry;
};

static struct place place_of(struct qemu_plugin_insn *insn, const struct mapping **mapping)
{
    struct place place = {HOOK_NONE, false, false};
    uintptr_t host = (uintptr_t)qemu_plugin_insn_haddr(insn);
    if (!*mapping || host < (*mapping)->start || host >= (*mapping)->end)
        *mapping = mapping_at(host);
    if (!*mapping)
        return place;
    const struct elf_file *file = &files[(*mapping)->file];
    int64_t offset = (int64_t)(host - (*mapping)->start + (*mapping)->offset);
    for (int hook = 0; hook < HOOKS; hook++)
        if (file->entry[hook] == offset)
            place.hook = hook;
    for (size_t i = 0; i < file->timer_code_count; i++) {
        if (offset >= file->timer_code[i].from && offset < file->timer_code[i].to) {
            place.timer_code = true;
            place.function_entry |= offset == file->timer_code[i].from;
        }
    }
    return place;
}

/* Adds one instruction when it runs: the last one of a block that may be
 * given up, or one among the timer's code. */
static void count_one(struct qemu_plugin_insn *insn)
{
    if (threaded)
        qemu_plugin_register_vcpu_insn_exec_cb(insn, on_block, QEMU_PLUGIN_CB_NO_REGS, (void *)(uintptr_t)1);
    else
        qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &single_count, 1);
}

static void count_block(struct qemu_plugin_tb *tb, size_t instructions)
{
    if (!instructions)
        return;
    if (threaded)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, on_block, QEMU_PLUGIN_CB_NO_REGS, (void *)(uintptr_t)instructions);
    else
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &single_count, instructions);
}

/* A block is counted with one add as it begins, but an instruction that may
 * cross into the next page is another matter: qemu's x86 translator gives up
 * such an instruction when it is not the block's first, ends the block before
 * it and translates it again as the next block's first, while the block still
 * lists it. The instruction's own code is dropped with it, so a block whose
 * last instruction begins that near a page's end counts that one by itself. A
 * block with any of the timer's code counts each of its instructions. */
static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    struct place places[n ? n : 1];
    const struct mapping *mapping = NULL;
    bool any_timer_code = false;
    for (size_t i = 0; i < n; i++) {
        places[i] = place_of(qemu_plugin_tb_get_insn(tb, i), &mapping);
        any_timer_code |= places[i].timer_code;
    }
    if (!any_timer_code) {
        struct qemu_plugin_insn *last = n ? qemu_plugin_tb_get_insn(tb, n - 1) : NULL;
        bool may_be_given_up = n > 1 && qemu_plugin_insn_vaddr(last) % PAGE_BYTES > PAGE_BYTES - MAX_INSN_BYTES;
        count_block(tb, n - may_be_given_up);
        if (may_be_given_up)
            count_one(last);
        if (blocks_on)
            blocks_plain(tb, n, may_be_given_up, threaded);
        return;
    }
    if (blocks_on) {
        bool timer_code[n];
        for (size_t i = 0; i < n; i++)
            timer_code[i] = places[i].timer_code;
        blocks_with_timer(tb, n, timer_code, threaded);
    }
    for (size_t i = 0; i < n; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        if (places[i].hook != HOOK_NONE)
            qemu_plugin_register_vcpu_insn_exec_cb(insn, on_routine, QEMU_PLUGIN_CB_NO_REGS,
                                                   (void *)(uintptr_t)places[i].hook);
        if (places[i].timer_code)
            qemu_plugin_register_vcpu_insn_exec_cb(insn, on_timer_code, QEMU_PLUGIN_CB_NO_REGS,
                                                   (void *)(uintptr_t)places[i].function_entry);
        else
            count_one(insn);
    }
}

static void on_syscall(qemu_plugin_id_t id, unsigned vcpu, int64_t number, int64_t result)
{
    (void)id, (void)vcpu, (void)number, (void)result;
    maps_stale = true;
}

/* ---- the counts file ------------------------------------------------------ */

static bool write_all(int fd, const char *text, size_t length)
{
    while (length) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        length -= n;
    }
    return true;
}

static void write_counts(qemu_plugin_id_t id, void *unused)
{
    (void)id, (void)unused;
    if (getpid() != owner_pid)
        return;
    pthread_mutex_lock(&timer_lock);
    uint64_t instructions = 0, timer = 0;
    for (unsigned slot = 0; slot <= (threaded ? MAX_THREADS : 0); slot++) {
        close_extent(&extents[slot]);
        instructions += program_count(slot);
        timer += extents[slot].closed;
    }

    size_t capacity = 160 + (size_t)TIMER_SLOTS * 22;
    char *text = malloc(capacity);
    char *temp = malloc(strlen(out_path) + 32);
    if (text && temp) {
        size_t length = snprintf(text, capacity, "{\"instructions\": %" PRIu64 ", \"intervals\": [", instructions);
        for (uint64_t i = 0; i < stops && i < TIMER_SLOTS; i++)
            length += snprintf(text + length, capacity - length, "%s%" PRIu64, i ? ", " : "", intervals[i]);
        length += snprintf(text + length, capacity - length,
                           "], \"interval_total\": %" PRIu64 ", \"stops\": %" PRIu64
                           ", \"timer_instructions\": %" PRIu64 "}\n",
                           interval_total, stops, timer);
        if (blocks_on) {
            /* The blocks' record goes in as the object's last member. */
            char *whole = NULL;
            size_t whole_length = 0;
            FILE *out = open_memstream(&whole, &whole_length);
            bool made = out && fwrite(text, 1, length - 2, out) == length - 2
                        && blocks_write(out, target_name, threaded) && fputs("}\n", out) >= 0;
            if (out && fclose(out) == 0 && made) {
                free(text);
                text = whole;
                length = whole_length;
            } else {
                free(whole);
                length = 0;
            }
        }
        sprintf(temp, "%s.tmp.%ld", out_path, (long)owner_pid);
        int fd = !length ? -1 : open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            bool written = write_all(fd, text, length);
            if (close(fd) == 0 && written)
                rename(temp, out_path);
            else
                unlink(temp);
        }
    }
    free(text);
    free(temp);
    pthread_mutex_unlock(&timer_lock);
}

/* ---- threads -------------------------------------------------------------- */

static void on_thread(qemu_plugin_id_t id, unsigned vcpu);

static void register_callbacks(void)
{
    qemu_plugin_register_vcpu_tb_trans_cb(plugin_id, on_translate);
    qemu_plugin_register_vcpu_syscall_ret_cb(plugin_id, on_syscall);
    qemu_plugin_register_atexit_cb(plugin_id, write_counts, NULL);
    if (!threaded)
        qemu_plugin_register_vcpu_init_cb(plugin_id, on_thread);
}

/* Runs with every vCPU stopped and the code cache flushed: no inline add runs
 * again, and everything so far goes to the first thread. */
static void on_reset(qemu_plugin_id_t id)
{
    (void)id;
    pthread_mutex_lock(&timer_lock);
    thread_count[0] = single_count;
    threaded = true;
    pthread_mutex_unlock(&timer_lock);
    register_callbacks();
}

static void on_thread(qemu_plugin_id_t id, unsigned vcpu)
{
    if (vcpu > 0 && !threaded)
        qemu_plugin_reset(id, on_reset);
}

/* ---- set-up --------------------------------------------------------------- */

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    static const char usage[] = "usage: -plugin libkelocount.so,out=PATH[,blocks=on]";
    if (info->system_emulation) {
        fprintf(stderr, "kelocount: counts programs under qemu-user only\n");
        return -1;
    }
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "blocks=on") || !strcmp(argv[i], "blocks=off")) {
            blocks_on = !strcmp(argv[i], "blocks=on");
            continue;
        }
        if (strncmp(argv[i], "out=", 4) || !argv[i][4]) {
            fprintf(stderr, "kelocount: unknown argument %s (%s)\n", argv[i], usage);
            return -1;
        }
        free(out_path);
        out_path = strdup(argv[i] + 4);
    }
    if (!out_path) {
        fprintf(stderr, "kelocount: no counts file (%s)\n", usage);
        return -1;
    }
    plugin_id = id;
    target_name = strdup(info->target_name ? info->target_name : "");
    owner_pid = getpid();
    register_callbacks();
    return 0;
}
