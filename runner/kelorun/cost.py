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


# What kelorun itself writes of a run's measures: any other value in a file
# it reads back (an earlier --json, the reference cache) is no measure of a
# run, and a ratio of it would be absurd or no number at all.
LONGEST_WALL = 1e7          # seconds: past the longest --timeout
SHORTEST_WALL = 1e-9        # a clock's tick; only 0 is shorter
INT64 = range(-2 ** 63, 2 ** 63)
COUNT = range(0, 2 ** 64)


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def measure_problem(result):
    """Why result's measures (total_us, wall_seconds, instructions) are not
    ones kelorun writes; None where they are."""
    total, wall, counts = result.get("total_us"), result.get("wall_seconds"), result.get("instructions")
    if total is not None and not (is_int(total) and total in INT64):
        return f"total_us is {total!r}, not a number of microseconds"
    if wall is not None and not (isinstance(wall, (int, float)) and not isinstance(wall, bool)
                                 and (wall == 0 or SHORTEST_WALL <= wall <= LONGEST_WALL)):
        return f"wall_seconds is {wall!r}, not a number of seconds a run takes"
    if counts is not None:
        fields = [counts.get(key) for key in ("total", "interval_total", "stops")] \
            if isinstance(counts, dict) else [None]
        if not all(is_int(n) and n in COUNT for n in fields) or fields[1] > fields[0]:
            return f"instructions is {counts!r}, not the counts kelorun writes"
    return None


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
