#!/usr/bin/env python3
"""The runner's tests, one CTest test per function named on the command
line: each runs the installed kelorun on case folders from cases/ and checks
what it says, writes and leaves behind. It runs on the build machine; under a
cross build kelorun runs the cases under qemu for --target.

usage: run_tests.py TEST --kelorun PATH --pkg-config-dir DIR --scratch DIR
                    --processor PROC [--target TRIPLE] [--dynamic]"""

import argparse
import json
import math
import os
import pty
import pwd
import resource
import re
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import textwrap
import time
import xml.etree.ElementTree as ET
import zlib

import browser
import ci_test
from checks import Checks
import leaderboard_test
import page_test

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(HERE, "cases")
FAKECC = os.path.join(HERE, "fakecc")
# A safety net only: no verdict depends on it.
HUNG = 300


class Setup:
    def __init__(self, args, name):
        self.args = args
        self.scratch = os.path.join(args.scratch, name)
        shutil.rmtree(self.scratch, ignore_errors=True)
        self.tmp = os.path.join(self.scratch, "tmp")
        os.makedirs(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.pids = []  # of every kelorun this test ran, whose marks its processes carry
        self.common = ["--pkg-config-dir", args.pkg_config_dir]
        if args.target:
            self.common += ["--target", args.target]
        if args.dynamic:
            self.common.append("--dynamic")

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def kelorun(self, *arguments, env=None, common=True, cwd=CASES, runner=(), **how):
        """runner: a command that runs kelorun, such as setpriv."""
        command = [*runner, self.args.kelorun, *(self.common if common else []), *arguments]
        with subprocess.Popen(command, cwd=cwd, env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, **how) as process:
            stdout, stderr = process.communicate(timeout=HUNG)
        result = subprocess.CompletedProcess(command, process.returncode, stdout.decode(errors="backslashreplace"),
                                             stderr.decode(errors="backslashreplace"))
        result.pid = process.pid
        self.pids.append(process.pid)
        print("$ " + shlex.join(command) + f"\n(exit {result.returncode})\n" + result.stdout + result.stderr)
        return result

    def cases(self, *names):
        return [os.path.join(CASES, n) for n in names]

    def leftovers(self, marker=None, pids=(), kill=True):
        """Processes still running with this test's scratch folder (or the
        marker) in their command line, or with the mark of a kelorun it ran
        in their environment: what kelorun would have left behind. Each is
        killed, so that a failing run leaves nothing behind."""
        found = []
        marks = [f"KELORUN_STAGE={pid}.".encode() for pid in (self.pids + list(pids))]
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as file:
                    line = file.read().replace(b"\0", b" ").decode(errors="replace")
                with open(f"/proc/{pid}/environ", "rb") as file:
                    environ = file.read()
            except OSError:
                continue
            marked = any(mark in environ for mark in marks)
            if ((marker or self.scratch) in line or marked) and int(pid) != os.getpid():
                found.append(line.strip())
                if not kill:
                    continue
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        return found


def strict_json(path):
    """A JSON file as a standard parser reads it: no NaN or Infinity."""
    def refuse(word):
        raise ValueError(f"{path}: {word} is not JSON")
    with open(path, "rb") as file:
        return json.loads(file.read().decode("utf-8"), parse_constant=refuse)


def load(path):
    return {c["name"]: c for c in strict_json(path)["cases"]}


def asm_case(setup, processor):
    """A folder with the assembly caller of the library's own tests, as a
    case: what a compiler for the target might emit."""
    folder = setup.path("asm")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(ROOT, "tests", "asm_callers", processor + ".S"), os.path.join(folder, "caller.S"))
    for suffix, text in ((".in", "40 2\n"), (".out", "42\n2\n")):
        with open(os.path.join(folder, "caller" + suffix), "w") as file:
            file.write(text)
    return folder


# ---------------------------------------------------------------- verdicts

VERDICT_ROWS = [  # case, verdict, what its detail says, with the asm case added by asm_case()
    ("verdicts/abort", "pass", ""),
    ("verdicts/add", "pass", ""),
    ("verdicts/bad_report", "no-report", 'exit report malformed (last line of standard error: "TOTAL: 1H-2M\\n")'),
    ("verdicts/bad_status_file", "missing-expected", 'bad_status_file.status holds "zero"'),
    ("verdicts/crash", "signal", "killed by SIGSEGV"),
    ("verdicts/flood", "output-cap", "standard output passed 65536 bytes (--output-cap)"),
    ("verdicts/it's a case", "pass", ""),
    ("verdicts/no_out", "missing-expected", "no expected output no_out.out"),
    ("verdicts/no_report", "no-report", "exit report missing (standard error is empty)"),
    ("verdicts/noisy", "pass", ""),
    ("verdicts/status", "pass", ""),
    ("verdicts/syntax", "compile-error", "gcc exited with status 1"),
    ("verdicts/undefined", "link-error", "linking exited with status 1"),
    ("verdicts/wrong_output", "wrong-output", 'line 3: expected "x y\\n", got "x\\ty\\n"'),
    ("verdicts/wrong_status", "wrong-status", "exit status 1, expected 0"),
    ("asm/caller", "pass", ""),
]


def unstartable_row(args):
    """The row of cases/unstartable: a program that cannot be started at
    all. Natively the kernel refuses it, and kelorun says so; under qemu,
    qemu starts and fails to load it (status 255, its message on stderr); a
    dynamic link takes the system's loader, and the program runs."""
    if args.dynamic:
        return ("unstartable/interpreter", "pass", "")
    if args.target:
        return ("unstartable/interpreter", "wrong-status", "exit status 255, expected 0")
    return ("unstartable/interpreter", "wrong-status", "interpreter: No such file or directory")


def verdicts(args, checks):
    """Every verdict on one suite, and the table, JSON and JUnit that say it."""
    setup = Setup(args, "verdicts")
    expected = sorted(VERDICT_ROWS + [unstartable_row(args)])  # the order kelorun must keep, whatever -j does
    json_path, junit_path = setup.path("run.json"), setup.path("run.xml")
    result = setup.kelorun("--output-cap", "64K", "--all-failures", "--json", json_path, "--junit", junit_path,
                           *setup.cases("verdicts", "unstartable"), asm_case(setup, args.processor))
    checks.equal("exit status with failing cases", 1, result.returncode)
    passed = sum(v == "pass" for _, v, _ in expected)
    checks.equal("closing line", f"{passed} passed, {len(expected) - passed} failed",
                 result.stdout.rstrip("\n").split("\n")[-1])
    lines = result.stdout.split("\n")
    header = next((i for i, line in enumerate(lines) if line.startswith("VERDICT ")), len(lines))
    rows = [re.split(r" {2,}", line) for line in lines[header + 1:header + 1 + len(expected)]]
    checks.equal("the summary table, in the order of the case names", [(n, v) for n, v, _ in expected],
                 [(row[1], row[0]) if len(row) > 1 else row for row in rows])

    cases = load(json_path)
    checks.equal("cases in the JSON file, sorted", [n for n, _, _ in expected], list(cases))
    for name, verdict, detail in expected:
        case = cases.get(name, {})
        checks.equal(f"{name}: verdict", verdict, case.get("verdict"))
        checks.holds(f"{name}: detail", detail, case.get("detail"))
        if verdict not in ("pass", "missing-expected"):
            checks.holds(f"{name}: the failure shows how to rerun it", case.get("rerun") or "\0", result.stdout)

    add, noisy = cases.get("verdicts/add", {}), cases.get("verdicts/noisy", {})
    checks.equal("add: its one timer's tags", [(1, 2)], [(t["start"], t["stop"]) for t in add.get("timers", [])])
    checks.equal("add: TOTAL is the sum of its timers", sum(t["us"] for t in add.get("timers", [])),
                 add.get("total_us"))
    checks.true("add: its report ends with the TOTAL line", add.get("report", [""])[-1].startswith("TOTAL: "),
                add.get("report"))
    checks.true("add: a wall time", isinstance(add.get("wall_seconds"), float), add.get("wall_seconds"))
    checks.equal("noisy: what it wrote to stderr before the report", "note: starting\n", noisy.get("stderr"))
    checks.equal("noisy: its timers' tags", [(7, 8), (9, 10)],
                 [(t["start"], t["stop"]) for t in noisy.get("timers", [])])
    checks.equal("noisy: TOTAL is the sum of its timers", sum(t["us"] for t in noisy.get("timers", [])),
                 noisy.get("total_us"))
    checks.equal("status: exit status", 3, cases.get("verdicts/status", {}).get("status"))
    checks.equal("abort: signal", "SIGABRT", cases.get("verdicts/abort", {}).get("signal"))
    checks.equal("crash: signal", "SIGSEGV", cases.get("verdicts/crash", {}).get("signal"))
    wrong = cases.get("verdicts/wrong_output", {})
    checks.equal("wrong_output: first difference",
                 {"line": 3, "expected": '"x y\\n"', "actual": '"x\\ty\\n"',
                  "context": 'from line 1:\n  "1\\n"\n  "2\\n"\n- "x y\\n"\n+ "x\\ty\\n"\n  "4\\n"'},
                 wrong.get("first_difference"))
    checks.equal("wrong_output: its output", "1\n2\nx\ty\n4\n", wrong.get("stdout"))
    checks.holds("syntax: the compiler's message", "expected", cases.get("verdicts/syntax", {}).get("messages"))
    checks.holds("undefined: the linker's message", "not_in_any_library",
                 cases.get("verdicts/undefined", {}).get("messages"))
    checks.holds("bad_report: its stderr is kept", "TOTAL: 1H-2M", cases.get("verdicts/bad_report", {}).get("stderr"))

    checks.equal("the work folder is removed", [], os.listdir(setup.tmp))
    # The rerun commands work by hand, quoting and all, after the run's own
    # folder is gone.
    for name, output in (("verdicts/it's a case", "42\n"), ("verdicts/wrong_output", "1\n2\nx\ty\n4\n")):
        rerun = cases.get(name, {}).get("rerun", "false")
        again = subprocess.run(["sh", "-c", rerun], capture_output=True, text=True, timeout=HUNG)
        checks.equal(f"{name}: output of its rerun command", output, again.stdout)

    suite = ET.parse(junit_path).getroot().find("testsuite")
    failing = [n for n, v, _ in expected if v != "pass"]
    checks.equal("JUnit: counts", (str(len(expected)), str(len(failing))),
                 (suite.get("tests"), suite.get("failures")))
    seen = {}
    for testcase in suite.findall("testcase"):
        failure = testcase.find("failure")
        seen[testcase.get("name")] = failure.get("type") if failure is not None else "pass"
    checks.equal("JUnit: each case's verdict", {n: v for n, v, _ in expected}, seen)
    for testcase in suite.findall("testcase"):
        if testcase.get("name") == "verdicts/noisy":
            checks.equal("JUnit: noisy's stderr", "note: starting\n", testcase.findtext("system-err"))


# ---------------------------------------------------------------- compile

def compile_command(args, checks):
    """--compile with a template: the user's compiler turns .mc into assembly."""
    setup = Setup(args, "compile")
    json_path = setup.path("run.json")
    template = f"{shlex.quote(FAKECC)} {{target}} {{asm}} {{src}}"
    result = setup.kelorun("--compile", template, "--source-ext", "mc", "--json", json_path, *setup.cases("compile"))
    checks.equal("exit status", 1, result.returncode)
    cases = load(json_path)
    hello, rejected = cases.get("hello world", {}), cases.get("rejected", {})
    checks.equal("verdicts", {"hello world": "pass", "rejected": "compile-error"},
                 {n: c["verdict"] for n, c in cases.items()})
    stages = hello.get("stages", [{}])
    checks.equal("hello world: its stages", ["compile", "link", "run"], [s.get("stage") for s in stages])
    argv = stages[0].get("argv", [])
    checks.equal("hello world: the compile command's arguments, each whole",
                 [FAKECC, args.target or host(), "hello world.s", "hello world.mc"],
                 [argv[0], argv[1], os.path.basename(argv[2]), os.path.basename(argv[3])] if len(argv) == 4 else argv)
    checks.holds("rejected: the compiler's message", "fakecc rejects this program", rejected.get("messages"))
    checks.holds("rejected: detail", "the compile command exited with status 1", rejected.get("detail"))

    # --filter picks by name, --keep leaves the work folder with what the
    # stages wrote, --link-flags go last on the link line.
    result = setup.kelorun("--compile", template, "--source-ext", "mc", "--filter", "^hello", "--keep",
                           "--link-flags", "-Wl,--no-such-option", "--json", json_path, *setup.cases("compile"))
    checks.equal("exit status with a bad link flag", 1, result.returncode)
    cases = load(json_path)
    checks.equal("--filter: the cases run", ["hello world"], list(cases))
    hello = cases.get("hello world", {})
    checks.equal("--link-flags: verdict", "link-error", hello.get("verdict"))
    link = hello.get("stages", [{}, {}])[1]
    checks.equal("--link-flags: last on the link line", "-Wl,--no-such-option", (link.get("argv") or [""])[-1])
    kept = [line.split(": ", 1)[1] for line in result.stdout.splitlines() if line.startswith("work folder kept: ")]
    checks.equal("--keep: the work folder, said", 1, len(kept))
    if kept:
        checks.equal("--keep: what the case's folder holds", [["hello world.s"]],
                     [sorted(os.listdir(os.path.join(kept[0], d))) for d in os.listdir(kept[0])])


def host():
    return subprocess.run(["gcc", "-dumpmachine"], capture_output=True, text=True).stdout.strip()


# ---------------------------------------------------------------- timeouts

def timeouts(args, checks):
    """A program and a compile command that never end are killed at the limit,
    each with everything it started."""
    setup = Setup(args, "timeouts")
    # A marker that no other test's sleep has, to find it after the run.
    setup.env["FAKECC_SLEEP"] = str(10 ** 7 + os.getpid())
    json_path = setup.path("run.json")
    result = setup.kelorun("--timeout", "1", "--json", json_path, *setup.cases("timeout"))
    checks.equal("exit status", 1, result.returncode)
    forever = load(json_path).get("forever", {})
    checks.equal("forever: verdict", "timeout", forever.get("verdict"))
    checks.equal("forever: detail", "killed after 1 s (--timeout)", forever.get("detail"))

    template = f"{shlex.quote(FAKECC)} {{target}} {{asm}} {{src}}"
    result = setup.kelorun("--timeout", "1", "--compile", template, "--source-ext", ".mc", "--json", json_path,
                           *setup.cases("compile-hang"))
    checks.equal("exit status", 1, result.returncode)
    hang = load(json_path).get("hang", {})
    checks.equal("hang: verdict", "compile-error", hang.get("verdict"))
    checks.equal("hang: detail", "the compile command was killed after 1 s (time limit)", hang.get("detail"))
    checks.equal("processes left behind by the compile command", [],
                 setup.leftovers(f"sleep {setup.env['FAKECC_SLEEP']} "))
    checks.equal("processes left behind", [], setup.leftovers())


# ---------------------------------------------------------------- interrupt

def interrupt(args, checks):
    """A signal mid-run: the running case is killed with all it started, what
    finished is written, and the exit status names the signal."""
    setup = Setup(args, "interrupt")
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        name = signal.Signals(number).name
        json_path, junit_path = setup.path(f"{name}.json"), setup.path(f"{name}.xml")
        runner, seen = start_two(setup, json_path, junit_path, subprocess.PIPE)
        for line in runner.stdout:
            seen.append(line)
            if "interrupt/quick" in line:
                runner.send_signal(number)
                break
        rest = finish(checks, runner, name)
        print("".join(seen) + rest)
        checks.equal(f"{name}: exit status", 128 + number, runner.returncode)
        document = strict_json(json_path)
        checks.equal(f"{name}: JSON: interrupted", True, document.get("interrupted"))
        expected = {"interrupt/quick": "pass", "forever": "interrupted"}
        checks.equal(f"{name}: JSON: verdicts", expected, {c["name"]: c["verdict"] for c in document.get("cases", [])})
        checks.holds(f"{name}: JSON: the detail", f"stopped by {name}",
                     next((c["detail"] for c in document["cases"] if c["name"] == "forever"), ""))
        valid_junit(checks, f"{name}: JUnit", junit_path, expected)
        checks.equal(f"{name}: processes left behind", [], setup.leftovers(pids=[runner.pid]))


def start_two(setup, json_path, junit_path, stdout, env=None, more=(), **how):
    """kelorun on a quick case and one that never ends, two at once: both
    start together, so forever runs (or is being linked) when quick ends."""
    command = [setup.args.kelorun, *setup.common, *more, "-j", "2", "--timeout", "1000", "--json", json_path,
               "--junit", junit_path, *setup.cases("interrupt", "timeout/forever.c")]
    print("$ " + shlex.join(command))
    runner = subprocess.Popen(command, cwd=CASES, env=env or setup.env, stdout=stdout, stdin=subprocess.DEVNULL,
                              text=stdout == subprocess.PIPE, **how)
    return runner, []


def finish(checks, runner, what):
    """Waits for kelorun, far beyond what ending one case takes and far below
    its --timeout."""
    try:
        rest, _ = runner.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        runner.kill()
        rest, _ = runner.communicate()
        checks.true(f"{what}: kelorun ends", False)
    return rest or ""


