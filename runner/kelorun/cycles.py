"""Cycles of a named core, estimated from the blocks that kelocount counted.

kelocount run with blocks=on writes, beside its instruction counts, every
translated block it saw (its address, each instruction's bytes and qemu's
text for it) and how often the block ran in the whole run, in each timed
interval and in all the intervals. Here each block goes through llvm-mca's
scheduling model of the CPU, as a loop of the block alone run ITERATIONS
times, and the block's cost is the model's cycles per iteration; the run's
estimate is the sum over blocks of count x cost, plus a fixed PENALTY per
block run where one is given (a taken branch, a transition between blocks,
which the model of one block alone does not see).

Everything is kept in whole hundredths of a cycle, so an estimate repeats
byte for byte for the same counts, CPU and llvm-mca. A block's cost is cached
by its bytes, target, CPU and llvm-mca version, in one file per CPU under
~/.cache/kelorun/cycles (or a folder given), so a second run costs little.

What the model leaves out: caches and memory (every load hits L1), branch
prediction (no branch mispredicts), the dependences that run from one block
into the next (each block is modelled as if it followed itself), the
front end's fetch from a cold instruction cache, and system calls (one
instruction's cost). A call is modelled as the jump it also is, since
llvm-mca otherwise charges any call a flat 100 cycles."""

import hashlib
import math
import json
import os
import re
import subprocess
import tempfile

ITERATIONS = 100
# Part of every cache file's name: a change to how a block is modelled
# (the iterations, calls as jumps) makes a new one.
MODEL = "m4"
# One shared scale: costs are kept as ITERATIONS x cycles, whole numbers.
SCALE = ITERATIONS
# What kelorun adds a block run, in hundredths of a cycle: a cycle, which
# bench/cycles_accuracy.py fits on every kernel but the one it predicts,
# each time between 0.75 and 1.25 (bench/RESULTS.md).
DEFAULT_PENALTY = 100
# llvm-mc and llvm-mca runs at once, on a first estimate.
WORKERS = 4
# Blocks per llvm-mca run: enough to spread its start-up, few enough that
# a failed batch costs little to split.
BATCH = 400

# qemu's target name -> llvm triple and extra attributes. arm is decoded as
# Thumb-2 first (Debian's armhf code is Thumb-2) and as ARM where that fits
# the instruction lengths and qemu's text better.
TRIPLES = {
    "x86_64": ("x86_64-linux-gnu", ""), "i386": ("i686-linux-gnu", ""),
    "aarch64": ("aarch64-linux-gnu", ""), "aarch64_be": ("aarch64_be-linux-gnu", ""),
    "arm": ("thumbv7-linux-gnueabihf", ""), "riscv64": ("riscv64-linux-gnu", "+m,+a,+f,+d,+c"),
    "riscv32": ("riscv32-linux-gnu", "+m,+a,+f,+d,+c"), "s390x": ("s390x-linux-gnu", ""),
    "ppc": ("powerpc-linux-gnu", ""), "ppc64": ("powerpc64-linux-gnu", ""),
    "ppc64le": ("powerpc64le-linux-gnu", ""), "mips": ("mips-linux-gnu", ""),
    "mipsel": ("mipsel-linux-gnu", ""), "mips64": ("mips64-linux-gnuabi64", ""),
    "mips64el": ("mips64el-linux-gnuabi64", ""),
}
ARM_MODE = ("armv7-linux-gnueabihf", "")
# One instruction of each, to ask llvm-mca whether it models a CPU.
PROBE = {"x86_64": "\taddl\t%eax, %eax", "i386": "\taddl\t%eax, %eax", "aarch64": "\tadd\tx0, x0, x0",
         "aarch64_be": "\tadd\tx0, x0, x0", "arm": "\tadd\tr0, r0, r0", "riscv64": "\tadd\ta0, a0, a0",
         "riscv32": "\tadd\ta0, a0, a0", "s390x": "\tagr\t%r1, %r2", "ppc": "\tadd 3, 3, 3",
         "ppc64": "\tadd 3, 3, 3", "ppc64le": "\tadd 3, 3, 3", "mips": "\taddu\t$2, $2, $2",
         "mipsel": "\taddu\t$2, $2, $2", "mips64": "\taddu\t$2, $2, $2", "mips64el": "\taddu\t$2, $2, $2"}

