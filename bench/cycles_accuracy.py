#!/usr/bin/env python3
"""How well counted instructions and estimated cycles predict real time.

Every kernel in bench/kernels is built at -O0 to -O3 with gcc (and clang
where installed) for this machine. Each build runs natively, in interleaved
rounds, and its timed interval's least time over the rounds is its measured
time; it runs once more under qemu-x86_64 with kelocount's blocks=on, which
gives the interval's instructions and blocks, and kelorun's cycles module
weighs the blocks with llvm-mca's model of CPU. For any two builds of one
kernel, each predictor gives a speed-up, and its error for the pair is
|ln(predicted / measured)|; the table gives the geometric mean of the errors
over every pair, with their mean and median, per predictor:

  instructions   the interval's instructions
  cycles         llvm-mca's cycles of the blocks, count x block cycles
  cycles+P       the same plus P cycles a block run (a taken branch or a
                 move to another block), P fitted on the other kernels only

usage: cycles_accuracy.py BUILD [--cpu CPU] [--rounds N] [--jobs N] [--save FILE] [--markdown]
       cycles_accuracy.py --board LABEL=LOCAL.json,BOARD.json[,BOARD.json...] ... [--markdown]

BUILD is a native build folder holding counter/libkelocount.so and
runtime/libkelolib.a. CPU defaults to the core that clang's -march=native
names. --save writes every build's measures as JSON, which --load reads back
in place of a run.

With --board, the measures come from kelorun's JSON files instead: for each
build LABEL (a set of compiler flags), LOCAL.json from a run here with
--count --cycles CPU and BOARD.json from the same cases run on the board with
--remote (several runs of it: the least TOTAL of each case is its measured
time). README says how.
"""
import argparse
import json
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "runner"))
from kelorun import cycles  # noqa: E402

LEVELS = ["-O0", "-O1", "-O2", "-O3"]
# An error below this is as good as none: it keeps ln() finite.
FLOOR = 1e-6
REPORT_LINE = re.compile(rb"^Timer@\d+-\d+: (-?\d+)H-(-?\d+)M-(-?\d+)S-(-?\d+)us$", re.M)
TOTAL_LINE = re.compile(rb"^TOTAL: (-?\d+)H-(-?\d+)M-(-?\d+)S-(-?\d+)us$", re.M)


def microseconds(match):
    h, m, s, us = (int(x) for x in match.groups())
    return ((h * 60 + m) * 60 + s) * 1000000 + us


def native_cpu():
    run = subprocess.run(["clang", "-march=native", "-###", "-c", "-x", "c", "/dev/null"],
                         capture_output=True, text=True)
    found = re.search(r'"-target-cpu" "([^"]+)"', run.stderr)
    return found.group(1) if found else None


def build_all(build, work):
    library = os.path.join(build, "runtime", "libkelolib.a")
    compilers = [c for c in ("gcc", "clang") if shutil.which(c)]
    kernels = sorted(f[:-2] for f in os.listdir(os.path.join(HERE, "kernels")) if f.endswith(".c"))
    jobs = []
    for kernel in kernels:
        for compiler in compilers:
            for level in LEVELS:
                program = os.path.join(work, f"{kernel}.{compiler}{level}")
                jobs.append((kernel, f"{compiler}{level}", program,
                             [compiler, level, "-o", program, os.path.join(HERE, "kernels", f"{kernel}.c"), library,
                              "-lm"]))
    with ThreadPoolExecutor(8) as pool:
        for run in pool.map(lambda job: subprocess.run(job[3], capture_output=True, text=True), jobs):
            if run.returncode:
                sys.exit(f"a kernel did not build: {run.args}\n{run.stderr}")
    return jobs


def measure_native(jobs, rounds):
    """The least interval time of each build over interleaved rounds, and
    each build's output, which must be the same for every build of a kernel."""
    best, outputs = {}, {}
    order = list(range(len(jobs)))
    shuffle = random.Random(34)
    for _ in range(rounds):
        shuffle.shuffle(order)
        for index in order:
            kernel, label, program, _ = jobs[index]
            run = subprocess.run([program], capture_output=True)
            found = REPORT_LINE.search(run.stderr)
            if run.returncode or not found:
                sys.exit(f"{program} failed: {run.returncode} {run.stderr[-300:]!r}")
            best[(kernel, label)] = min(best.get((kernel, label), math.inf), microseconds(found))
            outputs.setdefault(kernel, set()).add(run.stdout)
    differing = [kernel for kernel, seen in outputs.items() if len(seen) > 1]
    if differing:
        sys.exit(f"builds of {', '.join(differing)} print different checksums")
    return best


