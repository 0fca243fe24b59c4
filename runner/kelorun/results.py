"""The result model: what one case gave (CaseResult) and what a run gave
(Run), each with every field declared, made once and then only read.

A case's result is made in one place, of_case(), when its run is over, and
it is written to the JSON file and read back by one pair of functions,
CaseResult.to_json() and CaseResult.from_json(). The summary, JUnit, the
plot, the page, `kelorun merge` and --compare all read these, so a merged
run and a run of the whole suite are made alike: build() computes the
counts, the groups, the score and the reference block from the cases, for
a run and for a merge."""

# The fields' types are only read, never evaluated: as strings, they need no
# typing module, which would cost every run's start some 3 ms.
from __future__ import annotations

import collections
import json
import math
import sys
from dataclasses import dataclass, field, fields, replace

from . import VERSION, cost, cycles, score
from .errors import SetupError
from .files import write_atomically
from .text import printable, program_text
from .verdicts import NAMES, is_failure

KEPT_BYTES = 64 << 10  # of each stream, and of the input, in the JSON file


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


# Slots: no __dict__ a case, which made 100,000 cases' results half of a
# run's memory (a Python before 3.10 does without).
SLOTS = {"slots": True} if sys.version_info >= (3, 10) else {}


@dataclass(frozen=True, **SLOTS)
class CaseResult:
    """One case, as the JSON file holds it. The fields after first_difference
    are written only for a failing case (its outputs, for the page and for
    a reader); score only with --reference."""
    name: str
    source: str
    verdict: str
    detail: str = ""
    group: str | None = None        # the suite's subfolder the case is in
    weight: float = 1.0
    limits: dict | None = None      # {"timeout", "memory", "output_cap"} that applied (or a cases.Limits)
    expected_status: int = 0
    status: int | None = None
    signal: str | None = None
    wall_seconds: float | None = None
    seconds: float = 0.0
    total_us: int | None = None
    instructions: dict | None = None
    cycles: dict | None = None        # with --cycles: the estimate of the core's cycles (cycles.weigh)
    timers: list = field(default_factory=list)
    report: list = field(default_factory=list)
    stderr: str = ""                   # the program's, without the report, cut at KEPT_BYTES
    rerun: str = ""                    # as it ran: the work folder's paths (str() of it: it may be packed)
    rerun_here: str = ""               # to type in the suite's folder
    stages: list = field(default_factory=list)
    reference: dict | None = None   # the reference compiler's result, with --reference
    score: dict | None = None       # how the case counts in the score (score.case_entry)
    check_findings: list | None = None  # with --check: the checking build's findings
    crash: list | None = None       # and its explanation of a crash, symbolised
    policy: dict | None = None      # the scoring policy it is counted by, and where each part came from
    reference_command: str | None = None  # the reference command its reference build used
    # A failing case's alone:
    stdout: str | None = None
    expected: str | None = None
    input: str | None = None
    stdout_bytes: int | None = None
    stderr_bytes: int | None = None
    expected_bytes: int | None = None
    input_bytes: int | None = None
    messages: str = ""
    first_difference: dict | None = None

    FAILURE_ONLY = ("stdout", "expected", "input", "stdout_bytes", "stderr_bytes", "expected_bytes", "input_bytes",
                    "messages", "first_difference")
    OPTIONAL = ("cycles", "reference", "score", "check_findings", "crash", "policy", "reference_command")

    # What the summary and JUnit read, by the names a running case has.
    @property
    def wall(self):
        return self.wall_seconds

    @property
    def difference(self):
        return self.first_difference

    @property
    def program_stderr(self):
        return self.stderr.encode("utf-8", "surrogateescape")

    def to_json(self):
        failing = is_failure(self.verdict)
        out = {}
        for f in fields(self):
            value = getattr(self, f.name)
            if f.name in self.FAILURE_ONLY and not failing or f.name in self.OPTIONAL and value is None:
                continue
            if f.name == "stages":
                value = [stage_json(stage) for stage in value]
            elif f.name in ("rerun", "rerun_here"):
                value = str(value)
            elif f.name == "limits" and value is not None and not isinstance(value, dict):
                value = value.to_json()  # a run's cases.Limits, often one object for many cases
            out[f.name] = value
        return out

    @classmethod
    def from_json(cls, data):
        """A case of a --json file; ValueError saying what is wrong with it."""
        if not isinstance(data, dict) or not isinstance(data.get("name"), str):
            raise ValueError("has no name")
        if not isinstance(data.get("verdict"), str):
            raise ValueError("has no verdict")
        problem = cost.measure_problem(data)  # numbers a run gives, not merely numbers
        if problem:
            raise ValueError(problem)
        estimate = data.get("cycles")
        if estimate is not None and not cycles.well_formed(estimate):
            raise ValueError(f"cycles is {estimate!r}, not an estimate kelorun writes")
        known = {f.name: f for f in fields(cls)}
        values = {key: value for key, value in data.items() if key in known}
        for key in ("detail", "stderr", "rerun", "rerun_here", "messages", "source"):
            if not isinstance(values.get(key, ""), str):
                raise ValueError(f"{key} is {values[key]!r}, not text")
            if values.get(key) is None:
                values.pop(key, None)
        for key in ("check_findings", "crash"):
            if values.get(key) is not None and not (isinstance(values[key], list)
                                                    and all(isinstance(line, str) for line in values[key])):
                raise ValueError(f"{key} is {values[key]!r}, not a list of lines")
        for key in ("timers", "report", "stages"):
            if not isinstance(values.get(key, []), list):
                raise ValueError(f"{key} is {values[key]!r}, not a list")
        if values.get("policy") is not None and not (
                isinstance(values["policy"], dict) and number(values["policy"].get("penalty"))
                and (values["policy"].get("cap") is None or number(values["policy"]["cap"]))):
            raise ValueError(f"policy is {values['policy']!r}, not a penalty and a cap")
        if not isinstance(values.get("reference_command") or "", str):
            raise ValueError(f"reference_command is {values['reference_command']!r}, not text")
        if not number(values.get("weight", 1.0)):
            raise ValueError(f"weight is {values['weight']!r}, not a number")
        values.setdefault("source", "")
        values["seconds"] = values.get("seconds") if number(values.get("seconds")) else 0.0
        return cls(**values)