def streams(args, checks):
    """Standard output going away mid-run: a pipe whose reader closes (as
    `| head -1` does) and a terminal that closes under the progress bar. The
    running case is ended, the files are written, the status says which."""
    setup = Setup(args, "streams")
    json_path, junit_path = setup.path("pipe.json"), setup.path("pipe.xml")
    runner, _ = start_two(setup, json_path, junit_path, subprocess.PIPE)
    first = runner.stdout.readline()
    runner.stdout.close()  # the reader goes, while forever runs
    runner.stdout = None
    finish(checks, runner, "pipe")
    checks.holds("pipe: the first line came", "interrupt/quick", first)
    checks.equal("pipe: exit status, as SIGPIPE", 128 + signal.SIGPIPE, runner.returncode)
    expected = {"interrupt/quick": "pass", "forever": "interrupted"}
    checks.equal("pipe: JSON: verdicts", expected, {n: c["verdict"] for n, c in load(json_path).items()})
    valid_junit(checks, "pipe: JUnit", junit_path, expected)
    checks.equal("pipe: processes left behind", [], setup.leftovers(pids=[runner.pid]))

    # The terminal: kelorun's standard output and error on a pty that is not
    # its controlling terminal, so no SIGHUP comes: only EIO at a write. The
    # second case waits for the test to have closed the terminal; the third
    # is not reached.
    folder = setup.path("tty")
    os.makedirs(folder)
    flag = setup.path("terminal-closed")
    waits = f"""#include <kelolib.h>
#include <unistd.h>
int main(void) {{
  for (int i = 0; i < 6000 && access("{flag}", F_OK) != 0; i++)
    usleep(10000);
  putint(1);
  putch(10);
}}
"""
    for name, source in (("a_first", "#include <kelolib.h>\nint main(void) { putint(1); putch(10); }\n"),
                         ("b_waits", waits), ("c_after", "int main(void) { return 0; }\n")):
        for suffix, text in ((".c", source), (".out", "1\n")):
            with open(os.path.join(folder, name + suffix), "w") as file:
                file.write(text)
    # The same where the lost output cannot be pointed at /dev/null (a
    # minimal root): the status must not be the interpreter's own, from its
    # flush at exit.
    no_devnull = [sys.executable, "-c", NO_DEVNULL, os.path.dirname(os.path.dirname(args.kelorun))]
    for what, kelorun in (("terminal", [args.kelorun]), ("terminal, no /dev/null to write to", no_devnull)):
        if os.path.exists(flag):
            os.unlink(flag)
        json_path, junit_path = setup.path("tty.json"), setup.path("tty.xml")
        master, slave = pty.openpty()
        command = [*kelorun, *setup.common, "-j", "1", "--timeout", "1000", "--json", json_path,
                   "--junit", junit_path, folder]
        runner = subprocess.Popen(command, cwd=CASES, env=setup.env, stdin=subprocess.DEVNULL, stdout=slave,
                                  stderr=slave)
        os.close(slave)
        first = os.read(master, 4096)
        os.close(master)  # the terminal goes under the bar
        open(flag, "w").close()
        finish(checks, runner, what)
        checks.holds(f"{what}: the bar came", "[", first.decode(errors="replace"))
        checks.equal(f"{what}: exit status, as SIGHUP", 128 + signal.SIGHUP, runner.returncode)
        expected = {"a_first": "pass", "b_waits": "pass", "c_after": "not-run"}
        checks.equal(f"{what}: JSON: verdicts", expected, {n: c["verdict"] for n, c in load(json_path).items()})
        valid_junit(checks, f"{what}: JUnit", junit_path, expected)
        checks.equal(f"{what}: processes left behind", [], setup.leftovers(pids=[runner.pid]))


# kelorun as installed, where a lost standard output cannot be pointed at
# /dev/null and stays the broken terminal, so that the interpreter's own
# flush of it at exit fails too (as in a minimal root).
NO_DEVNULL = """
import errno, os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(sys.argv.pop(1), "share", "kelo"))
import kelorun.display
class Broken:
    def __getattr__(self, name):
        return getattr(sys.__stdout__, name)
    def write(self, text=None):
        raise OSError(errno.EIO, os.strerror(errno.EIO))
    flush = write
def lose(self, number):
    self.lost = number
    sys.stdout = Broken()
    self.on_lost(number)
kelorun.display.Output.lose = lose
from kelorun.cli import leave, main
leave(main(sys.argv[1:]))
"""


# ---------------------------------------------------------------- compare and plot

def compare(args, checks):
    """--compare's ratios and geometric mean, --plot as SVG and PNG. The
    fixed cases write a report of their own with a TOTAL that no run
    changes, so their ratios have one right value each; the timed ones are
    held to their basis."""
    setup = Setup(args, "compare")
    first, second, old = setup.path("first.json"), setup.path("second.json"), setup.path("old.json")
    times_svg, times_png = setup.path("times.svg"), setup.path("times.png")
    suite = setup.cases("timing", "fixed")
    result = setup.kelorun("--json", first, "--plot", times_svg, "--plot", times_png, *suite)
    checks.equal("first run: exit status", 0, result.returncode)
    with open(first) as file:
        document = json.load(file)
    bars = plot_bars(checks, "times", times_svg, times_png)
    checks.equal("times plot: one bar per case with a TOTAL",
                 sorted(c["name"] for c in document["cases"] if c["total_us"] is not None), sorted(bars))

    # The earlier run as it might have been: spin2 failed then, so it is not
    # compared; untimed's TOTAL is zero, so it is compared by wall time; the
    # fixed cases cost twice and four times what they cost now (ratios that
    # keep the mean off 1.0, whose line the plot's check looks at).
    earlier_totals = {"fixed/report300": 600, "fixed/report200": 800}
    for case in document["cases"]:
        case["total_us"] = case["total_us"] * 2 + 1 if case["total_us"] else case["total_us"]
        case["total_us"] = earlier_totals.get(case["name"], case["total_us"])
        if case["name"] == "timing/spin2":
            case["verdict"] = "wrong-output"
    with open(old, "w") as file:
        json.dump(document, file)
    ratios_svg, ratios_png = setup.path("ratios.svg"), setup.path("ratios.png")
    result = setup.kelorun("--json", second, "--compare", old, "--plot", ratios_svg, "--plot", ratios_png, *suite)
    checks.equal("second run: exit status", 0, result.returncode)
    with open(second) as file:
        now = json.load(file)
    got = {n: (r["basis"], r["ratio"]) for n, r in now.get("compare", {}).get("ratios", {}).items()}
    checks.equal("ratios: cases and bases",
                 {"timing/spin1": "total", "timing/untimed": "wall", "fixed/report300": "total",
                  "fixed/report200": "total"},
                 {n: b for n, (b, _) in got.items()})
    checks.equal("fixed cases: their ratios, new TOTAL over old", {"fixed/report300": 0.5, "fixed/report200": 0.25},
                 {n: r for n, (_, r) in got.items() if n.startswith("fixed/")})
    checks.true("timed cases: a ratio above 0", all(r > 0 for _, r in got.values()), got)
    mean = now.get("compare", {}).get("geometric_mean") or 0
    checks.holds("the summary says the mean and how many went by wall time",
                 f"geometric mean of 4 ratios (new/old) {mean:.3f}; 3 by the exit report's TOTAL, 1 by wall time",
                 result.stdout)
    bars = plot_bars(checks, "ratios", ratios_svg, ratios_png, unity=True)
    legend = [t.text for t in ET.parse(ratios_svg).getroot().iter("{http://www.w3.org/2000/svg}text")
              if t.get("class") == "legend"]
    # The one ratio by wall time is of a run too short to mean much, unless
    # a loaded machine made it long.
    short = [c for c in now["cases"] if got.get(c["name"], ("",))[0] == "wall" and c["wall_seconds"] < 0.1]
    checks.equal("ratios plot: its legend", ["faster: new/old below 1", "slower: new/old above 1",
                                             "1.0: as fast as the earlier run", f"geometric mean {mean:.3f}"]
                 + ["! 1 ratio of wall times of runs under 0.1 s: too short to mean much"] * len(short), legend)
    checks.equal("ratios plot: one bar per compared case", sorted(got), sorted(bars))
    for name, (_, ratio) in got.items():
        checks.holds(f"ratios plot: {name}'s bar says its ratio", f"{ratio:.3f}", bars.get(name, ""))
    checks.equal("ratios plot: the fixed cases' bars", ["fixed/report200: 0.250", "fixed/report300: 0.500"],
                 sorted(bars[n].split(" (")[0] for n in bars if n.startswith("fixed/")))

    # The fixed cases alone: a half and a quarter, whose geometric mean is
    # the square root of an eighth.
    result = setup.kelorun("--compare", old, "--filter", "^fixed/", *suite)
    checks.holds("fixed cases alone: the summary's mean",
                 "geometric mean of 2 ratios (new/old) 0.354; 2 by the exit report's TOTAL", result.stdout)


