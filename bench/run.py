#!/usr/bin/env python3
"""Measures what kelolib adds to the C library it wraps, prints the table
that README.md shows, and fails when a figure misses its target.

Instructions are counted with callgrind on small driver programs, which is
repeatable on a busy machine; the timer pair is timed in wall time against
two bare clock reads in the same run, since valgrind does not count the
clock reads themselves."""

import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
COST_DRIVER = os.path.join(BUILD, "bench", "cost_driver")
STREAM_BENCH = os.path.join(BUILD, "bench", "stream_bench")
PROGRAM = os.path.join(BUILD, "program", "kelo")
PLAIN_PROGRAM = os.path.join(BUILD, "bench", "plain_program")

IO_TARGET = 1.02     # each routine against its bare call, in instructions
TIMER_TARGET = 1.10  # a start/stop pair against two clock reads, in wall time
WHOLE_TARGET = 1.10  # the program against plain C, in instructions
CONSTANT_WORK = 0.02 # how far the cost of an interval may drift with the table's fill

# routine, bare call, input it reads, calls counted. putch is shown but not
# held to the target: putchar is some 22 instructions, and the one jump that
# any out-of-line wrapper adds is already 4.5% of that.
UNCHECKED = {"putch"}
IO_PAIRS = [
    ("putint", "printf_d", None, 20000),
    ("putch", "putchar", None, 20000),
    ("putarray", "printf_array", None, 2000),
    ("putfloat", "printf_a", None, 20000),
    ("putfarray", "printf_float_array", None, 2000),
    ("putf", "printf", None, 20000),
    ("getint", "scanf_d", "integers", 20000),
    ("getch", "scanf_c", "integers", 20000),
    ("getfloat", "scanf_a", "floats", 20000),
    ("getarray", "scanf_array", "int_arrays", 2000),
    ("getfarray", "scanf_float_array", "float_arrays", 2000),
]


def run(command, **options):
    return subprocess.run(command, check=True, text=True, capture_output=True, **options)


def build():
    run(["cmake", "--preset", "bench"], cwd=ROOT)
    run(["cmake", "--build", "--preset", "bench"], cwd=ROOT)


def generate_inputs(folder):
    values = [(-1) ** i * (i * 7919 % 1000003) for i in range(40000)]
    floats = [float.hex(v / 7.0) for v in values]
    arrays = lambda items: "".join("16 " + " ".join(items[i:i + 16]) + "\n" for i in range(0, len(items), 16))
    texts = {
        "integers": "\n".join(map(str, values)) + "\n",
        "floats": "\n".join(floats) + "\n",
        "int_arrays": arrays([str(v) for v in values]),
        "float_arrays": arrays(floats),
    }
    paths = {}
    for name, text in texts.items():
        paths[name] = os.path.join(folder, name)
        with open(paths[name], "w") as file:
            file.write(text)
    return paths


def instructions(command, stdin_path=None, toggle=None):
    """Instructions that callgrind counts for a whole run (or inside one function)."""
    options = ["--callgrind-out-file=/dev/null"] + ([f"--toggle-collect={toggle}"] if toggle else [])
    with open(stdin_path or os.devnull) as stdin, open(os.devnull, "w") as devnull:
        done = subprocess.run(["valgrind", "--tool=callgrind"] + options + command,
                              stdin=stdin, stdout=devnull, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def heap_allocations(command, stdin_path=None):
    with open(stdin_path or os.devnull) as stdin, open(os.devnull, "w") as devnull:
        done = subprocess.run(["valgrind", "--tool=memcheck"] + command,
                              stdin=stdin, stdout=devnull, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"total heap usage: ([\d,]+) allocs", done.stderr).group(1).replace(",", ""))


def per_call(routine, calls, stdin_path, loop_cost):
    counted = instructions([COST_DRIVER, routine, str(calls)], stdin_path)
    baseline = instructions([COST_DRIVER, routine, "0"], stdin_path)
    return (counted - baseline) / calls - loop_cost


def io_rows(inputs, loop_cost):
    rows = []
    for routine, bare, input_name, calls in IO_PAIRS:
        path = inputs.get(input_name)
        ours, theirs = per_call(routine, calls, path, loop_cost), per_call(bare, calls, path, loop_cost)
        allocations = heap_allocations([COST_DRIVER, routine, "100"], path)
        bare_allocations = heap_allocations([COST_DRIVER, bare, "100"], path)
        rows.append((routine, bare, ours, theirs, allocations - bare_allocations))
    return rows


def wall_times():
    # Interleaved repetitions, so that both sides of a pair see the same machine.
    done = run([STREAM_BENCH, "--benchmark_repetitions=30", "--benchmark_enable_random_interleaving=true",
                "--benchmark_report_aggregates_only=true", "--benchmark_format=json", "--benchmark_min_time=0.05"])
    medians = {}
    for entry in json.loads(done.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"].removeprefix("BM_")] = entry["real_time"]
    return medians


def shortest_intervals(runs=20):
    lengths = []
    for _ in range(runs):
        done = subprocess.run([COST_DRIVER, "pairs", "1023"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, check=True)
        for h, m, s, us in re.findall(r"^Timer@\S+: (-?\d+)H-(-?\d+)M-(-?\d+)S-(-?\d+)us$", done.stderr, re.M):
            lengths.append(((int(h) * 60 + int(m)) * 60 + int(s)) * 1000000 + int(us))
    return lengths


def machine():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.machine())
    compiler = run(["cc", "--version"]).stdout.splitlines()[0]
    libc = " ".join(platform.libc_ver())
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}, {libc}, {compiler}"


