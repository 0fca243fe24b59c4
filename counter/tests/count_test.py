#!/usr/bin/env python3
"""Runs qemu-user with the kelocount plugin on programs whose counts are
known and compares the counts file with what each program must give.

usage: count_test.py GROUP --plugin SO --source DIR --programs DIR --work DIR

GROUP is one of
  loops    assembly for aarch64, armhf, riscv64 and x86-64: N iterations of K
           instructions between calls, exact to the instruction;
  targets  a C program, static and dynamic, for every target in
           scripts/packages.sh and the machine's own, through its qemu;
  process  programs linked with the library that fork, start a thread, end
           with _exit or abort, or never call the timer, through qemu-x86_64;
  clock    a program linked with the library's own timer that sleeps for
           none, 20 ms or 1.1 s in its interval, for every target: the same
           program counts and intervals whatever the clock says;
  differential
           for every target, the plugin loaded into one qemu run with qemu's
           own example plugin that counts each instruction (--reference-plugin,
           built from the same qemu source as the header), on straight-line
           code whose instructions cross pages, Thumb and ARM code, code
           written at run time, a fork and the sleeping program: the same
           whole-run total, program and timer together.

Every case runs twice and must give the same bytes both times, and once more
with blocks=on, which must give the same counts with a "blocks" record whose
blocks add up to them exactly (to the run's instructions, each interval's and
all the intervals'), where the program has one thread. A case whose
compiler or qemu is missing is reported as skipped; the exit status is 77
when every case of the group was.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys

# The integration tests' one harness, beside kelorun's tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runner", "tests"))
from checks import Checks  # noqa: E402

TIMER_SLOTS = 1023
KEYS = ["instructions", "intervals", "interval_total", "stops", "timer_instructions"]

args = None
checks = Checks()
skipped = []
passed = []


def run_counted(case, command, expect_status=0, repeatable=True, optional=False, qemu_options=()):
    """Runs command under the plugin (twice when its counts must repeat);
    returns the counts and the run. An optional counts file may be missing,
    and the counts are then None."""
    outputs = []
    for attempt in range(2 if repeatable else 1):
        out = os.path.join(args.work, f"{case}.{attempt}.json")
        if os.path.exists(out):
            os.unlink(out)
        qemu, rest = command[0], command[1:]
        run = subprocess.run([qemu, "-plugin", f"{args.plugin},out={out}", *qemu_options, *rest],
                             capture_output=True, timeout=300)
        if run.returncode != expect_status:
            checks.differs(f"{case}: exit status", expect_status,
                           f"{run.returncode} ({run.stderr.decode(errors='replace')[-300:]})")
            return None, run
        if not os.path.exists(out):
            if not optional:
                checks.differs(f"{case}: counts file", out, "missing")
            return None, run
        with open(out, "rb") as file:
            outputs.append(file.read())
        leftovers = [name for name in os.listdir(args.work) if ".tmp." in name]
        if leftovers:
            checks.differs(f"{case}: temporary files left", [], leftovers)
    # The timer's own instructions follow the clock's values (a longer
    # interval takes other paths through the division), so they alone may
    # differ between two runs.
    program_counts = [{k: v for k, v in json.loads(o).items() if k != "timer_instructions"} for o in outputs]
    if len(outputs) == 2 and program_counts[0] != program_counts[1]:
        checks.differs(f"{case}: the same counts on two runs, the timer's apart", program_counts[0], program_counts[1])
    text = outputs[0].decode()
    if not text.endswith("}\n") or text.count("\n") != 1:
        checks.differs(f"{case}: one JSON object and a line break", "{...}\\n", repr(text[-40:]))
    counts = json.loads(text)
    if list(counts) != KEYS:
        checks.differs(f"{case}: keys", KEYS, list(counts))
    check_blocks(case, command, counts, expect_status, repeatable, qemu_options)
    return counts, run


def block_sums(record):
    """The instructions that a blocks record adds up to, as the counts file
    has them: the run's, each interval's and every interval's."""
    blocks = record["list"]
    return {"instructions": sum(block["count"] * len(block["insns"]) for block in blocks),
            "intervals": [sum(count * len(blocks[index]["insns"]) for index, count in interval)
                          for interval in record["intervals"]],
            "interval_total": sum(block["interval_count"] * len(block["insns"]) for block in blocks)}


