"""The suite file, kelorun.toml in a suite's folder: what differs per group
or per case (limits and weights) and what the suite is scored by (the
reference command and the policy). Read whole and checked before any case
runs: an unknown key, a wrong type, or a group or case the suite does not
have is an error naming the file and the line. The command line's options
override it."""

import math
import os
import re
import sys

from .errors import SetupError
from .text import printable

NAME = "kelorun.toml"

# Each key: where it may be (the top, a group's table, a case's table), the
# kind of value, and what it sets, as kelorun(1) and README list them.
KEYS = {
    "timeout": (("top", "group", "case"), "seconds", "the time limit of each compile and each run"),
    "memory": (("top", "group", "case"), "size", "the address space limit of each run (0 for none)"),
    "output_cap": (("top", "group", "case"), "size", "the most bytes kept of each output stream"),
    "weight": (("top", "group", "case"), "weight", "the case's weight in the score (0 leaves it out)"),
    "reference": (("top", "group", "case"), "text", "the reference command, as --reference"),
    "penalty": (("top", "group", "case"), "ratio", "the ratio of a failing case, as --penalty"),
    "cap": (("top", "group", "case"), "cap", "the cap on a ratio, as --cap (\"none\" for none)"),
    "sandbox": (("top",), "bool", "every stage in a sandbox of its own, as --sandbox"),
}
# What a group's or a case's score is counted by, where its table sets them.
SCORING = ("reference", "penalty", "cap")
TABLES = {"groups": "group", "cases": "case"}
SIZE = re.compile(r"(\d{1,30})([KMGT]?)(i?B)?", re.IGNORECASE)


def size_of(value):
    if isinstance(value, int) and not isinstance(value, bool) and value >= 0:
        return value
    if isinstance(value, str):
        m = SIZE.fullmatch(value.strip())
        if m:
            return int(m.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30, "T": 40}[m.group(2).upper()]
    raise ValueError("is not a size such as 65536 or \"64K\"")