def stage_json(stage):
    """A stage as the JSON file holds it: a finished stage of this run is
    kept as it is until it is written (100,000 cases' argv, made printable
    all at once, were most of a run's memory)."""
    if isinstance(stage, dict):
        return stage
    return {"stage": stage.stage, "argv": [printable(a) for a in stage.argv], "status": stage.returncode,
            "seconds": stage.seconds, "left_behind": stage.left_behind}


def of_case(case, plan=None):
    """A finished case's result: the one place it is made."""
    failing = is_failure(case.verdict)
    more = {}
    if failing:
        more = {"stdout": program_text(case.stdout[:KEPT_BYTES]),
                "expected": program_text(case.expected[:KEPT_BYTES]) if case.expected is not None else None,
                "stdout_bytes": len(case.stdout), "stderr_bytes": len(case.program_stderr),
                "expected_bytes": case.expected_size if case.expected is not None else None,
                "messages": case.messages, "first_difference": case.difference}
        found = case.input_excerpt(KEPT_BYTES)
        if found is not None:
            more["input"], more["input_bytes"] = program_text(found[0]), found[1]
    # Both, where the checking build said anything: a reader tells "none" from "not checked".
    checked = {"check_findings": case.check_findings, "crash": case.crash} if case.check_findings or case.crash else {}
    return CaseResult(
        name=case.name, source=printable(case.source), verdict=case.verdict, detail=case.detail,
        group=case.group, weight=case.weight, limits=case.limits,
        expected_status=case.expected_status, status=case.status, signal=case.signal, wall_seconds=case.wall,
        seconds=case.seconds, total_us=case.total_us, instructions=case.instructions, cycles=case.cycles,
        timers=case.timers,
        report=case.report, stderr=program_text(case.program_stderr[:KEPT_BYTES]),
        rerun=case.rerun,  # a passing case's kept packed (run.Packed) until it is written
        rerun_here=case.rerun_here,  # quoted for the shell, as the rerun is
        stages=tuple(case.stages),
        reference=case.reference, policy=case.policy.to_json() if case.policy else None,
        reference_command=case.reference_command, **more, **checked)


