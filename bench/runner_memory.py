#!/usr/bin/env python3
"""kelorun's own memory on a suite of 100,000 trivial cases, with --json as a
CI job runs it: its peak resident set (with its children's, which are far
smaller) is held to 300 MiB. So that the run takes a minute, not an hour,
the target's gcc is a stand-in that links one program built ahead to each
case's -o, which leaves kelorun's own work per case as it is: every stage
spawned, read, reaped and judged, every result kept for the reports.
Exits 1 when it is over.

usage: bench/runner_memory.py BUILD [CASES]   (BUILD: a configured and built tree, e.g. build/bench)"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import prepare

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KELORUN = os.path.join(ROOT, "runner", "bin", "kelorun")
CASES = 100_000
TARGET_MIB = 300



def main(build, count):
    scratch = tempfile.mkdtemp(prefix="kelorun-bench-memory-")
    try:
        pkgconfig, _, stand_in = prepare.stand_in_compiler(build, scratch)

        cases = os.path.join(scratch, "cases")
        os.makedirs(cases)
        with open(os.path.join(scratch, "case.c"), "w") as file:
            file.write("/* built ahead: see one.c */\n")
        with open(os.path.join(scratch, "case.out"), "w") as file:
            file.write("1\n")
        for n in range(count):
            for suffix in (".c", ".out"):
                shutil.copyfile(os.path.join(scratch, "case" + suffix), os.path.join(cases, f"c{n:06d}{suffix}"))

        run_env = dict(os.environ, **stand_in)
        jobs = str(len(os.sched_getaffinity(0)))
        command = [sys.executable, KELORUN, "-j", jobs, "--pkg-config-dir", pkgconfig, "--json",
                   os.path.join(scratch, "run.json"), "--junit", os.path.join(scratch, "run.xml"), cases]
        start = time.perf_counter()
        runner = subprocess.Popen(command, env=run_env, stdout=subprocess.PIPE, text=True)
        tail = runner.stdout.read()[-300:]
        _, status, usage = os.wait4(runner.pid, 0)
        seconds = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0 or f"{count} passed, 0 failed" not in tail:
            sys.exit("kelorun did not pass every case:\n" + tail)
        peak = usage.ru_maxrss / 1024
        print(f"kelorun on {count:,} trivial cases with -j {jobs}, --json and --junit: peak resident set "
              f"{peak:.0f} MiB in {seconds:.0f} s, target {TARGET_MIB} MiB: " + ("met" if peak <= TARGET_MIB
                                                                                 else "MISSED"))
        return 0 if peak <= TARGET_MIB else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench"),
                  int(sys.argv[2]) if len(sys.argv) > 2 else CASES))
