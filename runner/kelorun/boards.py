"""Whether a --remote board can run the target's programs itself: its
machine (uname -m) against the target, before anything is built, so that a
board of another kind is one clear error, not exit status 126 for every
case. With --remote-exec the prefix runs them, and nothing is asked."""

import re
import subprocess

from .errors import SetupError
from .targets import emulator_for
from .text import printable

ASK_LIMIT = 60  # seconds for uname over the open connection
# What each machine runs by itself, named by the qemu-user that would run
# it elsewhere; uname says "mips" or "mips64" for either byte order.
RUNS = {
    "x86_64": {"qemu-x86_64", "qemu-i386"},
    "aarch64": {"qemu-aarch64", "qemu-arm"},
    "aarch64_be": {"qemu-aarch64_be", "qemu-armeb"},
    "riscv64": {"qemu-riscv64"},
    "riscv32": {"qemu-riscv32"},
    "s390x": {"qemu-s390x"},
    "ppc": {"qemu-ppc"},
    "ppc64": {"qemu-ppc64", "qemu-ppc"},
    "ppc64le": {"qemu-ppc64le"},
    "mips": {"qemu-mips", "qemu-mipsel"},
    "mips64": {"qemu-mips", "qemu-mipsel", "qemu-mips64", "qemu-mips64el", "qemu-mipsn32", "qemu-mipsn32el"},
}
FAMILIES = ((r"i[3-6]86", {"qemu-i386"}), (r"armv\d+[a-z]*?l?", {"qemu-arm"}), (r"armv\d+[a-z]*?b", {"qemu-armeb"}))


def runs(machine, target):
    """True or False where both are known, else None."""
    emulator = emulator_for(target)
    known = RUNS.get(machine)
    if known is None:
        known = next((kinds for pattern, kinds in FAMILIES if re.fullmatch(pattern, machine)), None)
    if emulator is None or known is None:
        return None
    return emulator[0] in known


def check(board, target):
    """A SetupError where the board's machine cannot run target's programs."""
    try:
        answer = subprocess.run(board.command("uname", "-m"), capture_output=True, text=True, timeout=ASK_LIMIT,
                                stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        return  # the run itself will say what is wrong with the connection
    machine = answer.stdout.strip()
    if answer.returncode != 0 or runs(machine, target) is not False:
        return
    raise SetupError(f"--remote {printable(board.host)}: the board is {printable(machine)}, which does not run "
                     f"{target} programs itself: give --remote-exec {emulator_for(target)[0]} where qemu-user is "
                     "installed there, or a board of that kind")