def check_blocks(case, command, counts, expect_status, repeatable, qemu_options):
    out = os.path.join(args.work, f"{case}.blocks.json")
    if os.path.exists(out):
        os.unlink(out)
    run = subprocess.run([command[0], "-plugin", f"{args.plugin},out={out},blocks=on", *qemu_options, *command[1:]],
                         capture_output=True, timeout=300)
    if run.returncode != expect_status or not os.path.exists(out):
        checks.differs(f"{case}: blocks=on: exit status and counts file", expect_status,
             f"{run.returncode} {os.path.exists(out)} ({run.stderr.decode(errors='replace')[-300:]})")
        return
    with open(out, "rb") as file:
        text = file.read().decode()
    if not text.endswith("}\n") or text.count("\n") != 1:
        checks.differs(f"{case}: blocks=on: one JSON object and a line break", "{...}\\n", repr(text[-40:]))
        return
    with_blocks = json.loads(text)
    if list(with_blocks) != KEYS + ["blocks"]:
        checks.differs(f"{case}: blocks=on: keys", KEYS + ["blocks"], list(with_blocks))
        return
    record = with_blocks["blocks"]
    if repeatable:
        # The timer's own count follows the clock (see run_counted).
        same = {key: with_blocks[key] for key in KEYS if key != "timer_instructions"}
        program = {key: value for key, value in counts.items() if key != "timer_instructions"}
        if same != program:
            checks.differs(f"{case}: blocks=on: the same counts, the timer's apart", program, same)
    if record["threaded"]:
        return
    blocks = record["list"]
    malformed = [block for block in blocks if not block["insns"] or block["count"] <= 0
                 or len(block["text"]) != len(block["insns"])
                 or not all(re.fullmatch(r"(?:[0-9a-f]{2})+", insn) for insn in block["insns"])]
    if malformed:
        checks.differs(f"{case}: blocks=on: every block ran, with bytes and text for each instruction", [], malformed[:2])
    expected = {key: with_blocks[key] for key in ("instructions", "intervals", "interval_total")}
    expected["intervals"] = expected["intervals"][:len(record["intervals"])]
    if len(record["intervals"]) != min(with_blocks["stops"], TIMER_SLOTS):
        checks.differs(f"{case}: blocks=on: an interval of blocks a stop", min(with_blocks["stops"], TIMER_SLOTS),
             len(record["intervals"]))
    if block_sums(record) != expected:
        checks.differs(f"{case}: blocks=on: the blocks add up to the counts", expected, block_sums(record))


def compile_program(case, compiler, output, sources, flags, libraries=()):
    if shutil.which(compiler) is None:
        skipped.append(f"{case}: {compiler} is not installed")
        return False
    built = subprocess.run([compiler, *flags, "-o", output, *sources, *libraries], capture_output=True, text=True)
    if built.returncode != 0:
        checks.differs(f"{case}: compiles", "status 0", built.stderr[-500:])
        return False
    return True


def have_qemu(case, qemu):
    if shutil.which(qemu) is None:
        skipped.append(f"{case}: {qemu} is not installed (qemu-user)")
        return False
    return True


# ---- loops ------------------------------------------------------------------

# Each loop_PROCESSOR.S: one stop before any start, one tag started and stopped
# three times around a loop, a start forgotten by the next, an inner and an
# outer stop around two loops, then 1100 start/stop pairs with nothing
# between. A loop is one instruction of set-up and N iterations of K. Each
# stand-in's one instruction is the timer's, and counted apart.
LOOP_TARGETS = [
    # (processor, compiler, qemu, flags)
    ("x86_64", "gcc", "qemu-x86_64", ["-no-pie"]),
    ("aarch64", "aarch64-linux-gnu-gcc", "qemu-aarch64", []),
    ("arm", "arm-linux-gnueabihf-gcc", "qemu-arm", ["-marm"]),
    ("riscv64", "riscv64-linux-gnu-gcc", "qemu-riscv64", []),
]
LOOP_K = 4
LOOP_NS = (300, 2000)
LOOPS_IN_PROGRAM = 5
PAIRS = 1100
TIMER_CALLS = 1 + 3 * 2 + 2 + 2 + 2 * PAIRS