def count_one(plugin, program, work):
    out = os.path.join(work, os.path.basename(program) + ".counts.json")
    if os.path.exists(out):
        with open(out, encoding="utf-8") as file:
            return json.load(file)
    run = subprocess.run(["qemu-x86_64", "-plugin", f"{plugin},out={out},blocks=on", program], capture_output=True)
    if run.returncode:
        sys.exit(f"{program} failed under qemu: {run.stderr[-300:]!r}")
    with open(out, encoding="utf-8") as file:
        return json.load(file)


def measure_counted(jobs, plugin, cpu, cache, work, parallel):
    def one(job):
        kernel, label, program, _ = job
        counts = count_one(plugin, program, work)
        blocks = counts["blocks"]
        estimate = cycles.estimate(blocks, cpu, cache)
        runs = sum(block["interval_count"] for block in blocks["list"])
        return (kernel, label), {"instructions": counts["interval_total"], "cycles": estimate["interval_total"],
                                 "block_runs": runs, "modelled": estimate["modelled"]}

    with ThreadPoolExecutor(parallel) as pool:
        return dict(pool.map(one, jobs))


# ---- the error table ---------------------------------------------------------

def pairs_of(data):
    """(kernel, a, b) for every two builds of each kernel."""
    for kernel in sorted(data):
        labels = sorted(data[kernel])
        for i, a in enumerate(labels):
            for b in labels[i + 1:]:
                yield kernel, a, b


def errors(data, predict):
    found = []
    for kernel, a, b in pairs_of(data):
        x, y = data[kernel][a], data[kernel][b]
        measured = x["time"] / y["time"]
        predicted = predict(kernel, x) / predict(kernel, y)
        found.append(abs(math.log(predicted / measured)))
    return found


def geometric_mean(values):
    return math.exp(statistics.fmean(math.log(max(v, FLOOR)) for v in values))


def score(values):
    return geometric_mean(values)


def fit_penalty(data, kernels):
    """The cycles a block run that make cycles+P fit the given kernels best."""
    subset = {k: data[k] for k in kernels}
    candidates = [p / 4 for p in range(0, 41)]
    return min(candidates, key=lambda p: (statistics.fmean(
        errors(subset, lambda _, m: m["cycles"] + p * m["block_runs"])), p))


def table(data, markdown=False):
    kernels = sorted(data)
    # Leave-one-kernel-out: each kernel's penalty is fitted on the others.
    penalty = {k: fit_penalty(data, [o for o in kernels if o != k]) for k in kernels}
    overall = fit_penalty(data, kernels)
    predictors = [
        ("instructions", lambda _, m: m["instructions"]),
        ("cycles", lambda _, m: m["cycles"]),
        ("cycles+P", lambda k, m: m["cycles"] + penalty[k] * m["block_runs"]),
    ]
    rows = []
    every = {}
    for name, predict in predictors:
        found = errors(data, predict)
        every[name] = found
        rows.append((name, score(found), statistics.fmean(found), statistics.median(found)))
    better = sum(c < i for c, i in zip(every["cycles"], every["instructions"]))
    lines = []
    pairs = len(every["instructions"])
    if markdown:
        lines.append("| predictor | geometric mean of errors | mean | median |")
        lines.append("|---|---:|---:|---:|")
        for name, geo, mean, median in rows:
            lines.append(f"| {name} | {geo:.4f} | {mean:.4f} | {median:.4f} |")
    else:
        lines.append(f"{'predictor':<14} {'geo mean':>9} {'mean':>8} {'median':>8}")
        for name, geo, mean, median in rows:
            lines.append(f"{name:<14} {geo:>9.4f} {mean:>8.4f} {median:>8.4f}")
    lines.append("")
    lines.append(f"{len(kernels)} kernels, {pairs} pairs of builds; cycles closer than instructions on "
                 f"{better} pairs; P fitted on all kernels: {overall} cycles a block run "
                 f"(each kernel's own P from the others: {min(penalty.values())} to {max(penalty.values())}); "
                 f"instructions' error over cycles': {rows[0][1] / rows[1][1]:.2f} (geometric means), "
                 f"{rows[0][2] / rows[1][2]:.2f} (means)")
    lines.append("")
    if markdown:
        lines.append("| kernel: mean error of | instructions | cycles | cycles+P |")
        lines.append("|---|---:|---:|---:|")
    else:
        lines.append("per kernel, mean error: kernel instructions cycles cycles+P")
    for kernel in kernels:
        one = {kernel: data[kernel]}
        means = [f"{statistics.fmean(errors(one, p)):.3f}" for _, p in predictors]
        lines.append(f"| {kernel} | " + " | ".join(means) + " |" if markdown
                     else "  " + " ".join([f"{kernel:<13}"] + means))
    return "\n".join(lines)