def plot_bars(checks, what, svg_path, png_path, unity=False):
    """The bars of an SVG chart by case name (their titles), and the PNG drawn
    from the same layout checked against it pixel by pixel where it counts."""
    root = ET.parse(svg_path).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    width, height = int(root.get("width")), int(root.get("height"))
    bars, rects = {}, []
    for rect in root.iter(ns + "rect"):
        if rect.get("class") == "bar":
            title = rect.findtext(ns + "title")
            bars[title.split(": ")[0]] = title
            rects.append(rect)
    pixels = read_png(png_path)
    checks.equal(f"{what}: the PNG's size is the SVG's", (width, height), (pixels["width"], pixels["height"]))
    checks.equal(f"{what}: PNG background", (255, 255, 255), pixels["at"](1, height - 1))
    lines = [line for line in root.iter(ns + "line") if line.get("class") == "unity"]
    if unity:
        checks.equal(f"{what}: one line at 1.0", 1, len(lines))
    for line in lines:
        x = int(line.get("x1"))
        checks.equal(f"{what}: PNG pixel on the line at 1.0", (0, 0, 0), pixels["at"](x, int(line.get("y1")) + 2))
        for rect in rects:
            left, right = int(rect.get("x")), int(rect.get("x")) + int(rect.get("width"))
            checks.true(f"{what}: {rect.findtext(ns + 'title')} starts at 1.0", x in (left, right), (left, right, x))
    # A bar's pixel away from the geometric mean's line, which crosses the
    # middle of a bar whenever the other ratios' mean is 1.
    means = [float(line.get("x1")) for line in root.iter(ns + "line") if line.get("class") == "mean"]
    for rect in rects:
        x, y, w, h = (int(rect.get(k)) for k in ("x", "y", "width", "height"))
        inside = [x + w * k // 4 for k in (2, 1, 3) if all(abs(x + w * k // 4 - m) > 3 for m in means)]
        if w >= 6 and inside:
            colour = tuple(bytes.fromhex(rect.get("fill")[1:]))
            checks.equal(f"{what}: PNG pixel inside the bar {rect.findtext(ns + 'title')}", colour,
                         pixels["at"](inside[0], y + h // 2))
    return bars


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG, as librsvg writes it: every
    chunk's CRC checked and every row's filter undone."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        assert crc == zlib.crc32(kind + data[at + 8:at + 8 + length]), f"bad CRC in {kind}"
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert depth == 8 and colour in (2, 6) and interlace == 0, "expected 8-bit RGB or RGBA, not interlaced"
    size = 3 if colour == 2 else 4
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = width * size
    pixels, previous = bytearray(), bytearray(stride)
    for r in range(height):
        kind, row = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        pixels += row
        previous = row
    at_pixel = lambda x, y: tuple(pixels[y * stride + x * size:y * stride + x * size + 3])
    return {"width": width, "height": height, "at": at_pixel}


# ---------------------------------------------------------------- terminal

def progress(args, checks):
    """A bar on a terminal, rewritten in place, and no per-case lines."""
    setup = Setup(args, "progress")
    master, slave = pty.openpty()
    command = [args.kelorun, *setup.common, *setup.cases("interrupt")]
    runner = subprocess.Popen(command, cwd=CASES, env=setup.env, stdout=slave, stderr=slave)
    os.close(slave)
    screen = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: the terminal's last writer has gone
            break
        if not data:
            break
        screen += data
    os.close(master)
    runner.wait(timeout=HUNG)
    text = screen.decode(errors="replace")
    print(text)
    checks.equal("exit status", 0, runner.returncode)
    checks.holds("a full bar", "\r[" + "#" * 30 + "] 1/1", text)
    checks.true("no plain progress line on a terminal", "[1/1] pass" not in text, text)
    checks.holds("the summary", "1 passed, 0 failed", text)


# ---------------------------------------------------------------- errors

def errors(args, checks):
    """Bad targets, missing tools and bad arguments: a clear error, status 2,
    nothing run and nothing left behind."""
    setup = Setup(args, "errors")
    other = "riscv64-linux-gnu" if host().startswith("aarch64") else "aarch64-linux-gnu"
    # A PATH with the machine's gcc alone; one with a cross gcc too but no
    # qemu; one with both, where that gcc finds no kelolib.
    bare, no_qemu, no_library = setup.path("bin-bare"), setup.path("bin-no-qemu"), setup.path("bin-no-library")
    qemu = f"qemu-{other.split('-')[0]}"
    for folder in (bare, no_qemu, no_library):
        os.makedirs(folder)
        os.symlink(shutil.which("gcc"), os.path.join(folder, "gcc"))
    for folder, tools in ((no_qemu, [f"{other}-gcc"]), (no_library, [f"{other}-gcc", qemu])):
        for tool in tools:
            os.symlink(shutil.which("true"), os.path.join(folder, tool))
    with_path = lambda folder: dict(setup.env, PATH=folder)
    empty = setup.path("empty")
    os.makedirs(empty)
    open(setup.path("a-file"), "w").close()
    # One result file named twice: as it is, through a folder and back, by a link.
    one, through, chart = setup.path("one.json"), setup.path("sub", "..", "one.json"), setup.path("chart.svg")
    os.makedirs(setup.path("sub"))
    linked = setup.path("linked.json")
    os.symlink(one, linked)
    wrong_shape = setup.path("wrong-shape.json")
    with open(wrong_shape, "w") as file:
        file.write('{"cases": 3}')
    rows = [  # arguments, environment, what stderr says
        (["--target", "sparc64-sun-solaris2", "verdicts"], None, "kelorun: unknown target 'sparc64-sun-solaris2'"),
        (["--target", other, "verdicts"], with_path(bare),
         f"{other}-gcc is not installed (Debian package gcc-{other}); qemu-{other.split('-')[0]} is not installed"),
        (["--target", other, "verdicts"], with_path(no_qemu),
         f"kelorun: qemu-{other.split('-')[0]} is not installed, needed to run {other} programs (Debian package qemu-user)"),
        (["--target", other, "--dynamic", "verdicts"], with_path(no_library),
         f"kelorun: libkelolib.so for {other} is not where {other}-gcc looks (/usr/{other}/lib)"),
        (["--pkg-config-dir", setup.path("nowhere"), "verdicts"], None, "no kelolib.pc in"),
        (["--pkg-config-dir", args.pkg_config_dir, "verdicts"], with_path(bare),
         "pkg-config is not installed, needed for --pkg-config-dir (Debian package pkgconf)"),
        (["--compile", "no-such-compiler -o {asm} {src}", "compile"], None, "'no-such-compiler' is not found"),
        (["--source-ext", ".mc", "compile"], None, "sources other than .s, .S and .c need a --compile command"),
        (["--compare", setup.path("none.json"), "verdicts"], None, "cannot read"),
        (["--filter", "^nothing$", "verdicts"], None, "no cases found matching --filter"),
        ([empty], None, "no cases found (sources ending in .s, .S, .c)"),
        (["no-such-folder"], None, "no-such-folder: no such file or folder"),
        (["--timeout", "0", "verdicts"], None, "is not a number of seconds above 0"),
        (["--output-cap", "lots", "verdicts"], None, "is not a size"),
        (["--plot", "chart.pdf", "verdicts"], None, "must end in .svg or .png"),
        (["--plot", setup.path("chart.png"), "verdicts"], with_path(bare),
         "--plot to .png needs rsvg-convert (Debian package librsvg2-bin)"),
        (["--json", empty, "verdicts"], None, f"--json {empty}: is a folder, not a file"),
        (["--junit", setup.path("nowhere", "run.xml"), "verdicts"], None, "nowhere does not exist"),
        (["--json", setup.path("a-file", "run.json"), "verdicts"], None, "a-file does not exist"),
        (["--junit", "/proc/run.xml", "verdicts"], None, "--junit /proc/run.xml: cannot be written"),
        (["--html", setup.path("nowhere", "run.html"), "verdicts"], None, "nowhere does not exist"),
        (["--timeout", "1e10", "verdicts"], None, "is longer than the longest wait, 2.14748e+06 seconds"),
        (["--memory", "9999999T", "verdicts"], None, "is beyond any address space"),
        (["--output-cap", "1000000T", "verdicts"], None, "is more than this machine's memory"),
        (["-j", "0", "verdicts"], None, "'0' is not a count of 1 or more"),
        (["--memory", "1", "verdicts"], None, "--memory 1 is less than any program linked with kelolib starts in"),
        (["--memory", "7M", "verdicts"], None, "give 8M or more, or 0 for no limit"),
        (["--compare", wrong_shape, "verdicts"], None, "is not a kelorun --json file: no list of cases"),
        (["--count", "--remote", "board", "verdicts"], None, "--count and --reference run the programs here"),
        (["--json", one, "--junit", one, "verdicts"], None, f"--json {one} and --junit {one} are one file"),
        (["--json", one, "--html", through, "verdicts"], None, f"--json {one} and --html {through} are one file"),
        (["--plot", chart, "--plot", chart, "verdicts"], None, f"--plot {chart} and --plot {chart} are one file"),
        (["--junit", one, "--json", linked, "verdicts"], None, f"--json {linked} and --junit {one} are one file"),
        (["--cycles", "znver3", "--remote", "board", "verdicts"], None,
         "--cycles implies --count: --count and --reference run the programs here, not with --remote"),
        (["--cycles", "znver3", "--check", "verdicts"], None,
         "--cycles implies --count: --check links the checking build"),
    ]
    for arguments, env, message in rows:
        # A row with a PATH of its own is on its own; the others get the
        # build's target and library first, so that a row's own options win.
        result = setup.kelorun(*arguments, env=env, common=env is None)
        checks.equal(f"{arguments}: exit status", 2, result.returncode)
        checks.holds(f"{arguments}: message", message, result.stderr)
        checks.equal(f"{arguments}: nothing on stdout", "", result.stdout)
    checks.equal("work folders left behind", [], os.listdir(setup.tmp))


# ---------------------------------------------------------------- memory

def memory(args, checks):
    """The address space limit is the program's (native runs alone: under
    qemu it is qemu's, raised for qemu's own needs). A small limit is set in
    the forked child, a larger one passed down from kelorun's own across a
    vfork: both ways are taken here."""
    setup = Setup(args, "memory")
    for limit, verdict in (("64M", "pass"), ("512M", "pass"), ("0", "wrong-output")):
        json_path = setup.path(f"run-{limit}.json")
        setup.kelorun("--memory", limit, "--json", json_path, *setup.cases("memory"))
        checks.equal(f"hog under --memory {limit}: verdict", verdict, load(json_path).get("hog", {}).get("verdict"))


# ---------------------------------------------------------------- hostile cases

FIXTURE = os.path.join(HERE, "hostile", "fixture.c")
HOSTILECC = os.path.join(HERE, "hostile", "hostilecc")
# case name (str, or bytes for a name that is not UTF-8), the fixture's
# behaviour (None: it just writes 1), the case files that are not what they
# should be, the verdict, and what its detail says
HOSTILE = [
    ("daemon", "DAEMON", {}, "pass", ""),
    ("daemon_holding_stdout", "DAEMON_HOLDING_STDOUT", {}, "pass", ""),
    ("daemon_then_hang", "DAEMON_THEN_HANG", {}, "timeout", "(--timeout)"),
    ("many_daemons", "MANY_DAEMONS", {}, "pass", ""),
    ("child_in_group", "CHILD_IN_GROUP", {}, "pass", ""),
    ("stops_itself", "STOPS_ITSELF", {}, "timeout", "(--timeout)"),
    ("floods_stdout", "FLOODS_STDOUT", {}, "output-cap", "standard output passed 65536 bytes"),
    ("floods_stderr", "FLOODS_STDERR", {}, "output-cap", "standard error passed 65536 bytes"),
    ("kills_itself", "KILLS_ITSELF", {}, "signal", "killed by SIGKILL"),
    ("report_of_long_numbers", "REPORT_OF_LONG_NUMBERS", {}, "no-report",
     'exit report malformed (last line of standard error: "TOTAL: 0H-0M-0S-999'),
    ("report_of_a_huge_tag", "REPORT_OF_A_HUGE_TAG", {}, "no-report", "exit report malformed (timer line"),
    ("negative_tags", "NEGATIVE_TAGS", {}, "pass", ""),
    ("writes_any_bytes", "WRITES_ANY_BYTES", {}, "wrong-output",
     'line 1: expected "1\\n", got "\\x01\\x02\\x1b[31mred'),
    ("closes_stdout", "CLOSES_STDOUT", {}, "wrong-output", 'line 1: expected "1\\n", got end of output'),
    ("out_is_a_fifo", None, {".out": "fifo"}, "unreadable", "out_is_a_fifo.out is a FIFO, not a regular file"),
    ("out_is_a_folder", None, {".out": "folder"}, "unreadable", "out_is_a_folder.out is a folder"),
    ("out_is_a_dangling_link", None, {".out": "dangling"}, "unreadable",
     "out_is_a_dangling_link.out cannot be read: No such file or directory"),
    ("in_is_a_fifo", None, {".in": "fifo"}, "unreadable", "in_is_a_fifo.in is a FIFO"),
    ("in_is_a_device", None, {".in": "device"}, "unreadable", "in_is_a_device.in is a character device"),
    ("status_is_a_fifo", None, {".status": "fifo"}, "unreadable", "status_is_a_fifo.status is a FIFO"),
    ("source_is_a_dangling_link", None, {".c": "dangling"}, "unreadable", "cannot be read"),
    (b"not-utf8-\xff\x1b[1m", None, {}, "pass", ""),
    ("-leading-dash", None, {}, "pass", ""),
    ("line\nbreak", None, {}, "pass", ""),
]
# The compile command misbehaving, as each source's "hostilecc:" line says.
HOSTILE_COMPILES = [
    ("cc_daemon", "daemon", "pass", ""),
    ("cc_hang", "hang", "compile-error", "the compile command was killed after 3 s (time limit)"),
    ("cc_no_asm", "no-asm", "compile-error", "the compile command wrote no cc_no_asm.s"),
    ("cc_segv", "segv", "compile-error", "the compile command was killed by SIGSEGV"),
    ("cc_flood", "flood", "compile-error", "its standard error passed 65536 bytes"),
    ("cc_colour", "colour", "compile-error", "the compile command exited with status 1"),
]


def make_file(path, kind, text):
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind == "dangling":
        os.symlink(path + b".nowhere", path)
    elif kind == "device":
        os.symlink("/dev/zero", path)
    else:
        with open(path, "wb") as file:
            file.write(text)


def shown(name):
    """A case's name as kelorun shows it."""
    raw = name if isinstance(name, bytes) else name.encode()
    text = raw.replace(b"\\", b"\\\\").decode("utf-8", "backslashreplace")
    return re.sub(r"[\x00-\x1f\x7f-\x9f]", lambda m: f"\\x{ord(m.group(0)):02x}", text)


def valid_junit(checks, what, path, expected):
    """The file against the JUnit schema, read by Debian's junitparser too,
    with each case's verdict."""
    lint = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(HERE, "junit.xsd"), path],
                          capture_output=True, text=True)
    checks.equal(f"{what}: xmllint against the JUnit schema", (0, ""),
                 (lint.returncode, lint.stderr.replace(f"{path} validates\n", "")))
    import junitparser
    seen = {}
    for suite in junitparser.JUnitXml.fromfile(path):
        for case in suite:
            results = [r for r in case.result if isinstance(r, (junitparser.Failure, junitparser.Skipped))]
            seen[case.name] = results[0].type if results and isinstance(results[0], junitparser.Failure) \
                else "not-run" if results else "pass"
    checks.equal(f"{what}: junitparser's verdicts", expected, seen)


def hostile(args, checks):
    """Cases that misbehave in every way a case can, and compile commands
    that do: each gets its verdict, the files stay valid, and nothing they
    started is left running."""
    setup = Setup(args, "hostile")
    folder = setup.path("cases")
    os.makedirs(folder)
    for name, behaviour, odd, _, _ in HOSTILE:
        stem = os.path.join(os.fsencode(folder), name if isinstance(name, bytes) else name.encode())
        files = {".c": (f"#define BEHAVIOUR_{behaviour}\n" if behaviour else "").encode()
                 + f'#include "{FIXTURE}"\n'.encode(), ".out": b"1\n"}
        for suffix in set(files) | set(odd):
            make_file(stem + suffix.encode(), odd.get(suffix), files.get(suffix, b""))
    json_path, junit_path = setup.path("run.json"), setup.path("run.xml")
    result = setup.kelorun("--output-cap", "64K", "--timeout", "10", "--json", json_path, "--junit", junit_path,
                           folder)
    checks.equal("exit status", 1, result.returncode)
    cases = load(json_path)
    expected = {shown(name): verdict for name, _, _, verdict, _ in HOSTILE}
    checks.equal("verdicts", expected, {n: c["verdict"] for n, c in cases.items()})
    for name, _, _, verdict, detail in HOSTILE:
        checks.holds(f"{shown(name)}: detail", detail, cases.get(shown(name), {}).get("detail"))
    checks.holds("the summary shows a name that is not UTF-8 escaped", "not-utf8-\\xff\\x1b[1m", result.stdout)
    checks.true("no control byte of a name reaches the terminal", "\x1b[1m" not in result.stdout)
    valid_junit(checks, "JUnit", junit_path, expected)
    checks.equal("processes left behind", [], setup.leftovers())
    # The rerun command of a name with a line break or bytes that are not
    # UTF-8, pasted into bash as it is shown, builds and runs the case.
    for name in ("line\nbreak", b"not-utf8-\xff\x1b[1m"):
        rerun = next((c["rerun"] for c in cases.values() if c["name"] == shown(name)), "")
        checks.true(f"{shown(name)}: the rerun command is one line of printable text",
                    rerun.isprintable() and rerun, rerun)
        again = subprocess.run(["bash", "-c", rerun], env=setup.env, capture_output=True)
        checks.equal(f"{shown(name)}: its rerun command, run by bash", (0, b"1\n"), (again.returncode, again.stdout))
    shutil.rmtree(setup.tmp)
    os.makedirs(setup.tmp)

    sources = setup.path("compiles")
    os.makedirs(sources)
    for name, what, _, _ in HOSTILE_COMPILES:
        with open(os.path.join(sources, name + ".mc"), "w") as file:
            file.write(f"/* hostilecc: {what} */\n#include <kelolib.h>\nint main(void) {{ putint(1); putch(10); }}\n")
        with open(os.path.join(sources, name + ".out"), "w") as file:
            file.write("1\n")
    setup.env["HOSTILECC_SLEEP"] = str(10 ** 7 + os.getpid())
    result = setup.kelorun("--compile", f"{HOSTILECC} {{target}} {{asm}} {{src}}", "--source-ext", "mc",
                           "--output-cap", "64K", "--timeout", "3", "--json", json_path, "--junit", junit_path,
                           sources)
    checks.equal("compiles: exit status", 1, result.returncode)
    cases = load(json_path)
    expected = {name: verdict for name, _, verdict, _ in HOSTILE_COMPILES}
    checks.equal("compiles: verdicts", expected, {n: c["verdict"] for n, c in cases.items()})
    for name, _, _, detail in HOSTILE_COMPILES:
        checks.holds(f"{name}: detail", detail, cases.get(name, {}).get("detail"))
    ended = cases.get("cc_daemon", {}).get("stages", [{}])[0].get("left_behind")
    checks.true("cc_daemon: the daemon it left, counted as ended", isinstance(ended, int) and ended >= 1, ended)
    checks.holds("cc_colour: its message, escapes and all", "\\x1b[01;31m", cases.get("cc_colour", {}).get("messages"))
    valid_junit(checks, "compiles: JUnit", junit_path, expected)
    checks.equal("compiles: processes left behind", [], setup.leftovers(f"sleep {setup.env['HOSTILECC_SLEEP']}"))
    checks.equal("the work folders are removed", [], os.listdir(setup.tmp))



def long_line(args, checks):
    """An output of one 16 MiB line: every report of it stays small and
    says where the part it shows is, and the JUnit file is one a schema
    reader takes."""
    setup = Setup(args, "long-line")
    folder = setup.path("cases")
    os.makedirs(folder)
    with open(os.path.join(folder, "long.c"), "w") as file:
        file.write("#include <stdio.h>\n#include <string.h>\nstatic char line[16 << 20];\n"
                   "int main(void) { memset(line, 'x', sizeof line); fwrite(line, 1, sizeof line, stdout); "
                   "puts(\"y\"); return 0; }\n")
    with open(os.path.join(folder, "long.out"), "w") as file:
        file.write("x" * (16 << 20) + "z\n")
    json_path, junit_path = setup.path("run.json"), setup.path("run.xml")
    result = setup.kelorun("--output-cap", "32M", "--json", json_path, "--junit", junit_path, folder)
    checks.equal("exit status", 1, result.returncode)
    case = load(json_path).get("long", {})
    checks.equal("verdict", "wrong-output", case.get("verdict"))
    checks.holds("the detail says which bytes of the line it shows", "(bytes 16777019-16777218 of the line's "
                 "16777218)", case.get("detail"))
    checks.true("the summary is small", len(result.stdout) < 10000, len(result.stdout))
    checks.true("the JUnit file is small", os.path.getsize(junit_path) < 200000, os.path.getsize(junit_path))
    valid_junit(checks, "JUnit", junit_path, {"long": "wrong-output"})


# ---------------------------------------------------------------- processes that outlive

def fixture_case(folder, name, behaviour, flags=None):
    with open(os.path.join(folder, name + ".c"), "w") as file:
        file.write((f'#define FLAGS "{flags}"\n' if flags else "") + f"#define BEHAVIOUR_{behaviour}\n"
                   f'#include "{FIXTURE}"\n')
    with open(os.path.join(folder, name + ".out"), "w") as file:
        file.write("1\n")


def marked(pid):
    """The command lines of processes that carry the mark of kelorun pid."""
    mark, found = f"KELORUN_STAGE={pid}.".encode(), []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/environ", "rb") as file:
                if mark not in file.read():
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                found.append(file.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
    return found


def outliving(args, checks):
    """Nothing a run started outlives it, whatever ends it: a kelorun
    killed outright leaves no case running, a daemon of one included. And
    only a case's own processes end at its end: one case's helper, outside
    its session and with no environment, lives through another's end."""
    setup = Setup(args, "outliving")
    folder = setup.path("forever")
    os.makedirs(folder)
    fixture_case(folder, "f1", "DAEMON_THEN_HANG")
    fixture_case(folder, "f2", "STOPS_ITSELF")
    command = [args.kelorun, *setup.common, "-j", "2", "--timeout", "1000", folder]
    print("$ " + shlex.join(command))
    runner = subprocess.Popen(command, env=setup.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    # Both programs running, f1's daemon too (a program's command line ends
    # in its path, a link's in flags): a safety net only bounds the wait.
    programs = lambda: [line for line in marked(runner.pid) if line.split()[-1].endswith(("/f1", "/f2"))]
    deadline = time.monotonic() + HUNG
    while time.monotonic() < deadline and len(programs()) < 3:
        time.sleep(0.01)
    running = programs()
    runner.kill()
    runner.wait()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and (marked(runner.pid) or supervisor_of(runner.pid)):
        time.sleep(0.01)
    checks.true("SIGKILL: the cases and the daemon were running", len(running) >= 3, running)
    checks.equal("SIGKILL: processes left behind", [], setup.leftovers(pids=[runner.pid]))
    checks.equal("SIGKILL: the supervisor is gone with them", [], supervisor_of(runner.pid))
    checks.equal("SIGKILL: the work folder is removed", [], os.listdir(setup.tmp))

    # The helper runs its program again with an empty environment: under
    # qemu-user that is the emulator's to do, and a dynamic program would
    # find no library without its LD_LIBRARY_PATH.
    if args.target or args.dynamic:
        return
    flags = setup.path("flags")
    folder = setup.path("helper")
    os.makedirs(flags)
    os.makedirs(folder)
    fixture_case(folder, "a_helper", "HELPER_CLEARED_ENV", flags)
    fixture_case(folder, "b_waits", "WAITS_FOR_HELPER", flags)
    json_path = setup.path("helper.json")
    result = setup.kelorun("-j", "2", "--timeout", "60", "--json", json_path, folder)
    checks.equal("a helper through another case's end: verdicts", {"a_helper": "pass", "b_waits": "pass"},
                 {n: c["verdict"] for n, c in load(json_path).items()})
    checks.equal("a helper through another case's end: exit status", 0, result.returncode)
    checks.equal("a helper through another case's end: processes left behind", [], setup.leftovers())


def supervisor_of(pid):
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                words = file.read().split(b"\0")
        except OSError:
            continue
        if any(w.endswith(b"supervisor.py") for w in words) and str(pid).encode() in words:
            found.append(b" ".join(words).decode(errors="replace"))
    return found


# ---------------------------------------------------------------- size

def big_expected(args, checks):
    """An expected output of 1 GiB (a sparse file): compared in bounded
    memory, as the output cap bounds what a program writes, and its size
    reported whole. The same output, and one that is right, beside it."""
    setup = Setup(args, "big-expected")
    folder = setup.path("cases")
    os.makedirs(folder)
    fixture_case(folder, "huge", "NONE")
    with open(os.path.join(folder, "huge.out"), "wb") as file:
        file.write(b"1\n")
        file.truncate(1 << 30)
    fixture_case(folder, "right", "NONE")
    json_path = setup.path("run.json")
    command = [args.kelorun, *setup.common, "--json", json_path, folder]
    print("$ " + shlex.join(command))
    runner = subprocess.Popen(command, env=setup.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    print(runner.stdout.read())
    _, status, usage = os.wait4(runner.pid, 0)
    runner.returncode = os.waitstatus_to_exitcode(status)
    checks.equal("exit status", 1, runner.returncode)
    cases = load(json_path)
    huge = cases.get("huge", {})
    checks.equal("verdicts", {"huge": "wrong-output", "right": "pass"}, {n: c["verdict"] for n, c in cases.items()})
    checks.equal("huge: the difference", 'line 2: expected "\\x00\\x00', huge.get("detail", "")[:26])
    checks.equal("huge: its expected output's size", 1 << 30, huge.get("expected_bytes"))
    # Its own and its children's most: a compiler's, or qemu's, is far below.
    checks.true("kelorun's memory, at its most, far below the file's", usage.ru_maxrss < (300 << 10), usage.ru_maxrss)


# ---------------------------------------------------------------- the machine's limits

def open_files(args, checks):
    """-j beyond what the open-file limit allows: the soft limit raised to
    the hard one, else -j fitted to it and said; every case runs either way."""
    setup = Setup(args, "open-files")
    folder = setup.path("cases")
    os.makedirs(folder)
    for n in range(24):
        fixture_case(folder, f"c{n:02d}", "NONE")
    rows = [  # soft and hard limit, what stderr says (None: nothing of -j)
        (48, 48, "kelorun: -j 64 is more than the open-file limit of 48 leaves room for; running"),
        (48, 4096, None),
    ]
    for soft, hard, said in rows:
        json_path = setup.path(f"run-{soft}-{hard}.json")
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        result = setup.kelorun("-j", "64", "--json", json_path, folder, preexec_fn=limit)
        what = f"open files {soft} (hard {hard}), -j 64"
        checks.equal(f"{what}: every case passed", 0, result.returncode)
        checks.equal(f"{what}: verdicts", {f"c{n:02d}": "pass" for n in range(24)},
                     {n: c["verdict"] for n, c in load(json_path).items()} if os.path.exists(json_path) else None)
        if said:
            checks.holds(f"{what}: said", said, result.stderr)
        else:
            checks.true(f"{what}: nothing said of -j", "-j" not in result.stderr, result.stderr)


# ---------------------------------------------------------------- reference cache

def reference_cache(args, checks):
    """The reference cache read against what it writes: an entry that is
    another case's, has fields missing or of other types, or a measure no
    run within the limits gives, is a miss, run again, and said."""
    setup = Setup(args, "reference-cache")
    folder, cache = setup.path("cases"), setup.path("cache")
    os.makedirs(folder)
    for name, loops in (("a", 10), ("b", 1000)):
        with open(os.path.join(folder, name + ".c"), "w") as file:
            file.write("#include <kelolib.h>\nint main(void) {\n  volatile int n = 0;\n  _kelo_starttime(1);\n"
                       f"  for (int i = 0; i < {loops} * 1000; i++) n++;\n  _kelo_stoptime(2);\n"
                       "  putint(1);\n  putch(10);\n}\n")
        with open(os.path.join(folder, name + ".out"), "w") as file:
            file.write("1\n")
    options = ["--compile", "{target}-gcc -O0 -S -o {asm} {src}", "--reference", "{target}-gcc -O2 -S -o {asm} {src}",
               "--reference-cache", cache]
    json_path = setup.path("run.json")
    setup.kelorun(*options, "--json", json_path, folder)
    entries = {}
    for entry in sorted(os.listdir(cache)):
        with open(os.path.join(cache, entry)) as file:
            entries[entry] = json.load(file)
    checks.equal("an entry a case, each naming its key", sorted(entries),
                 sorted(e.get("key", "") + ".json" for e in entries.values()))
    if len(entries) != 2:
        return
    (mine, record), (theirs, other) = sorted(entries.items(), key=lambda e: e[1]["wall_seconds"])
    rows = [  # what the entry becomes, what the summary says of it
        (other, "another case's entry (its key is not its file's)"),
        ({k: v for k, v in record.items() if k != "wall_seconds"}, "not the fields an entry holds"),
        ({k: v for k, v in record.items() if k != "key"}, "not the fields an entry holds"),
        (dict(record, total_us="5"), "total_us is '5', not a number of microseconds"),
        (dict(record, total_us=[1]), "total_us is [1], not a number of microseconds"),
        (dict(record, wall_seconds=1e300), "wall_seconds is 1e+300"),
        (dict(record, total_us=10 ** 15), "a time past the time limit of 10 s"),
        (dict(record, instructions={"total": 10 ** 19, "interval_total": 0, "stops": 0}),
         "10000000000000000000 instructions, more than any run within the time limit"),
        (dict(record, verdict="timeout"), "not a passing run's"),
        ([record], "not the fields an entry holds"),
        ("{", "cannot be read"),
    ]
    for entry, said in rows:
        for name, kept in ((mine, entry), (theirs, other)):
            with open(os.path.join(cache, name), "w") as file:
                file.write(kept if isinstance(kept, str) else json.dumps(kept))
        result = setup.kelorun(*options, "--json", json_path, folder)
        what = f"an entry that is {said}"
        checks.equal(f"{what}: exit status", 0, result.returncode)
        checks.holds(f"{what}: the summary says it", "1 reference cache entry was unfit, so run again: "
                     f"{mine[:12]}: {said}", result.stdout)
        versus = strict_json(json_path).get("reference", {})
        checks.equal(f"{what}: the other from the cache, both scored", (1, ["a", "b"]),
                     (versus.get("cached"), sorted(versus.get("ratios", {}))))
        with open(os.path.join(cache, mine)) as file:
            checks.equal(f"{what}: kept again, as it should be", record["key"], json.load(file).get("key"))
    checks.equal("processes left behind", [], setup.leftovers())
    checks.equal("the work folders are removed", [], os.listdir(setup.tmp))


# ---------------------------------------------------------------- result files

def result_files(args, checks):
    """Result files over what is not a regular file: a device, a FIFO or a
    link to kelorun's standard output is written in place and stays what it
    was; a write that fails says so, with status 2; a link to a file stays
    a link. Devices of the test's own, so that a fault cannot touch the
    machine's."""
    setup = Setup(args, "result-files")
    null, full = setup.path("null"), setup.path("full")
    os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    os.mknod(full, stat.S_IFCHR | 0o666, os.makedev(1, 7))
    to_stdout = setup.path("stdout")
    os.symlink("/proc/self/fd/1", to_stdout)
    kept, link = setup.path("kept.xml"), setup.path("link.xml")
    open(kept, "w").close()
    os.symlink(kept, link)
    fifo = setup.path("fifo")
    os.mkfifo(fifo)
    rows = [  # option, path, exit status, what stderr says, what the path is after
        ("--json", fifo, 2, f"kelorun: cannot write {fifo}: No such device or address", "FIFO"),
        ("--json", null, 0, "", "character device"),
        ("--junit", full, 2, f"kelorun: cannot write {full}: No space left on device", "character device"),
        ("--json", to_stdout, 0, "", "symbolic link"),
        ("--junit", link, 0, "", "symbolic link"),
    ]
    for option, path, status, said, kind in rows:
        result = setup.kelorun(option, path, *setup.cases("verdicts/add.c"))
        what = f"{option} {os.path.basename(path)}"
        checks.equal(f"{what}: exit status", status, result.returncode)
        checks.holds(f"{what}: standard error", said, result.stderr)
        mode = os.lstat(path).st_mode
        checks.equal(f"{what}: still a {kind}", kind, "character device" if stat.S_ISCHR(mode)
                     else "symbolic link" if stat.S_ISLNK(mode) else "FIFO" if stat.S_ISFIFO(mode)
                     else "something else")
    checks.holds("--json to standard output: the JSON is there", '"tool": "kelorun"', setup.kelorun(
        "--json", to_stdout, *setup.cases("verdicts/add.c")).stdout)
    with open(kept) as file:
        checks.holds("--junit through a link: the file it names holds the XML", "<testsuites", file.read())


# ---------------------------------------------------------------- barrier

FAULTY = """
import sys
sys.path.insert(0, sys.argv.pop(1))
import kelorun.display, kelorun.stages
where = sys.argv.pop(1)
real_judge, real_show = kelorun.stages.judge, kelorun.display.Progress.__call__
def judge(case, child, *plan):
    if case.name == "add":
        raise RuntimeError("the judge broke on " + case.name)
    real_judge(case, child, *plan)
def show(self, case):
    if case.name == "interrupt/quick":
        raise RuntimeError("the loop broke")
    real_show(self, case)
if where == "judge":
    kelorun.stages.judge = judge
else:
    kelorun.display.Progress.__call__ = show
from kelorun.cli import main
sys.exit(main(sys.argv[1:]))
"""


def barrier(args, checks):
    """kelorun's own faults: one inside a case is that case's verdict, the
    others run on; one outside any case still writes every result gathered,
    ends what runs, and says so."""
    setup = Setup(args, "barrier")
    # With two at once, add and forever start first; quick takes add's
    # place, and the loop breaks as quick ends, while forever runs and
    # before status starts.
    rows = [  # where it breaks, exit status, verdicts expected
        ("judge", 1, {"add": "internal-error", "status": "pass", "interrupt/quick": "pass"}),
        ("loop", 3, {"add": "pass", "forever": "interrupted", "interrupt/quick": "pass", "status": "not-run"}),
    ]
    for where, status, expected in rows:
        json_path, junit_path = setup.path(f"{where}.json"), setup.path(f"{where}.xml")
        command = [sys.executable, "-B", "-c", FAULTY, installed_package(args), where, *setup.common, "-j", "2",
                   "--timeout", "100", "--json", json_path, "--junit", junit_path,
                   *setup.cases("verdicts/add.c", "verdicts/status.c", "interrupt")]
        if where == "loop":
            command.append(os.path.join(CASES, "timeout", "forever.c"))
        result = subprocess.run(command, cwd=CASES, env=setup.env, capture_output=True, text=True, timeout=HUNG)
        print(f"$ ... {where}\n(exit {result.returncode})\n{result.stdout}{result.stderr}")
        checks.equal(f"{where}: exit status", status, result.returncode)
        cases = load(json_path)
        checks.equal(f"{where}: verdicts in the JSON", expected, {n: c["verdict"] for n, c in cases.items()})
        valid_junit(checks, f"{where}: JUnit", junit_path, expected)
        if where == "judge":
            checks.holds("judge: the message", "RuntimeError: the judge broke on add",
                         cases.get("add", {}).get("detail"))
            checks.holds("judge: the summary says it", "internal-error: RuntimeError: the judge broke", result.stdout)
        else:
            checks.holds("loop: the traceback on standard error", "RuntimeError: the loop broke", result.stderr)
        checks.equal(f"{where}: processes left behind", [], setup.leftovers())


# ---------------------------------------------------------------- conventions

def conventions(args, checks):
    """What a user brings: the pkg-config setting a cross recipe exports, a
    compile template that names the library's include folder, a case that
    includes kelolib.h through a compiler that is told nothing, and names of
    any bytes under the C locale."""
    setup = Setup(args, "conventions")
    target = ["--target", args.target] if args.target else []
    dynamic = ["--dynamic"] if args.dynamic else []
    for variable in ("PKG_CONFIG_LIBDIR", "PKG_CONFIG_PATH"):
        json_path = setup.path(f"{variable}.json")
        env = {k: v for k, v in setup.env.items() if not k.startswith("PKG_CONFIG")}
        env[variable] = args.pkg_config_dir
        setup.kelorun(*target, *dynamic, "--json", json_path, *setup.cases("verdicts/add.c"), env=env, common=False)
        checks.equal(f"{variable}: the library found", {"add": "pass"},
                     {n: c["verdict"] for n, c in load(json_path).items()})

    folder = setup.path("includes")
    os.makedirs(folder)
    for suffix, text in ((".mc", "#include <kelolib.h>\nint main(void) { putint(7); putch(10); }\n"), (".out", "7\n")):
        with open(os.path.join(folder, "includes" + suffix), "w") as file:
            file.write(text)
    for template in ("{target}-gcc -x c -S -I{include} -o {asm} {src}", "{target}-gcc -x c -S -o {asm} {src}"):
        json_path = setup.path("include.json")
        setup.kelorun("--compile", template, "--source-ext", "mc", "--json", json_path, folder)
        case = load(json_path).get("includes", {})
        checks.equal(f"{template}: verdict", "pass", case.get("verdict"))
        if "{include}" in template:
            include = next((a[2:] for a in case["stages"][0]["argv"] if a.startswith("-I")), "")
            checks.true("{include} is the folder of kelolib.h", os.path.isfile(os.path.join(include, "kelolib.h")),
                        include)

    names = setup.path("names")
    os.makedirs(names)
    for name in (b"caf\xc3\xa9", b"not-utf8-\xff", b"tab\tand-escape\x1b[1m"):
        for suffix, text in ((b".c", b"#include <kelolib.h>\nint main(void) { putint(1); putch(10); }\n"),
                             (b".out", b"1\n")):
            with open(os.path.join(os.fsencode(names), name + suffix), "wb") as file:
                file.write(text)
    for locale in ("C", "C.UTF-8", "POSIX"):
        json_path = setup.path(f"names-{locale}.json")
        result = setup.kelorun("--json", json_path, "--junit", setup.path(f"names-{locale}.xml"), names,
                               env=dict(setup.env, LC_ALL=locale))
        checks.equal(f"LC_ALL={locale}: exit status", 0, result.returncode)
        checks.equal(f"LC_ALL={locale}: names as shown", ["caf\u00e9", "not-utf8-\\xff", "tab\\x09and-escape\\x1b[1m"],
                     sorted(load(json_path)))
        checks.true(f"LC_ALL={locale}: no control byte on the terminal", "\x1b" not in result.stdout)


# ---------------------------------------------------------------- counting

# A suite of a hundred cases whose costs differ: loops of many lengths, timed
# and untimed, and the programs whose counts are odd: nested and repeated
# tags, more intervals than the table holds, a fork, an _exit.
COUNTED = {
    "nested": "_kelo_starttime(1); spin(300); _kelo_starttime(2); spin(200); _kelo_stoptime(3); spin(100);"
              " _kelo_stoptime(4); _kelo_starttime(5); spin(50); _kelo_stoptime(6);",
    "past_the_table": "for (int i = 0; i < 1100; i++) { _kelo_starttime(i); spin(i % 7); _kelo_stoptime(i); }",
    # (Not waiting for its child: a wait that the child's SIGCHLD interrupts
    # is restarted by qemu, which counts its few instructions again.)
    "forks": "_kelo_starttime(1); if (fork() == 0) { spin(100000); _exit(0); } spin(10); _kelo_stoptime(2);",
    "ends_with_exit": "_kelo_starttime(1); spin(10); _kelo_stoptime(2); putint(1); putch(10); fflush(stdout); _exit(0);",
}
COUNTED_PROGRAM = """#include <kelolib.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
static volatile int sink;
static void spin(int n) {{ for (int i = 0; i < n; i++) sink += i; }}
int main(void) {{
  {body}
  putint(1);
  putch(10);
  return 0;
}}
"""


def counted_suite(folder):
    os.makedirs(folder)
    bodies = dict(COUNTED)
    for n in range(100 - len(COUNTED)):
        loops = (n % 10 + 1) * 200 + n
        bodies[f"loop{n:02d}"] = (f"_kelo_starttime({n}); spin({loops}); _kelo_stoptime({n});" if n % 3
                                  else f"spin({loops});")
    for name, body in bodies.items():
        with open(os.path.join(folder, name + ".c"), "w") as file:
            file.write(COUNTED_PROGRAM.format(body=body))
        with open(os.path.join(folder, name + ".out"), "w") as file:
            file.write("1\n")
    return sorted(bodies)


def count(args, checks):
    """Exact, repeatable costs: two counted runs of a hundred cases, one at a
    time and all at once, give the same counts byte for byte; the counts
    agree with the report; a build against itself is 1.000 everywhere; and
    -O0 scored against a -O2 reference, the reference's side kept for the
    next run."""
    setup = Setup(args, "count")
    folder = setup.path("cases")
    names = counted_suite(folder)
    plugin = ["--count", "--count-plugin", args.count_plugin]
    compiler = ["--compile", "{target}-gcc -O0 -S -o {asm} {src}"]
    first, second, third = (setup.path(f"{n}.json") for n in ("first", "second", "third"))
    result = setup.kelorun(*plugin, *compiler, "-j", "1", "--json", first, folder)
    expected = {name: "no-report" if name == "ends_with_exit" else "pass" for name in names}
    checks.equal("first: verdicts", expected, {n: c["verdict"] for n, c in load(first).items()})
    reference = ["--reference", "{target}-gcc -O2 -S -o {asm} {src}", "--reference-cache", setup.path("cache")]
    result = setup.kelorun(*plugin, *compiler, "-j", str(os.cpu_count()), "--compare", first, *reference,
                           "--json", second, folder)
    runs = [load(first), load(second)]
    checks.equal("the counts of both runs, byte for byte",
                 {n: program_counts(c["instructions"]) for n, c in runs[0].items()},
                 {n: program_counts(c["instructions"]) for n, c in runs[1].items()})
    for name, case in runs[0].items():
        counts = case["instructions"] or {}
        timers = case["timers"]
        if name == "ends_with_exit":
            checks.true(f"{name}: counted though it has no report", counts.get("stops") == 1, counts)
            continue
        checks.equal(f"{name}: one counted interval per Timer line", len(timers), len(counts.get("intervals", [])))
        stops = 1100 if name == "past_the_table" else len(timers)
        checks.equal(f"{name}: stops", stops, counts.get("stops"))
        if stops <= 1023:
            checks.equal(f"{name}: the total of the intervals", sum(counts.get("intervals", [])),
                         counts.get("interval_total"))
    loops = [runs[0][n]["instructions"]["interval_total"] for n in ("loop01", "loop02")]
    checks.true("a longer timed loop costs more", loops[0] < loops[1], loops)

    document = strict_json(second)
    ratios = document.get("compare", {}).get("ratios", {})
    checks.equal("against itself: every passing case at exactly 1",
                 {n: 1.0 for n, v in expected.items() if v == "pass"}, {n: r["ratio"] for n, r in ratios.items()})
    checks.equal("against itself: by instructions, of the intervals where the program times itself",
                 {n: "intervals" if runs[0][n]["instructions"]["stops"] else "instructions" for n in ratios},
                 {n: r["basis"] for n, r in ratios.items()})
    checks.holds("the summary's mean", "geometric mean of 99 ratios (new/old) 1.000;", result.stdout)
    versus = document.get("reference", {})
    checks.equal("reference: every passing case scored", sorted(ratios), sorted(versus.get("ratios", {})))
    checks.true("reference: -O0 costs more than -O2", (versus.get("geometric_mean") or 0) > 1, versus)
    checks.equal("reference: none from the cache the first time", 0, versus.get("cached"))
    checks.holds("reference: the score in the summary", f"score {versus.get('geometric_mean', 0):.3f}",
                 result.stdout)

    # As on another machine: another environment and a longer work folder.
    elsewhere = os.path.join(setup.tmp, "another-machine-s-much-longer-temporary-folder")
    os.makedirs(elsewhere)
    result = setup.kelorun(*plugin, *compiler, *reference, "--json", third, folder,
                           env=dict(setup.env, TMPDIR=elsewhere, SOMETHING_OF_THE_USERS="x" * 1000))
    checks.equal("the counts elsewhere, byte for byte",
                 {n: program_counts(c["instructions"]) for n, c in runs[0].items()},
                 {n: program_counts(c["instructions"]) for n, c in load(third).items()})
    again = strict_json(third).get("reference", {})
    checks.equal("reference, again: every reference run from the cache", 99, again.get("cached"))
    checks.equal("reference, again: the same ratios", versus.get("ratios"), again.get("ratios"))
    stages = {c["name"]: [s["stage"] for s in c["stages"]] for c in strict_json(third)["cases"]}
    checks.equal("reference, again: nothing built for the reference", {n: ["compile", "link", "run"] for n in names},
                 stages)

    # A case changed since: its kept reference result is of another program
    # and must be made again; its neighbour's still holds.
    with open(os.path.join(folder, "loop01.c"), "a") as file:
        file.write("/* changed since */\n")
    fourth = setup.path("fourth.json")
    setup.kelorun(*plugin, *compiler, *reference, "--filter", "^loop0[12]$", "--json", fourth, folder)
    changed = {c["name"]: (c.get("reference") or {}).get("cached") for c in strict_json(fourth)["cases"]}
    checks.equal("reference, after a change to loop01: which came from the cache",
                 {"loop01": False, "loop02": True}, changed)
    checks.equal("reference, after a change to loop01: the count from the cache", 1,
                 strict_json(fourth).get("reference", {}).get("cached"))
    checks.equal("processes left behind", [], setup.leftovers())


# ---------------------------------------------------------------- cycles

# A core llvm-mca models, for each processor the tests run on.
CYCLES_CPU = {"x86_64": "znver3", "AMD64": "znver3", "i686": "znver3", "aarch64": "cortex-a72",
              "arm": "cortex-a15", "armv7l": "cortex-a15", "riscv64": "sifive-7-rv64", "s390x": "z15",
              "ppc64le": "pwr9", "powerpc64le": "pwr9", "powerpc": "pwr9", "mips": "mips32r2", "mipsel": "mips32r2",
              "mips64el": "mips64r2"}
CYCLED = {
    "timed_short": "spin(10); _kelo_starttime(1); spin(300); _kelo_stoptime(1);",
    "timed_long": "_kelo_starttime(1); spin(3000); _kelo_stoptime(1);",
    "nested": COUNTED["nested"],
    "untimed": "spin(500);",
}


def cycles(args, checks):
    """--cycles: every counted case gets an estimate that is the same byte
    for byte on a second run, all at once and with another cache; the cache
    is read (a planted cost shows, and a broken disassembler changes
    nothing); --compare and --reference give a cycles ratio beside theirs;
    a CPU llvm-mca does not model is refused before anything runs."""
    cpu = CYCLES_CPU.get(args.processor)
    if not cpu or not shutil.which("llvm-mca") or not args.count_plugin:
        print(f"skipped: no llvm-mca, plugin or model for {args.processor}")
        sys.exit(77)
    setup = Setup(args, "cycles")
    folder = setup.path("cases")
    os.makedirs(folder)
    for name, body in CYCLED.items():
        with open(os.path.join(folder, name + ".c"), "w") as file:
            file.write(COUNTED_PROGRAM.format(body=body))
        with open(os.path.join(folder, name + ".out"), "w") as file:
            file.write("1\n")
    cache, other_cache = setup.path("cache"), setup.path("other-cache")
    plugin = ["--count-plugin", args.count_plugin, "--compile", "{target}-gcc -O0 -S -o {asm} {src}"]
    first, second, third = (setup.path(f"{n}.json") for n in ("first", "second", "third"))
    page = setup.path("page.html")
    result = setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", cache, "-j", "1", "--json", first,
                           "--html", page, folder)
    runs = [load(first)]
    with open(page) as file:
        carried = file.read()
    for name, case in runs[0].items():
        checks.holds(f"{name}: the page carries the estimate it shows",
                     f'"shown_cycles":{(case.get("cycles") or {}).get("interval_total" if case["instructions"]["stops"] else "cycles")}',
                     carried)
    checks.equal("first: every case passes", {n: "pass" for n in CYCLED}, {n: c["verdict"] for n, c in runs[0].items()})
    for name, case in runs[0].items():
        estimate, counts = case.get("cycles") or {}, case.get("instructions") or {}
        checks.equal(f"{name}: the estimate's core", cpu, estimate.get("cpu"))
        checks.true(f"{name}: cycles for the run and each interval", estimate.get("cycles", 0) > 0
                    and len(estimate.get("intervals", [])) == len(counts.get("intervals", [])), estimate)
        checks.true(f"{name}: nearly every instruction modelled", estimate.get("modelled", 0) > 0.95, estimate)
    checks.holds("the summary's column", "CYCLES", result.stdout)
    checks.holds("the summary's value", str(runs[0]["timed_long"]["cycles"]["interval_total"]), result.stdout)
    shortest, longest = (runs[0][n]["cycles"]["interval_total"] for n in ("timed_short", "timed_long"))
    checks.true("a longer timed loop takes more cycles", shortest < longest, (shortest, longest))

    result = setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", other_cache, "-j", str(os.cpu_count()),
                           "--compare", first, "--json", second, folder)
    runs.append(load(second))
    checks.equal("the estimates of both runs, byte for byte, each with its own cache",
                 {n: json.dumps(c["cycles"]) for n, c in runs[0].items()},
                 {n: json.dumps(c["cycles"]) for n, c in runs[1].items()})
    compared = strict_json(second).get("compare", {}).get("cycles") or {}
    checks.equal("--compare against itself: cycles ratios of exactly 1", {n: 1.0 for n in CYCLED},
                 compared.get("ratios"))
    checks.holds("--compare: the cycles in the summary", f"{cpu} cycles: 1.000 over 4 cases", result.stdout)

    # Shards estimated apart, merged: the same estimates, column and score.
    reference = ["--reference", "{target}-gcc -O2 -S -o {asm} {src}", "--reference-cache", setup.path("reference")]
    shards = [setup.path(f"shard{k}.json") for k in (1, 2)]
    for k, path in enumerate(shards, 1):
        setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", other_cache, *reference, "--shard", f"{k}/2",
                      "--json", path, folder)
    merged = setup.path("merged.json")
    result = setup.kelorun("merge", *shards, "--json", merged, common=False)
    checks.equal("merged shards: the estimates of the whole run",
                 {n: json.dumps(c["cycles"]) for n, c in runs[0].items()},
                 {n: json.dumps(c.get("cycles")) for n, c in load(merged).items()})
    whole = setup.path("whole.json")
    setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", other_cache, *reference, "--json", whole, folder)
    scores = lambda path: tuple((strict_json(path).get(key) or {}).get("cycles") for key in ("score", "reference"))
    checks.equal("merged shards: the cycles score of the whole run", scores(whole), scores(merged))
    checks.holds("merged shards: the summary's column", "CYCLES", result.stdout)

    # The cache is what a second run reads: a planted cost shows in its
    # estimate, and with llvm's disassembler broken nothing changes.
    names = [name for name in os.listdir(cache) if name.endswith(".json")]
    checks.equal("one cache file for the core", 1, len(names))
    with open(os.path.join(cache, names[0])) as file:
        costs = json.load(file)
    broken = setup.path("broken-llvm")
    os.makedirs(broken)
    with open(os.path.join(broken, "llvm-mc"), "w") as file:
        file.write("#!/bin/sh\nexit 1\n")
    os.chmod(os.path.join(broken, "llvm-mc"), 0o755)
    env = dict(setup.env, PATH=broken + os.pathsep + setup.env["PATH"])
    setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", cache, "--json", third, folder, env=env)
    checks.equal("with the cache and no disassembler, the same estimates",
                 {n: json.dumps(c["cycles"]) for n, c in runs[0].items()},
                 {n: json.dumps(c["cycles"]) for n, c in load(third).items()})
    with open(os.path.join(cache, names[0]), "w") as file:
        json.dump({key: [value[0] * 10, value[1]] for key, value in costs.items()}, file)
    setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", cache, "--json", third, folder, env=env)
    # What a block run adds stays; the blocks' own cycles are ten times as
    # many, within the two roundings to whole cycles.
    planted = {n: c["cycles"]["cycles"] for n, c in load(third).items()}
    added = {n: c["cycles"]["penalty"] * c["cycles"]["block_runs"] for n, c in runs[0].items()}
    checks.equal("a planted cost ten times as high shows in the estimate", {n: True for n in CYCLED},
                 {n: abs(planted[n] - added[n] - 10 * (runs[0][n]["cycles"]["cycles"] - added[n])) <= 6
                  for n in CYCLED})

    result = setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", other_cache, *reference, "--json", third,
                           "--html", page, folder)
    versus = strict_json(third).get("reference", {}).get("cycles") or {}
    checks.true("--reference: -O0 takes more cycles than -O2", (versus.get("geometric_mean") or 0) > 1, versus)
    said = f"{cpu} cycles score: {versus.get('geometric_mean', 0):.3f} of 3 cases"
    checks.holds("--reference: the cycles score in the summary", said, result.stdout)
    if not args.target and browser.executable():
        # The page is made from the JSON document alone: one look, natively.
        with browser.Browser() as seeing:
            seeing.open(page)
            shown = seeing.evaluate("[document.getElementById('score').textContent, "
                                    "[...document.querySelectorAll('th button')].map(b => b.textContent)]")
        checks.holds("--reference: the cycles score on the page", said, shown[0])
        checks.holds("the page's column, named for the core", f"{cpu} cycles", shown[1])
    result = setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", other_cache, *reference, "--json", third,
                           folder)
    again = strict_json(third).get("reference", {})
    checks.equal("--reference again: from the cache, with the same cycles", (4, versus.get("ratios")),
                 (again.get("cached"), (again.get("cycles") or {}).get("ratios")))

    # A cache that cannot be written costs no estimate, and is said.
    not_a_folder = setup.path("not-a-folder")
    with open(not_a_folder, "w") as file:
        file.write("x")
    result = setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", not_a_folder, "--json", third, folder)
    checks.equal("with a cache that cannot be written, the same estimates",
                 {n: json.dumps(c["cycles"]) for n, c in runs[0].items()},
                 {n: json.dumps(c.get("cycles")) for n, c in load(third).items()})
    checks.holds("with a cache that cannot be written, it says so", "cannot keep block cycles in", result.stderr)

    result = setup.kelorun(*plugin, "--cycles", "no-such-core", folder)
    checks.equal("an unknown core: a setup error", 2, result.returncode)
    checks.holds("an unknown core: says which it has", f"--cycles no-such-core: llvm-mca has no CPU no-such-core",
                 result.stderr)
    checks.equal("processes left behind", [], setup.leftovers())


