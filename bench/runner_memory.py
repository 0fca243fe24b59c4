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

# Anything but a link goes to the real gcc (kelorun asks it where the
# library is); a link is a symbolic link to the program built ahead, which
# takes no room on the disk.
STAND_IN = r'''#!/bin/sh
for word; do case $word in -print-*|-dump*) exec "$REAL_GCC" "$@" ;; esac; done
out= previous=
for word; do [ "$previous" = -o ] && out=$word; previous=$word; done
[ -n "$out" ] && exec ln -s "$PREBUILT" "$out"
exec "$REAL_GCC" "$@"
'''


def main(build, count):
    scratch = tempfile.mkdtemp(prefix="kelorun-bench-memory-")
    try:
        pkgconfig = prepare.install(build, os.path.join(scratch, "prefix"))
        env = dict(os.environ, PKG_CONFIG_LIBDIR=pkgconfig)
        env.pop("PKG_CONFIG_PATH", None)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "--static", "kelolib"], env=env, check=True,
                               capture_output=True, text=True).stdout.split()
        source = os.path.join(scratch, "one.c")
        with open(source, "w") as file:
            file.write("#include <kelolib.h>\nint main(void) { putint(1); putch('\\n'); return 0; }\n")
        prebuilt = os.path.join(scratch, "one")
        subprocess.run(["gcc", "-static", "-o", prebuilt, source, *flags], check=True)

        tools = os.path.join(scratch, "bin")
        os.makedirs(tools)
        triple = subprocess.run(["gcc", "-dumpmachine"], capture_output=True, text=True, check=True).stdout.strip()
        for name in ("gcc", f"{triple}-gcc"):
            path = os.path.join(tools, name)
            with open(path, "w") as file:
                file.write(STAND_IN)
            os.chmod(path, 0o755)

        cases = os.path.join(scratch, "cases")
        os.makedirs(cases)
        with open(os.path.join(scratch, "case.c"), "w") as file:
            file.write("/* built ahead: see one.c */\n")
        with open(os.path.join(scratch, "case.out"), "w") as file:
            file.write("1\n")
        for n in range(count):
            for suffix in (".c", ".out"):
                shutil.copyfile(os.path.join(scratch, "case" + suffix), os.path.join(cases, f"c{n:06d}{suffix}"))

        run_env = dict(os.environ, TMPDIR=scratch, PATH=tools + os.pathsep + os.environ["PATH"],
                       REAL_GCC=shutil.which("gcc"), PREBUILT=prebuilt)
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
