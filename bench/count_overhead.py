#!/usr/bin/env python3
"""The counting plugin's cost: the same program run under qemu-user plainly
and with kelocount, side by side, in interleaved rounds, for the machine's
own target and for aarch64, armhf and riscv64. Prints each target's median
times and their ratio, held to at most 1.3; exits non-zero when one misses it
or the counts differ between rounds.

usage: count_overhead.py BUILD   (a build folder holding counter/libkelocount.so)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 1.3
ROUNDS = 5
TARGETS = [
    # (name, compiler, qemu)
    ("x86-64", "gcc", "qemu-x86_64"),
    ("aarch64", "aarch64-linux-gnu-gcc", "qemu-aarch64"),
    ("armhf", "arm-linux-gnueabihf-gcc", "qemu-arm"),
    ("riscv64", "riscv64-linux-gnu-gcc", "qemu-riscv64"),
]

build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
plugin = os.path.abspath(os.path.join(build, "counter", "libkelocount.so"))
if not os.path.exists(plugin):
    sys.exit(f"{plugin} is missing: the build could not count (see its configure output)")
here = os.path.dirname(os.path.abspath(__file__))
missed = []
with tempfile.TemporaryDirectory() as work:
    stubs = os.path.join(here, "..", "counter", "tests", "timer_stubs.c")
    print(f"{'target':<10} {'plain s':>9} {'counted s':>10} {'ratio':>7}")
    for name, compiler, qemu in TARGETS:
        program = os.path.join(work, name)
        subprocess.run([compiler, "-O2", "-static", "-o", program, os.path.join(here, "count_workload.c"), stubs],
                       check=True)
        out = os.path.join(work, f"{name}.json")
        sides = {"plain": [qemu, program], "counted": [qemu, "-plugin", f"{plugin},out={out}", program]}
        times = {side: [] for side in sides}
        counts = set()
        for _ in range(ROUNDS):
            for side, command in sides.items():
                start = time.perf_counter()
                subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
                times[side].append(time.perf_counter() - start)
            with open(out) as file:
                counts.add(file.read())
        plain, counted = (statistics.median(times[side]) for side in sides)
        ratio = counted / plain
        print(f"{name:<10} {plain:9.3f} {counted:10.3f} {ratio:7.2f}")
        if ratio > TARGET:
            missed.append(f"{name}: {ratio:.2f} over {TARGET}")
        if len(counts) != 1:
            missed.append(f"{name}: the counts differ between rounds")
for line in missed:
    print(f"MISSED: {line}")
sys.exit(1 if missed else 0)