# How llvm-mca runs: MCA_FLAGS as it reads each block (os.environ's
# KELORUN_MCA_FLAGS for trying others, which then go into the cache's name).
MCA_FLAGS = os.environ.get("KELORUN_MCA_FLAGS", "").split()
MODEL += "".join(MCA_FLAGS)

# x86's repeated string instructions run under qemu once an element, and
# llvm-mca charges each such run as a whole microcoded loop: an element of a
# store or a move costs this many hundredths of a cycle, of a compare or a
# scan a cycle.
REP_STRING = re.compile(r"^\trep[a-z]*\s+(?:%\w+\s+)?(stos|movs|lods|cmps|scas)")
REP_COST = {"stos": 10, "movs": 10, "lods": 100, "cmps": 100, "scas": 100}

# A call becomes the jump it also is (see above), per llvm's text of it.
CALLS = [
    (re.compile(r"^\tcall[lq]?\t\*"), "\tjmpq\t*"), (re.compile(r"^\tcall[lq]?\t"), "\tjmp\t"),
    (re.compile(r"^\tbl\t"), "\tb\t"), (re.compile(r"^\tblr\t"), "\tbr\t"),
    (re.compile(r"^\tblx\t"), "\tbx\t"), (re.compile(r"^\tjal\t(ra, )?"), "\tj\t"),
    (re.compile(r"^\tjalr\t(ra, )?"), "\tjr\t"), (re.compile(r"^\tbal\t"), "\tb\t"),
    (re.compile(r"^\tjalr\t\$ra, "), "\tjr\t"), (re.compile(r"^\tbrasl\t%r14, "), "\tjg\t"),
    (re.compile(r"^\tbasr\t%r14, "), "\tbr\t"), (re.compile(r"^\tbctrl$"), "\tbctr"),
]


# x86 cores rename the stack pointer that push and pop move (a stack engine),
# while llvm-mca's models chain each push and pop through %rsp, a load's
# latency a pop: each becomes the store or load it also is.
STACK = [(re.compile(r"^\tpush([lq])\t(.*)$"), r"\tmov\1\t\2, -8(%rsp)"),
         (re.compile(r"^\tpop([lq])\t(.*)$"), r"\tmov\1\t(%rsp), \2")]


# LLVM's ARM models cannot schedule a load or store of a register list (it
# stops at "unable to resolve scheduling class for write variant"): each goes
# to llvm-mca as the one load or store a register that it does.
REGISTER_LIST = re.compile(r"^\t(v?push|v?pop|ldm[a-z]*|stm[a-z]*|vldm[a-z]*|vstm[a-z]*)(\.w)?\t"
                           r"(?:(\w+)(!?), )?\{([^}]*)\}$")


def one_a_register(line):
    found = REGISTER_LIST.match(line)
    if not found:
        return [line]
    op, base, registers = found.group(1), found.group(3) or "sp", [r.strip() for r in found.group(5).split(",")]
    load = op.startswith(("pop", "vpop", "ldm", "vldm"))
    out = []
    for k, register in enumerate(registers):
        size = 8 if register.startswith("d") else 4
        if register == "pc":
            register = "r12"
        mnemonic = ("vldr" if load else "vstr") if register[0] in "ds" else ("ldr" if load else "str")
        out.append(f"\t{mnemonic}\t{register}, [{base}, #{k * size}]")
    return out


class CyclesError(Exception):
    """The CPU or llvm-mca cannot give an estimate; the message says why."""


def default_cache():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kelorun", "cycles")


def tool_version(tool="llvm-mca"):
    try:
        run = subprocess.run([tool, "--version"], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.SubprocessError) as error:
        raise CyclesError(f"{tool} cannot run ({error}); it is in Debian's package llvm") from None
    found = re.search(r"LLVM version (\S+)", run.stdout)
    if run.returncode != 0 or not found:
        raise CyclesError(f"{tool} --version says no LLVM version")
    return found.group(1)


