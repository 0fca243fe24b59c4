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
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
import zlib

import page_test

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(HERE, "cases")
FAKECC = os.path.join(HERE, "fakecc")
# A safety net only: no verdict depends on it.
HUNG = 300


class Checks:
    """Collects every mismatch, each with what was expected and what came."""

    def __init__(self):
        self.failures = []

    def equal(self, what, expected, actual):
        if expected != actual:
            self.failures.append(f"{what}:\n    expected {expected!r}\n    actual   {actual!r}")

    def holds(self, what, needle, haystack):
        if needle not in (haystack or ""):
            shown = haystack if haystack is None or len(haystack) < 600 else haystack[:600] + "..."
            self.failures.append(f"{what}:\n    expected to contain {needle!r}\n    actual   {shown!r}")

    def true(self, what, condition, shown=None):
        if not condition:
            self.failures.append(f"{what}" + (f": {shown!r}" if shown is not None else ""))

    def close(self):
        for failure in self.failures:
            print("FAILED " + failure)
        print(f"{len(self.failures)} check(s) failed" if self.failures else "all checks passed")
        return 1 if self.failures else 0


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

    def kelorun(self, *arguments, env=None, common=True, cwd=CASES):
        command = [self.args.kelorun, *(self.common if common else []), *arguments]
        with subprocess.Popen(command, cwd=cwd, env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL) as runner:
            stdout, stderr = runner.communicate(timeout=HUNG)
        result = subprocess.CompletedProcess(command, runner.returncode, stdout.decode(errors="backslashreplace"),
                                             stderr.decode(errors="backslashreplace"))
        result.pid = runner.pid
        self.pids.append(runner.pid)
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


def verdicts(args, checks):
    """Every verdict on one suite, and the table, JSON and JUnit that say it."""
    setup = Setup(args, "verdicts")
    expected = sorted(VERDICT_ROWS)  # the order kelorun must keep, whatever -j does
    json_path, junit_path = setup.path("run.json"), setup.path("run.xml")
    result = setup.kelorun("--output-cap", "64K", "--json", json_path, "--junit", junit_path,
                           *setup.cases("verdicts"), asm_case(setup, args.processor))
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
    json_path, junit_path = setup.path("tty.json"), setup.path("tty.xml")
    master, slave = pty.openpty()
    command = [args.kelorun, *setup.common, "-j", "1", "--timeout", "1000", "--json", json_path,
               "--junit", junit_path, folder]
    runner = subprocess.Popen(command, cwd=CASES, env=setup.env, stdin=subprocess.DEVNULL, stdout=slave,
                              stderr=slave)
    os.close(slave)
    first = os.read(master, 4096)
    os.close(master)  # the terminal goes under the bar
    open(flag, "w").close()
    finish(checks, runner, "terminal")
    checks.holds("terminal: the bar came", "[", first.decode(errors="replace"))
    checks.equal("terminal: exit status, as SIGHUP", 128 + signal.SIGHUP, runner.returncode)
    expected = {"a_first": "pass", "b_waits": "pass", "c_after": "not-run"}
    checks.equal("terminal: JSON: verdicts", expected, {n: c["verdict"] for n, c in load(json_path).items()})
    valid_junit(checks, "terminal: JUnit", junit_path, expected)
    checks.equal("terminal: processes left behind", [], setup.leftovers(pids=[runner.pid]))


# ---------------------------------------------------------------- compare and plot

