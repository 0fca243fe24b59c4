"""The verdict of a run: its output, status and exit report against what the
case expects."""

import re
import signal
import subprocess

from . import verdicts
from .text import quoted

# The report's numbers are C ints, each in the one form the library's
# printf writes it, "%d" or a tag's "%04d": no leading zero beyond the
# width, no "-0", nothing longer than an int, which is never handed to
# int(). "Timer@1-2" is no line of the library's.
INT = rb"(0|-?[1-9]\d{0,9})"
TAG = rb"(\d{4}|[1-9]\d{4,9}|-(?!000)\d{3}|-[1-9]\d{3,9})"
TIMER_LINE = re.compile(rb"Timer@" + TAG + rb"-" + TAG + rb": " + INT + rb"H-" + INT + rb"M-" + INT + rb"S-"
                        + INT + rb"us\n")
TOTAL_LINE = re.compile(rb"TOTAL: " + INT + rb"H-" + INT + rb"M-" + INT + rb"S-" + INT + rb"us\n")
INT_RANGE = range(-2 ** 31, 2 ** 31)
CONTEXT_LINES = 2
# The most of one line a difference shows: a line of any length is shown
# from a little before where it differs, and says which bytes are shown.
SHOWN_BYTES = 200
SHOWN_BEFORE = 40


def lines_of(data):
    parts = data.split(b"\n")
    lines = [p + b"\n" for p in parts[:-1]]
    if parts[-1]:
        lines.append(parts[-1])
    return lines


def common_prefix(a, b):
    """How many bytes a and b begin with alike, by halving (each step one
    comparison of slices), for lines of any length."""
    lo, hi = 0, min(len(a), len(b))
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if a[:mid] == b[:mid]:
            lo = mid
        else:
            hi = mid - 1
    return lo


def shown_line(line, column=0):
    """A line quoted whole, or, past SHOWN_BYTES, the part of it from a
    little before column, saying where in the line that part is."""
    if len(line) <= SHOWN_BYTES:
        return quoted(line)
    start = max(0, min(column - SHOWN_BEFORE, len(line) - SHOWN_BYTES))
    part = line[start:start + SHOWN_BYTES]
    return quoted(part) + f" (bytes {start + 1}-{start + len(part)} of the line's {len(line)})"


def first_difference(expected, actual):
    """Where two outputs first differ: the line, both lines quoted, and the
    lines around it as a unified diff."""
    want, got = lines_of(expected), lines_of(actual)
    number = next((n for n in range(max(len(want), len(got)))
                   if n >= len(want) or n >= len(got) or want[n] != got[n]), None)
    if number is None:
        return None
    a = want[number] if number < len(want) else None
    b = got[number] if number < len(got) else None
    column = common_prefix(a, b) if a is not None and b is not None else 0
    lo = max(number - CONTEXT_LINES, 0)
    context = [f"from line {lo + 1}:"]
    import difflib  # here: a run whose outputs all match does without it

    for line in difflib.ndiff([shown_line(x, column) for x in want[lo:number + CONTEXT_LINES + 1]],
                              [shown_line(x, column) for x in got[lo:number + CONTEXT_LINES + 1]]):
        if line[0] in " -+":
            context.append(line)
    return {"line": number + 1,
            "expected": shown_line(a, column) if a is not None else "end of output",
            "actual": shown_line(b, column) if b is not None else "end of output",
            "context": "\n".join(context)}


def parse_line(pattern, line):
    """The numbers of a report line, or None unless it is one, each an int."""
    match = pattern.fullmatch(line)
    if not match:
        return None
    numbers = [int(group) for group in match.groups()]
    if any(n not in INT_RANGE for n in numbers):
        return None
    return numbers


def microseconds(h, m, s, us):
    return ((h * 60 + m) * 60 + s) * 1000000 + us


class Report:
    """The exit report read from the end of standard error."""

    def __init__(self, stderr):
        self.before = stderr     # what the program wrote to stderr before it
        self.lines = []
        self.timers = []
        self.total_us = None
        self.problem = None
        lines = lines_of(stderr)
        if not lines:
            self.problem = "missing (standard error is empty)"
            return
        total = parse_line(TOTAL_LINE, lines[-1])
        if total is None:
            problem = "malformed" if lines[-1].startswith(b"TOTAL") else "missing"
            self.problem = f"{problem} (last line of standard error: {quoted(lines[-1][:200])})"
            return
        start = len(lines) - 1
        timers = []
        while start > 0:
            numbers = parse_line(TIMER_LINE, lines[start - 1])
            if numbers is None:
                break
            timers.append((lines[start - 1], numbers))
            start -= 1
        if start > 0 and lines[start - 1].startswith(b"Timer@"):
            self.problem = f"malformed (timer line {quoted(lines[start - 1][:200])})"
            return
        for line, (first, last, *fields) in reversed(timers):
            self.timers.append({"start": first, "stop": last, "us": microseconds(*fields),
                                "line": line.decode().rstrip("\n")})
        self.lines = [line.decode().rstrip("\n") for line in lines[start:]]
        self.before = b"".join(lines[:start])
        self.total_us = microseconds(*total)


def signal_name(number, short=False):
    try:
        name = signal.Signals(number).name
    except ValueError:
        return f"signal {number}"
    description = signal.strsignal(number)
    return f"{name} ({description})" if description and not short else name


def seconds_text(value):
    return f"{value:g}"