# ---------------------------------------------------------------- the run

def counts(cases):
    by = collections.Counter(case.verdict for case in cases)
    failed = sum(n for verdict, n in by.items() if is_failure(verdict))
    return by["pass"], failed, by["not-run"], {name: by[name] for name in NAMES if by[name]}


def counts_json(cases):
    passed, failed, not_run, by = counts(cases)
    return {"passed": passed, "failed": failed, "not_run": not_run, "verdicts": by}


def ratios_summary(ratios, **more):
    values = [r["ratio"] for r in ratios.values()]
    by = collections.Counter(r["basis"] for r in ratios.values())
    import statistics  # here, as datetime below: a plain run writes no document

    return {"ratios": ratios, "geometric_mean": statistics.geometric_mean(values) if values else None,
            "by": {basis: by[basis] for basis in cost.BASES if by[basis]}, **more}


def against_reference(cases, command, scored):
    """Per case, its cost over the reference compiler's where both passed,
    by the best measure both have; the geometric mean is the score (the
    policy's, score.py), not the plain mean of these. With --cycles, the
    same for the estimates beside them, under "cycles"."""
    ratios = {}
    for case in cases:
        if case.verdict == "pass" and case.reference and case.reference.get("verdict") == "pass":
            entry = cost.ratio(cost.measure_of(case), case.reference)
            if entry:
                ratios[case.name] = entry
    done = [case.reference for case in cases if case.reference]
    result = ratios_summary(ratios, command=command, cached=sum(bool(r.get("cached")) for r in done),
                            failed=sum(r.get("verdict") != "pass" for r in done))
    result["geometric_mean"] = scored["value"] if scored else None
    if scored and "cycles" in scored:
        result["cycles"] = {"cpu": scored["cycles"]["cpu"], "geometric_mean": scored["cycles"]["value"],
                            "ratios": {case.name: case.score["cycles"]["measured"] for case in cases
                                       if case.score and (case.score.get("cycles") or {}).get("measured")}}
    return result


@dataclass(frozen=True)
class Run:
    """A run's whole document: what the --json file holds, and what every
    other result file is made from."""
    target: str | None
    cases: list
    suite: dict
    emulator: list = field(default_factory=list)
    link: str = "static"
    date: str | None = None
    interrupted: bool = False
    stopped: str | None = None
    title: str | None = None
    summary: dict = field(default_factory=dict)
    groups: list = field(default_factory=list)
    policy: dict | None = None
    score: dict | None = None
    compare: dict | None = None
    reference: dict | None = None
    counted: bool = False             # with --count: the summary's INSNS column
    cycles: Optional[str] = None      # with --cycles: the core estimated, the summary's CYCLES column
    version: str = VERSION

    KEYS = ("tool", "version", "target", "emulator", "link", "date", "interrupted", "stopped", "title", "counted",
            "cycles", "summary", "groups", "policy", "score", "cases", "compare", "reference", "suite")

    def to_json(self, cases=True):
        """The document; with cases=False, its cases' place holds None."""
        out = {"tool": "kelorun"}
        for key in self.KEYS[1:]:
            value = getattr(self, key)
            if key == "cases":
                value = [case.to_json() for case in value] if cases else None
            if key in ("compare", "reference", "cycles") and value is None:
                continue
            out[key] = value
        return out

    @classmethod
    def from_json(cls, document, where="the file", why=""):
        """A document as a --json file holds it; SetupError naming where."""
        if not isinstance(document, dict) or not isinstance(document.get("cases"), list):
            raise SetupError(f"{where} is not a kelorun --json file: no list of cases{why}")
        cases = []
        for index, data in enumerate(document["cases"]):
            try:
                cases.append(CaseResult.from_json(data))
            except (ValueError, TypeError) as error:
                said = str(error)
                raise SetupError(f"{where}: case {index + 1}{' ' if said.startswith('has ') else ': '}{said}{why}") \
                    from None
        if document.get("cycles") is not None and not isinstance(document["cycles"], str):
            raise SetupError(f"{where}: cycles is {document['cycles']!r}, not the name of a core{why}")
        known = {f.name for f in fields(cls)}
        values = {k: v for k, v in document.items() if k in known and k != "cases"}
        values.setdefault("target", None)
        values.setdefault("suite", {})
        return cls(cases=cases, **values)


