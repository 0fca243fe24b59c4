/* The checking build's own part: the checks at each routine's entry, the
 * nearest symbol of the program for an address, and the crash explanation.
 *
 * Everything here may run inside a signal handler or just after the program
 * went wrong, so it allocates nothing, takes no lock and writes with write()
 * alone: the symbol table is mapped once at start and only read after. Each
 * line goes out in one write(), so that it stays whole beside the program's
 * own stderr. errno is kept as the program left it. */
#define _GNU_SOURCE
#include "check.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#define KELOLIB_CHECK_PREFIX "kelolib-check: "

/* The routines by id, from the header's list. */
enum {
#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) routine_##name = id,
#include "kelolib_routines.h"
#undef KELOLIB_ROUTINE
};
static const char *const routine_names[] = {
#define KELOLIB_ROUTINE(id, name, result, parameters, names, variadic) [id] = #name,
#include "kelolib_routines.h"
#undef KELOLIB_ROUTINE
};

/* The stack pointer's alignment at a call that each ABI requires, and the
 * bytes of the caller's stack a non-variadic routine's arguments can take:
 * only i386 passes them there. On i386 the word: its ABI now asks for 16
 * bytes, but Linux's own code there keeps only 4 and works with 4, and
 * qemu-user enters a signal handler with the stack aligned to 4 alone, so
 * a correct program's handler would be found at fault. qemu-user does the
 * same with 8 on 64-bit MIPS, whose ABI asks for 16: 8 is checked there. */
#if defined(__x86_64__) || defined(__aarch64__) || (defined(__riscv) && __riscv_xlen == 64) \
    || defined(__powerpc__)
#define STACK_ALIGNMENT 16
#elif defined(__i386__)
#define STACK_ALIGNMENT 4
#else /* arm (AAPCS), s390x, mips o32 and n64 */
#define STACK_ALIGNMENT 8
#endif
#if defined(__i386__)
#define FIXED_STACK_ARGUMENTS 16
#else
#define FIXED_STACK_ARGUMENTS 0
#endif
/* How much of the caller's stack putf's wrapper passes on: room for its
 * arguments beyond those in registers. */
#define VARIADIC_STACK_ARGUMENTS 1024

/* ---- Lines on stderr ---------------------------------------------------- */

struct line {
    char text[1024];
    size_t length;
};

static void put_text(struct line *line, const char *text)
{
    while (*text != '\0' && line->length < sizeof line->text - 1)
        line->text[line->length++] = *text++;
}