def compare(args, checks):
    """--compare's ratios and geometric mean, --plot as SVG and PNG."""
    setup = Setup(args, "compare")
    first, second, old = setup.path("first.json"), setup.path("second.json"), setup.path("old.json")
    times_svg, times_png = setup.path("times.svg"), setup.path("times.png")
    result = setup.kelorun("--json", first, "--plot", times_svg, "--plot", times_png, *setup.cases("timing"))
    checks.equal("first run: exit status", 0, result.returncode)
    with open(first) as file:
        document = json.load(file)
    bars = plot_bars(checks, "times", times_svg, times_png)
    checks.equal("times plot: one bar per case with a TOTAL",
                 sorted(c["name"] for c in document["cases"] if c["total_us"] is not None), sorted(bars))

    # The earlier run as it might have been: spin2 failed then, so it is not
    # compared; untimed's TOTAL is zero, so it is compared by wall time.
    for case in document["cases"]:
        case["total_us"] = case["total_us"] * 2 + 1 if case["total_us"] else case["total_us"]
        if case["name"] == "spin2":
            case["verdict"] = "wrong-output"
    with open(old, "w") as file:
        json.dump(document, file)
    ratios_svg, ratios_png = setup.path("ratios.svg"), setup.path("ratios.png")
    result = setup.kelorun("--json", second, "--compare", old, "--plot", ratios_svg, "--plot", ratios_png,
                           *setup.cases("timing"))
    checks.equal("second run: exit status", 0, result.returncode)
    before = {c["name"]: c for c in document["cases"]}
    with open(second) as file:
        now = json.load(file)
    wanted = {}
    for case in now["cases"]:
        then = before[case["name"]]
        if then["verdict"] != "pass":
            continue
        if case["total_us"] and then["total_us"] and case["total_us"] > 0:
            wanted[case["name"]] = ("total", case["total_us"] / then["total_us"])
        else:
            wanted[case["name"]] = ("wall", case["wall_seconds"] / then["wall_seconds"])
    got = {n: (r["basis"], r["ratio"]) for n, r in now.get("compare", {}).get("ratios", {}).items()}
    checks.equal("ratios: cases and bases", {n: b for n, (b, _) in wanted.items()}, {n: b for n, (b, _) in got.items()})
    checks.equal("untimed: compared by wall time", "wall", got.get("untimed", ("?",))[0])
    for name, (_, ratio) in wanted.items():
        checks.true(f"{name}: ratio {ratio} against {got.get(name)}",
                    name in got and math.isclose(got[name][1], ratio, rel_tol=1e-9))
    mean = math.exp(sum(math.log(r) for _, r in wanted.values()) / len(wanted))
    checks.true(f"geometric mean {mean}", math.isclose(now["compare"]["geometric_mean"], mean, rel_tol=1e-9),
                now["compare"]["geometric_mean"])
    checks.holds("the summary says the mean and how many went by wall time",
                 f"geometric mean of {len(wanted)} ratios (new/old) {mean:.3f}; 1 by the exit report's TOTAL, "
                 "1 by wall time", result.stdout)
    bars = plot_bars(checks, "ratios", ratios_svg, ratios_png, unity=True)
    legend = [t.text for t in ET.parse(ratios_svg).getroot().iter("{http://www.w3.org/2000/svg}text")
              if t.get("class") == "legend"]
    # The one ratio by wall time is of a run too short to mean much, unless
    # a loaded machine made it long.
    short = [c for c in now["cases"] if got.get(c["name"], ("",))[0] == "wall" and c["wall_seconds"] < 0.1]
    checks.equal("ratios plot: its legend", ["faster: new/old below 1", "slower: new/old above 1",
                                             "1.0: as fast as the earlier run", f"geometric mean {mean:.3f}"]
                 + ["! 1 ratio of wall times of runs under 0.1 s: too short to mean much"] * len(short), legend)
    checks.equal("ratios plot: one bar per compared case", sorted(wanted), sorted(bars))
    for name, (_, ratio) in wanted.items():
        checks.holds(f"ratios plot: {name}'s bar says its ratio", f"{ratio:.3f}", bars.get(name, ""))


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
        (["--compare", wrong_shape, "verdicts"], None, "is not a kelorun --json file: no list of cases"),
        (["--count", "--remote", "board", "verdicts"], None, "--count and --reference run the programs here"),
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


# ---------------------------------------------------------------- barrier

