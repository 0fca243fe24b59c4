"""A case: its files, and everything its run gives, which the judge, the
reports and the display read; each field is declared once, in Case."""

import os
import sys
from dataclasses import dataclass, field
from typing import Optional

from .text import printable


def _set(default=None):
    """A field set after the case is made, not given to Case()."""
    return field(default=default, init=False)


def _each(factory):
    """The same, with a list of its own for each case."""
    return field(default_factory=factory, init=False)


@dataclass(frozen=True)
class Limits:
    """What a case's stages may take: from the options, or the suite file."""
    timeout: float
    memory: int
    output_cap: int

    def to_json(self):
        return {"timeout": self.timeout, "memory": self.memory, "output_cap": self.output_cap}


# Slots refuse a field that is not declared (and make 100,000 cases
# smaller); a Python before 3.10 has no slotted dataclasses and does without.
SLOTS = {"slots": True} if sys.version_info >= (3, 10) else {}


@dataclass(eq=False, repr=False, **SLOTS)
class Case:
    """One case: what it is (from discovery and the suite file, before the
    run) and what its run gives (from its stages and the judge), every field
    declared here. No other field can be added: a misspelt one is an error,
    not a field that nothing reads. results.of_case makes its result of it
    once it has its verdict."""
    name: str                         # as shown and written everywhere (made printable)
    source: str
    group: Optional[str] = None       # the suite's subfolder the case is in, as the name shows it
    suite: Optional[str] = None       # the suite's folder (the PATH it was found under)

    # Of the suite file, set before the run (discovery, cli).
    local_name: Optional[str] = _set()   # the name and group within that folder, as its suite file says them
    local_group: Optional[str] = _set()
    weight: float = _set(1.0)            # in the score; the suite file may say otherwise
    limits: Optional[Limits] = _set()    # set before the run
    # With a reference: the command this case's reference side is built
    # with (as given, and as its argv), and the score.Policy it counts by.
    reference_command: Optional[str] = _set()
    reference_template: Optional[list] = _set()
    policy: Optional[object] = _set()

    # Its files: the paths from the source's; the contents as its stages read them.
    input_path: Optional[str] = _set()
    expected_path: Optional[str] = _set()
    status_path: Optional[str] = _set()
    input: Optional[str] = _set()        # the input file, when the case has one
    expected: Optional[bytes] = _set()   # the expected output's bytes, up to the output cap and one more
    expected_size: Optional[int] = _set()     # and its whole size, and SHA-256
    expected_digest: Optional[str] = _set()
    expected_status: int = _set(0)

    # What its stages give (stages, remote).
    rerun: object = _set("")             # the rerun command (a run.Packed once the case passed)
    rerun_here: str = _set("")           # the rerun command relative to the suite's folder
    work_folder: Optional[str] = _set()  # where a case built for a board was built
    program: Optional[str] = _set()      # and its program
    stages: list = _each(list)           # every stage.Stage that ran, in order (processes.Finished once done)
    instructions: Optional[dict] = _set()     # the counting plugin's counts, with --count
    cycles: Optional[dict] = _set()      # the estimate of a core's cycles, with --cycles (cycles.weigh)
    reference: Optional[dict] = _set()   # the reference compiler's result, with --reference

    # The verdict and what the judge read of the run (judging, run, remote).
    verdict: str = _set("not-run")
    detail: str = _set("")
    messages: str = _set("")             # a stage's own words: the compiler's, kelorun's
    status: Optional[int] = _set()
    signal: Optional[str] = _set()
    stdout: bytes = _set(b"")
    stderr: bytes = _set(b"")
    program_stderr: bytes = _set(b"")    # standard error without the report
    report: list = _each(list)
    timers: list = _each(list)
    total_us: Optional[int] = _set()
    wall: Optional[float] = _set()
    difference: Optional[dict] = _set()
    check_findings: list = _each(list)   # with --check, the checking build's findings
    crash: list = _each(list)            # and its explanation of a crash, symbolised

    def __post_init__(self):
        self.name = printable(self.name)
        stem = os.path.splitext(self.source)[0]
        self.input_path = stem + ".in"
        self.expected_path = stem + ".out"
        self.status_path = stem + ".status"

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
