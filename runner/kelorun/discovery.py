"""Finding the cases under the paths given, and reading a case's own files
safely: a FIFO, a device or a folder where a file is meant is never opened
for reading, so it cannot hang the run."""

import os
import stat

from .cases import Case
from .errors import SetupError
from .text import printable


def find_cases(paths, exts):
    cases, names = [], {}
    several = len(paths) > 1
    for root in paths:
        if os.path.isfile(root):
            found = [(os.path.splitext(os.path.basename(root))[0], root, None, None)]
        elif os.path.isdir(root):
            found = []
            problems = []
            for folder, subfolders, files in os.walk(root, onerror=problems.append):
                subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
                for file in sorted(files):
                    if os.path.splitext(file)[1] in exts and not file.startswith("."):
                        path = os.path.join(folder, file)
                        name = os.path.splitext(os.path.relpath(path, root))[0]
                        # A group: the subfolder of the suite's folder the case is in.
                        group = name.split(os.sep)[0] if os.sep in name else None
                        local = name
                        if several:
                            name = os.path.join(os.path.basename(os.path.normpath(root)), name)
                            group = group and os.path.join(os.path.basename(os.path.normpath(root)), group)
                        found.append((name, path, group, local))
            if problems:
                error = problems[0]
                raise SetupError(f"cannot read the folder {printable(error.filename or root)}: {error.strerror}")
        else:
            raise SetupError(f"{printable(root)}: no such file or folder")
        suite = root if os.path.isdir(root) else os.path.dirname(root) or "."
        for name, path, group, local in found:
            if name in names:
                raise SetupError(f"two sources for case {printable(name)}: {printable(names[name])} and "
                                 f"{printable(path)} (choose with --source-ext)")
            names[name] = path
            case = Case(name, path, group and printable(group), suite)
            # As the suite file of its folder names it and its group.
            case.local_name = printable(local) if local else None
            case.local_group = printable(local.split(os.sep)[0]) if local and os.sep in local else None
            cases.append(case)
    return sorted(cases, key=lambda c: c.name)


class UnreadableFile(Exception):
    pass


KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
         (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"))


def kind_of(mode):
    return next((name for test, name in KINDS if test(mode)), "not a regular file")


def open_regular(path):
    """A descriptor of path, open for reading, or UnreadableFile unless it is a
    regular file this process can read. Anything else is found out before it
    is opened (a device's open can do things), and the open itself does not
    block, so a FIFO put in its place meanwhile is found out too."""
    shown = os.path.basename(printable(path))
    try:
        mode = os.stat(path).st_mode
        if not stat.S_ISREG(mode):
            raise UnreadableFile(f"{shown} is {kind_of(mode)}, not a regular file")
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOCTTY)
    except OSError as error:
        raise UnreadableFile(f"{shown} cannot be read: {error.strerror}") from None
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        raise UnreadableFile(f"{shown} is {kind_of(mode)}, not a regular file")
    os.set_blocking(fd, True)
    return fd


def check_regular(path):
    os.close(open_regular(path))


def read_regular(path):
    """The bytes of a regular file (see open_regular)."""
    fd = open_regular(path)
    try:
        with open(fd, "rb", closefd=False) as file:
            return file.read()
    except OSError as error:
        raise UnreadableFile(f"{os.path.basename(printable(path))} cannot be read: {error.strerror}") from None
    finally:
        os.close(fd)


def read_head(path, limit):
    """The first limit bytes of a regular file (see open_regular), its size
    and the SHA-256 of all of it, read a block at a time: an expected output
    of any size in bounded memory."""
    import hashlib  # here: its OpenSSL binding costs a plain run's start some 3 ms

    fd = open_regular(path)
    digest, head, size = hashlib.sha256(), bytearray(), 0
    try:
        with open(fd, "rb", closefd=False) as file:
            for block in iter(lambda: file.read(1 << 20), b""):
                digest.update(block)
                size += len(block)
                if len(head) < limit:
                    head += block[:limit - len(head)]
    except OSError as error:
        raise UnreadableFile(f"{os.path.basename(printable(path))} cannot be read: {error.strerror}") from None
    finally:
        os.close(fd)
    return bytes(head), size, digest.hexdigest()


def exists(path):
    """Whether anything at all is there, a dangling link included."""
    return os.path.lexists(path)