def loops():
    for processor, compiler, qemu, flags in LOOP_TARGETS:
        case = f"loop_{processor}"
        if not have_qemu(case, qemu):
            continue
        by_n = {}
        for n in LOOP_NS:
            program = os.path.join(args.work, f"{case}_{n}")
            source = os.path.join(args.source, "counter", "tests", f"loop_{processor}.S")
            if not compile_program(case, compiler, program, [source], ["-nostdlib", "-static", f"-DN={n}", *flags]):
                break
            counts, _ = run_counted(f"{case}_{n}", [qemu, program])
            if counts is None:
                break
            by_n[n] = counts
        if len(by_n) != len(LOOP_NS):
            continue
        small, large = LOOP_NS
        # The fixed cost of the calls, from the first timed loop at two N.
        fixed = by_n[small]["intervals"][1] - small * LOOP_K
        if fixed < 0:
            checks.differs(f"{case}: fixed cost of the calls", ">= 0", fixed)
        for n, counts in by_n.items():
            one = n * LOOP_K + fixed
            # The stop before any start counts from the first instruction:
            # the call itself. The outer stop measures from the inner start.
            # A pair holds the stop's call alone.
            intervals = [1, one, one, one, one, 2 * one] + [1] * PAIRS
            expected = {
                "intervals": intervals[:TIMER_SLOTS],
                "interval_total": sum(intervals),
                "stops": len(intervals),
                "timer_instructions": TIMER_CALLS,
            }
            actual = {key: counts[key] for key in expected}
            if actual != expected:
                for key in expected:
                    checks.equal(f"{case}_{n}: {key}", expected[key], actual[key])
        growth = by_n[large]["instructions"] - by_n[small]["instructions"]
        if growth != LOOPS_IN_PROGRAM * LOOP_K * (large - small):
            checks.differs(f"{case}: instructions in all, from N to N'", LOOPS_IN_PROGRAM * LOOP_K * (large - small),
                           growth)
        passed.append(case)


# ---- targets ----------------------------------------------------------------

def cross_targets():
    """The targets of scripts/packages.sh, each with the qemu that its
    toolchain file names."""
    with open(os.path.join(args.source, "scripts", "packages.sh")) as file:
        listed = re.search(r"cross_targets=\(([^)]*)\)", file.read()).group(1).split()
    targets = []
    for triple in listed:
        with open(os.path.join(args.source, "cmake", "toolchains", f"{triple}.cmake")) as file:
            qemu = re.search(r"set\(cross_emulator (\S+)\)", file.read()).group(1)
        targets.append((triple, f"{triple}-gcc", qemu, ["-L", f"/usr/{triple}"]))
    return targets


def targets():
    source_dir = os.path.join(args.source, "counter", "tests")
    stubs = os.path.join(source_dir, "timer_stubs.c")
    timed = os.path.join(source_dir, "timed.c")
    for triple, compiler, qemu, qemu_flags in [("x86_64-linux-gnu", "gcc", "qemu-x86_64", [])] + cross_targets():
        for linking in ("static", "dynamic"):
            case = f"{triple}_{linking}"
            if not have_qemu(case, qemu):
                continue
            program = os.path.join(args.work, case)
            if linking == "static":
                built = compile_program(case, compiler, program, [timed, stubs], ["-O2", "-static"])
            else:
                library_dir = os.path.join(args.work, f"{triple}_lib")
                os.makedirs(library_dir, exist_ok=True)
                built = (compile_program(case, compiler, os.path.join(library_dir, "libtimerstubs.so"), [stubs],
                                         ["-O2", "-shared", "-fPIC"]) and
                         compile_program(case, compiler, program, [timed],
                                         ["-O2", f"-L{library_dir}", f"-Wl,-rpath,{library_dir}"], ["-ltimerstubs"]))
            if not built:
                continue
            counts, _ = run_counted(case, [qemu, *qemu_flags, program])
            if counts is None:
                continue
            intervals = counts["intervals"]
            if counts["stops"] != 4 or len(intervals) != 4:
                checks.differs(f"{case}: stops and intervals", "4 and 4", f"{counts['stops']} and {len(intervals)}")
                continue
            # The outer interval holds the inner one and a spin of 1000; the
            # same tag around the same work counts the same each time.
            if not intervals[1] > intervals[0] + 1000:
                checks.differs(f"{case}: outer interval past inner + 1000", f"> {intervals[0] + 1000}", intervals[1])
            if intervals[2] != intervals[3]:
                checks.differs(f"{case}: a repeated interval", intervals[2], intervals[3])
            if not intervals[0] > 1000 or counts["interval_total"] != sum(intervals):
                checks.differs(f"{case}: intervals and their total", f"> 1000, total {sum(intervals)}",
                               f"{intervals[0]}, total {counts['interval_total']}")
            if not counts["instructions"] > counts["interval_total"]:
                checks.differs(f"{case}: instructions in all", f"> {counts['interval_total']}", counts["instructions"])
            passed.append(case)


# ---- process ----------------------------------------------------------------

OTHER_WORK = 5000000


