"""How the summary lists the failing cases: the first few in full (detail,
messages, standard error, rerun commands), the rest a line each, so that a
suite that fails whole does not flood the terminal. --all-failures shows
every one in full; the JSON and JUnit files always hold them all."""

from .text import printable
from .verdicts import is_failure

SHOWN_IN_FULL = 5
LINE = 160  # characters of a one-line failure's detail


def one_line(case):
    detail = (case.detail or "").split("\n", 1)[0]
    if len(detail) > LINE:
        detail = detail[:LINE - 3] + "..."
    return f"FAIL {printable(case.name)}: {case.verdict}" + (f": {detail}" if detail else "")


def listing(cases, details_text, in_full=SHOWN_IN_FULL):
    """The summary's lines for the failing cases; in_full None for every
    one in full."""
    failing = [case for case in cases if is_failure(case.verdict)]
    shown = failing if in_full is None else failing[:in_full]
    lines = [f"\nFAIL {case.name}\n" + details_text(case) for case in shown]
    rest = failing[len(shown):]
    if rest:
        lines.append(f"\n{len(rest)} more failing case{'s' * (len(rest) != 1)}, a line each "
                     "(--all-failures shows each in full, as the --json and --junit files hold them):")
        lines += [one_line(case) for case in rest]
    return lines
