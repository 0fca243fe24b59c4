"""The reference compiler's results, kept between runs: a case's reference
run is done again only when something it depends on has changed (the case's
source, input and expected output, the reference command it is built with
(its group's or its own where the suite file says so), the target, the
library, the counting plugin, qemu), so that rerunning after a change to
one's own compiler does not rebuild the reference side."""

import hashlib
import json
import os
import shutil

from . import VERSION, cost
from .files import write_atomically


def default_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kelorun", "reference")


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


# What an entry holds besides its key: the reference run's verdict and its
# measures, as cost.measure_of gives them.
FIELDS = ("verdict", "detail", "instructions", "total_us", "wall_seconds")
# What an entry may hold besides: the cycles estimate of a --cycles run.
OPTIONAL_FIELDS = ("cycles",)
INSTRUCTIONS_A_SECOND = 1e11


class Cache:
    def __init__(self, folder, plan):
        self.folder = folder
        self.problem = None  # why nothing can be kept, once found
        self.rejected = []   # why entries that were there were not used
        self.timeout = plan.timeout
        # What every case's reference run depends on alike, worked out once.
        tools = [plan.driver] + plan.emulator[:1] + ([plan.count] if plan.count else [])
        self.common = [VERSION, plan.target, "static" if plan.static else "dynamic",
                       *plan.library_identity(), *plan.link_flags, *(file_digest(t) for t in tools if t),
                       str(plan.timeout), str(plan.memory), str(plan.cap)]
        self.commands = {}  # each reference command's part of the key: its words and its compiler's digest

    def command_part(self, command):
        found = self.commands.get(tuple(command))
        if found is None:
            compiler = shutil.which(command[0]) if "{" not in command[0] else None
            found = self.commands[tuple(command)] = [*command, "\0", file_digest(compiler) if compiler else "-"]
        return found

    def key(self, case, command):
        """command: the reference command the case is built with (its group's
        or its own, from the suite file), which the key holds as it is."""
        digest = hashlib.sha256()
        for part in self.common + self.command_part(command):
            digest.update(part.encode("utf-8", "surrogateescape") + b"\0")
        for path in (case.source, case.input):
            digest.update(open(path, "rb").read() if path else b"-")
            digest.update(b"\0")
        digest.update(case.expected_digest.encode() + b"\0" + str(case.expected_status).encode())
        if case.limits:  # a suite file's limits for this case
            digest.update(b"\0" + repr(case.limits).encode())
        return digest.hexdigest()

    def load(self, key):
        """The entry kept for key, read against what store() writes; None
        for a miss. An entry that is there but unfit (another key's, fields
        missing or of other types, a measure no run within the limits gives)
        is a miss too, and its reason is kept for the summary."""
        try:
            with open(os.path.join(self.folder, key + ".json"), "rb") as file:
                record = json.loads(file.read())
        except FileNotFoundError:
            return None
        except (OSError, ValueError) as error:
            self.rejected.append(f"{key[:12]}: cannot be read ({getattr(error, 'strerror', None) or error})")
            return None
        problem = self.problem_of(key, record)
        if problem:
            self.rejected.append(f"{key[:12]}: {problem}")
            return None
        return {field: record[field] for field in FIELDS + OPTIONAL_FIELDS if field in record}

    def problem_of(self, key, record):
        if not isinstance(record, dict) or set(record) - set(OPTIONAL_FIELDS) != set(FIELDS) | {"key"}:
            return "not the fields an entry holds"
        if record["key"] != key:
            return "another case's entry (its key is not its file's)"
        if record["verdict"] != "pass" or not isinstance(record["detail"], str):
            return "not a passing run's"
        problem = cost.measure_problem(record)
        if problem:
            return problem
        if record.get("cycles") is not None:
            from . import cycles
            if not cycles.well_formed(record["cycles"]):
                return "its cycles are not an estimate kelorun writes"
        # A run that passed ended within the time limit, and no machine
        # runs faster than INSTRUCTIONS_A_SECOND.
        wall, total, counts = record["wall_seconds"], record["total_us"], record["instructions"]
        limit = self.timeout + 1.0  # the loop's own moment to see the end
        if wall is not None and wall > limit or total is not None and total > limit * 1e6:
            return f"a time past the time limit of {self.timeout:g} s"
        if counts is not None and counts["total"] > self.timeout * INSTRUCTIONS_A_SECOND:
            return f"{counts['total']} instructions, more than any run within the time limit"
        return None

    def store(self, key, record):
        if self.problem:
            return
        try:
            os.makedirs(self.folder, exist_ok=True)
            text = json.dumps(dict(record, key=key), allow_nan=False).encode()
            write_atomically(os.path.join(self.folder, key + ".json"), lambda file: file.write(text))
        except OSError as error:
            self.problem = f"cannot keep reference results in {self.folder}: {error.strerror or error}"
