"""The results, for people and for machines: the summary, the JSON and JUnit
files, and the comparison with an earlier run. Files are written whole or
not at all: each into a temporary file beside it, then renamed."""

import collections
import datetime
import json
import math
import os
import statistics
import tempfile
import xml.etree.ElementTree as ET

from . import VERSION, cost, cycles
from .discovery import SetupError
from .display import say
from .text import printable, program_text, trimmed, xml_safe
from .verdicts import BY_NAME, NAMES, is_failure

KEPT_BYTES = 64 << 10  # of each stream in the JSON file
SHOWN_STDERR_LINES = 10


# ---------------------------------------------------------------- writing

def write_atomically(path, write):
    """write(file) fills a temporary file in path's folder, which then takes
    path's place: a reader never sees half a file, and two runs naming one
    file leave one whole."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "wb") as file:
            write(file)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def write_each(writers, program):
    """writers: (the path or paths it writes, or None, and how) pairs. Each
    is tried whatever became of the others; True when every one was
    written."""
    written = True
    for path, write in writers:
        if not path:
            continue
        try:
            write()
        except OSError as error:
            say(f"{program}: cannot write {printable(path)}: {error.strerror or error}\n")
            written = False
    return written


# ---------------------------------------------------------------- compare

def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def read_json(path, why=""):
    """An earlier --json file's document; why, the option it is read for."""
    try:
        with open(path, "rb") as file:
            return json.loads(file.read())
    except OSError as error:
        raise SetupError(f"cannot read {printable(path)}{why}: {error.strerror}") from None
    except ValueError as error:
        raise SetupError(f"{printable(path)} is not JSON{why}: {error}") from None


def load_earlier(path):
    """The cases of an earlier --json file, by name, checked for what the
    comparison reads."""
    document = read_json(path, " (--compare)")
    if not isinstance(document, dict) or not isinstance(document.get("cases"), list):
        raise SetupError(f"{printable(path)} is not a kelorun --json file: no list of cases (--compare)")
    cases = {}
    for index, case in enumerate(document["cases"]):
        where = f"{printable(path)}: case {index + 1}"
        if not isinstance(case, dict) or not isinstance(case.get("name"), str):
            raise SetupError(f"{where} has no name (--compare)")
        if not isinstance(case.get("verdict"), str):
            raise SetupError(f"{where} has no verdict (--compare)")
        for key in ("total_us", "wall_seconds"):
            if case.get(key) is not None and not number(case[key]):
                raise SetupError(f"{where}: {key} is {case[key]!r}, not a number (--compare)")
        counts = case.get("instructions")
        if counts is not None and not (isinstance(counts, dict)
                                       and all(number(counts.get(k)) for k in ("total", "interval_total", "stops"))):
            raise SetupError(f"{where}: instructions is {counts!r}, not the counts kelorun writes (--compare)")
        cases[case["name"]] = case
    return cases


def ratios_summary(ratios, **more):
    values = [r["ratio"] for r in ratios.values()]
    by = collections.Counter(r["basis"] for r in ratios.values())
    return {"ratios": ratios, "geometric_mean": statistics.geometric_mean(values) if values else None,
            "by": {basis: by[basis] for basis in cost.BASES if by[basis]}, **more}


def compare(cases, earlier, against):
    """Per case new/old by the best measure both runs have (cost.ratio);
    only cases that passed in both runs."""
    ratios = {}
    for case in cases:
        before = earlier.get(case.name)
        if case.verdict != "pass" or not before or before.get("verdict") != "pass":
            continue
        entry = cost.ratio(cost.measure_of(case), before)
        if entry:
            ratios[case.name] = entry
    estimates = {case.name: ((getattr(case, "cycles", None), case.instructions),
                             (earlier[case.name].get("cycles"), earlier[case.name].get("instructions")))
                 for case in cases if case.name in ratios}
    return ratios_summary(ratios, against=printable(against), **with_cycles(estimates))


def with_cycles(estimates):
    """The cycles ratios beside the ratios, where --cycles estimated both."""
    found = cycles.ratios(estimates)
    return {"cycles": found} if found else {}


def cycles_words(result):
    found = result.get("cycles")
    if not found:
        return ""
    n = len(found["ratios"])
    return f"; {found['cpu']} cycles: {found['geometric_mean']:.3f} over {n} case{'s' * (n != 1)}"


