"""A case: its files, and everything its run gives, which the judge, the
reports and the display read."""

import os

from .text import printable


class Case:
    def __init__(self, name, source):
        self.name = printable(name)   # as shown and written everywhere
        self.source = source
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
        self.reference = None         # the reference compiler's result, with --reference

    def set(self, verdict, detail="", messages=None):
        self.verdict, self.detail = verdict, detail
        if messages is not None:
            self.messages = messages

    @property
    def seconds(self):
        """What every stage of the case took."""
        return sum(child.seconds for child in self.stages)
