#!/usr/bin/env python3
"""Measures what kelolib adds to the C library it wraps, and how it stands
against the loops a performance-minded programmer writes by hand, prints the
tables, writes them to the file named on the command line and exits 1 when a
figure misses its target or a program's output differs from the bare C
library calls'.

Instructions and heap allocations are counted with valgrind, on a driver whose
clock steps one microsecond a reading, so that the counts repeat exactly on a
busy machine: those figures carry the firm targets. Wall times are measured on
the real clock, whose reads valgrind cannot count, and under qemu-arm, which
valgrind cannot run: in rounds that run each side in turn, so that all sides
see the same machine, held by the median of the rounds' ratios, with the
spread shown beside it."""

import datetime
import filecmp
import functools
import os
import platform
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
COUNTING_DRIVER = os.path.join(BUILD, "bench", "cost_driver_stepping_clock")
TIMING_DRIVER = os.path.join(BUILD, "bench", "cost_driver")
KELO, PLAIN = os.path.join(BUILD, "kelo"), os.path.join(BUILD, "bench", "plain_program")
WORKLOADS, BARE = os.path.join(BUILD, "bench", "workloads"), os.path.join(BUILD, "bench", "workloads_bare")
# The same workloads built for 32-bit ARM, run under qemu-arm.
ARM_BUILD = os.path.join(ROOT, "build", "bench-arm", "bench")
ARM_WORKLOADS = ("qemu-arm", os.path.join(ARM_BUILD, "workloads"))
ARM_BARE = ("qemu-arm", os.path.join(ARM_BUILD, "workloads_bare"))
WALL_ROUNDS = 15
ROUNDS = 3000

# The hand-written loops (bench/hand_loops.h), by the names their columns show.
HAND_LOOPS = {"fread buffer": "hand_fread", "getchar_unlocked": "hand_unlocked", "whole input": "hand_whole"}


def native(program):
    return (os.path.join(BUILD, "bench", program),)


def under_qemu(program):
    return ("qemu-arm", os.path.join(ARM_BUILD, program))


NOTES = [
    "¹ Not held against: the whole-input loop copies bytes from one array to another, which the compiler turns "
    "into a block copy of under one instruction a byte; the byte rows are held against the faster of the loops "
    "that handle a byte at a time.",
    "",
    "Against the hand-written loops the library aims at 1.25 of the faster loop (2.5 for bytes). A higher target "
    "above marks a row that does not get there in instructions, for reasons the loops do not share, or a wall "
    "time held loosely:",
    "",
    "- floats one by one: each call asks the C library for what scanf and printf read of the thread's locale "
    "(the decimal point, the case table and, unless the number starts with a digit, the white-space table), one "
    "`nl_langinfo` call each, as exact as scanf itself: some 75 instructions a value natively, and two calls and "
    "returns each under qemu-arm; the loops know no locale.",
    "- bytes: two calls a byte where the loops make none. `putch` checks only what `putchar`'s own short way "
    "checks (the lock, the room in the buffer), in 12 instructions; `getch` also checks what scanf checks before "
    "\"%c\" reads a byte (the orientation, the flags), in 17; the whole loop by hand takes 12, and under "
    "qemu-arm every return is a lookup.",
    "- wall times of one value at a time, and under qemu-arm, where no instructions are counted: held loosely, "
    "so that a loaded machine cannot fail them; callgrind's counts carry the firm targets. Under qemu-arm ints "
    "one by one come to some 1.2 to 1.35 of the faster loop and floats `%a` one by one to 1.5 to 2, the calls "
    "to the library and to `nl_langinfo` costing most there.",
]


def hex_text(value):
    """printf's %a of a double: Python's hex form with the trailing zeros taken off."""
    mantissa, exponent = value.hex().split("p")
    return mantissa.rstrip("0").rstrip(".") + "p" + exponent