static void put_hex(struct line *line, uintptr_t value)
{
    char digits[2 + 2 * sizeof value + 1];
    char *p = digits + sizeof digits;
    *--p = '\0';
    do {
        *--p = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    put_text(line, p);
}

/* In the word's width: a 32-bit target then needs no division from libgcc. */
static void put_decimal(struct line *line, long value)
{
    char digits[24];
    char *p = digits + sizeof digits;
    unsigned long magnitude = value < 0 ? 0 - (unsigned long)value : (unsigned long)value;
    *--p = '\0';
    do {
        *--p = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    put_text(line, p);
}

static void write_line(struct line *line)
{
    line->text[line->length++] = '\n';
    const char *p = line->text;
    size_t left = line->length;
    while (left > 0) {
        ssize_t written = write(2, p, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        p += written;
        left -= (size_t)written;
    }
    line->length = 0;
}

static void start_line(struct line *line)
{
    line->length = 0;
    put_text(line, KELOLIB_CHECK_PREFIX);
}

/* ---- The program's symbols ---------------------------------------------- */

/* The executable's own symbol table (.symtab, or .dynsym when it was
 * stripped), mapped from /proc/self/exe, and where it was loaded. */
static struct {
    const ElfW(Sym) *symbols;
    size_t count;
    const char *names;
    size_t names_size;
    const ElfW(Shdr) *sections;
    size_t section_count;
    uintptr_t bias;
    uintptr_t end; /* past the last loaded byte, before the bias */
} program;

static int note_program(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    (void)data;
    program.bias = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) *header = &info->dlpi_phdr[i];
        if (header->p_type == PT_LOAD && header->p_vaddr + header->p_memsz > program.end)
            program.end = header->p_vaddr + header->p_memsz;
    }
    return 1; /* the first is the program itself */
}

static void load_symbols(void)
{
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status;
    void *file = MAP_FAILED;
    if (fstat(fd, &status) == 0 && status.st_size > (off_t)sizeof(ElfW(Ehdr)))
        file = mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (file == MAP_FAILED)
        return;
    const unsigned char *bytes = file;
    size_t size = (size_t)status.st_size;
    const ElfW(Ehdr) *elf = file;
    if (memcmp(elf->e_ident, ELFMAG, SELFMAG) != 0 || elf->e_shoff == 0
        || elf->e_shoff + (size_t)elf->e_shnum * sizeof(ElfW(Shdr)) > size)
        return;
    const ElfW(Shdr) *sections = (const ElfW(Shdr) *)(bytes + elf->e_shoff);
    for (int wanted = SHT_SYMTAB; wanted != 0; wanted = wanted == SHT_SYMTAB ? SHT_DYNSYM : 0) {
        for (size_t i = 0; i < elf->e_shnum; ++i) {
            const ElfW(Shdr) *table = &sections[i];
            if (table->sh_type != (ElfW(Word))wanted || table->sh_link >= elf->e_shnum)
                continue;
            const ElfW(Shdr) *strings = &sections[table->sh_link];
            if (table->sh_offset + table->sh_size > size || strings->sh_offset + strings->sh_size > size)
                continue;
            program.symbols = (const ElfW(Sym) *)(bytes + table->sh_offset);
            program.count = table->sh_size / sizeof(ElfW(Sym));
            program.names = (const char *)(bytes + strings->sh_offset);
            program.names_size = strings->sh_size;
            program.sections = sections;
            program.section_count = elf->e_shnum;
            dl_iterate_phdr(note_program, NULL);
            return;
        }
    }
}

/* The name of the program's code nearest below address, and the offset;
 * null when the address is not in the program's code. Mapping symbols
 * ($a, $d, $x) and local labels are no names. */
static const char *nearest_symbol(uintptr_t address, uintptr_t *offset)
{
#if defined(__arm__)
    address &= ~(uintptr_t)1;
#endif
    if (program.symbols == NULL || address < program.bias || address - program.bias >= program.end)
        return NULL;
    uintptr_t wanted = address - program.bias;
    const ElfW(Sym) *best = NULL;
    uintptr_t best_value = 0;
    for (size_t i = 0; i < program.count; ++i) {
        const ElfW(Sym) *symbol = &program.symbols[i];
        int type = ELF32_ST_TYPE(symbol->st_info);
        if ((type != STT_FUNC && type != STT_NOTYPE) || symbol->st_shndx == SHN_UNDEF
            || symbol->st_shndx >= program.section_count || symbol->st_name == 0
            || symbol->st_name >= program.names_size
            || (program.sections[symbol->st_shndx].sh_flags & SHF_EXECINSTR) == 0)
            continue;
        const char *name = program.names + symbol->st_name;
        if (name[0] == '$' || (name[0] == '.' && name[1] == 'L'))
            continue;
        uintptr_t value = symbol->st_value;
#if defined(__arm__)
        value &= ~(uintptr_t)1;
#endif
        if (value <= wanted && (best == NULL || value > best_value)) {
            best = symbol;
            best_value = value;
        }
    }
    if (best == NULL)
        return NULL;
    /* past the end of the symbol's section is some other kind of bytes */
    const ElfW(Shdr) *section = &program.sections[best->st_shndx];
    if (wanted >= section->sh_addr + section->sh_size)
        return NULL;
    *offset = wanted - best_value;
    return program.names + best->st_name;
}

/* "0x401a2c (main+0x3c)", or the address alone outside the program. */
static void put_address(struct line *line, uintptr_t address)
{
#if defined(__arm__)
    address &= ~(uintptr_t)1;
#endif
    put_hex(line, address);
    uintptr_t offset;
    const char *name = nearest_symbol(address, &offset);
    if (name != NULL) {
        /* the library's own routine under its public name */
        static const char renamed[] = "__kelolib_impl_";
        if (strncmp(name, renamed, sizeof renamed - 1) == 0)
            name += sizeof renamed - 1;
        put_text(line, " (");
        put_text(line, name);
        put_text(line, "+");
        put_hex(line, offset);
        put_text(line, ")");
    }
}

/* ---- Reading memory without a fault ------------------------------------- */

/* process_vm_readv on the process itself copies from the address or fails
 * with EFAULT; qemu-user has no such call, and there a pipe does it: write()
 * of a bad address fails the same way. The pipe is made only when needed,
 * at a high descriptor, so that the program's own open() gets the
 * descriptors it would have got. */
static int probe_pipe[2] = {-1, -1};
/* Read once at start: sysconf is not among the calls a signal handler may make. */
static uintptr_t page_size = 4096;

static int byte_readable(uintptr_t address)
{
    char byte;
    struct iovec local = {&byte, 1};
    struct iovec remote = {(void *)address, 1};
    if (probe_pipe[0] < 0) {
        ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (got == 1)
            return 1;
        if (errno != ENOSYS && errno != EPERM)
            return 0;
        int made[2];
        if (pipe2(made, O_CLOEXEC | O_NONBLOCK) != 0)
            return 1; /* cannot tell: let the routine run, and a fault be explained */
        for (int i = 0; i < 2; ++i) {
            int high = fcntl(made[i], F_DUPFD_CLOEXEC, 900);
            if (high >= 0) {
                close(made[i]);
                made[i] = high;
            }
        }
        probe_pipe[0] = made[0];
        probe_pipe[1] = made[1];
    }
    if (write(probe_pipe[1], (const void *)address, 1) != 1)
        return 0;
    while (read(probe_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    return 1;
}

/* Whether every byte of [address, address + length) can be read: a byte of
 * each page it touches. */
static int readable(uintptr_t address, size_t length)
{
    if (length == 0)
        return 1;
    if (address + length < address)
        return 0;
    uintptr_t page = page_size;
    for (uintptr_t at = address; at < address + length; at = (at & ~(page - 1)) + page) {
        if (!byte_readable(at))
            return 0;
    }
    return 1;
}

/* Whether a string can be read up to its terminating zero. */
static int string_readable(uintptr_t address)
{
    uintptr_t page = page_size;
    for (uintptr_t at = address;; at = (at & ~(page - 1)) + page) {
        if (!byte_readable(at))
            return 0;
        /* readable through the end of this page */
        for (const char *p = (const char *)at; p < (const char *)((at & ~(page - 1)) + page); ++p) {
            if (*p == '\0')
                return 1;
        }
    }
}

/* How much of the stack from sp up, at most VARIADIC_STACK_ARGUMENTS, can be
 * read: the caller's frame and what lies above it. */
static long stack_above(uintptr_t sp)
{
    uintptr_t page = page_size;
    uintptr_t last = sp + VARIADIC_STACK_ARGUMENTS - 1;
    if (byte_readable(last))
        return VARIADIC_STACK_ARGUMENTS;
    return (long)(((last & ~(page - 1)) - sp) & ~(uintptr_t)15);
}

/* ---- The checks at entry ------------------------------------------------ */

/* The routine running now in this thread, for the crash explanation. */
static __thread struct {
    unsigned id;
    uintptr_t caller;
    int active;
} current __attribute__((tls_model("initial-exec")));

static void finding(unsigned id, uintptr_t caller, struct line *what)
{
    struct line line;
    start_line(&line);
    put_text(&line, routine_names[id]);
    put_text(&line, ": ");
    what->text[what->length] = '\0';
    put_text(&line, what->text);
    put_text(&line, ", called from ");
    put_address(&line, caller);
    write_line(&line);
}

long kelolib_check_entry(unsigned id, uintptr_t sp, uintptr_t caller, const uintptr_t *arguments)
{
    int saved_errno = errno;
    long copy = FIXED_STACK_ARGUMENTS;
    struct line what = {.length = 0};
    if (sp != 0 && sp % STACK_ALIGNMENT != 0) {
        put_text(&what, "the stack pointer ");
        put_hex(&what, sp);
        put_text(&what, " is not a multiple of ");
        put_decimal(&what, STACK_ALIGNMENT);
        put_text(&what, " at the call");
        finding(id, caller, &what);
        what.length = 0;
    }
    switch (id) {
    case routine_putarray:
    case routine_putfarray: {
        /* An int's register may hold anything above its 32 bits. */
        int count = (int)(uint32_t)arguments[0];
        uintptr_t values = arguments[1];
        const char *kind = id == routine_putarray ? " ints" : " floats";
        /* A count below zero is a call the library defines (it writes the
         * count and no element), so it is no finding: a correct program may
         * make it, and its output must stay the plain library's. */
        if (count > 0 && !readable(values, (size_t)count * 4)) {
            put_decimal(&what, count);
            put_text(&what, kind);
            put_text(&what, " at ");
            put_hex(&what, values);
            put_text(&what, " cannot be read");
            finding(id, caller, &what);
            copy = -1;
        }
        break;
    }
    case routine_putf:
        if (!string_readable(arguments[0])) {
            put_text(&what, "the format at ");
            put_hex(&what, arguments[0]);
            put_text(&what, " cannot be read");
            finding(id, caller, &what);
            copy = -1;
        } else if (sp != 0) {
            copy = stack_above(sp);
        }
        break;
    default:
        break;
    }
    current.id = id;
    current.caller = caller;
    current.active = copy >= 0;
    errno = saved_errno;
    return copy;
}

void kelolib_check_leave(void)
{
    current.active = 0;
}

/* ---- The crash explanation ---------------------------------------------- */

/* The program counter, the stack pointer and the general registers of the
 * interrupted code, per target. */
#if defined(__x86_64__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.gregs[REG_RIP])
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.gregs[REG_RSP])
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.gregs)
static const char *const register_names[] = {"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi",
                                             "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip", "eflags"};
#elif defined(__i386__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.gregs[REG_EIP])
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.gregs[REG_ESP])
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.gregs)
static const char *const register_names[] = {"gs",  "fs",  "es",  "ds",  "edi", "esi",    "ebp", "esp", "ebx", "edx",
                                             "ecx", "eax", "trapno", "err", "eip", "cs", "eflags"};