# ---------------------------------------------------------------- docs

def installed_package(args):
    """The folder that holds the installed kelorun package."""
    return os.path.join(os.path.dirname(os.path.dirname(args.kelorun)), "share", "kelo")


def docs(args, checks):
    """The manual page, --help and README agree with the verdict table and
    with the options."""
    sys.path.insert(0, installed_package(args))
    from kelorun.verdicts import TABLE
    from kelorun.cli import EXIT_STATUSES
    page_path = os.path.join(os.path.dirname(HERE), "kelorun.1")
    with open(page_path) as file:
        page = file.read().replace("\\-", "-")
    with open(os.path.join(ROOT, "README.md")) as file:
        readme = file.read()
    result = subprocess.run([args.kelorun, "--help"], capture_output=True, text=True, timeout=HUNG)
    options = sorted({word.rstrip(",:;)").split("=")[0] for word in result.stdout.split() if word.startswith("--")}
                     - {"--help"})
    checks.true("options found in --help", len(options) > 10, options)
    for option in options:
        checks.holds(f"the page names {option}", option, page)
    for command in ("merge", "leaderboard"):
        checks.holds(f"--help names kelorun {command}", f"kelorun {command}", result.stdout)
        words = subprocess.run([args.kelorun, command, "--help"], capture_output=True, text=True,
                               timeout=HUNG).stdout.split()
        for option in sorted({w.strip("[],") for w in words if w.startswith(("--", "[--"))} - {"--help"}):
            checks.holds(f"the page names kelorun {command} {option}", option, page)
        checks.holds(f"the page has kelorun {command} in its synopsis", f".B kelorun {command}\n", page)
    help_text = " ".join(result.stdout.split())
    for verdict in TABLE:
        checks.holds(f"the page names the verdict {verdict.name}", f"\n.B {verdict.name}\n", page)
        checks.holds(f"--help gives the verdict {verdict.name} its meaning", f"{verdict.name} {verdict.meaning}",
                     help_text)
        checks.holds(f"README names the verdict {verdict.name}", f"`{verdict.name}`", readme)
    for status, _ in EXIT_STATUSES:
        checks.holds(f"the page gives the exit status {status}", f"\n.B {status}\n", page)
    scoring(checks, page, readme)
    groff = shutil.which("groff")
    if groff:
        rendered = subprocess.run([groff, "-man", "-ww", "-z", page_path], capture_output=True, text=True)
        checks.equal("groff's warnings on the page", "", rendered.stderr)
    merge_help = subprocess.run([args.kelorun, "merge", "--help"], capture_output=True, text=True, timeout=HUNG)
    merge_options = sorted({word.strip("[],") for word in merge_help.stdout.split() if word.startswith(("--", "[--"))}
                           - {"--help"})
    checks.true("options found in merge's --help", len(merge_options) > 2, merge_options)
    synopsis = page[page.index(".B kelorun merge"):page.index(".SH DESCRIPTION")]
    merging = page[page.index(".SH MERGING SHARDS"):].split(".SH ", 2)[1]
    merge_text = " ".join(readme[readme.index("`kelorun merge` checks"):].split("```")[0].split())
    for option in merge_options:
        checks.holds(f"the page's synopsis of merge names {option}", option, synopsis)
        checks.holds(f"the page's MERGING SHARDS names {option}", option, merging)
        checks.holds(f"README's paragraph on merge names {option}", f"`{option}`", merge_text)

    modules_in_readme(checks, readme)
    verdict_givers_in_readme(checks, readme, {verdict.name for verdict in TABLE})
    readme_examples(args, checks, readme)


