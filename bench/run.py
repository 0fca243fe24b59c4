#!/usr/bin/env python3
"""Measures what kelolib adds to the C library it wraps, prints the tables,
writes them to the file named on the command line and exits 1 when a figure
misses its target.

Instructions and heap allocations are counted with valgrind, on a driver whose
clock steps one microsecond a reading, so that the counts repeat exactly on a
busy machine. The timer pair is timed on the real clock instead, whose reads
valgrind cannot count: in many short rounds, each timing the library side and
then the bare side so that both see the same machine, held by the median of
the rounds' ratios."""

import datetime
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

BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "bench")
COUNTING_DRIVER = os.path.join(BUILD, "bench", "cost_driver_stepping_clock")
TIMING_DRIVER = os.path.join(BUILD, "bench", "cost_driver")
KELO, PLAIN = os.path.join(BUILD, "kelo"), os.path.join(BUILD, "bench", "plain_program")
WORKLOADS, BARE = os.path.join(BUILD, "bench", "workloads"), os.path.join(BUILD, "bench", "workloads_bare")
# The same workloads built for 32-bit ARM, run under qemu-arm.
ARM_BUILD = os.path.join(os.path.dirname(BUILD), "bench-arm", "bench")
ARM_WORKLOADS, ARM_BARE = ("qemu-arm", os.path.join(ARM_BUILD, "workloads")), ("qemu-arm", os.path.join(ARM_BUILD, "workloads_bare"))
WALL_ROUNDS = 15
ROUNDS = 3000

PUTCH = ("`putch` is not held to a target: `putchar` itself is some 22 instructions, and the one jump "
         "that any out-of-line wrapper adds is already about 4.5% of that.")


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
    normal = [struct.unpack("<f", struct.pack("<I", draw.randrange(1, 255) << 23 | draw.getrandbits(23)
                                              | draw.getrandbits(1) << 31))[0] for _ in range(100000)]
    texts = {"integers": "\n".join(ints) + "\n", "floats": "\n".join(floats) + "\n",
             "integer arrays": arrays(ints), "float arrays": arrays(floats),
             "random ints": " ".join(random_ints) + "\n",
             "random bytes": "".join(chr(draw.randrange(32, 127)) for _ in range(400000)),
             "random floats %.9g": " ".join(f"{f:.9g}" for f in normal) + "\n",
             "random floats %a": " ".join(hex_text(f) for f in normal) + "\n",
             "random int array": f"{len(random_ints)}\n" + " ".join(random_ints) + "\n",
             "random float array %a": f"{len(normal)}\n" + " ".join(hex_text(f) for f in normal) + "\n",
             "a million random ints": "1000000\n" + " ".join(str(draw.randrange(-2 ** 31, 2 ** 31))
                                                             for _ in range(1000000)) + "\n"}
    for name, text in texts.items():
        with open(os.path.join(folder, name), "w") as file:
            file.write(text)
    return {name: os.path.join(folder, name) for name in texts}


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
    low, ratio, high = statistics.quantiles([a / b for a, b in rounds], n=4)
    library, theirs = (statistics.median(side) / calls for side in zip(*rounds))
    return [f"{library:.1f}", f"{theirs:.1f}", f"{ratio:.3f}", f"{low:.3f} to {high:.3f}"], ratio, ""


