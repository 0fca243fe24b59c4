"""The score against a reference compiler: how every case counts in it, in
one place. kelorun(1) and README say the same (a test checks them against
this module), under "SCORING".

The score of a suite, and of each of its groups, is the weighted geometric
mean of its cases' ratios, each the case's cost over the reference's:

- A case that passes is scored by its timed intervals when it times itself
  (the instructions counted in them, else their TOTAL), by its whole run
  when it does not (the instructions of the whole run, else wall time).
- When any case of the suite (of the group) times itself, the untimed
  cases are left out of the suite's (the group's) score: their cost is
  mostly the library's start-up, the same for every compiler. When none
  does, every case is scored by its whole run.
- A ratio beyond the cap is taken as the cap (above) or its inverse
  (below), so that one outlier cannot move the mean by much.
- A case that fails by the compiler's fault counts as the penalty ratio,
  never less than the cap, so that a compiler that fails a case never
  scores better than one that passes it and is otherwise the same.
- A case whose failure is not the compiler's (kelorun's, the board's, the
  suite's own files, a run stopped early) or that the reference itself
  fails is left out, and said to be.
- A case of weight 0 is left out; weights come from the suite file.
- Each case is counted by its own policy (penalty and cap) and against its
  own reference command: the suite file's for its case, else its group's,
  else the file's top, the command line's over all. A group's score is
  made of its cases' ratios as they counted them, and so is the suite's:
  one case counts alike in its group's score and in the suite's.

With --cycles, a cycles score stands beside it, made by the same rules from
the estimates of the core's cycles (of the timed intervals, else of the
whole run) where both runs were estimated alike."""

import math
from dataclasses import dataclass, field

from . import cost, cycles as estimates
from .verdicts import NAMES

DEFAULT_CAP = 20.0
DEFAULT_PENALTY = 20.0

# Each verdict but "pass": whether the case is penalised or left out, and why.
PENALISED, LEFT_OUT = "penalised", "left-out"
VERDICTS = {
    "internal-error": (LEFT_OUT, "kelorun itself failed on the case"),
    "interrupted": (LEFT_OUT, "the run was stopped while the case ran"),
    "remote-error": (LEFT_OUT, "the board could not run the case"),
    "unreadable": (LEFT_OUT, "the case's own files cannot be read"),
    "missing-expected": (LEFT_OUT, "the case has no usable expected output or status"),
    "compile-error": (PENALISED, "compile-error"),
    "link-error": (PENALISED, "link-error"),
    "timeout": (PENALISED, "timeout"),
    "output-cap": (PENALISED, "output-cap"),
    "signal": (PENALISED, "signal"),
    "check-failed": (PENALISED, "check-failed"),
    "wrong-status": (PENALISED, "wrong-status"),
    "wrong-output": (PENALISED, "wrong-output"),
    "no-report": (PENALISED, "no-report"),
    "not-run": (LEFT_OUT, "not run: the run ended before the case started"),
}
assert set(VERDICTS) == set(NAMES) - {"pass"}

# The measures a case is scored by, best first.
TIMED_BASES = ("intervals", "total")
WHOLE_RUN_BASES = ("instructions", "wall")

REFERENCE_FAILED = "the reference compiler fails it too"
NO_MEASURE = "no measure that both runs have"
UNTIMED = "untimed, in a {scope} whose cases time themselves"
WEIGHT_ZERO = "weight 0"


@dataclass(frozen=True)
class Policy:
    penalty: float = DEFAULT_PENALTY
    cap: float = DEFAULT_CAP        # None: no cap
    origin: dict = field(default_factory=lambda: {"penalty": "default", "cap": "default"})

    def check(self):
        """Why the policy cannot be used, or None."""
        if self.cap is not None and self.cap < 1:
            return f"the cap {self.cap:g} is below 1: a cap bounds a ratio to [1/cap, cap]"
        if self.penalty < 1:
            return f"the penalty {self.penalty:g} is below 1, so that failing a case would raise no cost"
        if self.cap is not None and self.penalty < self.cap:
            return (f"the penalty {self.penalty:g} is below the cap {self.cap:g}: a compiler failing a case "
                    "would score better than one that passes it slowly")
        return None

    def to_json(self):
        return {"penalty": self.penalty, "cap": self.cap, "from": dict(self.origin)}

    def key(self):
        """What a merge checks to be the same in every shard."""
        return {"penalty": self.penalty, "cap": self.cap}

    @classmethod
    def from_json(cls, data):
        if not isinstance(data, dict):
            return cls()
        return cls(data.get("penalty", DEFAULT_PENALTY), data.get("cap", DEFAULT_CAP),
                   data.get("from") or {"penalty": "default", "cap": "default"})


def policy_of(case, default):
    """The policy a case is counted by: its own, as its result records it,
    else the run's (a file written before each case recorded its own)."""
    data = case.policy
    return Policy.from_json(data) if isinstance(data, dict) else default


def times_itself(case):
    """Whether a case's run timed itself: a Timer line in its report, or a
    counted interval."""
    counts = case.instructions
    return bool(case.timers) or bool(isinstance(counts, dict) and counts.get("stops"))


def measured(case, timed):
    """The case's cost over the reference's by the best measure of its
    kind both have, as {"ratio", "basis"}; None where they share none."""
    ours, theirs = cost.measures(cost.measure_of(case)), cost.measures(case.reference)
    for basis in TIMED_BASES if timed else WHOLE_RUN_BASES:
        if basis in ours and basis in theirs:
            return {"ratio": ours[basis] / theirs[basis], "basis": basis}
    return None