def cpus_of(triple, tool="llvm-mca"):
    """The CPUs llvm-mca has for a triple."""
    run = subprocess.run([tool, f"-mtriple={triple}", "-mcpu=help"], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, timeout=60)
    text = run.stdout + run.stderr
    listed = text.split("Available CPUs for this target:", 1)[-1].split("Available features", 1)[0]
    return {line.split()[0] for line in listed.splitlines() if line.strip() and " - " in line}


def check_cpu(cpu, target, tool="llvm-mca"):
    """Raises CyclesError unless llvm-mca models cpu for qemu's target."""
    if target not in TRIPLES:
        raise CyclesError(f"no llvm target known for qemu's {target}")
    triple, attrs = TRIPLES[target]
    known = cpus_of(triple, tool)
    if cpu not in known:
        raise CyclesError(f"llvm-mca has no CPU {cpu} for {target}; it has {', '.join(sorted(known))}")
    run = run_mca(triple, attrs, cpu, [[PROBE[target]]], tool)
    if run.returncode != 0:
        why = " ".join(line.strip() for line in run.stderr.splitlines()[:2])
        raise CyclesError(f"llvm-mca has no scheduling model of {cpu}: {why}")


def block_key(target, insns):
    return hashlib.sha256((target + ":" + " ".join(insns)).encode()).hexdigest()[:32]


class Cache:
    """Block costs of one CPU and llvm-mca version, in one JSON file that is
    read once and written back whole (renamed into place, merged with what
    another run wrote meanwhile)."""

    def __init__(self, folder, cpu, version):
        self.path = None
        self.costs = {}
        self.added = {}
        self.hits = 0
        self.problem = None
        if folder is None:
            return
        safe = re.sub(r"[^A-Za-z0-9_.+-]", "_", f"{cpu}-llvm{version}-{MODEL}")
        self.path = os.path.join(folder, f"{safe}.json")
        self.costs = self._read()

    def _read(self):
        try:
            with open(self.path, encoding="utf-8") as file:
                data = json.load(file)
            return {k: v for k, v in data.items() if isinstance(v, list) and len(v) == 2}
        except (OSError, ValueError, AttributeError):
            return {}

    def get(self, key):
        found = self.costs.get(key)
        if found is not None:
            self.hits += 1
        return found

    def put(self, key, value):
        self.costs[key] = value
        self.added[key] = value

    def save(self):
        """Writes what was added; a cache that cannot be written costs the
        next run its time, never this run's estimates (problem says why)."""
        if not self.path or not self.added:
            return
        temp = None
        try:
            os.makedirs(os.path.dirname(self.path), exist_ok=True)
            merged = self._read()
            merged.update(self.added)
            handle, temp = tempfile.mkstemp(dir=os.path.dirname(self.path), prefix=".cycles.")
            with os.fdopen(handle, "w", encoding="utf-8") as file:
                json.dump(merged, file, sort_keys=True, separators=(",", ":"))
            os.replace(temp, self.path)
            self.added = {}
        except OSError as error:
            self.problem = f"cannot keep block cycles in {os.path.dirname(self.path)}: {error.strerror or error}"
            if temp:
                try:
                    os.unlink(temp)
                except OSError:
                    pass


# ---- llvm's text of each block ---------------------------------------------

def _hex_lines(insns):
    # In brackets, each instruction's bytes are decoded as one instruction.
    return "".join("[" + " ".join(f"0x{h[i:i + 2]}" for i in range(0, len(h), 2)) + "]\n" for h in insns)


def disassemble(triple, attrs, insns, tool="llvm-mc"):
    """llvm's text of each instruction (hex strings of their bytes), or None
    where llvm reads them otherwise than qemu did (an encoding it does not
    know, bytes it reads as more or fewer instructions)."""
    command = [tool, "--disassemble", f"-triple={triple}"]
    if attrs:
        command.append(f"-mattr={attrs}")
    run = finished(subprocess.run(command, input=_hex_lines(insns), capture_output=True, text=True, timeout=120))
    if run.returncode != 0 or "warning" in run.stderr or "error" in run.stderr:
        return None
    lines = [line for line in run.stdout.splitlines() if line.startswith("\t") and not line.startswith("\t.")]
    return lines if len(lines) == len(insns) else None