FAULTY = """
import sys
sys.path.insert(0, sys.argv.pop(1))
import kelorun.display, kelorun.stages
where = sys.argv.pop(1)
real_judge, real_show = kelorun.stages.judge, kelorun.display.Progress.__call__
def judge(case, child):
    if case.name == "add":
        raise RuntimeError("the judge broke on " + case.name)
    real_judge(case, child)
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
                 {n: json.dumps(c["instructions"]) for n, c in runs[0].items()},
                 {n: json.dumps(c["instructions"]) for n, c in runs[1].items()})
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
                 {n: json.dumps(c["instructions"]) for n, c in runs[0].items()},
                 {n: json.dumps(c["instructions"]) for n, c in load(third).items()})
    again = strict_json(third).get("reference", {})
    checks.equal("reference, again: every reference run from the cache", 99, again.get("cached"))
    checks.equal("reference, again: the same ratios", versus.get("ratios"), again.get("ratios"))
    stages = {c["name"]: [s["stage"] for s in c["stages"]] for c in strict_json(third)["cases"]}
    checks.equal("reference, again: nothing built for the reference", {n: ["compile", "link", "run"] for n in names},
                 stages)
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

    reference = ["--reference", "{target}-gcc -O2 -S -o {asm} {src}", "--reference-cache", setup.path("reference")]
    result = setup.kelorun(*plugin, "--cycles", cpu, "--cycles-cache", other_cache, *reference, "--json", third,
                           folder)
    versus = strict_json(third).get("reference", {}).get("cycles") or {}
    checks.true("--reference: -O0 takes more cycles than -O2", (versus.get("geometric_mean") or 0) > 1, versus)
    checks.holds("--reference: the cycles score in the summary", f"{cpu} cycles score: {versus.get('geometric_mean', 0):.3f}",
                 result.stdout)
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
    help_text = " ".join(result.stdout.split())
    for verdict in TABLE:
        checks.holds(f"the page names the verdict {verdict.name}", f"\n.B {verdict.name}\n", page)
        checks.holds(f"--help gives the verdict {verdict.name} its meaning", f"{verdict.name} {verdict.meaning}",
                     help_text)
        checks.holds(f"README names the verdict {verdict.name}", f"`{verdict.name}`", readme)
    for status, _ in EXIT_STATUSES:
        checks.holds(f"the page gives the exit status {status}", f"\n.B {status}\n", page)
    groff = shutil.which("groff")
    if groff:
        rendered = subprocess.run([groff, "-man", "-ww", "-z", page_path], capture_output=True, text=True)
        checks.equal("groff's warnings on the page", "", rendered.stderr)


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

    def start(self, file_limit=None):
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as file:
            file.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {self.folder}/host\n"
                       f"PidFile {self.folder}/sshd.pid\nAuthorizedKeysFile {self.folder}/authorized_keys\n"
                       "UsePAM no\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                       f"PermitRootLogin prohibit-password\nSetEnv TMPDIR={self.parent} HOME={self.home}\n"
                       "LogLevel ERROR\n")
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
        for limit, verdict in (() if args.target else (("64M", "pass"), ("0", "wrong-output"))):
            setup.kelorun("--remote", "board", "--memory", limit, "--json", json_path, *setup.cases("memory"),
                          env=board.env)
            checks.equal(f"hog under --memory {limit} on the board: verdict", verdict,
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
    rows = [  # files, what stderr says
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


def html(args, checks):
    page_test.page(Setup(args, "html"), checks, installed_package(args))


TESTS = {"Conventions": conventions, "Count": count, "Cycles": cycles, "Html": html, "Remote": remote, "Shards": shards,
         "Streams": streams, "Hostile": hostile,
         "Barrier": barrier, "Verdicts": verdicts, "Compile": compile_command, "Timeouts": timeouts,
         "Interrupt": interrupt,
         "Compare": compare, "Progress": progress, "Errors": errors, "Memory": memory, "Docs": docs}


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
    TESTS[args.test](args, checks)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