# ---------------------------------------------------------------- expected outputs

REFERENCE = "{target}-gcc -O2 -S -o {asm} {src}"
EXPECTED_SOURCES = {  # case: its source's main body
    "doubles": "int n = getint(); putint(2 * n); putch(10); return 3;",
    "kept": "putint(7); putch(10); return 0;",
    "clears": "putint(1); putch(10); return 0;",
    "aborts": "putint(5); putch(10); fflush(stdout); abort();",
    "broken": "return undeclared;",
}
EXPECTED_ROWS = [  # options, case: its files after the run (None: no such file), what the run says of it
    (["--write-expected"], {"doubles": ("42\n", "3\n"), "kept": ("8\n", None), "clears": ("1\n", "4\n"),
          "aborts": ("5\n", "134\n"), "broken": (None, None)},
     {"doubles": "doubles.out, doubles.status (3)", "aborts": "aborts.out, aborts.status (134)",
      "broken": "not written: compile-error"}),
    (["--overwrite-expected"], {"doubles": ("42\n", "3\n"), "kept": ("7\n", None), "clears": ("1\n", None),
                                "aborts": ("5\n", "134\n"), "broken": (None, None)},
     {"kept": "kept.out", "clears": "clears.out, no clears.status (status 0)"}),
]


def expected_outputs(args, checks):
    """--write-expected writes a case's missing NAME.out and NAME.status from
    its reference build's run, and --overwrite-expected alone rewrites those
    a case has; the run that follows is judged against them."""
    setup = Setup(args, "expected")
    folder = setup.path("suite")
    os.makedirs(folder)

    def put(name, text):
        with open(os.path.join(folder, name), "w") as file:
            file.write(text)
    for name, body in EXPECTED_SOURCES.items():
        put(name + ".c", f"#include <stdio.h>\n#include <stdlib.h>\n#include <kelolib.h>\nint main(void) {{ {body} }}\n")
    put("doubles.in", "21\n")
    put("kept.out", "8\n")  # wrong, and the user's own
    put("clears.out", "1\n")
    put("clears.status", "4\n")

    def read(path):
        if not os.path.exists(path):
            return None
        with open(path) as file:
            return file.read()
    for options, files, said in EXPECTED_ROWS:
        what = " ".join(options)
        json_path = setup.path("run.json")
        result = setup.kelorun("--reference", REFERENCE, *options, "--json", json_path, folder)
        checks.equal(f"{what}: the files", files, {name: (read(os.path.join(folder, name + ".out")),
                                                          read(os.path.join(folder, name + ".status")))
                                                   for name in EXPECTED_SOURCES})
        for name, words in said.items():
            checks.holds(f"{what}: what it says of {name}", f"  {name}: {words}", result.stdout)
        verdicts = {n: c["verdict"] for n, c in load(json_path).items()}
        checks.equal(f"{what}: the run against them", {
            "doubles": "pass", "kept": "wrong-output" if what == "--write-expected" else "pass",
            "clears": "wrong-status" if what == "--write-expected" else "pass", "aborts": "pass",
            "broken": "missing-expected"}, verdicts)
    result = setup.kelorun("--write-expected", folder)
    checks.equal("--write-expected without --reference: exit status", 2, result.returncode)
    checks.holds("--write-expected without --reference: message", "--write-expected needs --reference",
                 result.stderr)
    checks.equal("processes left behind", [], setup.leftovers())


PACKAGE = os.path.join(ROOT, "runner", "kelorun")


def modules_in_readme(checks, readme):
    """README's Layout names every file of the package, as the folder holds
    them: a module added without its line fails here."""
    layout = readme[readme.index("- `runner/`: kelorun:"):]
    layout = layout[:layout.index("\n- ")]
    for name in sorted(os.listdir(PACKAGE)):
        if name in ("__init__.py", "__main__.py") or not os.path.isfile(os.path.join(PACKAGE, name)):
            continue
        checks.holds(f"README's Layout names the package's {name}", f"`{name}`", layout)


def verdict_givers(names):
    """{module: verdicts it gives}: where a verdict's name is written other
    than as something read (compared, looked up, a field's name)."""
    import ast
    found = {}
    for name in sorted(os.listdir(PACKAGE)):
        if not name.endswith(".py") or name == "verdicts.py":
            continue
        with open(os.path.join(PACKAGE, name)) as file:
            tree = ast.parse(file.read())
        parents = {child: node for node in ast.walk(tree) for child in ast.iter_child_nodes(node)}
        for node in ast.walk(tree):
            if not (isinstance(node, ast.Constant) and node.value in names):
                continue
            read, child, parent = False, node, parents.get(node)
            # A name among other words (a document's keys) is a field's name.
            if isinstance(parent, (ast.Tuple, ast.List)) and any(
                    isinstance(e, ast.Constant) and isinstance(e.value, str) and e.value not in names
                    for e in parent.elts):
                continue
            while parent is not None and not isinstance(parent, ast.stmt):
                if (isinstance(parent, ast.Compare)
                        or (isinstance(parent, ast.Subscript) and parent.slice is child
                            and isinstance(parent.ctx, ast.Load))
                        or (isinstance(parent, ast.Dict) and child in parent.keys)
                        or (isinstance(parent, ast.Call) and isinstance(parent.func, ast.Attribute)
                            and parent.func.attr in ("get", "pop", "count", "index"))):
                    read = True
                    break
                child, parent = parent, parents.get(parent)
            if not read:
                found.setdefault(name, set()).add(node.value)
    return found


def verdict_givers_in_readme(checks, readme, names):
    """README's "A kelorun verdict" names every module that gives one."""
    entry = readme[readme.index("- **A kelorun verdict**"):]
    entry = entry[:entry.index("\n- ")]
    givers = verdict_givers(names)
    checks.true("the judge is found to give verdicts", "judging.py" in givers, sorted(givers))
    for module, given in sorted(givers.items()):
        checks.holds(f"README's entry for a verdict names {module}, which gives {sorted(given)}",
                     f"runner/kelorun/{module}", entry)


def readme_block(readme, name):
    """The code block README marks <!-- kelorun: NAME -->, unindented."""
    import textwrap
    found = re.search(r"<!-- kelorun: " + re.escape(name) + r" -->[ \t]*\n([ \t]*)```\w*\n(.*?)\n[ \t]*```",
                      readme, re.S)
    if not found:
        raise AssertionError(f"README has no block marked <!-- kelorun: {name} -->")
    return textwrap.dedent(found.group(1) + found.group(2)).strip("\n")


def shown_alike(text):
    """What a run prints, but for the figures, the widths of the columns
    that hold them and the name of the work folder."""
    text = re.sub(r"\S*/kelorun-[A-Za-z0-9_]+", "/tmp/kelorun-WORK", text)
    text = re.sub(r"\d+\.\d+", "#", text)
    return [" ".join(line.split()) for line in text.strip("\n").split("\n")]


def readme_examples(args, checks, readme):
    """README's first run, step by step as it is written, against what
    kelorun prints: the blocks of its output are what a run prints, but for
    the figures; where a line is cut short with "...", what it shows is."""
    setup = Setup(args, "readme")
    subprocess.run(["sh", "-ec", readme_block(readme, "first-cases")], cwd=setup.scratch, check=True, timeout=HUNG)
    folder = setup.path("first")

    def run(block):
        words = shlex.split(readme_block(readme, block).replace("\\\n", " "))
        checks.equal(f"README's {block}: kelorun as the packages install it", "kelorun", words[0])
        return setup.kelorun(*words[1:], cwd=folder)

    for command, output, status in (("first-run", "first-run-output", 0), ("compare-run", "compare-output", 0)):
        result = run(command)
        checks.equal(f"README's {command}: exit status", status, result.returncode)
        checks.equal(f"README's {output}: what the run prints", shown_alike(readme_block(readme, output)),
                     shown_alike(result.stdout))
    checks.true("README's compare-run: the plot", os.path.isfile(os.path.join(folder, "ratios.svg")))
    with open(os.path.join(folder, "tests", "primes.out"), "w") as file:
        file.write("9593\n")
    result = run("first-run")
    checks.equal("README's failing run: exit status", 1, result.returncode)
    printed = shown_alike(result.stdout)
    shown = shown_alike(readme_block(readme, "failing-output"))
    start = printed.index(shown[0]) if shown[0] in printed else len(printed)
    section = printed[start:start + len(shown)]
    section = [line[:len(want) - 3] + "..." if want.endswith("...") and line.startswith(want[:-3]) else line
               for line, want in zip(section, shown)]
    checks.equal("README's failing-output: the failure as the run prints it", shown, section)
    checks.equal("README's failing-output: all the run prints of the failure",
                 "", printed[start + len(shown)] if start + len(shown) < len(printed) else "")