def main():
    build()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        inputs = generate_inputs(folder)
        loop_cost = (instructions([COST_DRIVER, "empty", "20000"]) - instructions([COST_DRIVER, "empty", "0"])) / 20000
        rows = io_rows(inputs, loop_cost)

    print(f"Machine: {machine()}\n")
    print("| routine | bare call | instructions per call | bare | ratio | target | heap allocations added |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for routine, bare, ours, theirs, allocations in rows:
        ratio = ours / theirs
        checked = routine not in UNCHECKED
        if (checked and ratio > IO_TARGET) or allocations != 0:
            failures.append(f"{routine}: {ratio:.4f}, {allocations} allocations")
        target = f"{IO_TARGET:.2f}" if checked else "one jump (see below)"
        print(f"| `{routine}` | `{bare}` | {ours:.1f} | {theirs:.1f} | {ratio:.4f} | {target} | {allocations} |")

    whole = instructions([PROGRAM])
    plain = instructions([PLAIN_PROGRAM])
    start_hook = instructions([PROGRAM], toggle="before_main")
    report = instructions([PROGRAM], toggle="after_main")
    ratio = whole / plain
    if ratio > WHOLE_TARGET:
        failures.append(f"whole program: {ratio:.4f}")
    print("\n| whole run, instructions | kelo | plain C | ratio | target |")
    print("|---|---:|---:|---:|---:|")
    print(f"| start to exit | {whole} | {plain} | {ratio:.4f} | {WHOLE_TARGET:.2f} |")
    print(f"| of which the start hook | {start_hook} | | | |")
    print(f"| of which the exit report (total line only) | {report} | | | |")

    pair_costs = {}
    for pairs in (100, 1000):
        pair_costs[pairs] = (instructions([COST_DRIVER, "pairs", str(pairs)]) -
                             instructions([COST_DRIVER, "pairs", "0"])) / pairs
    past_table = (instructions([COST_DRIVER, "pairs", "3023"]) - instructions([COST_DRIVER, "pairs", "1023"])) / 2000
    drift = abs(pair_costs[1000] / pair_costs[100] - 1)
    if drift > CONSTANT_WORK:
        failures.append(f"work per interval drifts by {drift:.2%}")
    timer_allocations = (heap_allocations([COST_DRIVER, "pairs", "1000"]) -
                         heap_allocations([COST_DRIVER, "clock_reads", "1000"]))
    if timer_allocations != 0:
        failures.append(f"1000 intervals and their report allocate {timer_allocations} times")
    print("\n| timed interval, instructions (start, stop and its report line, clock reads not counted) | per interval |")
    print("|---|---:|")
    print(f"| 100 intervals | {pair_costs[100]:.1f} |")
    print(f"| 1000 intervals | {pair_costs[1000]:.1f} |")
    print(f"| past the table's 1023 (no report line) | {past_table:.1f} |")
    print(f"| heap allocations added by 1000 intervals and their report | {timer_allocations} |")

    times = wall_times()
    pair, reads = times["timer_pair"], times["two_clock_reads"]
    if pair / reads > TIMER_TARGET:
        failures.append(f"timer pair: {pair / reads:.4f}")
    print("\n| wall time, median ns | kelolib | bare | ratio | target |")
    print("|---|---:|---:|---:|---:|")
    for ours, theirs in [("putint", "printf_d"), ("putarray", "printf_array"), ("putfloat", "printf_a"),
                         ("getint", "scanf_d"), ("getarray", "scanf_array"), ("getfloat", "scanf_a"),
                         ("timer_pair", "two_clock_reads")]:
        target = f"{TIMER_TARGET:.2f}" if ours == "timer_pair" else ""
        print(f"| `{ours}` against `{theirs}` | {times[ours]:.1f} | {times[theirs]:.1f} | "
              f"{times[ours] / times[theirs]:.3f} | {target} |")

    lengths = shortest_intervals()
    print("\n| shortest interval: a start straight followed by a stop | microseconds |")
    print("|---|---:|")
    print(f"| typical (median of {len(lengths)}) | {statistics.median(lengths):g} |")
    print(f"| mean | {statistics.mean(lengths):.3f} |")
    print(f"| worst | {max(lengths)} |")
    print(f"| share reported as 0us | {sum(1 for n in lengths if n == 0) / len(lengths):.1%} |")

    print("\n`putch` is not held to the 2% target: `putchar` itself is about 22 instructions, and the")
    print("single jump that any out-of-line wrapper adds is already 4.5% of that.\n")
    if failures:
        print("MISSED: " + "; ".join(failures))
        return 1
    print("Every figure is within its target.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
