"""The integration tests' one harness: a Checks collects every mismatch of a
test, each with what was expected and what came side by side, and close()
prints them and gives the exit status. run_tests.py and its helper modules
use it, and so does counter/tests/count_test.py (the unit tests are
unittest's)."""


class Checks:
    """Collects every mismatch, each with what was expected and what came."""

    def __init__(self):
        self.failures = []

    def equal(self, what, expected, actual):
        if expected != actual:
            self.failures.append(f"{what}:\n    expected {expected!r}\n    actual   {actual!r}")

    def holds(self, what, needle, haystack):
        if needle not in (haystack or ""):
            shown = haystack if haystack is None or len(haystack) < 600 else haystack[:600] + "..."
            self.failures.append(f"{what}:\n    expected to contain {needle!r}\n    actual   {shown!r}")

    def true(self, what, condition, shown=None):
        if not condition:
            self.failures.append(f"{what}" + (f": {shown!r}" if shown is not None else ""))

    def differs(self, what, expected, actual):
        """A mismatch the caller found itself, where what was expected is a
        bound or a description ("> 1000", "status 0") rather than a value."""
        self.failures.append(f"{what}:\n    expected {expected}\n    actual   {actual}")

    def close(self):
        for failure in self.failures:
            print("FAILED " + failure)
        print(f"{len(self.failures)} check(s) failed" if self.failures else "all checks passed")
        return 1 if self.failures else 0