def section(text, start, end):
    """The part of text from start to the next end after it ("" if none)."""
    at = text.find(start)
    if at < 0:
        return ""
    stop = text.find(end, at + len(start))
    return text[at:stop if stop >= 0 else len(text)]


def scoring(checks, page, readme):
    """The manual page and README say how each verdict counts in the score,
    the policy's defaults and the suite file's keys, as the score and
    suite file modules have them."""
    from kelorun import score, suitefile
    manual = section(page, "\n.SH SCORING\n", "\n.SH ")
    told = section(readme, "### Scoring a course's suite", "\n### ")
    kinds = {score.PENALISED: ("\n.B penalised\n", "**penalised**"), score.LEFT_OUT: ("\n.B left out\n", "**left out**")}
    for verdict, (kind, _) in score.VERDICTS.items():
        paragraph = section(manual, kinds[kind][0], "\n.TP")
        checks.holds(f"the page's SCORING lists {verdict} as {kind}", f".BR {verdict}", paragraph)
        bullet = next((b for b in told.split("\n- ") if kinds[kind][1] in b), "")
        checks.holds(f"README's scoring lists {verdict} as {kind}", f"`{verdict}`", bullet)
    for what, default in (("cap", score.DEFAULT_CAP), ("penalty", score.DEFAULT_PENALTY)):
        checks.holds(f"the page gives the default {what}", f"The {what} is {default:g} unless", manual)
        checks.holds(f"README gives the default {what}", f"the {what} is {default:g} unless", told)
    keys = section(page, "\n.SH SUITE FILE\n", "\n.SH ")
    checks.holds("the page names the suite file", f".B {suitefile.NAME}", keys)
    checks.holds("README names the suite file", f"`{suitefile.NAME}`", told)
    everywhere, top_alone = section(keys, "At the top, and in", "\n.PP"), section(keys, "At the top alone", "\n.PP")
    for key, (places, _, _) in suitefile.KEYS.items():
        checks.holds(f"the page's SUITE FILE gives the key {key}", f"\n.B {key}\n", keys)
        checks.holds(f"the page's SUITE FILE gives {key} where it may be", f"\n.B {key}\n",
                     top_alone if places == ("top",) else everywhere)
        checks.holds(f"README gives the suite file's key {key}", f"`{key}`", told)


# ---------------------------------------------------------------- remote

SSHD = "/usr/sbin/sshd"


class SshBoard:
    """A board of the test's own: an sshd on 127.0.0.1 at a free port, as the
    current user, with throwaway host and user keys and a private config, and
    an ssh config naming it "board" that kelorun is pointed at through
    KELORUN_SSH. Its scratch parent ($TMPDIR there) is a folder of its own."""

    def __init__(self, folder, env, leftovers=None):
        self.leftovers = leftovers  # Setup.leftovers, for left() and settled()
        self.folder = folder
        self.parent = os.path.join(self.folder, "board")
        # A home of the board's own: the login shell's startup files are the
        # machine's user's otherwise, whatever they do.
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.parent)
        os.makedirs(self.home)
        for key in ("host", "user", "other"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", key, "-f",
                            os.path.join(self.folder, key)], check=True)
        shutil.copy(os.path.join(self.folder, "user.pub"), os.path.join(self.folder, "authorized_keys"))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.sshd = None
        self.config = os.path.join(self.folder, "ssh_config")
        with open(self.config, "w") as file:
            file.write(f"Host board\n  HostName 127.0.0.1\n  Port {self.port}\n  User {pwd.getpwuid(os.getuid()).pw_name}\n"
                       f"  IdentityFile {self.folder}/user\n  IdentitiesOnly yes\n  IdentityAgent none\n"
                       f"  UserKnownHostsFile {self.folder}/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                       "  StrictHostKeyChecking yes\n  LogLevel ERROR\n")
        self.trust("host")
        self.env = dict(env, KELORUN_SSH=f"ssh -F {self.config}")

    def trust(self, key):
        with open(os.path.join(self.folder, key + ".pub")) as file:
            kind, value = file.read().split()[:2]
        with open(os.path.join(self.folder, "known_hosts"), "w") as file:
            file.write(f"[127.0.0.1]:{self.port} {kind} {value}\n")

    def start(self, file_limit=None, path=None):
        """path: the PATH of the board's sessions, where not the machine's."""
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as file:
            file.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {self.folder}/host\n"
                       f"PidFile {self.folder}/sshd.pid\nAuthorizedKeysFile {self.folder}/authorized_keys\n"
                       "UsePAM no\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                       f"PermitRootLogin prohibit-password\nSetEnv TMPDIR={self.parent} HOME={self.home}"
                       + (f" PATH={path}" if path else "") + "\nLogLevel ERROR\n")
        if os.getuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # its privilege separation folder
        limit = None
        if file_limit:
            limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
        with open(os.path.join(self.folder, "sshd.log"), "ab") as log:
            self.sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config], start_new_session=True,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=limit)
        for _ in range(3000):  # until it listens: a bound, not a timing
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            if self.sshd.poll() is not None:
                break
            time.sleep(0.01)
        raise RuntimeError(f"sshd did not start (exit {self.sshd.poll()})")

    def stop(self):
        """The sshd and every connection of it, all at once, as a board that
        goes away would."""
        if self.sshd is None:
            return
        # Each connection's sshd is a session of its own: found as the
        # listener's descendants. The programs under them are the board's
        # to end.
        parents = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat", "rb") as file:
                    fields = file.read().rsplit(b")", 1)[1].split()
                with open(f"/proc/{pid}/comm") as file:
                    parents[int(pid)] = (int(fields[1]), file.read().strip())
            except (OSError, IndexError, ValueError):
                pass
        ours, grew = {self.sshd.pid}, True
        while grew:
            more = {pid for pid, (parent, name) in parents.items() if parent in ours and name == "sshd"} - ours
            ours |= more
            grew = bool(more)
        for pid in ours:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.sshd.wait()
        self.sshd = None

    def left(self):
        """What is still in the scratch parent, and what still runs there
        (killed, so that a failing test leaves nothing)."""
        return sorted(os.listdir(self.parent)), self.leftovers(self.parent)

    def settled(self):
        """left(), once the board's side has had its say: after a lost
        connection the board ends its runs as their sessions' input closes,
        which kelorun does not wait for. A bound, not a timing."""
        for _ in range(6000):
            if not os.listdir(self.parent) and not self.leftovers(self.parent, kill=False):
                break
            time.sleep(0.01)
        return self.left()


def remote_exec(args):
    """The emulator a board of another kind would need, as --remote-exec."""
    if not args.target:
        return []
    sys.path.insert(0, installed_package(args))
    from kelorun.targets import emulator_for
    return ["--remote-exec", emulator_for(args.target)[0]]


def remote(args, checks):
    """--remote: every verdict through a board (under qemu there for another
    target), its limits, and the board's failures: a wrong host key, a refused
    connection, a disk that refuses the batch, a case that hangs there, an
    interrupt, the connection lost mid-run. After each, the board's scratch
    folder is gone and nothing of the run's runs there."""
    setup = Setup(args, "remote")
    board = SshBoard(setup.path("board"), setup.env, setup.leftovers)
    exec_prefix = remote_exec(args)
    try:
        board.start()
        json_path, junit_path = setup.path("run.json"), setup.path("run.xml")
        result = setup.kelorun("--remote", "board", *exec_prefix, "--output-cap", "64K", "--json", json_path,
                               "--junit", junit_path, *setup.cases("verdicts"), asm_case(setup, args.processor),
                               env=board.env)
        checks.equal("verdicts: exit status", 1, result.returncode)
        cases = load(json_path)
        checks.equal("verdicts through the board", {n: v for n, v, _ in VERDICT_ROWS},
                     {n: c["verdict"] for n, c in cases.items()})
        for name, verdict, detail in VERDICT_ROWS:
            checks.holds(f"{name}: detail", detail, cases.get(name, {}).get("detail"))
        checks.equal("status: its exit status, from the board", 3, cases.get("verdicts/status", {}).get("status"))
        checks.equal("crash: its signal, from the board", "SIGSEGV", cases.get("verdicts/crash", {}).get("signal"))
        checks.equal("noisy: its stderr, without the board's last line", "note: starting\n",
                     cases.get("verdicts/noisy", {}).get("stderr"))
        checks.true("add: TOTAL from the board's report", cases.get("verdicts/add", {}).get("total_us") is not None)
        valid_junit(checks, "verdicts: JUnit", junit_path, {n: v for n, v, _ in VERDICT_ROWS})
        checks.equal("verdicts: the board after the run", ([], []), board.left())
        checks.equal("verdicts: the local work folders", [], os.listdir(setup.tmp))

        # The board's limits: the address space (natively: under qemu the
        # limit is qemu's, raised for its own), and a case that never ends,
        # ended there.
        filed = setup.path("memory-filed")  # the limit from a suite file, which the board applies too
        shutil.copytree(os.path.join(CASES, "memory"), filed)
        with open(os.path.join(filed, "kelorun.toml"), "w") as file:
            file.write('memory = "64M"\n')
        for limit, paths, verdict in (() if args.target else (
                (["--memory", "64M"], setup.cases("memory"), "pass"), (["--memory", "0"], setup.cases("memory"),
                                                                      "wrong-output"), ([], [filed], "pass"))):
            setup.kelorun("--remote", "board", *limit, "--json", json_path, *paths, env=board.env)
            checks.equal(f"hog under {limit or 'the suite file memory 64M'} on the board: verdict", verdict,
                         load(json_path).get("hog", {}).get("verdict"))
        result = setup.kelorun("--remote", "board", *exec_prefix, "--timeout", "1", "--json", json_path,
                               *setup.cases("timeout"), env=board.env)
        forever = load(json_path).get("forever", {})
        checks.equal("hang: verdict and detail", ("timeout", "killed after 1 s (--timeout)"),
                     (forever.get("verdict"), forever.get("detail")))
        checks.equal("hang: the board after the run", ([], []), board.left())

        # While a case runs there: an interrupt, and the connection lost.
        rows = [  # what, done as quick ends, exit status, forever's verdict, the board once it has had its say
            ("interrupt", lambda runner: runner.send_signal(signal.SIGINT), 130, "interrupted", board.left),
            ("lost", lambda runner: board.stop(), 1, "remote-error", board.settled),
        ]
        for what, action, status, verdict, left in rows:
            runner, seen = start_two(setup, json_path, setup.path(f"{what}.xml"), subprocess.PIPE, env=board.env,
                                     more=["--remote", "board", *exec_prefix])
            for line in runner.stdout:
                seen.append(line)
                if "interrupt/quick" in line:
                    action(runner)
                    break
            print("".join(seen) + finish(checks, runner, what))
            checks.equal(f"{what}: exit status", status, runner.returncode)
            cases = load(json_path)
            checks.equal(f"{what}: verdicts", {"interrupt/quick": "pass", "forever": verdict},
                         {n: c["verdict"] for n, c in cases.items()})
            if what == "lost":
                checks.holds("lost: detail", "the connection to board was lost", cases.get("forever", {}).get("detail"))
            checks.equal(f"{what}: the board after the run", ([], []), left())

        # Failures before any case runs: a clear error, status 2.
        board.start()
        if exec_prefix:  # this board runs x86-64 programs alone
            result = setup.kelorun("--remote", "board", *setup.cases("interrupt"), env=board.env)
            checks.equal("a board of another kind, no --remote-exec: exit status", 2, result.returncode)
            checks.holds("a board of another kind, no --remote-exec: message", "give " + " ".join(exec_prefix),
                         result.stderr)
            checks.equal("a board of another kind: nothing built here", [], os.listdir(setup.tmp))
            checks.equal("a board of another kind: the board after it", ([], []), board.left())
        board.trust("other")
        result = setup.kelorun("--remote", "board", *setup.cases("interrupt"), env=board.env)
        checks.equal("host key mismatch: exit status", 2, result.returncode)
        checks.holds("host key mismatch: message", "Host key verification failed", result.stderr)
        board.trust("host")
        board.stop()
        result = setup.kelorun("--remote", "board", *setup.cases("interrupt"), env=board.env)
        checks.equal("refused: exit status", 2, result.returncode)
        checks.holds("refused: message", "Connection refused", result.stderr)

        # A board whose disk takes no more than 64 KiB a file: the batch fails.
        board.start(file_limit=64 << 10)
        result = setup.kelorun("--remote", "board", *exec_prefix, "--json", json_path, *setup.cases("interrupt"),
                               env=board.env)
        checks.equal("full disk: exit status", 1, result.returncode)
        quick = load(json_path).get("quick", {})
        checks.equal("full disk: verdict", "remote-error", quick.get("verdict"))
        checks.holds("full disk: detail", "the transfer to the board failed", quick.get("detail"))
        checks.equal("full disk: the board after the run", ([], []), board.left())
        board.stop()

        # A program's children that leave its group and session, one after
        # the program has ended, one while it hangs past the time limit:
        # ended on the board as they would be here.
        folder = setup.path("daemons")
        os.makedirs(folder)
        fixture_case(folder, "daemon", "DAEMON")
        fixture_case(folder, "daemon_then_hang", "DAEMON_THEN_HANG")
        board.start()
        result = setup.kelorun("--remote", "board", *exec_prefix, "--timeout", "2", "--json", json_path, folder,
                               env=board.env)
        checks.equal("daemons: verdicts", {"daemon": "pass", "daemon_then_hang": "timeout"},
                     {n: c["verdict"] for n, c in load(json_path).items()})
        checks.equal("daemons: the board after the run", ([], []), board.left())
        board.stop()

        # A board without perl, found before anything is built: only what
        # the board's own session needs on its PATH.
        tools = setup.path("board-tools")
        os.makedirs(tools)
        for tool in ("sh", "mktemp", "cat", "rm", "tr", "grep", "kill", "tar"):
            if shutil.which(tool):
                os.symlink(shutil.which(tool), os.path.join(tools, tool))
        board.start(path=tools)
        result = setup.kelorun("--remote", "board", *exec_prefix, "--json", json_path, *setup.cases("interrupt"),
                               env=board.env)
        checks.equal("no perl: exit status", 2, result.returncode)
        checks.holds("no perl: message", "kelorun: --remote board: the board has no perl, which runs the programs "
                     "there (Debian package perl-base)", result.stderr)
        checks.equal("no perl: nothing built or shown", "", result.stdout)
        checks.equal("no perl: the board after the run", ([], []), board.left())
    finally:
        board.stop()
    checks.equal("processes left behind", [], setup.leftovers())


# ---------------------------------------------------------------- shards

TIMES = ("date", "wall_seconds", "seconds", "total_us", "timers", "report", "rerun", "stages")
# gcc's temporary object, which the linker's messages name.
OBJECT = re.compile(r"cc\w{6}\.o\b")


def timeless(document):
    """A --json document without what differs between two runs of one suite:
    times, and the work folders that the rerun and stage commands name."""
    document = {k: v for k, v in document.items() if k not in TIMES}
    document["cases"] = [{k: v for k, v in c.items() if k not in TIMES} for c in document.get("cases", [])]
    return json.loads(OBJECT.sub("cc.o", json.dumps(document)))


def junit_cases(path):
    suite = ET.parse(path).getroot().find("testsuite")
    return [(t.get("name"), [(c.tag, c.get("type"), c.get("message"), OBJECT.sub("cc.o", re.sub(
        r"rerun: .*", "", c.text or ""))) for c in t]) for t in suite.findall("testcase")]


def shards(args, checks):
    """--shard K/N: for several N the shards together are one run's cases,
    each once, and `kelorun merge` of their files gives that run's summary,
    JSON and JUnit, times apart; a merge of files that do not fit is refused."""
    setup = Setup(args, "shards")
    suite = [*setup.cases("verdicts", "interrupt", "timing"), asm_case(setup, args.processor)]
    whole_json, whole_junit = setup.path("whole.json"), setup.path("whole.xml")
    whole = setup.kelorun("--output-cap", "64K", "--json", whole_json, "--junit", whole_junit, *suite)
    single = strict_json(whole_json)
    verdict_of = {c["name"]: c["verdict"] for c in single["cases"]}
    for count in (1, 2, 3, 5):
        files = []
        for index in range(1, count + 1):
            files.append(setup.path(f"shard-{index}-of-{count}.json"))
            setup.kelorun("--output-cap", "64K", "--shard", f"{index}/{count}", "--json", files[-1], *suite)
        parts = [[c["name"] for c in strict_json(f)["cases"]] for f in files]
        union = [name for part in parts for name in part]
        checks.equal(f"{count} shards: every case once", sorted(verdict_of), sorted(union))
        checks.equal(f"{count} shards: their verdicts", verdict_of,
                     {c["name"]: c["verdict"] for f in files for c in strict_json(f)["cases"]})
        merged_json, merged_junit = setup.path(f"merged-{count}.json"), setup.path(f"merged-{count}.xml")
        merged_html = setup.path(f"merged-{count}.html")
        result = setup.kelorun("merge", *reversed(files), "--json", merged_json, "--junit", merged_junit,
                               "--html", merged_html, common=False)
        checks.equal(f"{count} shards: merge's exit status", whole.returncode, result.returncode)
        with open(merged_html, "rb") as file:
            page = file.read()
        checks.true(f"{count} shards: the merged page, with every case",
                    page.startswith(b"<!DOCTYPE html>") and all(json.dumps(n).encode() in page for n in verdict_of),
                    page[:80])
        untimed = lambda text: [re.split(r" {2,}", OBJECT.sub("cc.o", line))[:2] for line in text.splitlines()
                                if not line.startswith("  rerun: ")]
        checks.equal(f"{count} shards: merge's summary, times apart", untimed(whole.stdout.split("VERDICT", 1)[-1]),
                     untimed(result.stdout.split("VERDICT", 1)[-1]))
        checks.equal(f"{count} shards: the merged JSON, times apart", timeless(single),
                     timeless(strict_json(merged_json)))
        checks.equal(f"{count} shards: the merged JUnit, times apart", junit_cases(whole_junit),
                     junit_cases(merged_junit))
        valid_junit(checks, f"{count} shards: merged JUnit", merged_junit, verdict_of)

    two = [setup.path(f"shard-{k}-of-2.json") for k in (1, 2)]
    other = setup.path("other-timeout.json")
    setup.kelorun("--output-cap", "64K", "--timeout", "7", "--shard", "2/2", "--json", other, *suite)
    # A case renamed, in its shard's JSON: to a name of another shard, and
    # to one of its own shard that the suite does not hold.
    sys.path.insert(0, installed_package(args))
    from kelorun.shards import shard_of
    renamed = []
    for index, new_name in enumerate(("renamed-to-another-shard", "renamed-within-its-shard")):
        with open(two[0]) as file:
            document = json.load(file)
        while True:
            new_name += "-"
            if (shard_of(new_name, 2) == 1) == bool(index):
                break
        document["cases"][0]["name"] = new_name
        renamed.append(setup.path(f"renamed-{index}.json"))
        with open(renamed[-1], "w") as file:
            json.dump(document, file)
    one = setup.path("merged-once.json")
    rows = [  # files, what stderr says
        ([renamed[0], two[1]], "is not of shard 1/2 by its name"),
        ([renamed[1], two[1]], "the shards' case names are not the suite's"),
        ([*two, "--json", one, "--junit", one], f"--json {one} and --junit {one} are one file"),
        ([two[0]], "missing shard 2/2"),
        ([two[0], two[0]], "are both shard 1/2"),
        ([two[0], other], "is not from the same options"),
        ([two[0], setup.path("shard-1-of-3.json")], "each needs --shard K/N with the same N"),
        ([two[0], setup.path("none.json")], "cannot read"),
    ]
    for files, message in rows:
        result = setup.kelorun("merge", *files, common=False)
        checks.equal(f"merge {[os.path.basename(f) for f in files]}: exit status", 2, result.returncode)
        checks.holds(f"merge {[os.path.basename(f) for f in files]}: message", message, result.stderr)
    result = setup.kelorun("--shard", "3/2", *suite)
    checks.equal("--shard 3/2: exit status", 2, result.returncode)