#elif defined(__aarch64__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.pc)
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.sp)
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.regs)
static const char *const register_names[] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10", "x11", "x12", "x13", "x14", "x15",
    "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30", "sp"};
#elif defined(__arm__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.arm_pc)
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.arm_sp)
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)&(uc)->uc_mcontext.arm_r0)
static const char *const register_names[] = {"r0", "r1", "r2",  "r3", "r4", "r5", "r6", "r7", "r8",
                                             "r9", "r10", "fp", "ip", "sp", "lr", "pc", "cpsr"};
#elif defined(__riscv)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.__gregs[0])
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.__gregs[2])
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.__gregs)
static const char *const register_names[] = {
    "pc", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0", "a1", "a2", "a3", "a4", "a5",
    "a6", "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
#elif defined(__s390x__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.psw.addr)
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.gregs[15])
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.gregs)
static const char *const register_names[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                             "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
#elif defined(__powerpc64__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.gp_regs[32])
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.gp_regs[1])
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.gp_regs)
#define NUMBERED_REGISTERS 32
#elif defined(__powerpc__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.uc_regs->gregs[32])
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.uc_regs->gregs[1])
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.uc_regs->gregs)
#define NUMBERED_REGISTERS 32
#elif defined(__mips__)
#define CONTEXT_PC(uc) ((uintptr_t)(uc)->uc_mcontext.pc)
#define CONTEXT_SP(uc) ((uintptr_t)(uc)->uc_mcontext.gregs[29])
#define CONTEXT_REGISTERS(uc) ((const uintptr_t *)(uc)->uc_mcontext.gregs)
#define NUMBERED_REGISTERS 32
#endif

