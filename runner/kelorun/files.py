"""Writing a file whole or not at all, as every file kelorun writes is
written."""

import os
import stat
import tempfile


def write_atomically(path, write):
    """write(file) fills a temporary file in path's folder, which then takes
    path's place: a reader never sees half a file, and two runs naming one
    file leave one whole. That is for a regular file or a new one; anything
    else (a device, a FIFO, /dev/stdout) is written in place, as a rename
    would put a regular file where it was, and a link keeps being a link to
    the file it names."""
    try:
        regular = stat.S_ISREG(os.stat(path).st_mode)
    except FileNotFoundError:
        regular = True
    if not regular:
        # Opened without waiting: a FIFO that nobody reads is an error
        # (ENXIO), not a run that never ends.
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY)
        os.set_blocking(fd, True)
        with os.fdopen(fd, "wb") as file:
            write(file)
        return
    path = os.path.realpath(path)
    folder = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "wb") as file:
            write(file)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
