#!/usr/bin/env python3
"""kelorun's start-up: the time from starting the command to the first
case's first step, for a run of one case, side by side with what sets its
floor. The case's compile command is first_case (bench/first_case.c), which
notes the monotonic clock when it starts and fails, so the run ends there.
Held side by side in the same rounds, taking turns to go first:

  installed         kelorun as `cmake --install` lays it out, with its bytecode
  no bytecode       the same install without it, as every run was before the
                    install compiled it: each run compiles every module again
  xargs             xargs starting first_case: a runner that does nothing else
  python3 alone     the interpreter's own start, as the command's first line
                    starts it (/usr/bin/python3 -S -c pass)

The median of the installed kelorun's times is held to 40 ms; then
python -X importtime shows which imports a plain run pays for. Exits 1 when
the target is missed.

usage: bench/startup.py BUILD   (a configured and built tree with the benchmarks, e.g. build/bench)"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAUNCHER = os.path.join(ROOT, "runner", "bin", "kelorun")
ROUNDS = 41
TARGET_MS = 40.0


def main(build):
    build = os.path.abspath(build)
    stamp_program = os.path.join(build, "bench", "first_case")
    if not os.access(stamp_program, os.X_OK):
        sys.exit(f"no {stamp_program}: build the bench preset first (cmake --build --preset bench)")
    scratch = tempfile.mkdtemp(prefix="kelorun-startup-")
    try:
        installed = os.path.join(scratch, "installed")
        subprocess.run(["cmake", "--install", build, "--prefix", installed], check=True, stdout=subprocess.DEVNULL)
        bare = os.path.join(scratch, "no-bytecode")
        shutil.copytree(installed, bare, symlinks=True)
        shutil.rmtree(os.path.join(bare, "share", "kelo", "kelorun", "__pycache__"), ignore_errors=True)
        cases = os.path.join(scratch, "cases")
        os.makedirs(cases)
        with open(os.path.join(cases, "one.c"), "w") as file:
            file.write("int main(void) { return 0; }\n")
        with open(os.path.join(cases, "one.out"), "w"):
            pass
        stamp = os.path.join(scratch, "stamp")
        env = dict(os.environ, TMPDIR=scratch)

        def kelorun(prefix):
            return [os.path.join(prefix, "bin", "kelorun"), "--pkg-config-dir", os.path.join(prefix, "lib", "pkgconfig"),
                    "--compile", f"{stamp_program} {stamp} {{src}}", "-j", "1", cases]

        def first_case(command, stdin=None):
            """Milliseconds from the start of command to first_case's note."""
            if os.path.exists(stamp):
                os.unlink(stamp)
            start = time.monotonic_ns()
            subprocess.run(command, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                           text=True)
            with open(stamp) as file:
                return (int(file.read()) - start) / 1e6

        def whole(command):
            start = time.monotonic_ns()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            return (time.monotonic_ns() - start) / 1e6

        with open(LAUNCHER) as file:
            interpreter = file.readline()[2:].split()  # the command's #! line: the interpreter and its flags
        sides = [
            ("installed", lambda: first_case(kelorun(installed))),
            ("no bytecode", lambda: first_case(kelorun(bare))),
            ("xargs", lambda: first_case(["xargs", "-P", "1", stamp_program, stamp], stdin="x\n")),
            ("python3 alone", lambda: whole([*interpreter, "-c", "pass"])),
        ]
        before = set(os.listdir(os.path.join(installed, "share", "kelo", "kelorun")))
        for _, measure in sides:  # warm the caches for all
            measure()
        times = {name: [] for name, _ in sides}
        for round_ in range(ROUNDS):
            turn = sides[round_ % len(sides):] + sides[:round_ % len(sides)]
            for name, measure in turn:
                times[name].append(measure())
        after = set(os.listdir(os.path.join(installed, "share", "kelo", "kelorun")))

        median = {name: statistics.median(values) for name, values in times.items()}
        print(f"kelorun's start-up, one case, ms to its first step (median of {ROUNDS} interleaved rounds):")
        for name, values in times.items():
            quartiles = statistics.quantiles(values, n=4)
            print(f"  {name:14} {median[name]:6.1f}  (interquartile {quartiles[0]:.1f} to {quartiles[2]:.1f})")
        print(f"  installed against no bytecode {median['installed'] / median['no bytecode']:.3f}, "
              f"against python3 alone {median['installed'] / median['python3 alone']:.3f}")
        if after != before:
            print(f"  MISSED: a run wrote into the installed package: {sorted(after - before)}")
        met = median["installed"] < TARGET_MS and after == before
        print(f"  target: under {TARGET_MS:.0f} ms: " + ("met" if met else "MISSED"))

        # Which imports the run pays for, slowest first (each module's own time).
        traced = subprocess.run([*interpreter, "-X", "importtime", *kelorun(installed)], capture_output=True, text=True,
                                env=env)
        imports = []
        for line in traced.stderr.splitlines():
            if line.startswith("import time:") and "|" in line and "self [us]" not in line:
                own, cumulative, name = line[len("import time:"):].split("|")
                imports.append((int(own), int(cumulative), name.strip()))
        print(f"  python -X importtime: {len(imports)} modules, {sum(i[0] for i in imports) / 1000:.1f} ms in all; "
              "the slowest:")
        for own, cumulative, name in sorted(imports, reverse=True)[:12]:
            print(f"    {own / 1000:6.2f} ms  (with what it imports {cumulative / 1000:6.2f})  {name}")
        return 0 if met else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench")))
