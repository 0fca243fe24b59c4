"""The results, for people and for machines: the summary, the JSON and JUnit
files, and the comparison with an earlier run. Files are written whole or
not at all (files.write_atomically)."""

import os

from . import cost, cycles, failures, results, score
from .display import say
from .errors import SetupError
from .files import write_atomically
from .results import KEPT_BYTES, counts, ratios_summary  # noqa: F401 (KEPT_BYTES: what the page reads here)
from .text import printable, trimmed, xml_safe
from .verdicts import BY_NAME, is_failure

SHOWN_STDERR_LINES = 10


def output_identity(path):
    """What tells two result files apart: the file itself where there is
    one (a link, a hard link, ./sub/../X all name it), else the path the
    new file would have."""
    try:
        found = os.stat(path)
        return ("file", found.st_dev, found.st_ino)
    except OSError:
        return ("path", os.path.realpath(path))


def check_distinct(named):
    """named: (option, path) pairs of the result files asked for. Two that
    are one file are refused before anything runs: one would overwrite the
    other."""
    seen = {}
    for option, path in named:
        identity = output_identity(path)
        if identity in seen:
            first, where = seen[identity]
            raise SetupError(f"{first} {printable(where)} and {option} {printable(path)} are one file: "
                             "each result needs a file of its own")
        seen[identity] = (option, path)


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

def load_earlier(path):
    """The cases of an earlier --json file, by name, read back as a run's
    cases are (results.read_document)."""
    return {case.name: case for case in results.read_document(path, " (--compare)").cases}


def compare(cases, earlier, against):
    """Per case new/old by the best measure both runs have (cost.ratio);
    only cases that passed in both runs. earlier: by name, CaseResults (or
    dicts as a --json file holds a case)."""
    ratios, estimates = {}, {}
    for case in cases:
        before = earlier.get(case.name)
        if isinstance(before, dict):
            before = results.CaseResult.from_json(dict({"source": ""}, **before))
        if case.verdict != "pass" or not before or before.verdict != "pass":
            continue
        entry = cost.ratio(cost.measure_of(case), cost.measure_of(before))
        if entry:
            ratios[case.name] = entry
            estimates[case.name] = ((case.cycles, case.instructions), (before.cycles, before.instructions))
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


def ratio_words(result):
    """How many ratios each measure gave, in words."""
    return ", ".join(f"{n} by {cost.WORDS[basis]}" for basis, n in result["by"].items())


# ---------------------------------------------------------------- summary

def details_text(case):
    """case: a results.CaseResult."""
    lines = [f"{case.verdict}: {case.detail}"]
    if case.difference:
        d = case.difference
        if case.verdict != "wrong-output":
            lines.append(f"  output line {d['line']}: expected {d['expected']}, got {d['actual']}")
        lines += ["  " + line for line in d["context"].splitlines()]
    if case.messages:
        lines += ["  " + line for line in case.messages.splitlines()]
    # The explanation itself is in the program's standard error below.
    named = [line for line in case.crash or () if not line.startswith("kelolib-check: ")]
    if named:
        lines.append("  the crash's pc, by the target's binutils:")
        lines += ["    " + line for line in named]
    if case.stderr and case.verdict not in ("compile-error", "link-error"):
        lines.append("  the program's standard error:")
        lines += ["    " + line for line in trimmed(case.program_stderr, SHOWN_STDERR_LINES).splitlines()]
    if case.rerun:
        lines.append(f"  rerun: {case.rerun}")  # shell_join made it safe to show and to paste
    return "\n".join(lines)


def counted(case):
    """The instructions the summary shows: those of the timed intervals where
    the program times itself, else of the whole run."""
    shown = cost.shown_count(case.instructions)
    return "-" if shown is None else str(shown)


def group_words(group, policy, command=None):
    """command: the whole suite's reference command, which a group's own
    (from the suite file) is said beside."""
    n = group["cases"]
    text = f"{group['passed']} of {n} case{'s' * (n != 1)} passed"
    if group["score"] is not None:
        text += "; " + score.words(group["score"], policy)
    if group.get("reference_command") not in (None, command):
        text += f"; its own reference: {group['reference_command']}"
    return text


