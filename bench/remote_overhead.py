#!/usr/bin/env python3
"""kelorun --remote's cost: 200 trivial cases run on a board over ssh against
the same cases run here, side by side. The board is an sshd of this script's
own on 127.0.0.1 (as the Runner.Remote test starts it), so that what is
measured is the batch's transfer, the sessions and the board's wrapper, not
a network. Both are timed in the same rounds, taking turns to go first; the
median of the rounds' ratios is held to 1.5. Exits 1 when it is over.

usage: bench/remote_overhead.py BUILD   (a configured and built tree, e.g. build/bench)"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "runner", "tests"))
from run_tests import SshBoard  # noqa: E402
from runner_overhead import CASES, write_cases  # noqa: E402

KELORUN = os.path.join(ROOT, "runner", "bin", "kelorun")
ROUNDS = 5
TARGET = 1.5


def main(build):
    scratch = tempfile.mkdtemp(prefix="kelorun-bench-")
    board = None
    try:
        prefix = os.path.join(scratch, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        pkgconfig = os.path.join(prefix, "lib", "pkgconfig")
        cases = os.path.join(scratch, "cases")
        write_cases(cases)
        board = SshBoard(os.path.join(scratch, "board"), dict(os.environ, TMPDIR=scratch))
        board.start()
        jobs = str(len(os.sched_getaffinity(0)))

        def run(*more):
            command = [sys.executable, KELORUN, "-j", jobs, "--pkg-config-dir", pkgconfig, *more, cases]
            result = subprocess.run(command, stdout=subprocess.PIPE, text=True, env=board.env)
            if result.returncode != 0 or f"{CASES} passed, 0 failed" not in result.stdout:
                sys.exit("kelorun did not pass every case:\n" + result.stdout[-2000:])

        def timed(*more):
            start = time.perf_counter()
            run(*more)
            return time.perf_counter() - start

        remote = ("--remote", "board")
        run(), run(*remote)  # warm the caches for both
        ratios, remote_times, local_times = [], [], []
        for round_ in range(ROUNDS):
            if round_ % 2:
                here, there = timed(), timed(*remote)
            else:
                there, here = timed(*remote), timed()
            remote_times.append(there)
            local_times.append(here)
            ratios.append(there / here)
        ratio = statistics.median(ratios)
        print(f"kelorun --remote against a local run, {CASES} trivial cases with -j {jobs}, median of {ROUNDS} "
              "rounds:")
        print(f"  remote {statistics.median(remote_times):.3f} s, local {statistics.median(local_times):.3f} s,"
              f" ratio {ratio:.3f} (rounds {min(ratios):.3f} to {max(ratios):.3f}), target {TARGET}: "
              + ("met" if ratio <= TARGET else "MISSED"))
        return 0 if ratio <= TARGET else 1
    finally:
        if board is not None:
            board.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench")))
