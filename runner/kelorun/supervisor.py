"""What ends a run's processes should kelorun itself be killed outright
(SIGKILL, the OOM killer), when nothing of its own can run: a process of its
own, started with the run, that reads from kelorun the session of each stage
as it starts and ends. When that pipe closes, at kelorun's end whatever
ended it, it kills every process still in one of those sessions or groups,
and every process that carries the run's mark in its environment, until
none is left.

A work folder it is told of ("w" and the path in hex) it removes too, but
only when kelorun is gone (this process then has another parent): a
kelorun that ends as it should removes its own, or keeps it (--keep).

usage: python3 supervisor.py KELORUN_PID   (stage sessions on standard input,
                                            "+ SID" and "- SID" lines, "w HEX")"""

import os
import shutil
import signal
import sys
import time

MARK = "KELORUN_STAGE"
ROUNDS = 200  # of the sweep, each after a moment for a fork caught meanwhile


def read_sessions(folders):
    """The sessions still open when the pipe closes; folders, the work
    folders told of."""
    sessions, pending = set(), b""
    while True:
        try:
            data = os.read(0, 1 << 16)
        except InterruptedError:
            continue
        except OSError:
            data = b""
        if not data:
            return sessions
        pending += data
        *lines, pending = pending.split(b"\n")
        for line in lines:
            sign, _, sid = line.partition(b" ")
            if sign == b"w":
                try:
                    folders.append(bytes.fromhex(sid.decode()))
                except ValueError:
                    pass
            elif sid.isdigit():
                (sessions.add if sign == b"+" else sessions.discard)(int(sid))


def sweep(sessions, mark):
    """One look at every process: kills each of the run's; how many."""
    me, killed = os.getpid(), 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        pid = int(entry)
        try:
            with open(f"/proc/{pid}/stat", "rb") as file:
                fields = file.read().rsplit(b")", 1)[1].split()
            ours = fields[0] != b"Z" and (int(fields[2]) in sessions or int(fields[3]) in sessions)
            if not ours and fields[0] != b"Z":
                with open(f"/proc/{pid}/environ", "rb") as file:
                    ours = any(item.startswith(mark) for item in file.read().split(b"\0"))
        except (OSError, IndexError, ValueError):
            continue
        if ours:
            try:
                os.kill(pid, signal.SIGKILL)
                killed += 1
            except OSError:
                pass
    return killed


def main():
    # kelorun's own signals are its to handle; this one only waits for the pipe.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGTSTP):
        signal.signal(number, signal.SIG_IGN)
    mark = f"{MARK}={sys.argv[1]}.".encode()
    folders = []
    sessions = read_sessions(folders)
    for _ in range(ROUNDS):
        if not sweep(sessions, mark):
            break
        time.sleep(0.005)
    if os.getppid() != int(sys.argv[1]):  # kelorun died without ending its run
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