#if defined(__mips__) && _MIPS_SIM != _ABI64
/* o32 keeps 64-bit slots for its 32-bit registers. */
#define REGISTER(uc, i) ((uintptr_t)(uc)->uc_mcontext.gregs[i])
#else
#define REGISTER(uc, i) (CONTEXT_REGISTERS(uc)[i])
#endif
#ifndef NUMBERED_REGISTERS
#define NUMBERED_REGISTERS (sizeof register_names / sizeof register_names[0])
#endif

static const int explained_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

static const char *signal_name(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "SIGTRAP";
    }
}

static const char *signal_cause(int signal, int code)
{
    if (code <= 0)
        return "sent by a process";
    switch (signal) {
    case SIGSEGV:
        return code == SEGV_MAPERR ? "no memory at the address" : code == SEGV_ACCERR ? "the address is not accessible that way" : "";
    case SIGBUS:
        return code == BUS_ADRALN ? "a misaligned address" : code == BUS_ADRERR ? "no such physical address" : "";
    case SIGILL:
        return code == ILL_ILLOPC ? "an illegal opcode" : code == ILL_PRVOPC ? "a privileged opcode" : "";
    case SIGFPE:
        return code == FPE_INTDIV ? "an integer divided by zero" : code == FPE_INTOVF ? "an integer overflow" : "";
    default:
        return code == TRAP_BRKPT ? "a breakpoint" : "";
    }
}

