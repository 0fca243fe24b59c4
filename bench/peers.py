#!/usr/bin/env python3
"""kelorun side by side with the runners a course might use instead, on the
same trivial work: each case compiled and linked with the target's gcc,
run, and its output compared with the expected one. Held side by side in
the same rounds, taking turns to go first:

  kelorun      kelorun -j N on the suite folder
  xargs -P     xargs -P N -n 1 sh -c '...' (compile, run, cmp), one shell a case
  parallel     GNU parallel -j N with the same shell line, where installed
               (Debian package parallel)
  lit          LLVM's lit -j N with a RUN line doing the same, where installed
               (Debian package llvm-NN-tools, or python3-lit)

So that a run measures the runners and not gcc, gcc is a stand-in (on PATH
for every side alike) that links one program built ahead to each -o, as
bench/runner_memory.py does: what is left per case is every process each
runner starts, waits for and reads. Each row's ratio is kelorun's median
time over the fastest peer's; the target is 1.0 (at least as fast as the
fastest). Prints the table and, with --results FILE, writes it as the
section "kelorun against its peers" of FILE (bench/RESULTS.md), which
bench/run.py keeps. Exits 1 when a row misses.

usage: bench/peers.py [BUILD] [--results FILE]   (BUILD: e.g. build/bench, configured here if missing)"""

import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import prepare

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KELORUN = os.path.join(ROOT, "runner", "bin", "kelorun")
ROUNDS = 3
TARGET = 1.0
SECTION = "# kelorun against its peers"

# What a shell does per case, under xargs and under parallel alike.
SHELL_CASE = r'''
case=$1; name=${case##*/}; name=${name%.c}; dir=$WORK/$name
mkdir -p "$dir"
gcc -static -o "$dir/prog" "$case" $FLAGS 2>"$dir/link.err" || exit 1
"$dir/prog" </dev/null >"$dir/out" 2>"$dir/err" || exit 1
cmp -s "$dir/out" "${case%.c}.out"
'''


