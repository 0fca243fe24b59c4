#!/usr/bin/env python3
"""kelorun's own cost: 200 trivial cases compiled, linked with kelolib, run
and compared by kelorun with -j equal to the cores, against the same work
driven by a bare shell loop under xargs -P. Both are timed in the same
rounds, taking turns to go first so that both see the same machine; the
median of the rounds' ratios is held to 1.2. Exits 1 when it is over.

usage: bench/runner_overhead.py BUILD   (a configured and built tree, e.g. build/bench)"""

import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import prepare

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KELORUN = os.path.join(ROOT, "runner", "bin", "kelorun")
CASES = 200
ROUNDS = 5
TARGET = 1.2

# What a shell script does per case: one gcc call to compile and link, the
# run with its input, a byte comparison of its output and its status.
BARE = r'''
case=$1; name=${case##*/}; name=${name%.c}; dir=$WORK/$name
mkdir -p "$dir"
gcc -static -o "$dir/prog" "$case" $FLAGS 2>"$dir/link.err" || exit 1
"$dir/prog" <"${case%.c}.in" >"$dir/out" 2>"$dir/err" || exit 1
cmp -s "$dir/out" "${case%.c}.out"
'''


def write_cases(cases):
    """CASES trivial cases: each reads a number, adds its own, and times it."""
    os.makedirs(cases)
    for n in range(CASES):
        with open(os.path.join(cases, f"case{n:03d}.c"), "w") as file:
            file.write("#include <kelolib.h>\n\nint main(void) {\n"
                       f"  _kelo_starttime(1);\n  putint(getint() + {n});\n  _kelo_stoptime(2);\n"
                       "  putch('\\n');\n  return 0;\n}\n")
        with open(os.path.join(cases, f"case{n:03d}.in"), "w") as file:
            file.write("1\n")
        with open(os.path.join(cases, f"case{n:03d}.out"), "w") as file:
            file.write(f"{n + 1}\n")


def side_by_side(first, second, rounds):
    """Both timed in the same rounds, taking turns to go first so that both
    see the same machine, after a run of each to warm the caches: the
    median of the rounds' ratios first/second, the ratios, and each one's
    times."""
    def timed(work):
        start = time.perf_counter()
        work()
        return time.perf_counter() - start

    first(), second()
    ratios, first_times, second_times = [], [], []
    for round_ in range(rounds):
        if round_ % 2:
            b, a = timed(second), timed(first)
        else:
            a, b = timed(first), timed(second)
        first_times.append(a)
        second_times.append(b)
        ratios.append(a / b)
    return statistics.median(ratios), ratios, first_times, second_times


def main(build):
    scratch = tempfile.mkdtemp(prefix="kelorun-bench-")
    try:
        pkgconfig = prepare.install(build, os.path.join(scratch, "prefix"))
        env = dict(os.environ, PKG_CONFIG_LIBDIR=pkgconfig)
        env.pop("PKG_CONFIG_PATH", None)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "--static", "kelolib"], env=env, check=True,
                               capture_output=True, text=True).stdout.strip()
        cases = os.path.join(scratch, "cases")
        write_cases(cases)
        jobs = str(len(os.sched_getaffinity(0)))
        sources = "\n".join(sorted(os.path.join(cases, f) for f in os.listdir(cases) if f.endswith(".c"))) + "\n"

        def runner():
            result = subprocess.run([sys.executable, KELORUN, "-j", jobs, "--pkg-config-dir", pkgconfig, cases],
                                    stdout=subprocess.PIPE, text=True, env=dict(os.environ, TMPDIR=scratch))
            if result.returncode != 0 or f"{CASES} passed, 0 failed" not in result.stdout:
                sys.exit("kelorun did not pass every case:\n" + result.stdout[-2000:])

        def bare():
            work = tempfile.mkdtemp(dir=scratch)
            result = subprocess.run(["xargs", "-P", jobs, "-n", "1", "sh", "-c", BARE, "sh"], input=sources,
                                    text=True, env=dict(os.environ, WORK=work, FLAGS=flags))
            shutil.rmtree(work)
            if result.returncode != 0:
                sys.exit("the shell loop did not pass every case")

        ratio, ratios, runner_times, bare_times = side_by_side(runner, bare, ROUNDS)
        print(f"kelorun against a shell loop, {CASES} trivial cases with -j {jobs}, median of {ROUNDS} rounds:")
        print(f"  kelorun {statistics.median(runner_times):.3f} s, shell loop {statistics.median(bare_times):.3f} s,"
              f" ratio {ratio:.3f} (rounds {min(ratios):.3f} to {max(ratios):.3f}), target {TARGET}: "
              + ("met" if ratio <= TARGET else "MISSED"))
        print("  per case: " + shlex.join(["gcc", "-static", "-o", "prog", "caseNNN.c", *shlex.split(flags)])
              + " && ./prog < caseNNN.in, output compared")
        return 0 if ratio <= TARGET else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench")))