static void explain(int signal, siginfo_t *info, void *context)
{
    int saved_errno = errno;
    const ucontext_t *uc = context;
    uintptr_t pc = CONTEXT_PC(uc);
    uintptr_t sp = CONTEXT_SP(uc);
    uintptr_t fault = (uintptr_t)info->si_addr;
    struct line line;

    start_line(&line);
    put_text(&line, signal_name(signal));
    const char *cause = signal_cause(signal, info->si_code);
    if (cause[0] != '\0') {
        put_text(&line, " (");
        put_text(&line, cause);
        put_text(&line, ")");
    }
    if (signal == SIGSEGV || signal == SIGBUS) {
        put_text(&line, " at address ");
        put_hex(&line, fault);
    }
    if (current.active) {
        put_text(&line, ", in ");
        put_text(&line, routine_names[current.id]);
        put_text(&line, ", called from ");
        put_address(&line, current.caller);
    }
    write_line(&line);

    /* A fault just below or at the stack pointer is the stack running out. */
    if (signal == SIGSEGV && info->si_code > 0 && fault + 65536 >= sp && fault <= sp + 4096) {
        start_line(&line);
        put_text(&line, "stack overflow: the fault is at the stack pointer (a runaway recursion, or a frame too large)");
        write_line(&line);
    }
    start_line(&line);
    put_text(&line, "pc ");
    put_address(&line, pc);
    put_text(&line, ", sp ");
    put_address(&line, sp);
    write_line(&line);

    start_line(&line);
    put_text(&line, "registers:");
    for (size_t i = 0; i < NUMBERED_REGISTERS; ++i) {
        if (line.length > 90) {
            write_line(&line);
            start_line(&line);
            put_text(&line, "registers:");
        }
        put_text(&line, " ");
#if defined(__powerpc__) || defined(__mips__)
        put_text(&line, "r");
        put_decimal(&line, (long)i);
#else
        put_text(&line, register_names[i]);
#endif
        put_text(&line, "=");
        put_hex(&line, REGISTER(uc, i));
    }
    write_line(&line);

    /* Return addresses: the words on the stack that point into the
     * program's code, nearest first. */
    start_line(&line);
    put_text(&line, "return addresses on the stack:");
    int found = 0;
    uintptr_t last = 0; /* a recursion's one return address, once */
    uintptr_t word_at = sp & ~(uintptr_t)(sizeof(uintptr_t) - 1);
    for (int i = 0; i < 1024 && found < 8; ++i, word_at += sizeof(uintptr_t)) {
        if ((i == 0 || (word_at & 4095) < sizeof(uintptr_t)) && !readable(word_at, sizeof(uintptr_t)))
            break;
        uintptr_t word = *(const uintptr_t *)word_at;
        uintptr_t offset;
        if (word != pc && word != last && nearest_symbol(word, &offset) != NULL && offset != 0) {
            last = word;
            put_text(&line, " ");
            put_address(&line, word);
            ++found;
            if (line.length > 90) {
                write_line(&line);
                start_line(&line);
                put_text(&line, "return addresses on the stack:");
            }
        }
    }
    if (found == 0)
        put_text(&line, " none found");
    if (line.length > sizeof KELOLIB_CHECK_PREFIX + 30)
        write_line(&line);

    /* The same signal again, now with its default action, so that the
     * status is what the plain library would give: it is blocked here and
     * arrives as the handler returns; a fault would come again anyway. */
    struct sigaction plain;
    memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, NULL);
    raise(signal);
    errno = saved_errno;
}

/* The alternate stack, so that a stack that ran out is explained too. */
static char alternate_stack[64 * 1024] __attribute__((aligned(16)));

/* Before the program's constructors, as the timer's own start hook. */
__attribute__((constructor(101))) static void start_checking(void)
{
    int saved_errno = errno;
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        page_size = (uintptr_t)page;
    load_symbols();
    stack_t stack = {.ss_sp = alternate_stack, .ss_size = sizeof alternate_stack, .ss_flags = 0};
    sigaltstack(&stack, NULL);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = explain;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof explained_signals / sizeof explained_signals[0]; ++i) {
        /* A signal the program was started with ignored stays ignored. */
        struct sigaction before;
        if (sigaction(explained_signals[i], NULL, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(explained_signals[i], &action, NULL);
    }
    errno = saved_errno;
}
