"""What a case costs, and one case's cost over another's.

A run has up to three measures, best first: the guest instructions counted
by the qemu plugin (inside the timed intervals where the program times
itself, else the whole run), the exit report's TOTAL, and the run's wall
time. Two runs are compared by the best measure both have, the same on both
sides, and each ratio says which."""

import json
import os

# The measures, as a ratio's "basis" names them, with how the summary marks
# a ratio of each.
BASES = {"intervals": " insns", "instructions": " insns (run)", "total": "", "wall": " wall"}
WORDS = {"intervals": "instructions in the timed intervals", "instructions": "instructions of the whole run",
         "total": "the exit report's TOTAL", "wall": "wall time"}


def read_counts(path):
    """The plugin's counts file: {"total", "intervals", "interval_total",
    "stops", "timer"}, or None where it wrote none (a run ended by a signal).
    "timer" is the library's timer routines and report, left out of the
    others; a plugin from before it was counted apart gives none."""
    try:
        with open(path, "rb") as file:
            counts = json.loads(file.read())
    except (OSError, ValueError):
        return None
    try:
        read = {"total": int(counts["instructions"]), "intervals": [int(n) for n in counts["intervals"]],
                "interval_total": int(counts["interval_total"]), "stops": int(counts["stops"])}
        if "timer_instructions" in counts:
            read["timer"] = int(counts["timer_instructions"])
        return read
    except (KeyError, TypeError, ValueError):
        return None


def shown_count(counts):
    """The one count shown for a case: its timed intervals' where the
    program times itself, else its whole run's; None where not counted."""
    if not isinstance(counts, dict):
        return None
    return counts.get("interval_total") if counts.get("stops") else counts.get("total")


def measures(result):
    """result: a case as the JSON file holds it (instructions, total_us,
    wall_seconds). Each measure it has, by basis."""
    found = {}
    counts = result.get("instructions")
    if counts:
        if counts.get("stops"):
            found["intervals"] = counts.get("interval_total")
        found["instructions"] = counts.get("total")
    found["total"] = result.get("total_us")
    found["wall"] = result.get("wall_seconds")
    return {basis: value for basis, value in found.items() if isinstance(value, (int, float)) and value > 0}


def ratio(new, old):
    """new's cost over old's by the best measure both have, as
    {"ratio", "basis"}; None where they share none."""
    ours, theirs = measures(new), measures(old)
    for basis in BASES:
        if basis in ours and basis in theirs:
            return {"ratio": ours[basis] / theirs[basis], "basis": basis}
    return None


def measure_of(case):
    """The case's own result in the shape ratio() reads."""
    return {"instructions": case.instructions, "total_us": case.total_us, "wall_seconds": case.wall}


def shown(entry):
    return f"{entry['ratio']:.3f}{BASES[entry['basis']]}"


def plugin_candidates(kelorun_file, multiarch):
    """Where an install keeps the plugin, beside the kelorun that runs."""
    prefix = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(kelorun_file)))))
    return [os.path.join(prefix, "lib", multiarch, "kelolib", "libkelocount.so"),
            os.path.join(prefix, "lib", "kelolib", "libkelocount.so"),
            os.path.join("/usr/lib", multiarch, "kelolib", "libkelocount.so")]