def real(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ValueError("is not a number")
    return float(value)


def checked(kind, value):
    """The value of a key of this kind, or ValueError saying what is wrong."""
    if kind == "seconds":
        value = real(value)
        if not 0 < value <= (2 ** 31 - 1) / 1000:
            raise ValueError("is not a number of seconds above 0")
        return value
    if kind == "size":
        return size_of(value)
    if kind == "weight":
        value = real(value)
        if value < 0:
            raise ValueError("is below 0")
        return value
    if kind == "ratio":
        value = real(value)
        if value < 1:
            raise ValueError("is below 1")
        return value
    if kind == "cap":
        return None if value == "none" else checked("ratio", value)
    if kind == "bool":
        if not isinstance(value, bool):
            raise ValueError("is not true or false")
        return value
    if kind == "text":
        if not isinstance(value, str) or not value.strip():
            raise ValueError("is not a command")
        return value
    raise AssertionError(kind)


def split_key(text):
    """A TOML key path, dotted and perhaps quoted, as its parts."""
    parts, rest = [], text.strip()
    while rest:
        m = re.match(r'\s*("(?:[^"\\]|\\.)*"|\'[^\']*\'|[A-Za-z0-9_-]+)\s*(\.|$)', rest)
        if not m:
            return None
        part = m.group(1)
        parts.append(part[1:-1] if part[0] in "\"'" else part)
        rest = rest[m.end():]
    return tuple(parts)


def key_lines(text):
    """Where each key is set: its whole path, to the line (1-based)."""
    lines, table = {}, ()
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        header = re.fullmatch(r"\[\[?\s*(.*?)\s*\]\]?\s*(#.*)?", stripped)
        if header:
            table = split_key(header.group(1)) or ()
            lines.setdefault(table, number)
            continue
        m = re.match(r"((?:\"(?:[^\"\\]|\\.)*\"|'[^']*'|[A-Za-z0-9_.\- ])+?)\s*=", stripped)
        if m:
            key = split_key(m.group(1))
            if key:
                lines.setdefault(table + key, number)
    return lines


class SuiteFile:
    """One suite folder's file, read and checked."""

    def __init__(self, folder):
        self.folder = folder
        self.path = os.path.join(folder, NAME)
        with open(self.path, "rb") as file:
            data = file.read()
        import hashlib  # here: a suite without a suite file does without it

        self.sha256 = hashlib.sha256(data).hexdigest()
        self.text = data.decode("utf-8", "replace")
        self.lines = key_lines(self.text)
        try:
            import tomllib
        except ImportError:
            raise SetupError(f"{printable(self.path)}: reading a suite file needs Python 3.11 or later, whose "
                             f"tomllib reads TOML (this is Python {sys.version_info[0]}.{sys.version_info[1]}); "
                             f"remove the file or run kelorun with a newer python3") from None
        try:
            document = tomllib.loads(data.decode("utf-8"))
        except UnicodeDecodeError as error:
            raise SetupError(f"{printable(self.path)}: not UTF-8 text ({error.reason} at byte {error.start})") \
                from None
        except tomllib.TOMLDecodeError as error:
            raise SetupError(f"{printable(self.path)}: {error}") from None
        self.top, self.groups, self.cases = self.section(document, (), "top"), {}, {}
        for table, where in TABLES.items():
            entries = document.get(table, {})
            if not isinstance(entries, dict):
                self.fail((table,), f"{table} is not a table of {where}s")
            for name, entry in entries.items():
                if not isinstance(entry, dict):
                    self.fail((table, name), f"{table}.{name} is not a table")
                getattr(self, table)[name] = self.section(entry, (table, name), where)

    def line_of(self, path):
        for length in range(len(path), 0, -1):
            if path[:length] in self.lines:
                return self.lines[path[:length]]
        return 1

    def fail(self, path, message):
        raise SetupError(f"{printable(self.path)}:{self.line_of(path)}: {message}")

    def section(self, entries, path, where):
        found = {}
        for key, value in entries.items():
            if where == "top" and key in TABLES:
                continue
            shown = ".".join(path + (key,))
            if key not in KEYS:
                allowed = sorted(k for k, (places, _, _) in KEYS.items() if where in places)
                if where == "top":
                    allowed += sorted(TABLES)
                self.fail(path + (key,), f"unknown key {shown} (known here: {', '.join(allowed)})")
            places, kind, _ = KEYS[key]
            if where not in places:
                self.fail(path + (key,), f"{key} is for the whole suite, at the top of the file, not in {shown}")
            try:
                found[key] = checked(kind, value)
            except ValueError as error:
                self.fail(path + (key,), f"{shown} = {value!r} {error}")
        return found

    def check_names(self, cases):
        """Every group and case it names is one the suite has."""
        groups = {c.local_group for c in cases if c.local_group}
        names = {c.local_name for c in cases}
        for name in self.groups:
            if name not in groups:
                self.fail(("groups", name), f"no group {name!r} in {printable(self.folder)} (its groups: "
                                            f"{', '.join(sorted(groups)) or 'none'})")
        for name in self.cases:
            if name not in names:
                self.fail(("cases", name), f"no case {name!r} in {printable(self.folder)}")

    def settings(self, case):
        """What the file sets for one case: the top's, then its group's, then its own."""
        found = dict(self.top)
        found.update(self.groups.get(case.local_group, {}))
        found.update(self.cases.get(case.local_name, {}))
        return found

    def group_settings(self, case):
        """What the file sets for a case's group as a whole: the top's, then its group's."""
        found = dict(self.top)
        found.update(self.groups.get(case.local_group, {}))
        return found

    def where_set(self, case, keys):
        """The path of the most particular table that sets one of keys for
        a case (its own, its group's, the top), to name its line."""
        for path, table in ((("cases", case.local_name), self.cases.get(case.local_name, {})),
                            (("groups", case.local_group), self.groups.get(case.local_group, {}))):
            for key in keys:
                if key in table:
                    return path + (key,)
        return next(((key,) for key in keys if key in self.top), ())

    def to_json(self):
        return {"path": printable(self.path), "sha256": self.sha256}


def read(folders):
    """The suite files of the folders given that have one."""
    return [SuiteFile(folder) for folder in dict.fromkeys(folders)
            if os.path.lexists(os.path.join(folder, NAME))]


def suite_wide(files, key):
    """A setting for the whole run (reference, penalty, cap, sandbox): the one value
    the files give, or None; an error where two differ."""
    values = [(f, f.top[key]) for f in files if key in f.top]
    for f, value in values[1:]:
        if value != values[0][1]:
            f.fail((key,), f"{key} differs from {printable(values[0][0].path)}'s, and one run has one {key}")
    return values[0][1] if values else None