def parse_status(text, file_name):
    """The exit status a .status file holds, 0 to 255."""
    text = text.strip()
    if not re.fullmatch(rb"\d{1,3}", text) or int(text) > 255:
        raise ValueError(f"{file_name} holds {quoted(text[:80])}, not an exit status 0 to 255")
    return int(text)


def stage_failure(child, what):
    if child.start_error:
        return child.start_error
    if child.timed_out:
        return f"{what} was killed after {seconds_text(child.time_limit)} s (time limit)"
    if child.over_cap:
        return f"{what} was killed: its {child.over_cap} passed {child.cap} bytes (--output-cap)"
    if child.signal_number:
        return f"{what} was killed by {signal_name(child.signal_number)}"
    return f"{what} exited with status {child.returncode}"


# The checking build's lines on standard error (runtime/check/check.c): its
# findings, then, when the program crashed, the explanation, whose first
# line names the signal.
CHECK_PREFIX = b"kelolib-check: "
CRASH_LINE = re.compile(rb"kelolib-check: SIG(SEGV|BUS|ILL|FPE|TRAP)\b")
PC_LINE = re.compile(rb"kelolib-check: pc (0x[0-9a-f]+)")
TOOL_TIME_LIMIT = 10


def check_lines(stderr):
    """The checking build's findings and its crash explanation, as text."""
    findings, crash = [], []
    for line in lines_of(stderr):
        if not line.startswith(CHECK_PREFIX):
            continue
        if crash or CRASH_LINE.match(line):
            crash.append(line)
        else:
            findings.append(line)
    def shown(lines):
        return [quoted(line.rstrip(b"\n"))[1:-1] for line in lines]
    return shown(findings), shown(crash)


def tool_output(argv):
    try:
        done = subprocess.run(argv, capture_output=True, timeout=TOOL_TIME_LIMIT, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return done.stdout.decode(errors="replace") if done.returncode == 0 else ""


def explain_pc(plan, program, crash):
    """The crash's pc by the target's addr2line (function and line) and its
    instruction by objdump. Only for a static program, whose addresses are
    the file's own."""
    pc = next((m.group(1).decode() for m in map(PC_LINE.match, (l.encode() for l in crash)) if m), None)
    if pc is None or not plan.static or not program:
        return []
    more = []
    if plan.addr2line:
        where = tool_output([plan.addr2line, "-f", "-C", "-e", program, pc]).split("\n")
        if len(where) >= 2 and where[0] != "??":
            more.append(f"pc {pc} is in {where[0]}" + (f" at {where[1]}" if not where[1].startswith("??") else ""))
    if plan.objdump:
        address = int(pc, 16)
        listing = tool_output([plan.objdump, "-d", "--no-show-raw-insn", f"--start-address={address:#x}",
                               f"--stop-address={address + 16:#x}", program])
        instruction = next((line.strip() for line in listing.splitlines()
                            if re.match(rf"\s*0*{address:x}:\s", line)), None)
        if instruction:
            more.append("the faulting instruction: " + " ".join(instruction.split()))
    return more


def judge(case, child, plan=None):
    """The run's verdict: of those that apply, the first in the table's
    order of precedence."""
    case.wall = child.seconds
    case.stdout, case.stderr = bytes(child.out), bytes(child.err)
    report = Report(case.stderr)
    case.program_stderr, case.report, case.timers, case.total_us = \
        report.before, report.lines, report.timers, report.total_us
    number = child.signal_number
    case.signal = signal_name(number, short=True) if number else None
    case.status = child.returncode if number is None else None
    # The shell's 128+N stands for death by signal N, so a .status of 134 is
    # an expected abort().
    status_right = (case.status == case.expected_status
                    or number is not None and case.expected_status == 128 + number)
    output_right = case.stdout == case.expected and len(case.stdout) == case.expected_size
    if not output_right:
        case.difference = first_difference(case.expected, case.stdout)
    found = {}
    if child.start_error:
        found["wrong-status"] = child.start_error
    if child.timed_out:
        found["timeout"] = f"killed after {seconds_text(child.time_limit)} s (--timeout)"
    if child.over_cap:
        found["output-cap"] = f"{child.over_cap} passed {child.cap} bytes (--output-cap); killed"
    if plan is not None and plan.check:
        case.check_findings, case.crash = check_lines(report.before)
        if case.check_findings:
            n = len(case.check_findings)
            found["check-failed"] = f"{n} finding{'s' * (n != 1)} of the checking build; the first: " \
                + case.check_findings[0].removeprefix("kelolib-check: ")
        if case.crash:
            case.crash += explain_pc(plan, child.argv[-1] if child.argv else None, case.crash)
    if number is not None and not status_right:
        found["signal"] = f"killed by {signal_name(number)}"
        if case.crash:
            found["signal"] += "; " + case.crash[0].removeprefix("kelolib-check: ")
    if not status_right:
        shown = case.status if case.status is not None else f"none (killed by {case.signal})"
        found.setdefault("wrong-status", f"exit status {shown}, expected {case.expected_status}"
                         + ("; the output differs too" if not output_right else ""))
    if not output_right:
        d = case.difference
        found["wrong-output"] = f"line {d['line']}: expected {d['expected']}, got {d['actual']}"
    # A death by signal, even an expected one, never gets to the report.
    if report.problem and number is None:
        found["no-report"] = f"exit report {report.problem}"
    verdict = verdicts.first(found) if found else "pass"
    case.set(verdict, found.get(verdict, ""))
