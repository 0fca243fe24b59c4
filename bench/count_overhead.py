#!/usr/bin/env python3
"""The counting plugin's cost: the same program run under qemu-user plainly
and with kelocount, side by side, in interleaved rounds, for the machine's
own target and every cross target of scripts/packages.sh, each with two
workloads: a sort and an arithmetic loop (count_workload.c), and a loop of
two-instruction blocks (count_tight.c), the plugin's worst case. Prints each
one's median times and their ratio, held to at most 1.2; exits non-zero when
one misses it or the counts differ between rounds. It also states what
blocks=on costs (the blocks' record for kelorun --cycles), which is held to
nothing: the blocks' column and its ratio to the plain run.

usage: count_overhead.py BUILD   (a build folder holding counter/libkelocount.so)
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 1.2
ROUNDS = 5
WORKLOADS = ("count_workload.c", "count_tight.c")
here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(here)


def targets():
    """(name, compiler, qemu): the machine's own, then the cross targets
    with the qemu their toolchain files name."""
    found = [("x86_64-linux-gnu", "gcc", "qemu-x86_64")]
    with open(os.path.join(source, "scripts", "packages.sh")) as file:
        listed = re.search(r"cross_targets=\(([^)]*)\)", file.read()).group(1).split()
    for triple in listed:
        with open(os.path.join(source, "cmake", "toolchains", f"{triple}.cmake")) as file:
            qemu = re.search(r"set\(cross_emulator (\S+)\)", file.read()).group(1)
        found.append((triple, f"{triple}-gcc", qemu))
    return found


build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
plugin = os.path.abspath(os.path.join(build, "counter", "libkelocount.so"))
if not os.path.exists(plugin):
    sys.exit(f"{plugin} is missing: the build could not count (see its configure output)")
missed = []
with tempfile.TemporaryDirectory() as work:
    stubs = os.path.join(here, "..", "counter", "tests", "timer_stubs.c")
    print(f"{'target':<24} {'workload':<16} {'plain s':>9} {'counted s':>10} {'ratio':>7} {'blocks s':>9} {'ratio':>7}")
    for (triple, compiler, qemu), workload in ((target, workload) for target in targets() for workload in WORKLOADS):
        name = f"{triple} {workload}"
        program = os.path.join(work, f"{triple}-{workload}")
        subprocess.run([compiler, "-O2", "-static", "-o", program, os.path.join(here, workload), stubs], check=True)
        out = os.path.join(work, f"{triple}-{workload}.json")
        qemu = [qemu, "-L", f"/usr/{triple}"]
        sides = {"plain": [*qemu, program], "counted": [*qemu, "-plugin", f"{plugin},out={out}", program],
                 "blocks": [*qemu, "-plugin", f"{plugin},out={out}.blocks,blocks=on", program]}
        times = {side: [] for side in sides}
        counts = set()
        for _ in range(ROUNDS):
            for side, command in sides.items():
                start = time.perf_counter()
                subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
                times[side].append(time.perf_counter() - start)
            with open(out) as file:
                counts.add(file.read())
        plain, counted, blocks = (statistics.median(times[side]) for side in sides)
        ratio = counted / plain
        print(f"{triple:<24} {workload:<16} {plain:9.3f} {counted:10.3f} {ratio:7.2f} {blocks:9.3f} {blocks / plain:7.2f}",
              flush=True)
        if ratio > TARGET:
            missed.append(f"{name}: {ratio:.2f} over {TARGET}")
        if len(counts) != 1:
            missed.append(f"{name}: the counts differ between rounds")
for line in missed:
    print(f"MISSED: {line}")
sys.exit(1 if missed else 0)