def cycles_measured(case, timed):
    """The case's estimated cycles over the reference's, of the timed
    intervals or of the whole run, as {"ratio", "basis"}; None where the
    two were not both estimated alike."""
    ours, theirs = case.cycles, (case.reference or {}).get("cycles")
    if not estimates.same_model(ours, theirs):
        return None
    key = "interval_total" if timed else "cycles"
    new, old = ours.get(key), theirs.get(key)
    if not all(isinstance(n, int) and not isinstance(n, bool) and n > 0 for n in (new, old)):
        return None
    return {"ratio": new / old, "basis": "interval cycles" if timed else "cycles"}


def case_entry(case, policy, cycles=None):
    """How one case counts, whatever its scope: {"ratio", "measured",
    "basis", "timed", "as", "why"}; as is measured, capped, penalised or
    left-out. A case that fails has no timing of its own to go by (timed
    None): it is penalised in every scope. cycles: the core --cycles
    estimated, whose entry, by the same rules, is under "cycles"."""
    entry = one_entry(case, policy, measured)
    if cycles:
        entry["cycles"] = one_entry(case, policy, cycles_measured)
    return entry


def one_entry(case, policy, measure):
    entry = {"ratio": None, "measured": None, "basis": None, "timed": None, "as": LEFT_OUT, "why": ""}
    if case.verdict != "pass":
        kind, why = VERDICTS.get(case.verdict, (LEFT_OUT, case.verdict))
        if kind == PENALISED:
            entry.update(ratio=policy.penalty, **{"as": PENALISED, "why": why})
        else:
            entry["why"] = why
        return entry
    entry["timed"] = times_itself(case)
    reference = case.reference
    if not isinstance(reference, dict):
        entry["why"] = "no reference run"
        return entry
    if reference.get("verdict") != "pass":
        entry["why"] = REFERENCE_FAILED + f" ({reference.get('verdict')})"
        return entry
    found = measure(case, entry["timed"])
    if found is None:
        entry["why"] = NO_MEASURE
        return entry
    ratio = found["ratio"]
    entry.update(measured=ratio, basis=found["basis"], ratio=ratio, **{"as": "measured"})
    if policy.cap is not None and not 1 / policy.cap <= ratio <= policy.cap:
        bound = policy.cap if ratio > policy.cap else 1 / policy.cap
        entry.update(ratio=bound, **{"as": "capped", "why": f"{'above' if ratio > bound else 'below'} the cap"})
    return entry


def score(cases, policy, scope="suite", cycles=None):
    """The score of cases (a suite or a group), with how many counted each
    way and why any was left out. cases: CaseResults with their entries.
    cycles: the core --cycles estimated, whose score, by the same rules, is
    under "cycles"."""
    block = scored(cases, policy, scope, lambda case: case.score)
    if cycles:
        block["cycles"] = dict(scored(cases, policy, scope, lambda case: (case.score or {}).get("cycles")),
                               cpu=cycles)
    return block


def scored(cases, policy, scope, entry_of):
    entries = [(case, entry_of(case)) for case in cases]
    timed_scope = any(entry and entry["timed"] for _, entry in entries)
    counted, left_out = [], {}
    for case, entry in entries:
        if entry is None:
            left_out[case.name] = "no reference run"
        elif entry["as"] == LEFT_OUT:
            left_out[case.name] = entry["why"]
        elif timed_scope and entry["timed"] is False:
            left_out[case.name] = UNTIMED.format(scope=scope)
        elif not case.weight:
            left_out[case.name] = WEIGHT_ZERO
        else:
            counted.append((case, entry))
    weight = sum(case.weight for case, _ in counted)
    value = math.exp(sum(case.weight * math.log(entry["ratio"]) for case, entry in counted) / weight) \
        if counted and weight > 0 else None
    why = {}
    for reason in left_out.values():
        why[reason] = why.get(reason, 0) + 1
    names = lambda kind: [case.name for case, entry in counted if entry["as"] == kind]
    # The caps and penalties the counted cases were taken at, which may be
    # more than one where groups or cases have policies of their own.
    caps = sorted({policy_of(case, policy).cap for case, entry in counted if entry["as"] == "capped"})
    penalties = sorted({policy_of(case, policy).penalty for case, entry in counted if entry["as"] == PENALISED})
    return {"value": value, "scored": len(counted), "measured": len(names("measured")),
            "capped": len(names("capped")), "penalised": len(names(PENALISED)), "left_out": len(left_out),
            "by": "timed intervals" if timed_scope else "whole runs", "left_out_why": why,
            "penalised_cases": names(PENALISED), "capped_cases": names("capped"), "left_out_cases": left_out,
            "caps": caps, "penalties": penalties}


def either(values):
    return " or ".join(f"{v:g}" for v in values)


def words(block, policy):
    """A score block in words, as the summary and JUnit say it; policy, for
    a block written before it said its caps and penalties."""
    value = block["value"]
    parts = [f"score {value:.3f}" if value is not None else "score -",
             f"by {block['by']}, of {block['scored']} case{'s' * (block['scored'] != 1)}"]
    detail = [f"{block['measured']} measured"]
    if block["capped"]:
        detail.append(f"{block['capped']} capped at {either(block.get('caps') or [policy.cap])}")
    if block["penalised"]:
        detail.append(f"{block['penalised']} failed, each counted as "
                      f"{either(block.get('penalties') or [policy.penalty])}")
    text = parts[0] + " " + parts[1] + " (" + ", ".join(detail) + ")"
    if block["left_out"]:
        text += f"; {block['left_out']} left out (" + "; ".join(
            f"{n} {reason}" for reason, n in sorted(block["left_out_why"].items())) + ")"
    estimated = block.get("cycles")
    if estimated:
        value, n = estimated["value"], estimated["scored"]
        text += (f"; {estimated['cpu']} cycles score: " + (f"{value:.3f}" if value is not None else "-")
                 + f" of {n} case{'s' * (n != 1)}")
    return text