def against_reference(cases, command):
    """Per case, its cost over the reference compiler's, where both passed:
    the score a course or a contest gives is their geometric mean."""
    ratios = {}
    for case in cases:
        if case.verdict == "pass" and case.reference and case.reference["verdict"] == "pass":
            entry = cost.ratio(cost.measure_of(case), case.reference)
            if entry:
                ratios[case.name] = entry
    done = [case.reference for case in cases if case.reference]
    estimates = {case.name: ((getattr(case, "cycles", None), case.instructions),
                             (case.reference.get("cycles"), case.reference.get("instructions")))
                 for case in cases if case.name in ratios}
    return ratios_summary(ratios, **with_cycles(estimates), command=command, cached=sum(r["cached"] for r in done),
                          failed=sum(r["verdict"] != "pass" for r in done))


def ratio_words(result):
    """How many ratios each measure gave, in words."""
    return ", ".join(f"{n} by {cost.WORDS[basis]}" for basis, n in result["by"].items())


# ---------------------------------------------------------------- summary

def counts(cases):
    by = collections.Counter(case.verdict for case in cases)
    failed = sum(n for verdict, n in by.items() if is_failure(verdict))
    return by["pass"], failed, by["not-run"], {name: by[name] for name in NAMES if by[name]}


def details_text(case):
    lines = [f"{case.verdict}: {case.detail}"]
    if case.difference:
        d = case.difference
        if case.verdict != "wrong-output":
            lines.append(f"  output line {d['line']}: expected {d['expected']}, got {d['actual']}")
        lines += ["  " + line for line in d["context"].splitlines()]
    if case.messages:
        lines += ["  " + line for line in case.messages.splitlines()]
    if case.program_stderr and case.verdict not in ("compile-error", "link-error"):
        lines.append("  the program's standard error:")
        lines += ["    " + line for line in trimmed(case.program_stderr, SHOWN_STDERR_LINES).splitlines()]
    if case.rerun:
        lines.append(f"  rerun: {printable(case.rerun)}")
    return "\n".join(lines)


def counted(case):
    """The instructions the summary shows: those of the timed intervals where
    the program times itself, else of the whole run."""
    shown = cost.shown_count(case.instructions)
    return "-" if shown is None else str(shown)


def summary(cases, comparison, versus=None, count=False):
    estimated = any(getattr(case, "cycles", None) for case in cases)
    rows = [("VERDICT", "CASE", "TOTAL s", "WALL s") + (("INSNS",) if count else ()) + (("CYCLES",) if estimated else ())
            + (("RATIO",) if comparison else ()) + (("VS REF",) if versus else ())]
    for case in cases:
        row = (case.verdict, case.name,
               f"{case.total_us / 1e6:.6f}" if case.total_us is not None else "-",
               f"{case.wall:.3f}" if case.wall is not None else "-")
        if count:
            row += (counted(case),)
        if estimated:
            shown = cycles.shown_cycles(getattr(case, "cycles", None), case.instructions)
            row += ("-" if shown is None else str(shown),)
        for result in filter(None, (comparison, versus)):
            entry = result["ratios"].get(case.name)
            row += (cost.shown(entry) if entry else "-",)
        rows.append(row)
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    out = []
    for row in rows:
        out.append("  ".join(cell.ljust(w) if i < 2 else cell.rjust(w)
                             for i, (cell, w) in enumerate(zip(row, widths))).rstrip())
    for case in cases:
        if is_failure(case.verdict):
            out.append(f"\nFAIL {case.name}\n" + details_text(case))
    if comparison:
        mean = comparison["geometric_mean"]
        n = len(comparison["ratios"])
        out.append(f"\nagainst {comparison['against']}: geometric mean of {n} ratio{'s' * (n != 1)} "
                   "(new/old) " + (f"{mean:.3f}" if mean else "-") + (f"; {ratio_words(comparison)}" if n else "")
                   + cycles_words(comparison))
    if versus:
        mean = versus["geometric_mean"]
        n = len(versus["ratios"])
        out.append(f"\nagainst the reference ({versus['command']}): score " + (f"{mean:.3f}" if mean else "-")
                   + f", the geometric mean of {n} ratio{'s' * (n != 1)} (yours/reference)"
                   + (f"; {ratio_words(versus)}" if n else "") + cycles_words(versus).replace(":", " score:", 1)
                   + f"; {versus['cached']} reference run{'s' * (versus['cached'] != 1)} from the cache"
                   + (f"; {versus['failed']} failed with the reference compiler" if versus["failed"] else ""))
    passed, failed, not_run, _ = counts(cases)
    out.append(f"\n{passed} passed, {failed} failed" + (f", {not_run} not run" if not_run else ""))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- JSON

