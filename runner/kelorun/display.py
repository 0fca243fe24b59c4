"""What kelorun shows on standard output while it runs, and a way of writing
there that survives the terminal or the pipe going away: the first write
that fails (EPIPE, EIO) asks the run to stop, and nothing more is written."""

import errno
import os
import sys

from .verdicts import is_failure


class Output:
    """Standard output, or the fact that it has gone."""

    def __init__(self, stream, on_lost):
        self.stream = stream
        self.on_lost = on_lost
        self.lost = None  # the errno of the write that failed
        self.tty = self.safely(stream.isatty) or False

    def safely(self, action, *args):
        if self.lost is not None:
            return None
        try:
            return action(*args)
        except OSError as error:
            self.lose(error.errno or errno.EIO)
        except ValueError:  # closed under us
            self.lose(errno.EBADF)
        return None

    def lose(self, number):
        self.lost = number
        # Python flushes stdout once more at exit: let that go nowhere.
        try:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, self.stream.fileno())
            os.close(null)
        except (OSError, ValueError):
            pass
        self.on_lost(number)

    def write(self, text):
        self.safely(self.stream.write, text)

    def flush(self):
        self.safely(self.stream.flush)


class Progress:
    """A bar rewritten in place on a terminal; one plain line per case otherwise."""

    def __init__(self, total, out):
        self.total, self.out, self.done, self.failed = total, out, 0, 0
        self.bar = out.tty

    def __call__(self, case):
        self.done += 1
        self.failed += is_failure(case.verdict)
        if self.bar:
            width = 30
            filled = width * self.done // max(self.total, 1)
            self.out.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total}"
                           + (f"  {self.failed} failed" if self.failed else ""))
        else:
            self.out.write(f"[{self.done:>{len(str(self.total))}}/{self.total}] {case.verdict:<16} {case.name}\n")
        self.out.flush()

    def close(self):
        if self.bar and self.done:
            self.out.write("\r\x1b[K")
            self.out.flush()


def say(text):
    """A message on standard error, which may have gone too."""
    try:
        sys.stderr.write(text)
        sys.stderr.flush()
    except (OSError, ValueError):
        pass