def verdict(data):
    """Whether cycles predict at least twice as closely as instructions."""
    found = {name: score(errors(data, lambda _, m, key=key: m[key])) for name, key in
             (("instructions", "instructions"), ("cycles", "cycles"))}
    reached = found["cycles"] * 2 <= found["instructions"]
    return (f"The aim was cycles at least twice as close as instructions (a geometric mean of errors at most "
            f"half as large): {'reached' if reached else 'not reached'}, {found['cycles']:.4f} against "
            f"{found['instructions']:.4f}.")


SECTION = "# How well a cost predicts real time"
NOTES = """\
Each kernel's builds are compared two by two: the speed-up that a predictor
gives between two builds against the one measured, whose error is
|ln(predicted / measured)|; the table gives the geometric mean of the errors
over every pair of builds of every kernel (an error under 1e-6 counts as
1e-6), their mean and their median. The measured time is the least of the
rounds, natively, of the interval each kernel times; the instructions and
blocks are counted in the same interval under qemu-x86_64 with kelocount's
blocks=on, and cycles are llvm-mca's for the machine's own core (the core
that clang's -march=native names). cycles+P adds P cycles to each block run,
each kernel's P fitted on the other kernels only; kelorun --cycles adds 1.

What the model misses, by the kernels it misses most: it has no caches
(linked_list's walk waits on memory at every step, and its builds differ in
the instructions around the loads, not in the loads), no branch prediction
(bsearch, heapsort, quicksort and crc32's bit loop at -O0 take a branch that
goes either way at random: their time is in the mispredicts), and no
dependence from one block into the next through memory: at -O0 every
variable lives on the stack, and a loop such as horner's, mandelbrot's or
nbody's carries its value through a store and a load in each iteration,
which llvm-mca takes as independent. Telling llvm-mca otherwise did worse
in runs here: with -noalias=false for every block, which chains each load
after each store, a geometric mean of 0.191 against instructions' 0.116; for
the blocks alone that load from an address they store to as written
(-4(%rbp) both ways), 0.191 too. This core forwards a store to a load of the
same stack slot at next to no cost, which LLVM's model of it does not know,
so the -O0 builds that noalias=true finds too fast, noalias=false finds far
too slow. Where a kernel's time is in its arithmetic, as floyd's,
lcs's, fib's, tak's and the queens', cycles predict the speed-ups better
than instructions.
"""