def read_json(path, why=""):
    """A --json file's document as it is; why, the option it is read for."""
    try:
        with open(path, "rb") as file:
            return json.loads(file.read())
    except OSError as error:
        raise SetupError(f"cannot read {printable(path)}{why}: {error.strerror}") from None
    except ValueError as error:
        raise SetupError(f"{printable(path)} is not JSON{why}: {error}") from None


def read_document(path, why=""):
    """An earlier --json file as a Run; why, the option it is read for."""
    return Run.from_json(read_json(path, why), printable(path), why)


def now():
    import datetime

    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).isoformat()


def build(cases, *, target, suite, policy, reference_command=None, compare=None, emulator=(), link="static",
          date=None, stop_reason=None, interrupted=False, title=None, counted=False, cycles=None):
    """The run's document from its cases: the counts, the groups and the
    scores computed here alone, for a run and a merge alike. cases: the
    CaseResults, without their score entries; cycles: the core --cycles
    estimated, whose score stands beside the instructions'."""
    cases = sorted(cases, key=lambda c: c.name)
    whole = None
    if reference_command is not None:
        cases = [replace(c, score=score.case_entry(c, score.policy_of(c, policy), cycles)) for c in cases]
        whole = score.score(cases, policy, "suite", cycles)
    groups = []
    by_group = collections.defaultdict(list)
    for case in cases:
        if case.group is not None:
            by_group[case.group].append(case)
    # What each group is counted by as a whole (its cases may say otherwise
    # for themselves), as the run recorded it for the whole suite.
    settings = ((suite.get("options") or {}).get("groups") or {}) if isinstance(suite, dict) else {}
    for name in sorted(by_group):
        members = by_group[name]
        setting = settings.get(name) if isinstance(settings.get(name), dict) else {}
        groups.append({"name": name, "cases": len(members), **counts_json(members),
                       "score": score.score(members, policy, "group", cycles) if whole is not None else None,
                       **({"policy": setting.get("policy"), "reference_command": setting.get("reference")}
                          if whole is not None and setting else {})})
    return Run(target=target, cases=cases, suite=suite, emulator=list(emulator), link=link, date=date or now(),
               interrupted=interrupted, stopped=stop_reason, title=title, counted=counted, cycles=cycles,
               summary=counts_json(cases), groups=groups,
               policy=policy.to_json(), score=whole, compare=compare,
               reference=against_reference(cases, reference_command, whole) if whole is not None else None)


class Each(list):
    """Items converted as they are read: a list to the JSON encoder (its
    Python form, which asks only the length and the items), so that the
    document of 100,000 cases is never all in memory at once."""

    def __init__(self, items, convert):
        super().__init__()
        self.items, self.convert = items, convert

    def __len__(self):
        return len(self.items)

    def __iter__(self):
        return (self.convert(item) for item in self.items)


def write_json(path, run):
    """The run's document, written as it is encoded, a block at a time."""
    document = run.to_json(cases=False)
    document["cases"] = Each(run.cases, CaseResult.to_json)  # in its place among the keys

    def write(file):
        pending, size = [], 0
        for chunk in json.JSONEncoder(indent=1, allow_nan=False).iterencode(document):
            pending.append(chunk)
            size += len(chunk)
            if size > 1 << 16:
                file.write("".join(pending).encode())
                pending, size = [], 0
        file.write(("".join(pending) + "\n").encode())
    write_atomically(path, write)


__all__ = ["CaseResult", "Run", "of_case", "build", "read_document", "counts"]