def case_json(case):
    result = {"name": case.name, "source": printable(case.source), "verdict": case.verdict,
              "detail": case.detail, "expected_status": case.expected_status, "status": case.status,
              "signal": case.signal, "wall_seconds": case.wall, "seconds": case.seconds,
              "total_us": case.total_us, "instructions": case.instructions, "timers": case.timers,
              "report": case.report,
              "stderr": program_text(case.program_stderr[:KEPT_BYTES]),
              "rerun": printable(case.rerun),
              "stages": [{"stage": c.stage, "argv": [printable(a) for a in c.argv], "status": c.returncode,
                          "seconds": c.seconds, "left_behind": c.left_behind} for c in case.stages]}
    if getattr(case, "cycles", None):
        result["cycles"] = case.cycles
    if case.reference:
        result["reference"] = case.reference
    if is_failure(case.verdict):
        result["stdout"] = program_text(case.stdout[:KEPT_BYTES])
        # What the page sets beside the output, and the sizes of both, so
        # that a cut one says so.
        result["expected"] = program_text(case.expected[:KEPT_BYTES]) if case.expected is not None else None
        result["stdout_bytes"], result["stderr_bytes"] = len(case.stdout), len(case.program_stderr)
        result["expected_bytes"] = len(case.expected) if case.expected is not None else None
        result["messages"] = case.messages
        result["first_difference"] = case.difference
    return result


def document(cases, plan, comparison, stop, versus=None):
    """Everything a run found, as the JSON file holds it: what the other
    reports of a finished run are made from."""
    passed, failed, not_run, by = counts(cases)
    result = {"tool": "kelorun", "version": VERSION, "target": plan.target,
                "emulator": plan.emulator, "link": "static" if plan.static else "dynamic",
                "date": datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).isoformat(),
                "interrupted": stop is not None, "stopped": stop.reason if stop else None,
                "summary": {"passed": passed, "failed": failed, "not_run": not_run, "verdicts": by},
                "cases": [case_json(c) for c in cases]}
    if comparison:
        result["compare"] = comparison
    if versus:
        result["reference"] = versus
    return result


def write_json(path, run):
    """run: a document()."""
    text = json.dumps(run, indent=1, allow_nan=False) + "\n"
    write_atomically(path, lambda file: file.write(text.encode()))


# ---------------------------------------------------------------- JUnit

def element(parent, tag, attributes=None, text=None):
    node = ET.SubElement(parent, tag, {k: xml_safe(v) for k, v in (attributes or {}).items()})
    if text is not None:
        node.text = xml_safe(text)
    return node


def junit_properties(case):
    found = []
    if case.wall is not None:
        found.append(("wall_seconds", f"{case.wall:.6f}"))
    if case.total_us is not None:
        found.append(("total_us", str(case.total_us)))
    counts = case.instructions
    if counts:
        found += [("instructions", str(counts["total"])), ("instructions_in_intervals", str(counts["interval_total"])),
                  ("intervals", str(counts["stops"]))]
    return found


def write_junit(path, cases, plan):
    passed, failed, not_run, _ = counts(cases)
    attributes = {"tests": str(len(cases)), "failures": str(failed), "errors": "0",
                  "skipped": str(not_run), "time": f"{sum(case.seconds for case in cases):.3f}"}
    suites = ET.Element("testsuites", attributes)
    name = f"kelorun.{plan.target}"
    suite = element(suites, "testsuite", {"name": name, **attributes})
    for case in cases:
        node = element(suite, "testcase", {"classname": name, "name": case.name, "time": f"{case.seconds:.3f}"})
        properties = junit_properties(case)
        if properties:
            listed = element(node, "properties")
            for key, value in properties:
                element(listed, "property", {"name": key, "value": value})
        if case.verdict == "not-run":
            element(node, "skipped", {"message": "not run: " + BY_NAME["not-run"].meaning})
        elif is_failure(case.verdict):
            element(node, "failure", {"type": case.verdict, "message": case.detail}, details_text(case))
        if case.program_stderr:
            element(node, "system-err", text=program_text(case.program_stderr[:KEPT_BYTES]))
    data = ET.tostring(suites, encoding="utf-8", xml_declaration=True) + b"\n"
    write_atomically(path, lambda file: file.write(data))