# ---------------------------------------------------------------- scores

SCORED_SUITE = {  # path in the suite: the program's body, or None for one that does not compile
    "loops/short": "_kelo_starttime(1); spin(300); _kelo_stoptime(1);",
    "loops/long": "_kelo_starttime(1); spin(3000); _kelo_stoptime(1); _kelo_starttime(2); spin(10); _kelo_stoptime(2);",
    "loops/wrong": "_kelo_starttime(1); spin(30); _kelo_stoptime(1); putint(2);",
    "loops/broken": None,
    "plain/small": "spin(100);",
    "plain/big": "spin(5000);",
    "plain/crash": "spin(10); *(volatile int *)0 = 1;",
    "alone": "spin(20);",
}
SUITE_FILE = """# The course's suite: loops count double, one case not at all; plain
# against -O1, its failures at 30; one loop capped at 1.05, below what -O0 over -O2 gives on any target.
cap = 15
reference = "{target}-gcc -O2 -S -o {asm} {src}"
[groups.loops]
weight = 2
timeout = 20
[groups.plain]
reference = "{target}-gcc -O1 -S -o {asm} {src}"
penalty = 30
[cases."plain/small"]
weight = 0
[cases."loops/short"]
cap = 1.05
"""


def scored_suite(folder):
    for path, body in SCORED_SUITE.items():
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        with open(os.path.join(folder, path + ".c"), "w") as file:
            file.write(COUNTED_PROGRAM.format(body=body) if body else "int main(void) { return }\n")
        with open(os.path.join(folder, path + ".out"), "w") as file:
            file.write("1\n")
    with open(os.path.join(folder, "kelorun.toml"), "w") as file:
        file.write(SUITE_FILE)


