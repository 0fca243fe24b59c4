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
 *   qemu-aarch64 -plugin libkelocount.so,out=PATH prog
 *
 * At exit PATH holds one JSON object and a line break:
 *
 *   {"instructions": N, "intervals": [N, ...], "interval_total": N, "stops": N}
 *
 * An interval runs from the entry of _kelo_starttime to the entry of
 * _kelo_stoptime; as in the library's report, a stop measures from the latest
 * start (from the program's first instruction when there was none), and only
 * the first 1023 stops get an entry of their own, while interval_total adds
 * every stop. The file is written whole to PATH.tmp.PID and renamed, by the
 * process that loaded the plugin only: a forked child, which carries a copy
 * of these counts, writes nothing.
 *
 * Counting is inline (one add to memory per translated block executed) while
 * the program has one thread. Inline adds are not atomic and one counter
 * serves every vCPU, so when a second thread appears the plugin resets itself
 * and counts each thread apart with a callback per block; an interval then
 * counts the instructions of the thread that calls the timer.
 *
 * The entry points are found from the ELF symbols of whichever file is mapped
 * at the instruction's host address: the program itself (static, PIE or not)
 * or libkelolib.so.1 mapped by the guest's dynamic loader, so no load bias has
 * to be known. */

#define _POSIX_C_SOURCE 200809L

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qemu-plugin.h>

#include "blocks.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

/* The library's table holds this many intervals; a stop past them still
 * counts in the total. */
#define TIMER_SLOTS 1023
/* Threads past this many share one atomic counter. */
#define MAX_THREADS 256

enum hook { HOOK_START, HOOK_STOP };

static qemu_plugin_id_t plugin_id;
static char *out_path;
static pid_t owner_pid;
static char *target_name;

/* Every instruction while there is one thread. */
static uint64_t single_count;
static bool threaded;
static uint64_t thread_count[MAX_THREADS];
static uint64_t overflow_count;

static pthread_mutex_t timer_lock = PTHREAD_MUTEX_INITIALIZER;
/* Each thread's count at the latest start. */
static uint64_t start_count[MAX_THREADS];
static uint64_t start_overflow;
static uint64_t intervals[TIMER_SLOTS];
static uint64_t interval_total;
static uint64_t stops;

/* ---- where the timer's entry points are ---------------------------------- */

/* A file-backed mapping of the qemu process, which holds the guest's own
 * mappings at their host addresses. */
struct mapping {
	uintptr_t start, end;
	uint64_t offset;
	int file;
};

/* A mapped file and the file offsets of the timer's entry points in it. */
struct elf_file {
	dev_t dev;
	ino_t ino;
	int64_t entry[2];
};

static struct mapping *mappings;
static size_t mapping_count, mapping_capacity;
static struct elf_file *files;
static size_t file_count, file_capacity;
/* Set by every syscall: a mmap may have added a file since the last read. */
static bool maps_stale = true;

struct elf_reader {
	const unsigned char *data;
	size_t size;
	bool is64, big_endian;
};

static uint64_t read_uint(const struct elf_reader *elf, uint64_t at, int width)
{
	uint64_t value = 0;
	if (at + width > elf->size)
		return 0;
	for (int i = 0; i < width; i++) {
		int byte = elf->big_endian ? i : width - 1 - i;
		value = value << 8 | elf->data[at + byte];
	}
	return value;
}

/* The file offset of a symbol's address, through the segment that loads it. */
static int64_t address_to_offset(const struct elf_reader *elf, uint64_t address)
{
	uint64_t phoff = read_uint(elf, elf->is64 ? 32 : 28, elf->is64 ? 8 : 4);
	unsigned phentsize = read_uint(elf, elf->is64 ? 54 : 42, 2);
	unsigned phnum = read_uint(elf, elf->is64 ? 56 : 44, 2);
	for (unsigned i = 0; i < phnum; i++) {
		uint64_t ph = phoff + (uint64_t)i * phentsize;
		if (read_uint(elf, ph, 4) != PT_LOAD)
			continue;
		uint64_t offset, vaddr, filesz;
		if (elf->is64) {
			offset = read_uint(elf, ph + 8, 8);
			vaddr = read_uint(elf, ph + 16, 8);
			filesz = read_uint(elf, ph + 32, 8);
		} else {
			offset = read_uint(elf, ph + 4, 4);
			vaddr = read_uint(elf, ph + 8, 4);
			filesz = read_uint(elf, ph + 16, 4);
		}
		if (address >= vaddr && address - vaddr < filesz)
			return (int64_t)(address - vaddr + offset);
	}
	return -1;
}

/* Where execution of a function symbol begins. Thumb functions carry bit 0
 * in their address; a PowerPC ELFv2 function is called within its own file at
 * its local entry, past the global entry's TOC set-up, and the global entry
 * runs on into it, so the local entry is the one that every call reaches. */
static uint64_t entry_address(const struct elf_reader *elf, unsigned machine, uint64_t flags,
                              uint64_t value, unsigned other)
{
	if (machine == EM_ARM)
		return value & ~(uint64_t)1;
	if (machine == EM_PPC64 && (flags & 3) == 2)
		return value + ((((uint64_t)1 << ((other >> 5) & 7)) >> 2) << 2);
	(void)elf;
	return value;
}

static void find_entries(const struct elf_reader *elf, struct elf_file *file)
{
	static const char *const names[2] = { "_kelo_starttime", "_kelo_stoptime" };
	unsigned machine = read_uint(elf, 18, 2);
	uint64_t flags = read_uint(elf, elf->is64 ? 48 : 36, 4);
	uint64_t shoff = read_uint(elf, elf->is64 ? 40 : 32, elf->is64 ? 8 : 4);
	unsigned shentsize = read_uint(elf, elf->is64 ? 58 : 46, 2);
	unsigned shnum = read_uint(elf, elf->is64 ? 60 : 48, 2);
	int width = elf->is64 ? 8 : 4;
	for (unsigned i = 0; i < shnum; i++) {
		uint64_t sh = shoff + (uint64_t)i * shentsize;
		unsigned type = read_uint(elf, sh + 4, 4);
		if (type != SHT_SYMTAB && type != SHT_DYNSYM)
			continue;
		uint64_t offset = read_uint(elf, sh + (elf->is64 ? 24 : 16), width);
		uint64_t size = read_uint(elf, sh + (elf->is64 ? 32 : 20), width);
		unsigned link = read_uint(elf, sh + (elf->is64 ? 40 : 24), 4);
		uint64_t entsize = read_uint(elf, sh + (elf->is64 ? 56 : 36), width);
		uint64_t strtab = read_uint(elf, shoff + (uint64_t)link * shentsize + (elf->is64 ? 24 : 16), width);
		if (!entsize || offset + size > elf->size)
			continue;
		for (uint64_t sym = offset; sym + entsize <= offset + size; sym += entsize) {
			uint64_t name = strtab + read_uint(elf, sym, 4);
			uint64_t value;
			unsigned info, other, shndx;
			if (elf->is64) {
				info = elf->data[sym + 4];
				other = elf->data[sym + 5];
				shndx = read_uint(elf, sym + 6, 2);
				value = read_uint(elf, sym + 8, 8);
			} else {
				value = read_uint(elf, sym + 4, 4);
				info = elf->data[sym + 12];
				other = elf->data[sym + 13];
				shndx = read_uint(elf, sym + 14, 2);
			}
			if (shndx == SHN_UNDEF || ELF32_ST_TYPE(info) != STT_FUNC || name >= elf->size)
				continue;
			for (int hook = 0; hook < 2; hook++) {
				size_t length = strlen(names[hook]) + 1;
				if (name + length <= elf->size && !memcmp(elf->data + name, names[hook], length))
					file->entry[hook] = address_to_offset(
					        elf, entry_address(elf, machine, flags, value, other));
			}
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
	*file = (struct elf_file){ .dev = st.st_dev, .ino = st.st_ino, .entry = { -1, -1 } };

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
			struct elf_reader elf = { data, got, data[EI_CLASS] == ELFCLASS64,
			                          data[EI_DATA] == ELFDATA2MSB };
			find_entries(&elf, file);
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
		if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %" SCNx64 " %*s %*s %n", &start, &end, &offset,
		           &path_at) < 3 || !path_at || line[path_at] != '/')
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
		mappings[mapping_count++] = (struct mapping){ start, end, offset, file };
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

static uint64_t *thread_counter(unsigned vcpu)
{
	return vcpu < MAX_THREADS ? &thread_count[vcpu] : &overflow_count;
}

static uint64_t count_of(unsigned vcpu)
{
	if (!threaded)
		return single_count;
	return __atomic_load_n(thread_counter(vcpu), __ATOMIC_RELAXED);
}

static void on_block(unsigned vcpu, void *instructions)
{
	uint64_t *counter = thread_counter(vcpu);
	if (vcpu < MAX_THREADS)
		__atomic_store_n(counter, *counter + (uintptr_t)instructions, __ATOMIC_RELAXED);
	else
		__atomic_fetch_add(counter, (uintptr_t)instructions, __ATOMIC_RELAXED);
}

/* The block's count has been added when its first instruction begins, so a
 * hook at instruction I of a block of N takes off the N - I not yet run. */
static void on_timer(unsigned vcpu, void *packed)
{
	uintptr_t value = (uintptr_t)packed;
	enum hook hook = value & 1;
	uint64_t not_yet_run = value >> 1;
	pthread_mutex_lock(&timer_lock);
	uint64_t now = count_of(vcpu) - not_yet_run;
	if (hook == HOOK_START) {
		if (!threaded) {
			start_count[0] = now;
		} else {
			for (unsigned i = 0; i < MAX_THREADS; i++)
				start_count[i] = __atomic_load_n(&thread_count[i], __ATOMIC_RELAXED);
			start_overflow = __atomic_load_n(&overflow_count, __ATOMIC_RELAXED);
			*(vcpu < MAX_THREADS ? &start_count[vcpu] : &start_overflow) = now;
		}
	} else {
		uint64_t from = !threaded ? start_count[0]
		              : vcpu < MAX_THREADS ? start_count[vcpu] : start_overflow;
		uint64_t interval = now - from;
		if (stops < TIMER_SLOTS)
			intervals[stops] = interval;
		interval_total += interval;
		stops++;
	}
	pthread_mutex_unlock(&timer_lock);
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
	(void)id;
	size_t n = qemu_plugin_tb_n_insns(tb);
	if (threaded)
		qemu_plugin_register_vcpu_tb_exec_cb(tb, on_block, QEMU_PLUGIN_CB_NO_REGS, (void *)(uintptr_t)n);
	else
		qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &single_count, n);

	if (blocks_on)
		blocks_begin(tb);
	const struct mapping *mapping = NULL;
	for (size_t i = 0; i < n; i++) {
		struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
		uintptr_t host = (uintptr_t)qemu_plugin_insn_haddr(insn);
		if (!mapping || host < mapping->start || host >= mapping->end)
			mapping = mapping_at(host);
		if (!mapping)
			continue;
		const struct elf_file *file = &files[mapping->file];
		int64_t offset = (int64_t)(host - mapping->start + mapping->offset);
		for (int hook = 0; hook < 2; hook++)
			if (file->entry[hook] >= 0 && file->entry[hook] == offset) {
				qemu_plugin_register_vcpu_insn_exec_cb(
				        insn, on_timer, QEMU_PLUGIN_CB_NO_REGS,
				        (void *)((uintptr_t)(n - i) << 1 | (uintptr_t)hook));
				if (blocks_on)
					blocks_mark(i, hook);
			}
	}
	if (blocks_on)
		blocks_end(threaded);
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
	uint64_t instructions = single_count + __atomic_load_n(&overflow_count, __ATOMIC_RELAXED);
	for (unsigned i = 0; i < MAX_THREADS; i++)
		instructions += __atomic_load_n(&thread_count[i], __ATOMIC_RELAXED);
	if (threaded)
		instructions -= single_count;

	size_t capacity = 128 + (size_t)TIMER_SLOTS * 22;
	char *text = malloc(capacity);
	char *temp = malloc(strlen(out_path) + 32);
	if (text && temp) {
		size_t length = snprintf(text, capacity, "{\"instructions\": %" PRIu64 ", \"intervals\": [",
		                         instructions);
		for (uint64_t i = 0; i < stops && i < TIMER_SLOTS; i++)
			length += snprintf(text + length, capacity - length, "%s%" PRIu64, i ? ", " : "",
			                   intervals[i]);
		length += snprintf(text + length, capacity - length,
		                   "], \"interval_total\": %" PRIu64 ", \"stops\": %" PRIu64 "}\n",
		                   interval_total, stops);
		if (blocks_on) {
			/* The block record goes in as the object's last member. */
			char *whole = NULL;
			size_t whole_length = 0;
			FILE *out = open_memstream(&whole, &whole_length);
			bool made = out && fwrite(text, 1, length - 2, out) == length - 2 &&
			            blocks_write(out, target_name, threaded) && fputs("}\n", out) >= 0;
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

static void register_callbacks(void);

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

static void register_callbacks(void)
{
	qemu_plugin_register_vcpu_tb_trans_cb(plugin_id, on_translate);
	qemu_plugin_register_vcpu_syscall_ret_cb(plugin_id, on_syscall);
	qemu_plugin_register_atexit_cb(plugin_id, write_counts, NULL);
	if (!threaded)
		qemu_plugin_register_vcpu_init_cb(plugin_id, on_thread);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                           char **argv)
{
	if (info->system_emulation) {
		fprintf(stderr, "kelocount: counts programs under qemu-user only\n");
		return -1;
	}
	for (int i = 0; i < argc; i++) {
		if (!strncmp(argv[i], "out=", 4) && argv[i][4]) {
			free(out_path);
			out_path = strdup(argv[i] + 4);
		} else if (!strcmp(argv[i], "blocks=on") || !strcmp(argv[i], "blocks=off")) {
			blocks_on = argv[i][8] == 'n';
		} else {
			fprintf(stderr, "kelocount: unknown argument %s (usage: -plugin libkelocount.so,out=PATH[,blocks=on])\n",
			        argv[i]);
			return -1;
		}
	}
	if (!out_path) {
		fprintf(stderr, "kelocount: no counts file (usage: -plugin libkelocount.so,out=PATH)\n");
		return -1;
	}
	plugin_id = id;
	target_name = strdup(info->target_name ? info->target_name : "");
	owner_pid = getpid();
	register_callbacks();
	return 0;
}
