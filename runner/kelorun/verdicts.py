"""Every verdict a case can get. The judge, the summary, JSON, JUnit, --help
and the manual page's test all read this one table."""

from collections import namedtuple

# A named tuple, not a dataclass: building a dataclass at import costs a
# plain run's start some milliseconds.
Verdict = namedtuple("Verdict", [
    "name",
    "failure",     # counts as failed; "pass" and "not-run" do not
    "precedence",  # where several apply to one case, the lowest is given
    "meaning",     # one line, as --help and the manual page show it
])


TABLE = (
    Verdict("internal-error", True, 0, "kelorun itself failed on the case; the message says where"),
    Verdict("interrupted", True, 1, "the run was stopped while the case ran"),
    Verdict("remote-error", True, 2, "the --remote board could not run the case: the transfer failed or the connection was lost"),
    Verdict("unreadable", True, 3, "a source, input or expected file is not a regular file or cannot be read"),
    Verdict("missing-expected", True, 4, "no expected output NAME.out, or a NAME.status that is no exit status"),
    Verdict("compile-error", True, 5, "the compile command or the target's gcc failed"),
    Verdict("link-error", True, 6, "the link failed"),
    Verdict("timeout", True, 7, "the program ran past --timeout and was killed"),
    Verdict("output-cap", True, 8, "the program wrote more than --output-cap to a stream and was killed"),
    Verdict("signal", True, 9, "the program was killed by a signal that NAME.status does not expect"),
    Verdict("check-failed", True, 10, "with --check, the checking build found a call to the library at fault"),
    Verdict("wrong-status", True, 11, "the exit status is not the expected one"),
    Verdict("wrong-output", True, 12, "standard output differs from NAME.out"),
    Verdict("no-report", True, 13, "the exit report on standard error is missing or malformed"),
    Verdict("pass", False, 14, "the output, the status and the report are as expected"),
    Verdict("not-run", False, 15, "the run ended before the case started"),
)

BY_NAME = {verdict.name: verdict for verdict in TABLE}
NAMES = tuple(verdict.name for verdict in TABLE)


def first(applicable):
    """Of the verdicts that apply to a case, the one it gets."""
    return min(applicable, key=lambda name: BY_NAME[name].precedence)


def is_failure(name):
    return BY_NAME[name].failure