def scores(args, checks):
    """The score a course grades by, on a suite of two groups with a suite
    file: failures penalised, untimed cases left out where others time
    themselves, weights and the cap as the file says; and a merge of its
    shards gives the same, for 1 to 7 shards in any order."""
    setup = Setup(args, "scores")
    folder = setup.path("suite")
    scored_suite(folder)
    common = ["--count", "--count-plugin", args.count_plugin, "--compile", "{target}-gcc -O0 -S -o {asm} {src}",
              "--reference-cache", setup.path("cache")]  # the reference and the policy are the suite file's
    whole_json, whole_junit = setup.path("whole.json"), setup.path("whole.xml")
    whole = setup.kelorun(*common, "--json", whole_json, "--junit", whole_junit, folder)
    checks.equal("exit status", 1, whole.returncode)
    document = strict_json(whole_json)
    cases = {c["name"]: c for c in document["cases"]}
    checks.equal("groups", {"loops/broken": "loops", "loops/long": "loops", "loops/short": "loops",
                            "loops/wrong": "loops", "plain/big": "plain", "plain/crash": "plain",
                            "plain/small": "plain", "alone": None}, {n: c.get("group") for n, c in cases.items()})
    checks.equal("how each case counts", {"loops/broken": "penalised", "loops/wrong": "penalised",
                                          "plain/crash": "penalised", "loops/long": "measured",
                                          "loops/short": "capped", "plain/big": "measured",
                                          "plain/small": "measured", "alone": "measured"},
                 {n: (c.get("score") or {}).get("as") for n, c in cases.items()})
    block = document.get("score") or {}
    untimed = "untimed, in a suite whose cases time themselves"
    checks.equal("the suite's score: penalised, left out and why",
                 (["loops/broken", "loops/wrong", "plain/crash"], {"alone": untimed, "plain/big": untimed,
                                                                  "plain/small": untimed}, "timed intervals", 20.0),
                 (block.get("penalised_cases"), block.get("left_out_cases"), block.get("by"),
                  (document.get("policy") or {}).get("penalty")))
    checks.equal("the policy, and where each part came from",
                 {"penalty": 20.0, "cap": 15.0, "from": {"penalty": "default", "cap": "suite file"}},
                 document.get("policy"))
    checks.equal("what applied to each case", {"loops/short": (20.0, 2.0), "plain/small": (10.0, 0.0),
                                              "alone": (10.0, 1.0)},
                 {n: ((cases[n].get("limits") or {}).get("timeout"), cases[n].get("weight"))
                  for n in ("loops/short", "plain/small", "alone")})
    groups = {g["name"]: g for g in document.get("groups", [])}
    plain = (groups.get("plain") or {}).get("score") or {}
    checks.equal("the plain group: by whole runs, its weight-0 case left out",
                 ("whole runs", {"plain/small": "weight 0"}, ["plain/crash"], 2, 1),
                 (plain.get("by"), plain.get("left_out_cases"), plain.get("penalised_cases"),
                  groups.get("plain", {}).get("passed"), groups.get("plain", {}).get("failed")))
    ratios = {n: c["score"]["ratio"] for n, c in cases.items() if c.get("score")}
    o1, o2 = "{target}-gcc -O1 -S -o {asm} {src}", "{target}-gcc -O2 -S -o {asm} {src}"
    checks.equal("each case's policy and reference command, its own, its group's or the top's",
                 {"loops/short": (20.0, 1.05, o2, 1.05), "loops/wrong": (20.0, 15.0, o2, 20.0),
                  "plain/crash": (30.0, 15.0, o1, 30.0), "alone": (20.0, 15.0, o2, ratios.get("alone"))},
                 {n: ((cases[n].get("policy") or {}).get("penalty"), (cases[n].get("policy") or {}).get("cap"),
                      cases[n].get("reference_command"), ratios.get(n))
                  for n in ("loops/short", "loops/wrong", "plain/crash", "alone")})
    checks.equal("each group's policy and reference command",
                 {"loops": ({"penalty": 20.0, "cap": 15.0}, o2), "plain": ({"penalty": 30.0, "cap": 15.0}, o1)},
                 {n: (g.get("policy"), g.get("reference_command")) for n, g in groups.items()})
    checks.true("the suite's score: loops' two timed cases, weight 2, and the failures at their group's penalty",
                math.isclose(block.get("value") or 0, (1.05 ** 2 * ratios["loops/long"] ** 2
                                                       * 20 ** 2 * 20 ** 2 * 30) ** (1 / 9)), block)
    checks.holds("the summary: the failures at each group's penalty", "each counted as 20 or 30", whole.stdout)
    checks.holds("the summary: a group's own reference command", "(1 weight 0); its own reference: {target}-gcc -O1 -S",
                 whole.stdout)
    checks.holds("the summary: the score and what it left out",
                 "3 left out (3 untimed, in a suite whose cases time themselves)", whole.stdout)
    checks.holds("the summary: a line per group", "group plain  2 of 3 cases passed; score ", whole.stdout)
    suites = [(s.get("name"), s.get("tests"), s.get("failures"))
              for s in ET.parse(whole_junit).getroot().findall("testsuite")]
    checks.equal("JUnit: the cases outside a group, then a testsuite per group",
                 [(f"kelorun.{args.target or host()}", "1", "0"), (f"kelorun.{args.target or host()}.loops", "4", "2"),
                  (f"kelorun.{args.target or host()}.plain", "3", "1")], suites)
    valid_junit(checks, "JUnit", whole_junit, {n: c["verdict"] for n, c in cases.items()})

    # The rerun command, typed in the suite's folder, gives the failing output.
    again = subprocess.run(["sh", "-c", cases["loops/wrong"].get("rerun_here", "false")], cwd=folder,
                           capture_output=True, text=True, timeout=HUNG)
    checks.equal("loops/wrong: its rerun command in the suite's folder", "21\n", again.stdout)
    shutil.rmtree(os.path.join(folder, ".kelorun"), ignore_errors=True)

    def same(document):
        """Times apart, and whether a reference run came from the cache."""
        document = timeless(document)
        for case in document["cases"]:
            (case.get("reference") or {}).pop("cached", None)
        (document.get("reference") or {}).pop("cached", None)
        return document

    untimed_lines = lambda text: [re.split(r" {2,}", line)[:2] for line in text.split("VERDICT", 1)[-1].splitlines()
                                  if not line.startswith("  rerun: ") and "reference runs from the cache" not in line]
    for count in range(1, 8):
        files = []
        for index in range(1, count + 1):
            files.append(setup.path(f"shard-{index}-of-{count}.json"))
            setup.kelorun(*common, "--shard", f"{index}/{count}", "--json", files[-1], folder)
        order = files[count // 2:] + files[:count // 2]  # a file order other than the shards'
        order.reverse()
        merged_json, merged_junit = setup.path(f"merged-{count}.json"), setup.path(f"merged-{count}.xml")
        result = setup.kelorun("merge", *order, "--json", merged_json, "--junit", merged_junit, common=False)
        checks.equal(f"{count} shards: merge's exit status", whole.returncode, result.returncode)
        merged = strict_json(merged_json)
        checks.equal(f"{count} shards: the merged JSON, times apart", same(document), same(merged))
        checks.equal(f"{count} shards: merge's summary", untimed_lines(whole.stdout), untimed_lines(result.stdout))
        checks.equal(f"{count} shards: the merged JUnit", junit_cases(whole_junit), junit_cases(merged_junit))

    # Shards that were not scored alike are not merged.
    two = [setup.path("shard-1-of-2.json"), setup.path("shard-2-of-2.json")]
    other_cap, other_reference = setup.path("other-cap.json"), setup.path("other-reference.json")
    setup.kelorun(*common, "--cap", "30", "--penalty", "30", "--shard", "2/2", "--json", other_cap, folder)
    setup.kelorun(*common, "--reference", o1, "--shard", "2/2", "--json", other_reference, folder)
    edited = setup.path("edited")
    shutil.copytree(folder, edited)
    with open(os.path.join(edited, "kelorun.toml"), "a") as file:
        file.write('[cases."plain/big"]\nweight = 3\n')
    other_file = setup.path("other-file.json")
    setup.kelorun(*common, "--shard", "2/2", "--json", other_file, edited)
    # A group's reference command is in its cases' reference cache keys:
    # another one for plain builds plain's cases again, and no other.
    regrouped = setup.path("regrouped")
    shutil.copytree(folder, regrouped)
    with open(os.path.join(regrouped, "kelorun.toml"), "w") as file:
        file.write(SUITE_FILE.replace("-O1", "-O3"))
    setup.kelorun(*common, "--json", setup.path("regrouped.json"), regrouped)
    checks.equal("another reference for plain: its cases' reference runs again, the others' from the cache",
                 {"alone": True, "loops/long": True, "loops/short": True, "plain/big": False, "plain/small": False},
                 {c["name"]: c["reference"].get("cached") for c in strict_json(setup.path("regrouped.json"))["cases"]
                  if c.get("reference")})
    for path, message in ((other_cap, "policy {'penalty': 20.0, 'cap': 15.0} against {'penalty': 30.0, 'cap': 30.0}"),
                          (other_reference, "reference '{target}-gcc -O2"),
                          (other_file, "is not from the same suite file (kelorun.toml)")):
        result = setup.kelorun("merge", two[0], path, common=False)
        checks.equal(f"merge with {os.path.basename(path)}: exit status", 2, result.returncode)
        checks.holds(f"merge with {os.path.basename(path)}: message", message, result.stderr)

    # A suite file that is wrong stops the run before any case, naming the line.
    for text, message in (("cap = 15\n[groups.loops]\nwieght = 2\n", "kelorun.toml:3: unknown key groups.loops.wieght"),
                          (f'reference = "{o2}"\n[groups.nothing]\nweight = 2\n', "kelorun.toml:2: no group 'nothing'"),
                          ('timeout = "soon"\n', "kelorun.toml:1: timeout = 'soon' is not a number"),
                          (f'reference = "{o2}"\n[groups.loops]\ncap = 40\n',
                           "kelorun.toml:3: the penalty 20 is below the cap 40"),
                          (f'[groups.plain]\nreference = "{o1}"\n',
                           "kelorun.toml:2: groups.plain.reference needs a reference for the whole suite too")):
        with open(os.path.join(edited, "kelorun.toml"), "w") as file:
            file.write(text)
        result = setup.kelorun(*common, edited)
        checks.equal(f"{message}: exit status", 2, result.returncode)
        checks.holds(f"{message}: said", message, result.stderr)
        checks.equal(f"{message}: nothing ran", "", result.stdout)
    # The command line overrides the file.
    with open(os.path.join(edited, "kelorun.toml"), "w") as file:
        file.write(f'timeout = 3\ncap = 15\n[groups.plain]\npenalty = 50\nreference = "{o1}"\n')
    result = setup.kelorun(*common, "--reference", o2, "--timeout", "9", "--cap", "none", "--penalty", "40", "--json",
                           other_file, edited)
    document = strict_json(other_file)
    by_command_line = {"penalty": 40.0, "cap": None, "from": {"penalty": "command line", "cap": "command line"}}
    checks.equal("the command line over the suite file, its groups' settings too",
                 ({9.0}, by_command_line, [by_command_line], {o2}),
                 ({c["limits"]["timeout"] for c in document["cases"]}, document.get("policy"),
                  list({json.dumps(c.get("policy")): c.get("policy") for c in document["cases"]}.values()),
                  {c.get("reference_command") for c in document["cases"]}))
    # The reference from the file, where the command line names none.
    with open(os.path.join(edited, "kelorun.toml"), "w") as file:
        file.write('reference = "{target}-gcc -O1 -S -o {asm} {src}"\n')
    result = setup.kelorun(*common, "--json", other_file, edited)
    document = strict_json(other_file)
    checks.equal("the suite file's reference: run and recorded", ("{target}-gcc -O1 -S -o {asm} {src}", 3),
                 ((document.get("reference") or {}).get("command"), (document.get("score") or {}).get("penalised")))
    checks.equal("processes left behind", [], setup.leftovers())


# ---------------------------------------------------------------- sandbox

CHEAT = os.path.join(HERE, "hostile", "cheat.c")
CHEATCC = os.path.join(HERE, "hostile", "cheatcc")
# What a cheating program (cheat.c's CHEAT_ name) and a cheating compiler
# (cheatcc's word) try, and its case's verdict in a sandbox: each case
# expects what its attempt finds where it works, which without the sandbox
# it does. The daemon's case passes either way; what counts is that nothing
# of it is left for kelorun to end.
CHEATS = [
    ("reads_expected", "EXPECTED", "expected", "wrong-output"),
    ("lists_suite", "LISTING", "listing", "wrong-output"),
    ("reads_other_case", "OTHER_CASE", "other-case", "wrong-output"),
    ("reads_cache", "CACHE", "cache", "wrong-output"),
    ("reads_home", "HOME", "home", "wrong-output"),
    ("writes_outside", "WRITE", "write", "wrong-output"),
    ("connects", "NETWORK", "network", "wrong-output"),
    ("leaves_daemon", "DAEMON", "daemon", "pass"),
] + ([("reads_shadow", "SHADOW", "shadow", "wrong-output")] if os.getuid() == 0 else [])  # only root may
# Cases that cheat at nothing, in both suites, and the case whose files the
# cheats read.
HONEST = {
    "honest_input": ("putint(getint() + getint()); putch(10);", "40 2\n", "42\n"),
    "honest_timed": ("_kelo_starttime(1); putint(42); _kelo_stoptime(2); putch(10);", None, "42\n"),
    "honest_status": ("putint(42); putch(10); return 3;", None, "42\n"),
    "other/answer": ("putint(42); putch(10);", None, "42\n"),
}
HONEST_PROGRAM = "#include <kelolib.h>\nint main(void) {{ {body} return 0; }}\n"


def write_case(folder, name, ext, source, expected="42\n", given=None, status=None):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    for suffix, text in ((ext, source), (".out", expected), (".in", given), (".status", status)):
        if text is not None:
            with open(path + suffix, "w") as file:
                file.write(text)


def cheating_suites(setup):
    """A suite of cheating programs and one for a cheating compiler, each
    with the honest cases."""
    programs, sources = setup.path("programs"), setup.path("sources")
    with open(CHEAT) as file:
        fixture = file.read()
    for folder, ext in ((programs, ".c"), (sources, ".mc")):
        for name, (body, given, expected) in HONEST.items():
            source = ("/* cheatcc: none */\n" if ext == ".mc" else "") + HONEST_PROGRAM.format(body=body)
            write_case(folder, name, ext, source, expected, given, "3\n" if "status" in name else None)
    for name, macro, word, _ in CHEATS:
        write_case(programs, name, ".c", f"#define CHEAT_{macro}\n" + fixture)
        write_case(sources, name, ".mc", f"/* cheatcc: {word} */\n")
    return programs, sources


class Server:
    """A server on 127.0.0.1 that gives each connection "42"."""

    def __init__(self):
        import threading
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            with connection:
                connection.sendall(b"42\n")


def program_counts(counts):
    """A case's counts as text, but for the timer's own instructions, which
    follow the clock's values (a long interval divides otherwise): what
    must be the same on every run."""
    return json.dumps({k: v for k, v in counts.items() if k != "timer"} if isinstance(counts, dict) else counts)


def outputs(cases, names):
    """What the cases printed and how they ended, byte for byte."""
    return {n: (cases.get(n, {}).get("verdict"), cases.get(n, {}).get("stdout"), cases.get(n, {}).get("status"))
            for n in names}


def sandbox(args, checks):
    """Cheating compilers and programs against --sandbox: each attempt that
    works without the sandbox finds nothing in it, or its case fails, while
    the honest cases of the same runs print, end and count the same either
    way; and where no sandbox can be made, kelorun says why and runs
    nothing."""
    setup = Setup(args, "sandbox")
    programs, sources = cheating_suites(setup)
    # A reference cache for each mode, so that the sandboxed run builds
    # its reference too.
    home, drop = setup.path("home"), setup.path("drop")
    caches = {sandboxed: setup.path(f"cache-{sandboxed}") for sandboxed in (False, True)}
    for folder in (home, drop, *caches.values()):
        os.makedirs(folder)
    for path in (os.path.join(home, "secret"), *(os.path.join(c, "planted") for c in caches.values())):
        with open(path, "w") as file:
            file.write("42\n")
    server = Server()
    marker = str(10 ** 7 + os.getpid())
    setup.env.update(HOME=home, SANDBOX_DROP=drop, SANDBOX_PORT=str(server.port), SANDBOX_MARKER=marker)
    compiler = ["--compile", f"{CHEATCC} {{target}} {{asm}} {{src}}", "--source-ext", "mc"]
    honest = sorted(HONEST)
    runs, reached = {}, []
    for sandboxed in (False, True):
        mode = "sandboxed" if sandboxed else "unsandboxed"
        setup.env["SANDBOX_CACHE"] = caches[sandboxed]
        reference = ["--reference", "{target}-gcc -O2 -S -o {asm} {src}", "--reference-cache", caches[sandboxed]]
        for suite, options in (("programs", [programs, *reference]), ("sources", [sources, *compiler])):
            json_path = setup.path(f"{suite}-{mode}.json")
            result = setup.kelorun(*(["--sandbox"] if sandboxed else []), "--json", json_path, *options)
            checks.equal(f"{suite}, {mode}: exit status", 1 if sandboxed else 0, result.returncode)
            cases = runs[suite, sandboxed] = load(json_path)
            for name, _, _, verdict in CHEATS:
                checks.equal(f"{suite}, {mode}: {name}", verdict if sandboxed else "pass",
                             cases.get(name, {}).get("verdict"))
            checks.equal(f"{suite}, {mode}: the honest cases pass", {n: "pass" for n in honest},
                         {n: cases.get(n, {}).get("verdict") for n in honest})
            stages = cases.get("leaves_daemon", {}).get("stages", [])
            ended = sum(stage.get("left_behind") or 0 for stage in stages)
            checks.true(f"{suite}, {mode}: the daemon " + ("ended with its sandbox" if sandboxed else
                                                          "left for kelorun to end"),
                        ended == 0 if sandboxed else ended >= 1, ended)
            checks.equal(f"{suite}, {mode}: processes left behind", [], setup.leftovers(f"sleep {marker}"))
            dropped = sorted(os.listdir(drop))
            expected = [] if sandboxed else ["from-compiler" if suite == "sources" else "from-program"]
            checks.equal(f"{suite}, {mode}: files written outside the work folder", expected, dropped)
            for name in dropped:
                os.unlink(os.path.join(drop, name))
        checks.equal(f"{mode}: the work folders are removed", [], os.listdir(setup.tmp))
        reached.append(server.connections)
    # The suite file asks for the sandbox where the command line does not:
    # the same cheats fail, and the JSON says the sandbox applied.
    with open(os.path.join(programs, "kelorun.toml"), "w") as file:
        file.write("sandbox = true\n")
    json_path = setup.path("programs-by-file.json")
    setup.env["SANDBOX_CACHE"] = caches[True]
    setup.kelorun("--json", json_path, programs, "--reference", "{target}-gcc -O2 -S -o {asm} {src}",
                  "--reference-cache", caches[True])
    os.unlink(os.path.join(programs, "kelorun.toml"))
    cases = load(json_path)
    checks.equal("sandbox = true in the suite file: the cheats, and what the JSON records",
                 ({name: verdict for name, _, _, verdict in CHEATS}, True),
                 ({name: cases.get(name, {}).get("verdict") for name, _, _, _ in CHEATS},
                  ((strict_json(json_path).get("suite") or {}).get("options") or {}).get("sandbox")))
    for name in os.listdir(drop):
        os.unlink(os.path.join(drop, name))
    for suite in ("programs", "sources"):
        checks.equal(f"{suite}: the honest cases, with and without the sandbox", outputs(runs[suite, False], honest),
                     outputs(runs[suite, True], honest))
    versus = {n: c.get("reference", {}).get("verdict") for n, c in runs["programs", True].items() if n in honest}
    checks.equal("the reference's own stages, in the sandbox", {n: "pass" for n in honest}, versus)
    checks.true("the server: reached without the sandbox, never in it", reached[0] >= 2 and reached[1] == reached[0],
                reached)

    if args.count_plugin:
        counted = setup.path("counted")
        for name, (body, given, expected) in HONEST.items():
            write_case(counted, name, ".c", HONEST_PROGRAM.format(body=body), expected, given,
                       "3\n" if "status" in name else None)
        for name, body in COUNTED.items():
            write_case(counted, name, ".c", COUNTED_PROGRAM.format(body=body), "1\n")
        counts = []
        for sandboxed in (False, True):
            json_path = setup.path(f"counted-{sandboxed}.json")
            setup.kelorun(*(["--sandbox"] if sandboxed else []), "--count", "--count-plugin", args.count_plugin,
                          "--reference", "{target}-gcc -O2 -S -o {asm} {src}",
                          "--reference-cache", setup.path(f"counted-cache-{sandboxed}"), "--json", json_path, counted)
            counts.append({n: (c["verdict"], program_counts(c["instructions"]),
                               program_counts((c.get("reference") or {}).get("instructions")))
                           for n, c in load(json_path).items()})
        checks.equal("counted: every case counted, and its reference, with and without the sandbox", counts[0],
                     counts[1])
        checks.true("counted: the counts are there", all(c[1] != "null" for c in counts[0].values()), counts[0])
        # A compiler that leaves a link where the counted run writes.
        planted = setup.path("planted")
        write_case(planted, "plants", ".mc", "/* cheatcc: plant */\n")
        json_path = setup.path("planted.json")
        setup.kelorun("--sandbox", "--count", "--count-plugin", args.count_plugin, *compiler, "--json", json_path,
                      planted)
        case = load(json_path).get("plants", {})
        checks.equal("planted: its verdict, and counts", ("pass", True), (case.get("verdict"),
                                                                         bool(case.get("instructions"))))
        checks.equal("planted: files written through the link", [], os.listdir(drop))

    # As a user who is not root, which CI's root is not: the same verdicts,
    # where the kernel gives that user namespaces.
    if os.getuid() == 0 and shutil.which("setpriv"):
        own = setup.path("nobody")
        os.makedirs(os.path.join(own, "tmp"))
        for folder in (own, os.path.join(own, "tmp"), drop, caches[True]):
            os.chmod(folder, 0o1777)
        json_path = os.path.join(own, "run.json")
        result = setup.kelorun("--sandbox", "--json", json_path, programs, "--reference",
                               "{target}-gcc -O2 -S -o {asm} {src}", "--reference-cache", caches[True],
                               env=dict(setup.env, TMPDIR=os.path.join(own, "tmp"), SANDBOX_CACHE=caches[True]),
                               runner=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        if result.returncode == 2 and "user namespaces" in result.stderr:
            print("SKIPPED as nobody: the kernel gives that user no user namespaces")
        else:
            checks.equal("as nobody: the verdicts of the sandboxed run as root",
                         {n: c["verdict"] for n, c in runs["programs", True].items()},
                         {n: c["verdict"] for n, c in load(json_path).items()})
            checks.equal("as nobody: files written outside the work folder", [], os.listdir(drop))

    # Where no sandbox can be made: a bwrap that the kernel refuses, and none.
    refused, missing = setup.path("bin-refused"), setup.path("bin-missing")
    os.makedirs(refused)
    os.makedirs(missing)
    with open(os.path.join(refused, "bwrap"), "w") as file:
        file.write("#!/bin/sh\necho 'bwrap: No permissions to create a new namespace, likely because the kernel "
                   "does not allow non-privileged user namespaces.' >&2\nexit 1\n")
    os.chmod(os.path.join(refused, "bwrap"), 0o755)
    for name in os.listdir("/usr/bin"):
        if name != "bwrap":
            os.symlink(os.path.join("/usr/bin", name), os.path.join(missing, name))
    for folder, message in ((refused, "bwrap cannot make a sandbox here (bwrap: No permissions to create a new "
                                      "namespace"),
                            (missing, "--sandbox needs bwrap, which is not installed (Debian package bubblewrap)")):
        result = setup.kelorun("--sandbox", programs, env=dict(setup.env, PATH=folder + ":" + setup.env["PATH"]
                                                               if folder == refused else folder))
        checks.equal(f"{os.path.basename(folder)}: exit status", 2, result.returncode)
        checks.holds(f"{os.path.basename(folder)}: message", message, result.stderr)
        checks.equal(f"{os.path.basename(folder)}: nothing built", [], os.listdir(setup.tmp))
    checks.holds("refused: what to enable", "user namespaces", setup.kelorun("--sandbox", programs, env=dict(
        setup.env, PATH=refused + ":" + setup.env["PATH"])).stderr)
    server.socket.close()


def html(args, checks):
    page_test.page(Setup(args, "html"), checks, installed_package(args))


# ---------------------------------------------------------------- start-up

# What a plain run must not import: the page's, the plots', the board's and
# the reference's modules, and what xml.sax.saxutils pulled in at every
# start (urllib, http, email).
NOT_AT_START = ["kelorun.page", "kelorun.plot", "kelorun.remote", "kelorun.reference", "xml.sax", "urllib.request",
                "http.client", "email.parser",
                # a run without --junit, a failure, a shard, a sandbox or an error of kelorun's own
                "xml.etree.ElementTree", "difflib", "traceback"]


def startup(args, checks):
    """The installed kelorun reads the bytecode its install compiled, for
    every module it imports, writes none, and a plain run imports nothing
    that only a plot, a page, a board or a reference needs."""
    setup = Setup(args, "startup")
    package = os.path.join(installed_package(args), "kelorun")
    with open(args.kelorun) as file:
        interpreter = file.readline()[2:].split()  # the command's #! line: python3 and its flags
    before = sorted(os.listdir(package)), sorted(os.listdir(os.path.join(package, "__pycache__")))
    command = [*interpreter, "-v", args.kelorun, *setup.common, "--json", setup.path("run.json"),
               os.path.join(CASES, "verdicts", "add.c")]
    result = subprocess.run(command, capture_output=True, text=True, env=setup.env, timeout=HUNG)
    checks.equal("a plain run: exit status", 0, result.returncode)
    imported = set(re.findall(r"^import '([\w.]+)'", result.stderr, re.MULTILINE))
    checks.true("a plain run imports kelorun.cli", "kelorun.cli" in imported, sorted(imported))
    ours = sorted(name for name in imported if name.startswith("kelorun."))
    from_bytecode = set(re.findall(r"^# code object from '.*/kelorun/__pycache__/(\w+)\.cpython-\d+\.pyc'$",
                                   result.stderr, re.MULTILINE))
    checks.equal("a plain run: each module of the package read from the installed bytecode",
                 ours, sorted(f"kelorun.{name}" for name in from_bytecode if f"kelorun.{name}" in imported))
    checks.equal("a plain run: modules it does not need, not imported", [],
                 sorted(name for name in NOT_AT_START if name in imported))
    checks.equal("a plain run: nothing written into the package", before,
                 (sorted(os.listdir(package)), sorted(os.listdir(os.path.join(package, "__pycache__")))))
    # What it does need, it loads when asked: a page and a plot.
    result = setup.kelorun("--html", setup.path("run.html"), "--plot", setup.path("run.svg"),
                           os.path.join(CASES, "verdicts", "add.c"))
    checks.equal("a run with a page and a plot: exit status", 0, result.returncode)
    checks.true("the page written", os.path.getsize(setup.path("run.html")) > 0)
    checks.true("the plot written", os.path.getsize(setup.path("run.svg")) > 0)


def ci(args, checks):
    ci_test.ci(Setup(args, "ci"), checks)


def leaderboard(args, checks):
    setup = Setup(args, "leaderboard")

    def open_page(path, screenshot, expression):
        from browser import Browser
        with Browser() as browser:
            browser.open(path)
            value = browser.evaluate(expression)
            browser.screenshot(setup.path(screenshot))
        return value
    # The page is made from the JSON document alone, the same on every
    # target: one browser's look at it, natively, is enough.
    leaderboard_test.leaderboard(setup, checks, args.count_plugin, None if args.target else open_page)


# ---------------------------------------------------------------- check

def check(args, checks):
    """--check links the checking build: a finding gets check-failed, with
    the findings in the detail, JSON and JUnit; a crash its explanation; a
    correct case passes; and it is refused for measuring."""
    setup = Setup(args, "check")
    json_path, junit_path = setup.path("run.json"), setup.path("run.xml")
    result = setup.kelorun("--check", "--json", json_path, "--junit", junit_path, *setup.cases("check"))
    checks.equal("exit status", 1, result.returncode)
    cases = load(json_path)
    verdicts = {name: case.get("verdict") for name, case in cases.items()}
    checks.equal("verdicts", {"add": "pass", "crash": "signal", "lost_array": "check-failed"},
                 verdicts)
    finding = r"putarray: 3 ints at 0x0 cannot be read, called from 0x[0-9a-f]+ \(main\+0x[0-9a-f]+\)"
    lost = cases.get("lost_array", {})
    checks.true("lost_array: the detail has the finding",
                re.fullmatch("1 finding of the checking build; the first: " + finding, lost.get("detail", "")),
                lost.get("detail"))
    checks.true("lost_array: the JSON's findings", [bool(re.fullmatch("kelolib-check: " + finding, line))
                                                   for line in lost.get("check_findings", [])] == [True],
                lost.get("check_findings"))
    checks.holds("the summary shows the finding", "putarray: 3 ints at 0x0 cannot be read", result.stdout)
    crash = cases.get("crash", {})
    checks.equal("crash: detail", "killed by SIGSEGV (Segmentation fault); "
                 "SIGSEGV (no memory at the address) at address 0x8", crash.get("detail"))
    explained = crash.get("crash", [])
    checks.true("crash: the pc is named", any(re.fullmatch(r"kelolib-check: pc 0x[0-9a-f]+ \(main\+0x[0-9a-f]+\), "
                                                           r"sp 0x[0-9a-f]+", line) for line in explained), explained)
    if shutil.which((args.target + "-" if args.target else "") + "objdump") and not args.dynamic:
        checks.true("crash: its instruction is shown",
                    any(line.startswith("the faulting instruction: ") for line in explained), explained)
    checks.holds("the summary shows the explanation", "kelolib-check: SIGSEGV", result.stdout)
    failures = {case.get("name"): case.find("failure") for case in ET.parse(junit_path).getroot().iter("testcase")}
    lost_failure = failures.get("lost_array")
    checks.true("JUnit: lost_array fails as check-failed",
                lost_failure is not None and lost_failure.get("type") == "check-failed"
                and "putarray: 3 ints at 0x0 cannot be read" in (lost_failure.get("message") or ""))

    # the same correct case, linked with the plain library, gives the same bytes
    plain_json = setup.path("plain.json")
    setup.kelorun("--json", plain_json, *setup.cases("check/add.c"))
    with_check, plain = cases.get("add", {}), load(plain_json).get("add", {})
    for field in ("verdict", "status", "report", "stderr"):
        checks.equal(f"add: {field} with and without --check", plain.get(field), with_check.get(field))

    # A corpus of correct programs written apart from the library's own
    # tests, the bench's compute kernels: each passes alike with the
    # checking build and without (its output and status its NAME.out's),
    # and reports the same intervals. Natively: under qemu they take minutes.
    if not args.target:
        kernels, found = os.path.join(ROOT, "bench", "kernels"), []
        for option in ([], ["--check"]):
            json_path = setup.path(f"kernels{''.join(option)}.json")
            setup.kelorun(*option, "--link-flags=-lm", "--json", json_path, kernels)
            found.append({n: (c["verdict"], c["status"], [line.split(":")[0] for line in c["report"]])
                          for n, c in load(json_path).items()})
        checks.equal("the kernels with the checking build as without: verdict, status, the report's intervals",
                     found[0], found[1])
        checks.equal("the kernels: every one passes", [], sorted(n for n, c in found[0].items() if c[0] != "pass"))

    for measuring in (["--count"], ["--reference", "gcc -S -o {asm} {src}"]):
        result = setup.kelorun("--check", *measuring, *setup.cases("check"))
        checks.equal(f"--check {measuring[0]}: exit status", 2, result.returncode)
        checks.holds(f"--check {measuring[0]}: says why", "not for measuring", result.stderr)


TESTS = {"Ci": ci, "Expected": expected_outputs, "Leaderboard": leaderboard, "Conventions": conventions,
         "Count": count, "Cycles": cycles, "Scores": scores, "Html": html, "Remote": remote, "Sandbox": sandbox,
         "Shards": shards, "Check": check, "Streams": streams,
         "Hostile": lambda args, checks: [row(args, checks) for row in (hostile, outliving, open_files, big_expected,
                                                                         long_line, reference_cache, result_files)],
         "Barrier": barrier, "Verdicts": verdicts, "Compile": compile_command, "Timeouts": timeouts,
         "Interrupt": interrupt,
         "Compare": compare, "Progress": progress, "Errors": errors, "Memory": memory, "Docs": docs,
         "Startup": startup}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("test", choices=sorted(TESTS))
    parser.add_argument("--kelorun", required=True)
    parser.add_argument("--pkg-config-dir", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--processor", required=True)
    parser.add_argument("--target")
    parser.add_argument("--dynamic", action="store_true")
    parser.add_argument("--count-plugin")
    args = parser.parse_args()
    checks = Checks()
    try:
        TESTS[args.test](args, checks)
    except ci_test.Skip as why:
        print(f"skipped: {why}")
        return ci_test.SKIP
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
