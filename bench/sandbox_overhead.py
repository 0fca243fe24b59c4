#!/usr/bin/env python3
"""What --sandbox costs: runner_overhead.py's 200 trivial cases compiled,
linked with kelolib, run and compared by kelorun with -j equal to the cores,
each stage in a bubblewrap sandbox, against the same kelorun run without
one. Both are timed in the same rounds, taking turns to go first so that
both see the same machine; the median of the rounds' ratios is held to
1.15. Exits 1 when it is over.

usage: bench/sandbox_overhead.py BUILD   (a configured and built tree, e.g. build/bench)"""

import os
import statistics
import subprocess
import sys
import tempfile
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from runner_overhead import CASES, KELORUN, ROOT, side_by_side, write_cases  # noqa: E402

ROUNDS = 9
TARGET = 1.15


def main(build):
    scratch = tempfile.mkdtemp(prefix="kelorun-bench-")
    try:
        prefix = os.path.join(scratch, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        pkgconfig = os.path.join(prefix, "lib", "pkgconfig")
        cases = os.path.join(scratch, "cases")
        write_cases(cases)
        jobs = str(len(os.sched_getaffinity(0)))

        def kelorun(*more):
            def run():
                result = subprocess.run([sys.executable, KELORUN, "-j", jobs, "--pkg-config-dir", pkgconfig, *more,
                                         cases], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        env=dict(os.environ, TMPDIR=scratch))
                if result.returncode != 0 or f"{CASES} passed, 0 failed" not in result.stdout:
                    sys.exit(f"kelorun {' '.join(more)} did not pass every case:\n" + result.stdout[-2000:])
            return run

        sandboxed, plain = kelorun("--sandbox"), kelorun()

        ratio, ratios, sandboxed_times, plain_times = side_by_side(sandboxed, plain, ROUNDS)
        print(f"kelorun --sandbox against kelorun, {CASES} trivial cases with -j {jobs}, median of {ROUNDS} rounds:")
        print(f"  sandboxed {statistics.median(sandboxed_times):.3f} s, unsandboxed {statistics.median(plain_times):.3f}"
              f" s, ratio {ratio:.3f} (rounds {min(ratios):.3f} to {max(ratios):.3f}), target {TARGET}: "
              + ("met" if ratio <= TARGET else "MISSED"))
        return 0 if ratio <= TARGET else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench")))