def inputs(folder):
    """Writes every input that a row reads into folder; returns their paths by name."""
    values = [(-1) ** i * (i * 7919 % 1000003) for i in range(40000)]
    ints, floats = [str(v) for v in values], [float.hex(v / 7.0) for v in values]
    arrays = lambda items: "".join(f"16 {' '.join(items[i:i + 16])}\n" for i in range(0, len(items), 16))
    draw = random.Random(12345)
    random_ints = [str(draw.randrange(-2 ** 31, 2 ** 31)) for _ in range(200000)]
    normal_float = lambda: struct.unpack("<f", struct.pack("<I", draw.randrange(1, 255) << 23 | draw.getrandbits(23)
                                                           | draw.getrandbits(1) << 31))[0]
    normal = [normal_float() for _ in range(100000)]
    million = [str(draw.randrange(-2 ** 31, 2 ** 31)) for _ in range(1000000)]
    million_floats = [normal_float() for _ in range(1000000)]
    texts = {"integer arrays": arrays(ints), "float arrays": arrays(floats),
             "random ints": " ".join(random_ints) + "\n",
             "random bytes": "".join(chr(draw.randrange(32, 127)) for _ in range(400000)),
             "random floats %.9g": " ".join(f"{f:.9g}" for f in normal) + "\n",
             "random floats %a": " ".join(hex_text(f) for f in normal) + "\n",
             "random int array": f"{len(random_ints)}\n" + " ".join(random_ints) + "\n",
             "random float array %a": f"{len(normal)}\n" + " ".join(hex_text(f) for f in normal) + "\n",
             "a million random ints": "1000000\n" + " ".join(million) + "\n",
             "a million random floats %a": "1000000\n" + " ".join(hex_text(f) for f in million_floats) + "\n",
             "a million random floats %.9g": "1000000\n" + " ".join(f"{f:.9g}" for f in million_floats) + "\n"}
    paths = {}
    for name, text in texts.items():
        paths[name] = os.path.join(folder, name)
        with open(paths[name], "w") as file:
            file.write(text)
    paths["ten million random bytes"] = os.path.join(folder, "ten million random bytes")
    with open(paths["ten million random bytes"], "wb") as file:
        file.write(draw.randbytes(10000000))
    return paths


def run(command, stdin):
    with open(stdin or os.devnull) as source:
        return subprocess.run(command, stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, check=True).stderr


@functools.cache
def instructions(command, stdin=None, within=None):
    toggle = [f"--toggle-collect={within}"] if within else []
    log = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *toggle, *command], stdin)
    return int(re.search(r"Collected : (\d+)", log).group(1))


@functools.cache
def allocations(command, stdin=None):
    log = run(["valgrind", "--tool=memcheck", *command], stdin)
    return int(re.search(r"total heap usage: ([\d,]+) allocs", log).group(1).replace(",", ""))