def _mnemonics_agree(texts, qemu_texts):
    agree = 0
    for ours, theirs in zip(texts, qemu_texts or []):
        word = ours.split()[0] if ours.split() else ""
        agree += bool(word) and bool(theirs) and theirs.split()[0].startswith(word[:3])
    return agree


def read_blocks(target, blocks, tool="llvm-mc"):
    """(triple, attrs, llvm's text lines) of each block, None where llvm
    reads it otherwise than qemu: many blocks to one llvm-mc run, halving a
    run that llvm reads otherwise down to the blocks it cannot read. arm
    code is read both as Thumb-2 and as ARM, and a block that fits both takes
    the reading whose mnemonics agree more with qemu's text (Thumb-2 on a
    tie: Debian's armhf code is Thumb-2)."""

    def read(triple, attrs, part):
        if not part:
            return []
        texts = disassemble(triple, attrs, [h for block in part for h in block["insns"]], tool)
        if texts is None and len(part) > 1:
            return read(triple, attrs, part[:len(part) // 2]) + read(triple, attrs, part[len(part) // 2:])
        if texts is None:
            return [None]
        found, at = [], 0
        for block in part:
            found.append((triple, attrs, texts[at:at + len(block["insns"])]))
            at += len(block["insns"])
        return found

    def read_all(triple, attrs, some=blocks):
        chunks = [some[start:start + BATCH] for start in range(0, len(some), BATCH)]
        from concurrent.futures import ThreadPoolExecutor  # only an estimate made here needs threads
        with ThreadPoolExecutor(WORKERS) as pool:
            return [found for part in pool.map(lambda chunk: read(triple, attrs, chunk), chunks) for found in part]

    found = read_all(*TRIPLES[target])
    if target != "arm":
        return found
    # Only a block of four-byte instructions alone may be ARM code.
    wide = [index for index, block in enumerate(blocks) if all(len(h) == 8 for h in block["insns"])]
    as_arm = [None] * len(blocks)
    for index, read_as_arm in zip(wide, read_all(*ARM_MODE, [blocks[index] for index in wide])):
        as_arm[index] = read_as_arm
    chosen = []
    for block, thumb, arm in zip(blocks, found, as_arm):
        if thumb and arm:
            texts = block.get("text")
            chosen.append(arm if _mnemonics_agree(arm[2], texts) > _mnemonics_agree(thumb[2], texts) else thumb)
        else:
            chosen.append(thumb or arm)
    return chosen


THUMB_IT = re.compile(r"^\tit[te]*\t")


def as_jumps(lines):
    """The lines as llvm-mca reads them best: calls as jumps, push and pop
    on x86 as moves, register lists as single loads and stores, and no
    Thumb IT, which the core folds into what follows (llvm-mca has no model
    of it)."""
    out = []
    for line in lines:
        if THUMB_IT.match(line):
            continue
        for pattern, jump in CALLS:
            if pattern.search(line):
                line = pattern.sub(jump, line, count=1)
                break
        for pattern, move in STACK:
            line = pattern.sub(move, line)
        out += one_a_register(line)
    return out


# ---- llvm-mca ----------------------------------------------------------------

def run_mca(triple, attrs, cpu, blocks, tool="llvm-mca"):
    source = ["\t.text"]
    for index, lines in enumerate(blocks):
        source += [f"# LLVM-MCA-BEGIN b{index}", *lines, "# LLVM-MCA-END"]
    command = [tool, f"-mtriple={triple}", f"-mcpu={cpu}", f"-iterations={ITERATIONS}", "-json", *MCA_FLAGS]
    if attrs:
        command.append(f"-mattr={attrs}")
    return finished(subprocess.run(command, input="\n".join(source) + "\n", capture_output=True, text=True,
                                   timeout=600))


def finished(run):
    """run, unless a signal ended it (a Ctrl-C reaches llvm's tools too):
    what it did not say is no word on the blocks, and must not be cached as
    a block llvm cannot read."""
    if run.returncode < 0:
        raise CyclesError(f"{run.args[0]} was stopped by signal {-run.returncode}")
    return run


def mca(triple, attrs, cpu, blocks, tool="llvm-mca"):
    """ITERATIONS x cycles per iteration of each block (a list of text
    lines), or None for a batch llvm-mca refuses."""
    run = run_mca(triple, attrs, cpu, blocks, tool)
    if run.returncode != 0 or "not a recognized processor" in run.stderr:
        return None
    try:
        regions = json.loads(run.stdout)["CodeRegions"]
        costs = [int(region["SummaryView"]["TotalCycles"]) for region in regions]
    except (ValueError, KeyError, TypeError):
        return None
    return costs if len(costs) == len(blocks) else None


UNSUPPORTED = re.compile(r"note: instruction: (\t.*)$", re.M)
# Instructions that llvm-mca has no model for, left out of a block and
# charged a cycle each, at most this many a block.
LEFT_OUT = 8


def mca_one(triple, attrs, cpu, lines, tool="llvm-mca"):
    """One block's cost, leaving out the instructions llvm-mca cannot model
    (a barrier, a coprocessor read, Thumb's IT, which the core folds into
    what follows, costs nothing), a cycle each; None if it still fails."""
    extra = 0
    for _ in range(LEFT_OUT + 1):
        if not lines:
            return extra
        cost = mca(triple, attrs, cpu, [lines], tool)
        if cost is not None:
            return cost[0] + extra
        found = UNSUPPORTED.search(run_mca(triple, attrs, cpu, [lines], tool).stderr)
        if not found or found.group(1) not in lines:
            return None
        lines = [line for line in lines if line != found.group(1)]
        extra += SCALE
    return None


def mca_each(triple, attrs, cpu, blocks, tool="llvm-mca"):
    """Like mca(), splitting a refused batch until the blocks that llvm-mca
    cannot read are alone; those go through mca_one()."""
    if not blocks:
        return []
    costs = mca(triple, attrs, cpu, blocks, tool)
    if costs is not None:
        return costs
    if len(blocks) == 1:
        return [mca_one(triple, attrs, cpu, blocks[0], tool)]
    half = len(blocks) // 2
    return mca_each(triple, attrs, cpu, blocks[:half], tool) + mca_each(triple, attrs, cpu, blocks[half:], tool)


def block_costs(target, blocks, cpu, cache, mc="llvm-mc", tool="llvm-mca"):
    """[ITERATIONS x cycles, modelled] per block, through the cache. A block
    llvm cannot read costs one cycle an instruction, and is not modelled."""
    result = [None] * len(blocks)
    wanted = {}
    for index, block in enumerate(blocks):
        key = block_key(target, block["insns"])
        found = cache.get(key)
        if found is not None:
            result[index] = found
        else:
            wanted.setdefault(key, []).append(index)
    texts = read_blocks(target, [blocks[indices[0]] for indices in wanted.values()], mc)
    keys = list(wanted)
    texts_by_key = dict(zip(keys, texts))
    groups, extra, costed = {}, {}, {}
    for key in keys:
        found = texts_by_key.get(key)
        if found is None:
            continue
        triple, attrs, lines = found
        strings = [REP_STRING.match(line) for line in lines]
        extra[key] = sum(REP_COST[match.group(1)] for match in strings if match)
        rest = [line for line, match in zip(lines, strings) if not match]
        if rest:
            groups.setdefault((triple, attrs), []).append((key, as_jumps(rest)))
        else:
            costed[key] = [extra[key], 1]
    parts = [(triple, attrs, items[start:start + BATCH]) for (triple, attrs), items in sorted(groups.items())
             for start in range(0, len(items), BATCH)]
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(WORKERS) as pool:
        found = pool.map(lambda p: mca_each(p[0], p[1], cpu, [lines for _, lines in p[2]], tool), parts)
        for (_, _, part), costs in zip(parts, found):
            for (key, _), cost in zip(part, costs):
                if cost is not None:
                    costed[key] = [cost + extra[key], 1]
    for key, indices in wanted.items():
        value = costed.get(key) or [SCALE * len(blocks[indices[0]]["insns"]), 0]
        cache.put(key, value)
        for index in indices:
            result[index] = value
    return result


def weigh(blocks_record, cpu, cache, version, penalty=0, mc="llvm-mc", tool="llvm-mca"):
    """The estimate for a counts file's "blocks" record ({"target", "list"
    of blocks, "intervals" as [[index, count], ...] each}): {"cpu", "llvm",
    "model", "penalty", "cycles", "intervals", "interval_total", "modelled",
    "blocks", "block_runs", "interval_block_runs"}, the same for the same
    record, CPU and llvm-mca. Cycles are whole numbers (hundredths rounded
    half up); penalty, in hundredths of a cycle, is added to each block run;
    modelled is the share of the run's instructions that llvm-mca modelled."""
    target = blocks_record["target"]
    if target not in TRIPLES:
        raise CyclesError(f"no llvm target known for qemu's {target}")
    blocks = blocks_record["list"]
    costs = block_costs(target, blocks, cpu, cache, mc, tool)
    cache.save()
    per_run = [cost + penalty for cost, _ in costs]

    def total(pairs):
        return sum(count * per_run[index] for index, count in pairs)

    def whole(hundredths):
        return (hundredths + SCALE // 2) // SCALE

    run_pairs = [(index, block["count"]) for index, block in enumerate(blocks)]
    interval_pairs = [(index, block.get("interval_count", 0)) for index, block in enumerate(blocks)]
    insns = sum(count * len(blocks[index]["insns"]) for index, count in run_pairs)
    modelled = sum(count * len(blocks[index]["insns"]) for index, count in run_pairs if costs[index][1])
    return {
        "cpu": cpu, "llvm": version, "model": MODEL, "penalty": penalty / SCALE,
        "cycles": whole(total(run_pairs)),
        "intervals": [whole(total(pairs)) for pairs in blocks_record.get("intervals", [])],
        "interval_total": whole(total(interval_pairs)),
        "modelled": round(modelled / insns, 6) if insns else 1.0, "blocks": len(blocks),
        "block_runs": sum(count for _, count in run_pairs),
        "interval_block_runs": sum(count for _, count in interval_pairs),
    }


def estimate(blocks_record, cpu, cache_dir=None, penalty=0, mc="llvm-mc", tool="llvm-mca"):
    """weigh() with its own cache, after checking the CPU; "cached" says how
    many blocks the cache held."""
    version = tool_version(tool)
    check_cpu(cpu, blocks_record["target"], tool)
    cache = Cache(cache_dir, cpu, version)
    return dict(weigh(blocks_record, cpu, cache, version, penalty, mc, tool), cached=cache.hits)


def target_of_triple(triple):
    """qemu's name of a Debian triple's target, as the blocks record has it."""
    arch = triple.split("-")[0]
    if re.fullmatch(r"i[3-6]86", arch):
        return "i386"
    if re.fullmatch(r"arm(v\d+[a-z]*)?", arch):
        return "arm"
    return {"powerpc": "ppc", "powerpc64": "ppc64", "powerpc64le": "ppc64le"}.get(arch, arch)


class Estimator:
    """kelorun's --cycles: one CPU, checked once, and one cache for the run.
    A counted run's estimate is asked for with later() and made once every
    case has finished, by weigh_pending(): a first estimate takes seconds,
    which in the run loop would hold back the cases running beside it, and
    so inflate their wall time."""

    def __init__(self, cpu, triple, cache_dir=None, penalty=None):
        self.cpu = cpu
        self.target = target_of_triple(triple)
        self.penalty = DEFAULT_PENALTY if penalty is None else penalty
        self.version = tool_version()
        check_cpu(cpu, self.target)
        self.cache = Cache(cache_dir or default_cache(), cpu, self.version)
        self.blocks = 0
        self.pending = []   # (counts file, what takes its estimate)
        self.problem = None  # why estimates were not made, for kelorun to say

    def of_counts(self, path):
        """The estimate for a counts file written with blocks=on; None where
        there is none (the run wrote no counts) or llvm cannot give one."""
        try:
            record = blocks_of(path)
            if record is None:
                return None
            found = weigh(record, self.cpu, self.cache, self.version, self.penalty)
        except (OSError, ValueError, KeyError, TypeError, AttributeError, CyclesError,
                subprocess.SubprocessError):
            return None
        self.blocks += found["blocks"]
        return found

    def later(self, path, settle):
        """settle(estimate or None) is called by weigh_pending() for the
        counts file at path."""
        self.pending.append((path, settle))

    def weigh_pending(self, stopped=lambda: False):
        """Every estimate asked for: first the blocks of all the runs at
        once, each block once, through the cache; then each run, its blocks
        all cached by then. Once stopped() is true, the runs left get none,
        and problem says how many."""
        pending, self.pending = self.pending, []
        if not pending:
            return
        blocks = {}
        for path, _ in pending:
            try:
                for block in (blocks_of(path) or {}).get("list", []):
                    blocks.setdefault(block_key(self.target, block["insns"]), block)
            except (TypeError, KeyError, AttributeError):
                continue
        try:
            if not stopped():
                block_costs(self.target, list(blocks.values()), self.cpu, self.cache)
                self.cache.save()
        except (OSError, CyclesError, subprocess.SubprocessError) as error:
            self.problem = f"no cycles estimated: {error}"
            for _, settle in pending:
                settle(None)
            return
        left = 0
        for path, settle in pending:
            if stopped():
                left += 1
                settle(None)
            else:
                settle(self.of_counts(path))
        if left:
            self.problem = f"{left} run{'s' * (left != 1)} left without a cycles estimate: the run was stopped"

    def matches(self, estimate_record):
        """Whether an estimate was made as this run makes them."""
        return isinstance(estimate_record, dict) and all(
            estimate_record.get(key) == value for key, value in
            (("cpu", self.cpu), ("llvm", self.version), ("model", MODEL), ("penalty", self.penalty / SCALE)))


def blocks_of(path):
    """The "blocks" record of a counts file, or None."""
    try:
        with open(path, "rb") as file:
            record = json.loads(file.read()).get("blocks")
    except (OSError, ValueError, AttributeError):
        return None
    return record if isinstance(record, dict) else None


def shown_cycles(estimate_record, counts):
    """The one estimate shown for a case, as shown_count() picks its count:
    the timed intervals' where the program times itself, else the run's."""
    if not isinstance(estimate_record, dict):
        return None
    if isinstance(counts, dict) and counts.get("stops"):
        return estimate_record.get("interval_total")
    return estimate_record.get("cycles")


def same_model(ours, theirs):
    return isinstance(ours, dict) and isinstance(theirs, dict) and all(
        ours.get(key) == theirs.get(key) for key in ("cpu", "llvm", "model", "penalty"))


def ratios(pairs):
    """pairs: {name: (ours, theirs)}, each a case's (estimate, counts). The
    cycles ratio of each case whose two estimates were made alike, with
    their geometric mean, as {"cpu", "ratios", "geometric_mean"}; None
    where no case has two."""
    found, cpu = {}, None
    for name, ((ours, our_counts), (theirs, their_counts)) in pairs.items():
        if not same_model(ours, theirs):
            continue
        new, old = shown_cycles(ours, our_counts), shown_cycles(theirs, their_counts)
        if isinstance(new, int) and isinstance(old, int) and new > 0 and old > 0:
            found[name] = new / old
            cpu = ours["cpu"]
    if not found:
        return None
    mean = math.exp(sum(math.log(r) for r in found.values()) / len(found))
    return {"cpu": cpu, "ratios": found, "geometric_mean": mean}


def well_formed(estimate_record):
    """Whether a --json file's "cycles" of a case is an estimate as weigh()
    makes it: what --compare, the score and a merge read of it."""
    if not isinstance(estimate_record, dict) or not isinstance(estimate_record.get("cpu"), str):
        return False
    whole = lambda n: isinstance(n, int) and not isinstance(n, bool) and n >= 0
    return (all(whole(estimate_record.get(key)) for key in ("cycles", "interval_total"))
            and isinstance(estimate_record.get("intervals", []), list)
            and all(whole(n) for n in estimate_record.get("intervals", [])))