def process():
    qemu = "qemu-x86_64"
    if not have_qemu("process", qemu):
        return
    # A thread's first instructions may be counted as the first thread's
    # (until qemu stops every thread to switch to counting each apart), so a
    # threaded program's intervals do not repeat exactly. qemu 7.2 runs no
    # plugin's exit callback when the program dies of a signal, so there may
    # be no counts after abort; when there are, they must be whole.
    expectations = {
        # case: (exit status, stops, repeatable, optional)
        "no-timer": (0, 0, True, False),
        "nested": (0, 4, True, False),
        "fork": (0, 1, True, False),
        "thread": (0, 1, False, False),
        "_exit": (3, 1, True, False),
        "abort": (-signal.SIGABRT, 1, True, True),
    }
    seen = {}
    for linking in ("static", "dynamic"):
        program = os.path.join(args.programs, f"process_cases_{linking}")
        for name, (status, stops, repeatable, optional) in expectations.items():
            case = f"{name}_{linking}"
            counts, run = run_counted(case, [qemu, program, name], status, repeatable, optional)
            if counts is None:
                if optional and not checks.failures:
                    passed.append(case)
                continue
            if counts["stops"] != stops or len(counts["intervals"]) != stops:
                checks.differs(f"{case}: stops", stops, counts["stops"])
            if counts["interval_total"] != sum(counts["intervals"]):
                checks.differs(f"{case}: interval_total", sum(counts["intervals"]), counts["interval_total"])
            # Only the report's own lines: one per stop, and none after _exit.
            timer_lines = run.stderr.count(b"Timer@")
            reported = 0 if name in ("_exit", "abort") else stops
            if timer_lines != reported:
                checks.differs(f"{case}: Timer@ lines in the report", reported, timer_lines)
            if name == "fork" and counts["intervals"] and counts["intervals"][0] >= OTHER_WORK:
                checks.differs(f"{case}: interval without the child's work", f"< {OTHER_WORK}",
                     counts["intervals"][0])
            if name == "fork" and counts["instructions"] >= OTHER_WORK:
                checks.differs(f"{case}: instructions without the child's", f"< {OTHER_WORK}", counts["instructions"])
            if name == "thread" and counts["instructions"] < OTHER_WORK:
                checks.differs(f"{case}: instructions of every thread", f">= {OTHER_WORK}", counts["instructions"])
            if name == "nested" and counts["intervals"]:
                inner, outer, first, second = counts["intervals"]
                if first != second or not outer > inner + 1000:
                    checks.differs(f"{case}: repeated equal, outer past inner + 1000",
                                   f"{first} == {second}, > {inner + 1000}", f"{second}, {outer}")
            seen[case] = counts
            passed.append(case)
    # The same program linked statically and dynamically has the same shape.
    for name in expectations:
        static, dynamic = seen.get(f"{name}_static"), seen.get(f"{name}_dynamic")
        if static and dynamic and static["stops"] != dynamic["stops"]:
            checks.differs(f"{name}: stops static and dynamic", static["stops"], dynamic["stops"])


# ---- clock and differential ------------------------------------------------

def every_target():
    return [("x86_64-linux-gnu", "gcc", "qemu-x86_64", [])] + cross_targets()


def with_timer(case, compiler, triple, program):
    """Builds counter/tests/PROGRAM.c, static, with the library's own timer
    family compiled for the target."""
    runtime = os.path.join(args.source, "runtime")
    objects = os.path.join(args.work, f"timer-{triple}.o")
    cxx = compiler[:-3] + "g++"
    if not os.path.exists(objects) and not compile_program(
            case, cxx, objects, [os.path.join(runtime, "timer.cpp")],
            ["-c", "-O2", "-std=c++17", "-fno-exceptions", "-fno-rtti", f"-I{runtime}"]):
        return None
    output = os.path.join(args.work, f"{program}-{triple}")
    source = os.path.join(args.source, "counter", "tests", f"{program}.c")
    if not compile_program(case, compiler, output, [source, objects], ["-O2", "-static", f"-I{runtime}"]):
        return None
    return output


# The sleeps that sleeper.c takes by its argument's first digit.
SLEEPS = ("none", "20ms", "1.1s")


def clock():
    for triple, compiler, qemu, qemu_flags in every_target():
        case = f"sleeper_{triple}"
        if not have_qemu(case, qemu):
            continue
        program = with_timer(case, compiler, triple, "sleeper")
        if program is None:
            continue
        by_sleep = {}
        for digit, sleep in enumerate(SLEEPS):
            counts, _ = run_counted(f"{case}_{sleep}", [qemu, *qemu_flags, program, str(digit)])
            if counts is None:
                break
            by_sleep[sleep] = counts
        if len(by_sleep) != len(SLEEPS):
            continue
        shortest = by_sleep[SLEEPS[0]]
        kept = {key: shortest[key] for key in KEYS if key != "timer_instructions"}
        good = True
        for sleep, counts in by_sleep.items():
            actual = {key: counts[key] for key in kept}
            if actual != kept:
                checks.differs(f"{case}_{sleep}: the counts of the {SLEEPS[0]} sleep", kept, actual)
                good = False
        if good:
            timer = ", ".join(f"{sleep} {counts['timer_instructions']}" for sleep, counts in by_sleep.items())
            print(f"{case}: {shortest['instructions']} instructions whatever the sleep; the timer's: {timer}")
            passed.append(case)