def summary(run, in_full=failures.SHOWN_IN_FULL):
    """run: a results.Run. What kelorun prints at the end, a merge alike."""
    cases, comparison, versus, count = run.cases, run.compare, run.reference, run.counted
    policy = score.Policy.from_json(run.policy)
    estimated = run.cycles is not None or any(case.cycles for case in cases)
    rows = [("VERDICT", "CASE", "TOTAL s", "WALL s") + (("INSNS",) if count else ())
            + (("CYCLES",) if estimated else ())
            + (("RATIO",) if comparison else ()) + (("VS REF",) if versus else ())]
    for case in cases:
        row = (case.verdict, case.name,
               f"{case.total_us / 1e6:.6f}" if case.total_us is not None else "-",
               f"{case.wall:.3f}" if case.wall is not None else "-")
        if count:
            row += (counted(case),)
        if estimated:
            shown = cycles.shown_cycles(case.cycles, case.instructions)
            row += ("-" if shown is None else str(shown),)
        if comparison:
            entry = comparison["ratios"].get(case.name)
            row += (cost.shown(entry) if entry else "-",)
        if versus:
            entry = case.score or {}
            shown = cost.shown({"ratio": entry["ratio"], "basis": entry["basis"]}) if entry.get("basis") else \
                f"{entry['ratio']:g} (failed)" if entry.get("as") == score.PENALISED else "-"
            row += (shown + (" (capped)" if entry.get("as") == "capped" else ""),)
        rows.append(row)
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    out = []
    for row in rows:
        out.append("  ".join(cell.ljust(w) if i < 2 else cell.rjust(w)
                             for i, (cell, w) in enumerate(zip(row, widths))).rstrip())
    out += failures.listing(cases, details_text, in_full)
    if comparison:
        mean = comparison["geometric_mean"]
        n = len(comparison["ratios"])
        out.append(f"\nagainst {comparison['against']}: geometric mean of {n} ratio{'s' * (n != 1)} "
                   "(new/old) " + (f"{mean:.3f}" if mean else "-") + (f"; {ratio_words(comparison)}" if n else "")
                   + cycles_words(comparison))
    if versus:
        out.append(f"\nagainst the reference ({versus['command']}): " + score.words(run.score, policy)
                   + f"; {versus['cached']} reference run{'s' * (versus['cached'] != 1)} from the cache"
                   + (f"; {versus['failed']} failed with the reference compiler" if versus["failed"] else ""))
    if run.groups:
        out.append("")
        width = max(len(g["name"]) for g in run.groups)
        command = (versus or {}).get("command")
        out += [f"group {g['name']:<{width}}  {group_words(g, policy, command)}" for g in run.groups]
    passed, failed, not_run = run.summary["passed"], run.summary["failed"], run.summary["not_run"]
    out.append(f"\n{passed} passed, {failed} failed" + (f", {not_run} not run" if not_run else ""))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- JUnit

def element(parent, tag, attributes=None, text=None):
    import xml.etree.ElementTree as ET  # here: a run without --junit does without it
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
    entry = case.score
    if entry:
        found += [("score_as", entry["as"])] + ([("score_ratio", f"{entry['ratio']:.6f}")] if entry["ratio"] else []) \
            + ([("score_why", entry["why"])] if entry["why"] else [])
    return found


def score_properties(block, policy):
    if block is None:
        return []
    value = block["value"]
    return [("score", f"{value:.6f}" if value is not None else "-"), ("score_by", block["by"]),
            *((key, str(block[key])) for key in ("scored", "measured", "capped", "penalised", "left_out")),
            ("score_words", score.words(block, policy))]


def junit_suite(file, name, cases, properties):
    import xml.etree.ElementTree as ET
    passed, failed, not_run, _ = counts(cases)
    attributes = {"name": name, "tests": str(len(cases)), "failures": str(failed), "errors": "0",
                  "skipped": str(not_run), "time": f"{sum(case.seconds for case in cases):.3f}"}
    head = ET.Element("testsuite", {k: xml_safe(v) for k, v in attributes.items()})
    if properties:
        listed = element(head, "properties")
        for key, value in properties:
            element(listed, "property", {"name": key, "value": value})
    # The testsuite's own element by hand, each case's made and written in
    # turn: the file of 100,000 cases is never all in memory at once.
    text = ET.tostring(head, encoding="utf-8")
    if text.endswith(b" />"):
        text = text[:-3] + b"></testsuite>"
    opening, closing = text[:-len(b"</testsuite>")], b"</testsuite>"
    file.write(opening)
    for case in cases:
        file.write(ET.tostring(testcase(case, name), encoding="utf-8"))
    file.write(closing)


def testcase(case, name):
    import xml.etree.ElementTree as ET
    node = ET.Element("testcase", {"classname": xml_safe(name), "name": xml_safe(case.name),
                                   "time": f"{case.seconds:.3f}"})
    found = junit_properties(case)
    if found:
        listed = element(node, "properties")
        for key, value in found:
            element(listed, "property", {"name": key, "value": value})
    if case.verdict == "not-run":
        element(node, "skipped", {"message": "not run: " + BY_NAME["not-run"].meaning})
    elif is_failure(case.verdict):
        element(node, "failure", {"type": case.verdict, "message": case.detail}, details_text(case))
    if case.stderr:
        element(node, "system-err", text=case.stderr)
    return node


def write_junit(path, run):
    """A testsuite of the cases outside any group (all of them where the
    suite has no groups) with the suite's score, then one per group with
    its score."""
    import xml.etree.ElementTree as ET
    policy = score.Policy.from_json(run.policy)
    passed, failed, not_run, _ = counts(run.cases)
    attributes = {"tests": str(len(run.cases)), "failures": str(failed), "errors": "0",
                  "skipped": str(not_run), "time": f"{sum(case.seconds for case in run.cases):.3f}"}
    name = f"kelorun.{run.target}"

    def write(file):
        file.write(b"<?xml version='1.0' encoding='utf-8'?>\n")
        file.write(ET.tostring(ET.Element("testsuites", attributes), encoding="utf-8")[:-3] + b">")
        # The whole suite's score goes with the first testsuite, even one
        # that holds no case of its own.
        loose = [case for case in run.cases if case.group is None]
        junit_suite(file, name, loose, score_properties(run.score, policy))
        for group in run.groups:
            junit_suite(file, f"{name}.{group['name']}", [c for c in run.cases if c.group == group["name"]],
                        score_properties(group["score"], policy))
        file.write(b"</testsuites>\n")
    write_atomically(path, write)