def find_lit():
    for name in ("lit", "llvm-lit"):
        if shutil.which(name):
            return [shutil.which(name)]
    found = sorted(glob.glob("/usr/lib/llvm-*/build/utils/lit/lit.py"))
    return [sys.executable, found[-1]] if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=prepare.BENCH_TREE)
    parser.add_argument("--results", help="the file to write the table into, as its section " + repr(SECTION))
    options = parser.parse_args()
    # Stopped, it still removes its scratch folder of thousands of cases.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    cores = len(os.sched_getaffinity(0))
    rows = [(2000, cores), (2000, 4), (200, 1)]
    scratch = tempfile.mkdtemp(prefix="kelorun-bench-peers-")
    try:
        pkgconfig, flags, stand_in = prepare.stand_in_compiler(options.build, scratch)
        flags = " ".join(flags)
        run_env = dict(os.environ, **stand_in, FLAGS=flags)

        suites = {}
        for count in sorted({count for count, _ in rows}):
            cases = os.path.join(scratch, f"cases{count}")
            os.makedirs(cases)
            for n in range(count):
                path = os.path.join(cases, f"c{n:05d}")
                with open(path + ".c", "w") as file:
                    file.write(f"// RUN: gcc -static -o %t %s {flags} && %t < /dev/null > %t.out "
                               f"&& cmp -s %t.out {path}.out\n/* built ahead: see one.c */\n")
                with open(path + ".out", "w") as file:
                    file.write("1\n")
            with open(os.path.join(cases, "lit.cfg.py"), "w") as file:
                file.write("import os\nimport lit.formats\nconfig.name = 'peers'\n"
                           "config.test_format = lit.formats.ShTest(execute_external=False)\n"
                           "config.suffixes = ['.c']\nconfig.environment['PATH'] = os.environ['PATH']\n"
                           "config.environment['REAL_GCC'] = os.environ['REAL_GCC']\n"
                           "config.environment['PREBUILT'] = os.environ['PREBUILT']\n"
                           "config.test_exec_root = os.environ['LIT_WORK']\n")
            suites[count] = (cases, "".join(os.path.join(cases, f"c{n:05d}.c\n") for n in range(count)))

        def kelorun(count, jobs):
            cases, _ = suites[count]
            result = subprocess.run([sys.executable, KELORUN, "-j", str(jobs), "--pkg-config-dir", pkgconfig, cases],
                                    stdout=subprocess.PIPE, text=True, env=run_env)
            if result.returncode != 0 or f"{count} passed, 0 failed" not in result.stdout:
                sys.exit("kelorun did not pass every case:\n" + result.stdout[-2000:])

        def shell(runner):
            def run(count, jobs):
                _, names = suites[count]
                work = tempfile.mkdtemp(dir=scratch)
                result = subprocess.run(runner(jobs), input=names, text=True, env=dict(run_env, WORK=work),
                                        stdout=subprocess.DEVNULL)
                shutil.rmtree(work)
                if result.returncode != 0:
                    sys.exit(f"{runner(jobs)[0]} did not pass every case")
            return run

        def lit(count, jobs):
            cases, _ = suites[count]
            work = tempfile.mkdtemp(dir=scratch)
            result = subprocess.run([*lit_command, "-q", "-j", str(jobs), cases], env=dict(run_env, LIT_WORK=work),
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            shutil.rmtree(work)
            if result.returncode != 0:
                sys.exit("lit did not pass every case:\n" + result.stdout[-2000:])

        sides = [("kelorun", kelorun),
                 ("xargs -P", shell(lambda jobs: ["xargs", "-P", str(jobs), "-n", "1", "sh", "-c", SHELL_CASE, "sh"]))]
        if shutil.which("parallel"):
            sides.append(("parallel", shell(lambda jobs: ["parallel", "--will-cite", "-j", str(jobs), "-q",
                                                          "sh", "-c", SHELL_CASE, "sh"])))
        lit_command = find_lit()
        if lit_command:
            sides.append(("lit", lit))
        missing = [name for name, present in (("parallel", shutil.which("parallel")), ("lit", lit_command))
                   if not present]

        header = ("| cases, jobs | " + " | ".join(f"{name}, s" for name, _ in sides)
                  + " | kelorun / fastest peer | target |")
        lines = [SECTION, "", f"Median of {ROUNDS} interleaved rounds; each case a stand-in compile and link, "
                 "a run and a comparison (bench/peers.py)" + (f"; not installed: {', '.join(missing)}" if missing
                                                               else "") + ".", "", header,
                 "|---|" + "---:|" * (len(sides) + 2)]
        print("\n".join(lines), flush=True)
        missed = []
        for count, jobs in rows:
            for _, side in sides:  # warm the caches for all
                side(count, jobs)
            times = {name: [] for name, _ in sides}
            for round_ in range(ROUNDS):
                turn = sides[round_ % len(sides):] + sides[:round_ % len(sides)]
                for name, side in turn:
                    start = time.perf_counter()
                    side(count, jobs)
                    times[name].append(time.perf_counter() - start)
            median = {name: statistics.median(values) for name, values in times.items()}
            fastest = min(value for name, value in median.items() if name != "kelorun")
            ratio = median["kelorun"] / fastest
            if ratio > TARGET:
                missed.append(f"{count} cases at -j {jobs}")
            lines.append(f"| {count:,}, -j {jobs} | " + " | ".join(f"{median[name]:.3f}" for name, _ in sides)
                         + f" | {ratio:.3f} | {TARGET:.2f} |")
            print(lines[-1], flush=True)
        lines += ["", "MISSED: " + "; ".join(missed) if missed else "kelorun is at least as fast as the fastest "
                  "peer on every row."]
        print(lines[-1])
        if options.results:
            write_section(options.results, "\n".join(lines) + "\n")
        return 1 if missed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def write_section(path, section):
    """Replaces (or adds) this bench's section of the results file, leaving
    the library's tables before it as they are."""
    try:
        with open(path) as file:
            text = file.read()
    except FileNotFoundError:
        text = ""
    kept = text.split("\n" + SECTION + "\n")[0].rstrip("\n")
    with open(path, "w") as file:
        file.write((kept + "\n\n" if kept else "") + section)


if __name__ == "__main__":
    sys.exit(main())