def reference_total(log, case):
    """The last total that qemu's insn plugin wrote to log: the process
    that loaded it ends last, after the children it waits for."""
    try:
        with open(log) as file:
            totals = re.findall(r"^insns: (\d+)$", file.read(), re.M)
    except OSError:
        totals = []
    if not totals:
        checks.differs(f"{case}: qemu's insn plugin's total in its log", "insns: N", "none")
        return None
    return int(totals[-1])


def differential():
    if not args.reference_plugin or not os.path.exists(args.reference_plugin):
        skipped.append("differential: no --reference-plugin (qemu's tests/plugin/insn.c, built with glib)")
        return
    tests = os.path.join(args.source, "counter", "tests")
    stubs = os.path.join(tests, "timer_stubs.c")
    for triple, compiler, qemu, qemu_flags in every_target():
        if not have_qemu(f"differential_{triple}", qemu):
            continue
        # (name, sources, flags, argument); None sources: built with the timer.
        rows = [
            ("straight", ["straight.c", "timer_stubs.c"], ["-O2", "-static"], []),
            ("generated", ["generated.c"], ["-O2", "-static"], []),
            ("forked", ["forked.c", "timer_stubs.c"], ["-O2", "-static"], []),
            ("timed_dynamic", None, [], []),
            ("sleeper", None, [], ["2"]),
        ]
        if triple == "arm-linux-gnueabihf":
            rows += [("straight_thumb", ["straight.c", "timer_stubs.c"], ["-O2", "-static", "-mthumb"], []),
                     ("straight_arm", ["straight.c", "timer_stubs.c"], ["-O2", "-static", "-marm"], []),
                     ("generated_thumb", ["generated.c"], ["-O2", "-static", "-mthumb"], [])]
        for name, sources, flags, argument in rows:
            case = f"{name}_{triple}"
            if name == "sleeper":
                program = with_timer(case, compiler, triple, "sleeper")
            elif name == "timed_dynamic":
                program = os.path.join(args.work, f"{case}")
                library_dir = os.path.join(args.work, f"{triple}_lib")
                os.makedirs(library_dir, exist_ok=True)
                built = (compile_program(case, compiler, os.path.join(library_dir, "libtimerstubs.so"), [stubs],
                                         ["-O2", "-shared", "-fPIC"]) and
                         compile_program(case, compiler, program, [os.path.join(tests, "timed.c")],
                                         ["-O2", f"-L{library_dir}", f"-Wl,-rpath,{library_dir}"], ["-ltimerstubs"]))
                program = program if built else None
            else:
                program = os.path.join(args.work, case)
                paths = [os.path.join(tests, source) for source in sources]
                program = program if compile_program(case, compiler, program, paths, flags) else None
            if program is None:
                continue
            log = os.path.join(args.work, f"{case}.insn.log")
            if os.path.exists(log):
                os.unlink(log)
            counts, _ = run_counted(case, [qemu, *qemu_flags, program, *argument], repeatable=False,
                                    qemu_options=["-plugin", f"{args.reference_plugin},inline=true",
                                                  "-d", "plugin", "-D", log])
            reference = reference_total(log, case)
            if counts is None or reference is None:
                continue
            ours = counts["instructions"] + counts["timer_instructions"]
            if ours != reference:
                checks.differs(f"{case}: qemu's insn plugin's total (instructions + timer_instructions)", reference,
                               f"{ours} ({counts['instructions']} + {counts['timer_instructions']})")
                continue
            print(f"{case}: {ours} = {counts['instructions']} + {counts['timer_instructions']}, as qemu's insn")
            passed.append(case)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=["loops", "targets", "process", "clock", "differential"])
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--reference-plugin", help="qemu's insn plugin, for the differential group")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    globals()[args.group]()
    for line in skipped:
        print(f"SKIPPED: {line}")
    print(f"{len(passed)} cases passed, {len(checks.failures)} failures, {len(skipped)} skipped")
    if checks.close():
        return 1
    if skipped and not passed:
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
