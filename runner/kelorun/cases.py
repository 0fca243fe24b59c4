"""A case: its files, and everything its run gives, which the judge, the
reports and the display read."""

import os
from dataclasses import dataclass

from .text import printable


@dataclass(frozen=True)
class Limits:
    """What a case's stages may take: from the options, or the suite file."""
    timeout: float
    memory: int
    output_cap: int

    def to_json(self):
        return {"timeout": self.timeout, "memory": self.memory, "output_cap": self.output_cap}


class Case:
    def __init__(self, name, source, group=None, suite=None):
        self.name = printable(name)   # as shown and written everywhere
        self.source = source
        self.group = group            # the suite's subfolder the case is in, as the name shows it
        self.suite = suite            # the suite's folder (the PATH it was found under)
        self.local_name = None        # the name and group within that folder, as its suite file says them
        self.local_group = None
        self.weight = 1.0             # in the score; the suite file may say otherwise
        self.limits = None            # a Limits, set before the run
        self.rerun_here = ""          # the rerun command relative to the suite's folder
        self.work_folder = None       # where a case built for a board was built
        self.program = None           # and its program
        stem = os.path.splitext(source)[0]
        self.input_path = stem + ".in"
        self.expected_path = stem + ".out"
        self.status_path = stem + ".status"
        self.input = None             # the input file, when the case has one
        self.expected = None          # the expected output's bytes, up to the output cap and one more
        self.expected_size = None     # and its whole size, and SHA-256
        self.expected_digest = None
        self.expected_status = 0
        self.verdict = "not-run"
        self.detail = ""
        self.messages = ""            # a stage's own words: the compiler's, kelorun's
        self.stages = []              # every processes.Child that ran, in order
        self.status = None
        self.signal = None
        self.stdout = b""
        self.stderr = b""
        self.program_stderr = b""     # standard error without the report
        self.report = []
        self.timers = []
        self.total_us = None
        self.wall = None
        self.difference = None
        self.rerun = ""
        self.instructions = None      # the counting plugin's counts, with --count
        self.cycles = None            # the estimate of a core's cycles, with --cycles (cycles.weigh)
        self.reference = None         # the reference compiler's result, with --reference
        self.check_findings = []      # with --check, the checking build's findings
        self.crash = []               # and its explanation of a crash, symbolised
        # With a reference: the command this case's reference side is built
        # with (as given, and as its argv), and the score.Policy it counts by.
        self.reference_command = None
        self.reference_template = None
        self.policy = None

    def set(self, verdict, detail="", messages=None):
        self.verdict, self.detail = verdict, detail
        if messages is not None:
            self.messages = messages

    def input_excerpt(self, most):
        """The first bytes of the input and its size, where the case has one
        that can still be read (as a regular file only); else None."""
        from .discovery import UnreadableFile, open_regular
        if not self.input:
            return None
        try:
            fd = open_regular(self.input)
        except UnreadableFile:
            return None
        try:
            with open(fd, "rb", closefd=False) as file:
                return file.read(most), os.fstat(fd).st_size
        except OSError:
            return None
        finally:
            os.close(fd)

    @property
    def seconds(self):
        """What every stage of the case took."""
        return sum(child.seconds for child in self.stages)