def whole_runs(ours, bare, stdin, calls, bare_calls):
    """Wall time of whole programs, each side run in turn in every round: the median of the rounds'
    ratios, with their spread."""
    def seconds(command):
        with open(stdin) as source:
            began = time.perf_counter()
            subprocess.run(command, stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            return time.perf_counter() - began
    rounds = [(seconds(ours[0]), seconds(bare[0])) for _ in range(WALL_ROUNDS)]
    low, ratio, high = statistics.quantiles([a / b for a, b in rounds], n=4)
    library, theirs = (statistics.median(side) * 1e3 for side in zip(*rounds))
    return [f"{library:.1f}", f"{theirs:.1f}", f"{ratio:.3f}", f"{low:.3f} to {high:.3f}"], ratio, ""


HEADERS = {
    counted: "| instructions per call (callgrind) | kelolib | bare | ratio | heap allocations added | target |",
    timed: f"| wall time, ns per call (median of {ROUNDS} rounds) | kelolib | bare | ratio "
           "| its interquartile range | target |",
    whole_runs: f"| wall time of whole programs, ms (median of {WALL_ROUNDS} interleaved rounds) | kelolib | bare "
                "| ratio | its interquartile range | target |",
}

# A target is the highest ratio allowed, a (lowest, highest) pair, or a note
# on why the row is held to none. Calls are one count for both sides, or a
# (library side, bare side) pair.
ROWS = [
    # meter, work, library side, bare side, input, calls, target
    (counted, '`putint` against `printf("%d")`', "putint", "printf_d", None, 20000, 1.02),
    (counted, "`putch` against `putchar`", "putch", "putchar", None, 20000, PUTCH),
    (counted, "`putarray` of 16 against `printf` of each", "putarray", "printf_ints", None, 2000, 1.02),
    (counted, '`putfloat` against `printf("%a")`', "putfloat", "printf_a", None, 20000, 1.02),
    (counted, "`putfarray` of 16 against `printf` of each", "putfarray", "printf_floats", None, 2000, 1.02),
    (counted, "`putf` against `printf`", "putf", "printf", None, 20000, 1.02),
    (counted, '`getint` against `scanf("%d")`', "getint", "scanf_d", "integers", 20000, 1.02),
    (counted, '`getch` against `scanf("%c")`', "getch", "scanf_c", "integers", 20000, 1.02),
    (counted, '`getfloat` against `scanf("%a")`', "getfloat", "scanf_a", "floats", 20000, 1.02),
    (counted, "`getarray` of 16 against `scanf` of each", "getarray", "scanf_ints", "integer arrays", 2000, 1.02),
    (counted, "`getfarray` of 16 against `scanf` of each", "getfarray", "scanf_floats", "float arrays", 2000, 1.02),
    (counted, "whole run: `kelo` against its loop in plain C", ((KELO,), None), ((PLAIN,), None), None, 1, 1.10),
    (counted, "of which the start hook", ((KELO,), "start_hook()"), None, None, 1, None),
    (counted, "of which the exit report (total line only)", ((KELO,), "exit_hook()"), None, None, 1, None),
    (counted, "timed interval (start, stop, its report line), 1000 of them", "pair", None, None, 1000, None),
    (counted, "timed interval, 1000 of them against 100", "pair", "pair", None, (1000, 100), (0.98, 1.02)),
    (counted, "timed interval past the table's 1023 (no report line)", "pair_past_table", None, None, 2000, None),
    (timed, "timer start/stop pair against two `gettimeofday`", "pair", "clock_reads", None, 1000, 1.10),
    # whole programs: the same work through the library and through the bare C library calls
    (counted, "`getint` ×200000, random 32-bit ints", ((WORKLOADS, "getint"), None), ((BARE, "getint"), None),
     "random ints", 200000, 0.25),
    (counted, "`putint` ×200000, random 32-bit ints", ((WORKLOADS, "putint"), None), ((BARE, "putint"), None),
     None, 200000, 0.30),
    (counted, "`getch` ×400000", ((WORKLOADS, "getch"), None), ((BARE, "getch"), None),
     "random bytes", 400000, 0.20),
    (counted, "`getarray` + `putarray` of 200000 random ints", ((WORKLOADS, "arrays"), None),
     ((BARE, "arrays"), None), "random int array", 200000, 0.15),
    (counted, "`getfloat` ×100000, random normal floats as `%.9g`", ((WORKLOADS, "getfloat"), None),
     ((BARE, "getfloat"), None), "random floats %.9g", 100000, 0.50),
    (counted, "`getfloat` ×100000, random normal floats as `%a`", ((WORKLOADS, "getfloat"), None),
     ((BARE, "getfloat"), None), "random floats %a", 100000, 0.40),
    (counted, "`putfloat` ×200000, random normal floats", ((WORKLOADS, "putfloat"), None),
     ((BARE, "putfloat"), None), None, 200000, 0.25),
    (counted, "`getfarray` + `putfarray` of 100000 random floats as `%a`", ((WORKLOADS, "farrays"), None),
     ((BARE, "farrays"), None), "random float array %a", 100000, 0.30),
    (counted, "the report of 1023 intervals, against `fprintf` of each line",
     ((COUNTING_DRIVER, "pair", "1023"), "exit_hook()"), ((COUNTING_DRIVER, "fprintf_report", "1"), "fprintf_report"),
     None, 1024, 0.25),
    (whole_runs, "`getarray` + `putarray` of a million ints", ((WORKLOADS, "arrays"), None),
     ((BARE, "arrays"), None), "a million random ints", 1, 0.33),
    (whole_runs, "the same under qemu-arm", ((*ARM_WORKLOADS, "arrays"), None), ((*ARM_BARE, "arrays"), None),
     "a million random ints", 1, 0.25),
]


def held(ratio, target):
    low, high = target if isinstance(target, tuple) else (0, target)
    return not isinstance(high, float) or low <= ratio <= high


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


def main(results):
    lines, missed, meter = ["# What the library costs", "", f"Machine: {machine()}"], [], None
    with tempfile.TemporaryDirectory() as folder:
        paths = inputs(folder)
        for row_meter, work, ours, bare, source, calls, target in ROWS:
            if row_meter is not meter:
                meter = row_meter
                lines += ["", HEADERS[meter], "|---|" + "---:|" * (HEADERS[meter].count("|") - 2)]
            calls, bare_calls = calls if isinstance(calls, tuple) else (calls, calls)
            cells, ratio, trouble = meter(ours, bare, paths.get(source), calls, bare_calls)
            if trouble or not held(ratio, target):
                missed.append(f"{work} ({trouble or 'ratio'})")
            lines.append(f"| {work} | " + " | ".join(cells + [shown(target)]) + " |")
    lines += [""] + [target for *_, target in ROWS if isinstance(target, str)]
    lines += ["", "MISSED: " + "; ".join(missed) if missed else "Every figure is within its target."]
    text = "\n".join(lines) + "\n"
    print(text, end="")
    with open(results, "w") as file:
        file.write(text)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