def results_section(data, cpu, rounds, extra=""):
    machine = next((line.split(":")[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                   "?")
    compilers = ", ".join(sorted({label.split("-")[0] for builds in data.values() for label in builds}))
    return "\n".join([SECTION, "", f"Machine: {machine}, core {cpu}; {len(data)} kernels (bench/kernels), "
                       f"built at -O0 to -O3 by {compilers}; {rounds} interleaved rounds; llvm-mca "
                       f"{cycles.tool_version()}; bench/cycles_accuracy.py.", "", table(data, True), "",
                       verdict(data), "", NOTES + extra])


def write_results(path, section):
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError:
        text = ""
    if SECTION in text:
        text = text[:text.index(SECTION)]
    with open(path, "w", encoding="utf-8") as file:
        file.write(text.rstrip("\n") + ("\n\n" if text else "") + section.rstrip("\n") + "\n")


# ---- from kelorun's JSON files, for a board ---------------------------------

def read_cases(path):
    with open(path, encoding="utf-8") as file:
        document = json.load(file)
    return {case["name"]: case for case in document.get("cases", [])}


def board_data(board_files):
    data = {}
    for given in board_files:
        label, _, files = given.partition("=")
        local_path, *board_paths = files.split(",")
        if not label or not local_path or not board_paths:
            sys.exit(f"--board takes LABEL=LOCAL.json,BOARD.json[,BOARD.json...], not {given}")
        local, boards = read_cases(local_path), [read_cases(path) for path in board_paths]
        for name, case in local.items():
            counts, estimate = case.get("instructions") or {}, case.get("cycles") or {}
            # The least TOTAL of the board's runs, as the least time of the rounds here.
            totals = [board[name]["total_us"] for board in boards
                      if isinstance((board.get(name) or {}).get("total_us"), (int, float))]
            measured = min(totals) if totals else None
            if not counts or not estimate or not measured:
                continue
            timed = bool(counts.get("stops"))
            runs = estimate.get("interval_block_runs" if timed else "block_runs") or 0
            # The blocks' own cycles, without what kelorun added a block run.
            own = estimate["interval_total" if timed else "cycles"] - round(estimate.get("penalty", 0) * runs)
            data.setdefault(name, {})[label] = {
                "time": measured, "instructions": counts["interval_total" if timed else "total"],
                "cycles": own, "block_runs": runs}
    return {name: builds for name, builds in data.items() if len(builds) > 1}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?")
    parser.add_argument("--cpu")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--cache", default=None, help="llvm-mca's cache folder (default: kelorun's)")
    parser.add_argument("--save")
    parser.add_argument("--counts", help="keep the counts files here, and use those already here")
    parser.add_argument("--times", help="keep the native times here, and use them when the file is there")
    parser.add_argument("--load")
    parser.add_argument("--board", nargs="+", metavar="LABEL=LOCAL.json,BOARD.json[,BOARD.json...]")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--results", help="write the table as the last section of this file (bench/RESULTS.md)")
    args = parser.parse_args()
    if args.board:
        data = board_data(args.board)
    elif args.load:
        with open(args.load, encoding="utf-8") as file:
            data = json.load(file)["kernels"]
    else:
        if not args.build:
            parser.error("give a build folder, --load or --board")
        plugin = os.path.abspath(os.path.join(args.build, "counter", "libkelocount.so"))
        cpu = args.cpu or native_cpu()
        if not os.path.exists(plugin) or not cpu:
            sys.exit(f"need {plugin} and a CPU (--cpu)")
        with tempfile.TemporaryDirectory() as work:
            jobs = build_all(os.path.abspath(args.build), work)
            kept = args.counts or work
            os.makedirs(kept, exist_ok=True)
            counted = measure_counted(jobs, plugin, cpu, args.cache or cycles.default_cache(), kept, args.jobs)
            if args.times and os.path.exists(args.times):
                with open(args.times, encoding="utf-8") as file:
                    times = {tuple(key.split(" ")): value for key, value in json.load(file).items()}
            else:
                times = measure_native(jobs, args.rounds)
            if args.times:
                with open(args.times, "w", encoding="utf-8") as file:
                    json.dump({" ".join(key): value for key, value in times.items()}, file)
        data = {}
        for (kernel, label), measures in counted.items():
            data.setdefault(kernel, {})[label] = {"time": times[(kernel, label)], **measures}
        if args.save:
            with open(args.save, "w", encoding="utf-8") as file:
                json.dump({"cpu": cpu, "rounds": args.rounds, "kernels": data}, file, indent=1, sort_keys=True)
    if not data:
        sys.exit("no kernel has two builds with every measure")
    print(table(data, args.markdown))
    if args.results and not args.board:
        saved = {}
        if args.load:
            with open(args.load, encoding="utf-8") as file:
                saved = json.load(file)
        write_results(args.results, results_section(data, saved.get("cpu", args.cpu or native_cpu()),
                                                    saved.get("rounds", args.rounds)))


if __name__ == "__main__":
    main()