def wall_seconds(command, stdin):
    with open(stdin) as source:
        began = time.perf_counter()
        subprocess.run(command, stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return time.perf_counter() - began


def quartiles(ratios):
    low, middle, high = statistics.quantiles(ratios, n=4)
    return low, middle, high


# A side is a cost_driver routine, counted per call with the driver's own loop
# taken off, or a program (its command line, and the function to count within
# or None), counted over its whole run and divided by the calls.
def command(side, calls):
    return (COUNTING_DRIVER, side, str(calls)) if isinstance(side, str) else tuple(side[0])


def per_call(side, calls, stdin):
    if not isinstance(side, str):
        return instructions(command(side, calls), stdin, side[1]) / calls
    loop = instructions(command("empty", calls)) - instructions(command("empty", 0))
    return (instructions(command(side, calls), stdin) - instructions(command(side, 0), stdin) - loop) / calls


# A meter measures one row: it returns the row's cells, the ratio that the
# target holds, and what else is wrong with the row, if anything.
def counted(ours, bare, stdin, calls, bare_calls):
    """Instructions per call on each side, and the heap allocations that the library side adds to
    the bare side (or, with none, to the same routine called no times)."""
    library, theirs = per_call(ours, calls, stdin), bare and per_call(bare, bare_calls, stdin)
    base = (bare, bare_calls) if bare else (ours, 0) if isinstance(ours, str) else None
    added = base and allocations(command(ours, calls), stdin) - allocations(command(*base), stdin)
    ratio = theirs and library / theirs
    cells = [f"{library:.1f}"] + ([f"{theirs:.1f}", f"{ratio:.4f}"] if bare else ["", ""])
    trouble = "nothing counted: inlined into its caller?" if not library else "allocates" if added and added > 0 else ""
    return cells + [f"{added or 0}" if base else ""], ratio, trouble


def timed(ours, bare, stdin, calls, bare_calls):
    """Median nanoseconds per call on each side, and the median and spread of the rounds' ratios."""
    log = run([TIMING_DRIVER, ours, str(calls), bare, str(ROUNDS)], stdin)
    rounds = [(int(a), int(b)) for a, b in re.findall(r"^(\d+) (\d+)$", log, re.M)]
    low, ratio, high = quartiles([a / b for a, b in rounds])
    library, theirs = (statistics.median(side) / calls for side in zip(*rounds))
    return [f"{library:.1f}", f"{theirs:.1f}", f"{ratio:.3f}", f"{low:.3f} to {high:.3f}"], ratio, ""


def whole_runs(ours, bare, stdin, calls, bare_calls):
    """Wall time of whole programs, each side run in turn in every round: the median of the rounds'
    ratios, with their spread."""
    rounds = [(wall_seconds(ours[0], stdin), wall_seconds(bare[0], stdin)) for _ in range(WALL_ROUNDS)]
    low, ratio, high = quartiles([a / b for a, b in rounds])
    library, theirs = (statistics.median(side) * 1e3 for side in zip(*rounds))
    return [f"{library:.1f}", f"{theirs:.1f}", f"{ratio:.3f}", f"{low:.3f} to {high:.3f}"], ratio, ""


# Rows against the hand-written loops: the library's side is the workload
# program, the other sides the loops; ours is (how a program runs, the
# workload), and the loops held against are the ones named in compared.
@functools.cache
def different_outputs(run_as, work, stdin):
    """The programs whose output is not byte for byte the bare C library calls' on this input."""
    with tempfile.TemporaryDirectory() as folder:
        def output(program):
            path = os.path.join(folder, program)
            with open(stdin) as source, open(path, "wb") as sink:
                subprocess.run([*run_as(program), work], stdin=source, stdout=sink, stderr=subprocess.DEVNULL,
                               check=True)
            return path
        expected = output("workloads_bare")
        return [program for program in ["workloads", *HAND_LOOPS.values()]
                if not filecmp.cmp(expected, output(program), shallow=False)]


def hand_cells(values, compared):
    faster = min(compared, key=lambda name: values[name])
    return [f"{values[name]:.1f}" + ("" if name in compared else "¹") for name in HAND_LOOPS], faster


def against_hand(ours, compared, stdin, calls, _):
    """Instructions per value of the workload through the library and through each hand-written
    loop, and the ratio to the faster of the compared loops."""
    run_as, work = ours
    wrong = different_outputs(run_as, work, stdin)
    if wrong:
        return [""] * 5, None, "output differs from the bare calls': " + ", ".join(wrong)
    library = instructions((*run_as("workloads"), work), stdin) / calls
    loops = {name: instructions((*run_as(program), work), stdin) / calls for name, program in HAND_LOOPS.items()}
    cells, faster = hand_cells(loops, compared)
    ratio = library / loops[faster]
    return [f"{library:.1f}", *cells, f"{ratio:.3f}"], ratio, ""


def against_hand_timed(ours, compared, stdin, calls, _):
    """Wall time of the workload through the library and through each hand-written loop, all run in
    turn in every round: the medians, and the median and spread of the rounds' ratios to the loop
    that is faster by its median."""
    run_as, work = ours
    wrong = different_outputs(run_as, work, stdin)
    if wrong:
        return [""] * 6, None, "output differs from the bare calls': " + ", ".join(wrong)
    programs = {"kelolib": "workloads", **HAND_LOOPS}
    rounds = [{name: wall_seconds((*run_as(program), work), stdin) for name, program in programs.items()}
              for _ in range(WALL_ROUNDS)]
    medians = {name: statistics.median(r[name] for r in rounds) * 1e3 for name in programs}
    cells, faster = hand_cells(medians, compared)
    low, ratio, high = quartiles([r["kelolib"] / r[faster] for r in rounds])
    return [f"{medians['kelolib']:.1f}", *cells, f"{ratio:.3f}", f"{low:.3f} to {high:.3f}"], ratio, ""


# The tables, each under its own header. A row is: meter, work, library side,
# bare side (or, against the hand loops, the loops it is held against), input,
# calls, target. A target is the highest ratio allowed, a (lowest, highest)
# pair, or a note on why the row is held to none. Calls are one count for both
# sides, or a (library side, bare side) pair.
ALL_LOOPS, BYTE_LOOPS = tuple(HAND_LOOPS), ("fread buffer", "getchar_unlocked")
TABLES = [
    ("| each routine per call, instructions (callgrind) | kelolib | bare | ratio | heap allocations added "
     "| target |", [
         (counted, "`putch` against `putchar`", "putch", "putchar", None, 20000, 0.60),
         (counted, "`putarray` of 16 against `printf` of each", "putarray", "printf_ints", None, 2000, 0.12),
         (counted, "`putfarray` of 16 against `printf` of each", "putfarray", "printf_floats", None, 2000, 0.10),
         (counted, "`putf` against `printf`", "putf", "printf", None, 20000, 1.01),
         (counted, "`getarray` of 16 against `scanf` of each", "getarray", "scanf_ints", "integer arrays", 2000,
          0.12),
         (counted, "`getfarray` of 16 against `scanf` of each", "getfarray", "scanf_floats", "float arrays", 2000,
          0.21),
         (counted, "whole run: `kelo` against its loop in plain C", ((KELO,), None), ((PLAIN,), None), None, 1, 1.10),
         (counted, "of which the start hook", ((KELO,), "start_hook()"), None, None, 1, None),
         (counted, "of which the exit report (total line only)", ((KELO,), "exit_hook()"), None, None, 1, None),
         (counted, "timed interval (start, stop, its report line), 1000 of them", "pair", None, None, 1000, None),
         (counted, "timed interval, 1000 of them against 100", "pair", "pair", None, (1000, 100), (0.98, 1.02)),
         (counted, "timed interval past the table's 1023 (no report line)", "pair_past_table", None, None, 2000,
          None),
     ]),
    (f"| timer, wall time in ns per call (median of {ROUNDS} rounds) | kelolib | bare | ratio "
     "| its interquartile range | target |", [
         (timed, "timer start/stop pair against two `gettimeofday`", "pair", "clock_reads", None, 1000, 1.10),
     ]),
    ("| whole programs against the bare C library calls, instructions per value (callgrind) | kelolib | bare "
     "| ratio | heap allocations added | target |", [
         (counted, "`getint` ×200000, random 32-bit ints", ((WORKLOADS, "getint"), None), ((BARE, "getint"), None),
          "random ints", 200000, 0.15),
         (counted, "`putint` ×200000, random 32-bit ints", ((WORKLOADS, "putint"), None),
          ((BARE, "putint"), None), None, 200000, 0.16),
         (counted, "`getch` ×400000", ((WORKLOADS, "getch"), None), ((BARE, "getch"), None),
          "random bytes", 400000, 0.07),
         (counted, "`getarray` + `putarray` of 200000 random ints", ((WORKLOADS, "arrays"), None),
          ((BARE, "arrays"), None), "random int array", 200000, 0.11),
         (counted, "`getfloat` ×100000, random normal floats as `%.9g`", ((WORKLOADS, "getfloat"), None),
          ((BARE, "getfloat"), None), "random floats %.9g", 100000, 0.30),
         (counted, "`getfloat` ×100000, random normal floats as `%a`", ((WORKLOADS, "getfloat"), None),
          ((BARE, "getfloat"), None), "random floats %a", 100000, 0.27),
         (counted, "`putfloat` ×200000, random normal floats", ((WORKLOADS, "putfloat"), None),
          ((BARE, "putfloat"), None), None, 200000, 0.15),
         (counted, "`getfarray` + `putfarray` of 100000 random floats as `%a`", ((WORKLOADS, "farrays"), None),
          ((BARE, "farrays"), None), "random float array %a", 100000, 0.15),
         (counted, "the report of 1023 intervals, against `fprintf` of each line",
          ((COUNTING_DRIVER, "pair", "1023"), "exit_hook()"),
          ((COUNTING_DRIVER, "fprintf_report", "1"), "fprintf_report"), None, 1024, 0.25),
     ]),
    ("| whole programs against the bare C library calls, wall time in ms (median of "
     f"{WALL_ROUNDS} interleaved rounds) | kelolib | bare | ratio | its interquartile range | target |", [
         (whole_runs, "`getarray` + `putarray` of a million ints", ((WORKLOADS, "arrays"), None),
          ((BARE, "arrays"), None), "a million random ints", 1, 0.33),
         (whole_runs, "the same under qemu-arm", ((*ARM_WORKLOADS, "arrays"), None), ((*ARM_BARE, "arrays"), None),
          "a million random ints", 1, 0.25),
     ]),
    ("| against hand-written loops, instructions per value (callgrind) | kelolib | fread buffer "
     "| getchar_unlocked | whole input | kelolib / faster loop | target |", [
         (against_hand, "ints, `getarray` + `putarray`", (native, "arrays"), ALL_LOOPS, "a million random ints",
          1000000, 1.25),
         (against_hand, "ints, `getint` + `putint` + `putch('\\n')` one by one", (native, "ints"), ALL_LOOPS,
          "a million random ints", 1000000, 1.25),
         (against_hand, "floats `%a`, `getfarray` + `putfarray`", (native, "farrays"), ALL_LOOPS,
          "a million random floats %a", 1000000, 1.25),
         (against_hand, "floats `%a`, `getfloat` + `putfloat` + `putch('\\n')` one by one", (native, "floats"),
          ALL_LOOPS, "a million random floats %a", 1000000, 1.75),
         (against_hand, "floats `%.9g`, `getfarray` + `putfarray`", (native, "farrays"), ALL_LOOPS,
          "a million random floats %.9g", 1000000, 1.25),
         (against_hand, "floats `%.9g`, `getfloat` + `putfloat` + `putch('\\n')` one by one", (native, "floats"),
          ALL_LOOPS, "a million random floats %.9g", 1000000, 1.25),
         (against_hand, "10M bytes, `getch` + `putch`", (native, "bytes"), BYTE_LOOPS, "ten million random bytes",
          10000000, 3.00),
     ]),
    ("| against hand-written loops, wall time in ms (median of "
     f"{WALL_ROUNDS} interleaved rounds) | kelolib | fread buffer | getchar_unlocked | whole input "
     "| kelolib / faster loop | its interquartile range | target |", [
         (against_hand_timed, work + where, (run_as, program), loops, source, 1, target)
         for where, run_as, targets in (("", native, (1.25, 1.40, 1.25, 1.40, 1.25, 1.25, 5.00)),
                                        (", under qemu-arm", under_qemu, (1.30, 1.60, 1.25, 2.60, 1.25, 1.25, 8.00)))
         for (work, program, loops, source), target in zip((
             ("ints, `getarray` + `putarray`", "arrays", ALL_LOOPS, "a million random ints"),
             ("ints one by one", "ints", ALL_LOOPS, "a million random ints"),
             ("floats `%a`, arrays", "farrays", ALL_LOOPS, "a million random floats %a"),
             ("floats `%a` one by one", "floats", ALL_LOOPS, "a million random floats %a"),
             ("floats `%.9g`, arrays", "farrays", ALL_LOOPS, "a million random floats %.9g"),
             ("floats `%.9g` one by one", "floats", ALL_LOOPS, "a million random floats %.9g"),
             ("10M bytes, `getch` + `putch`", "bytes", BYTE_LOOPS, "ten million random bytes")), targets)
     ]),
]


def held(ratio, target):
    low, high = target if isinstance(target, tuple) else (0, target)
    return not isinstance(high, float) or low <= ratio <= high


PEERS_SECTION = "# kelorun against its peers"  # as bench/peers.py writes it


def shown(target):
    if isinstance(target, str):
        return "not held, see below"
    return " to ".join(f"{t:.2f}" for t in target) if isinstance(target, tuple) else f"{target:.2f}" if target else ""


def machine():
    cpu = next((line.split(":")[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
               platform.machine())
    compiler = subprocess.run(["cc", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return (f"{cpu}, {os.cpu_count()} cores, Linux {platform.release()}, {' '.join(platform.libc_ver())}, "
            f"{compiler}; {datetime.date.today()}")


KEPT_SECTION = "# How well a cost predicts real time"
KEPT_SECTIONS = (KEPT_SECTION, PEERS_SECTION)


def main(results):
    lines, missed = ["# What the library costs", "", f"Machine: {machine()}"], []
    with tempfile.TemporaryDirectory() as folder:
        paths = inputs(folder)
        for header, rows in TABLES:
            lines += ["", header, "|---|" + "---:|" * (header.count("|") - 2)]
            for meter, work, ours, bare, source, calls, target in rows:
                calls, bare_calls = calls if isinstance(calls, tuple) else (calls, calls)
                cells, ratio, trouble = meter(ours, bare, paths.get(source), calls, bare_calls)
                if trouble or not held(ratio, target):
                    missed.append(f"{work} ({trouble or 'ratio'})")
                lines.append(f"| {work} | " + " | ".join(cells + [shown(target)]) + " |")
                print(lines[-1], file=sys.stderr, flush=True)
    lines += [""] + NOTES
    lines += ["", "MISSED: " + "; ".join(missed) if missed else "Every figure is within its target."]
    text = "\n".join(lines) + "\n"
    print(text, end="")
    # The sections bench/cycles_accuracy.py and bench/peers.py write are
    # theirs: kept as they are, each up to the next.
    try:
        with open(results) as file:
            kept = file.read()
    except OSError:
        kept = ""
    for section in KEPT_SECTIONS:
        at = kept.find(section + "\n")
        if at >= 0:
            ends = [kept.find("\n" + other + "\n", at) for other in KEPT_SECTIONS if other != section]
            end = min([e for e in ends if e > at] or [len(kept)])
            text += "\n" + kept[at:end].rstrip("\n") + "\n"
    with open(results, "w") as file:
        file.write(text)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
