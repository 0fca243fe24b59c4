"""One stage of a case as a process within its limits, and the means by which
everything a stage starts ends with it.

Each stage runs from an argument list, never through a shell, in a process
group of its own. kelorun is the child subreaper of all it starts: a process
whose parent dies is reparented to kelorun rather than to init, so that what
a stage leaves behind (a daemon that called setsid, a double fork) becomes
kelorun's child, where it is found, known by the stage's mark in its
environment, and killed when the stage ends."""

import ctypes
import os
import resource
import selectors
import signal
import subprocess
import sys
import time

from .stage import Stage
from .text import pack, unpack

PR_SET_CHILD_SUBREAPER = 36
# Every process of a stage carries this in its environment, with the stage's
# own value.
MARK = "KELORUN_STAGE"
# Address space that this process keeps free for itself while a child's lower
# limit is its own for a moment.
PARENT_HEADROOM = 256 << 20
# How long the processes a stage left behind may take to die once killed.
END_LIMIT = 10.0


def address_space():
    """This process's own address space in bytes."""
    with open("/proc/self/status") as file:
        for line in file:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) << 10
    return 0


TICKS = os.sysconf("SC_CLK_TCK")
SUPERVISOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "supervisor.py")


def boot_ticks():
    """Now, in the clock and the unit of a process's start time in /proc."""
    return time.clock_gettime(time.CLOCK_BOOTTIME) * TICKS


def stat_of(pid):
    """A process's state, group, session and start time (in ticks since
    boot), from /proc; None if it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as file:
            fields = file.read().rsplit(b")", 1)[1].split()
        return fields[0].decode(), int(fields[2]), int(fields[3]), int(fields[19])
    except (OSError, IndexError, ValueError):
        return None


class Reaper:
    """Finds and ends what stages left behind.

    A process left behind is a stage's where it carries the stage's mark, or,
    with no mark (it cleared its environment), where it is in the stage's
    session or group, or started while that stage alone of those running
    did. Any other is nobody's to say: it is left until the run ends, when
    everything kelorun started is ended."""

    def __init__(self):
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            self.subreaper = libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
        except (OSError, AttributeError):
            self.subreaper = False
        self.serial = 0
        self.leaders = set()  # stage leaders not yet reaped: their own Popen waits for them
        self.environ = dict(os.environ)
        self.windows = {}     # mark -> (the stage leader's pid, when it started), while it runs
        self.supervisor = None
        try:
            self.supervisor = subprocess.Popen([sys.executable, "-I", "-S", SUPERVISOR, str(os.getpid())],
                                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=self.environ,
                                               start_new_session=True)
            self.leaders.add(self.supervisor.pid)
        except OSError:
            pass  # a kelorun killed outright then leaves what runs; one that ends ends all

    def tell(self, sign, pid):
        """The supervisor hears of each stage's session as it starts and ends."""
        if self.supervisor is not None:
            try:
                self.supervisor.stdin.write(f"{sign} {pid}\n".encode())
                self.supervisor.stdin.flush()
            except (OSError, ValueError):
                self.supervisor = None

    def work_folder(self, path):
        """The run's work folder, for the supervisor to remove should
        kelorun be killed outright."""
        self.tell("w", os.fsencode(path).hex())

    def started(self, child):
        # A sandboxed stage's processes end with its PID namespace; what of it
        # is found orphaned (its init, outliving bwrap for a moment) is none
        # of the stage's to count, nor does its window make others' orphans
        # less attributable.
        if child.marked:
            self.windows[child.mark] = (child.proc.pid, child.boot_started)
        self.tell("+", child.proc.pid)

    def close(self):
        """After end(): the supervisor has nothing left to watch."""
        if self.supervisor is not None:
            try:
                self.supervisor.stdin.close()
            except OSError:
                pass
            self.supervisor.wait()
            self.leaders.discard(self.supervisor.pid)
            self.supervisor = None

    def owner(self, pid, mark, found, now):
        """Whether the process pid, with the mark found, is the stage mark's
        to end now; with no mark given, everything is."""
        if mark is None or found == mark:
            return True
        if found is not None:
            return False  # another stage's
        state = stat_of(pid)
        if state is None or state[0] == "Z":
            return True   # dead already: only to be reaped
        _, group, session, started = state
        leader, since = self.windows.get(mark, (None, None))
        if leader is not None and leader in (group, session):
            return True
        # Started within this stage's window and no other running one's: a
        # tick's leeway either side, as /proc counts in ticks.
        within = [m for m, (_, begun) in self.windows.items()
                  if begun - 1 <= started and (m != mark or started <= now + 1)]
        return within == [mark]

    def mark(self):
        """A new stage's mark, and the environment that carries it."""
        self.serial += 1
        value = f"{os.getpid()}.{self.serial}"
        return value, {MARK: value}

    def children(self):
        pids = set()
        try:
            for task in os.listdir("/proc/self/task"):
                with open(f"/proc/self/task/{task}/children") as file:
                    pids.update(int(pid) for pid in file.read().split())
        except OSError:  # a kernel without the children files: the slow way
            me = os.getpid()
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    try:
                        with open(f"/proc/{entry}/stat", "rb") as file:
                            fields = file.read().rsplit(b")", 1)[1].split()
                    except OSError:
                        continue
                    if int(fields[1]) == me:
                        pids.add(int(entry))
        return pids

    @staticmethod
    def mark_of(pid):
        """The stage mark in a process's environment; None if it has none
        (a zombie's is empty) or cannot be read."""
        try:
            with open(f"/proc/{pid}/environ", "rb") as file:
                environ = file.read()
        except OSError:
            return None
        key = MARK.encode() + b"="
        for item in environ.split(b"\0"):
            if item.startswith(key):
                return item[len(key):].decode(errors="replace")
        return None

    def end(self, mark=None):
        """Kills and reaps what the stage with this mark left behind, or, with
        no mark, everything kelorun started; whatever has no mark at all is
        nobody's to keep and goes too. Returns how many of the stage's own
        processes it ended."""
        ended = 0
        deadline = time.monotonic() + END_LIMIT
        while True:
            now = boot_ticks()
            marks = {pid: self.mark_of(pid) for pid in self.children() - self.leaders}
            orphans = [pid for pid, found in marks.items() if self.owner(pid, mark, found, now)]
            # Counted: the stage's own, alive; a zombie's environment is empty.
            ended += sum(marks[pid] is not None or (stat_of(pid) or "Z")[0] != "Z" for pid in orphans)
            if not orphans:
                return ended
            for pid in orphans:
                for kill in (os.kill, os.killpg):
                    try:
                        kill(pid, signal.SIGKILL)  # its group only where it leads one
                    except OSError:
                        pass
            for pid in orphans:
                while True:
                    try:
                        done, _ = os.waitpid(pid, os.WNOHANG)
                    except ChildProcessError:
                        break
                    if done or time.monotonic() > deadline:
                        break
                    time.sleep(0.001)
            if time.monotonic() > deadline:
                return ended


class Child(Stage):
    """One process of a stage: reads its output up to the cap, and is killed
    with its group at the cap or the time limit."""

    def __init__(self, stage, argv, *, cwd, stdin=None, env=None, time_limit, cap, memory=0, run_as=None,
                 pass_fds=()):
        """run_as: what is run in argv's stead (argv in a sandbox), with
        pass_fds open in it, and closed here once it is started. Such a
        stage's processes carry no mark: they end with their sandbox, and
        the sandbox's own init, which may outlive its bwrap for a moment,
        is none of the stage's."""
        super().__init__(stage, argv, time_limit=time_limit, cap=cap)
        self.cwd, self.stdin_fd, self.env = cwd, stdin, env
        self.run_as, self.pass_fds = run_as or argv, tuple(pass_fds)
        self.marked = run_as is None
        # A child that waits to be let go, on a pipe whose write end this is
        # (a sandbox made ahead, blocked before its command): spawned as soon
        # as the child before it starts, that is, while it runs.
        self.release_fd = None
        self.ahead = None  # that next child, of this one
        self.reaper = None
        self.memory = memory
        self.proc = None
        self.pidfd = None
        self.open_fds = {}
        self.mark = None

    def start(self, selector, reaper):
        if self.proc is None and self.start_error is None:
            self.spawn(reaper)
        if self.start_error is not None:
            return
        self.started = time.monotonic()
        if self.release_fd is not None:
            os.write(self.release_fd, b"go")
            os.close(self.release_fd)
            self.release_fd = None
        self.deadline = self.started + self.time_limit
        for stream, kept in ((self.proc.stdout, self.out), (self.proc.stderr, self.err)):
            os.set_blocking(stream.fileno(), False)
            self.open_fds[stream.fileno()] = (stream, kept)
            selector.register(stream.fileno(), selectors.EVENT_READ, (self, "pipe"))
        try:
            self.pidfd = os.pidfd_open(self.proc.pid)
            selector.register(self.pidfd, selectors.EVENT_READ, (self, "exit"))
        except (AttributeError, OSError):
            self.pidfd = None  # polled instead
        if self.ahead is not None:
            self.ahead.spawn(reaper)

    def spawn(self, reaper):
        self.reaper = reaper
        self.mark, marked = reaper.mark()
        env = dict(self.env if self.env is not None else reaper.environ, **(marked if self.marked else {}))
        stdin = self.stdin_fd if self.stdin_fd is not None else subprocess.DEVNULL
        memory = self.memory

        def spawn(**limit):
            return subprocess.Popen(self.run_as, cwd=self.cwd, stdin=stdin, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env, start_new_session=True,
                                    pass_fds=self.pass_fds, **limit)
        self.started = time.monotonic()
        self.boot_started = boot_ticks()
        try:
            if not memory:
                self.proc = spawn()
            elif memory >= address_space() + PARENT_HEADROOM:
                # Without a preexec_fn Python spawns with vfork, which is
                # several times cheaper than forking the interpreter and, done
                # one case at a time, was most of the runner's own cost. The
                # child takes the limit with it from this process's soft
                # limit, lowered across the spawn alone; it keeps room enough
                # for what this process allocates meanwhile.
                soft, hard = resource.getrlimit(resource.RLIMIT_AS)
                resource.setrlimit(resource.RLIMIT_AS, (memory, hard))
                try:
                    self.proc = spawn()
                finally:
                    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            else:
                self.proc = spawn(preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (memory, memory)))
        except OSError as error:
            self.start_error = f"cannot run {self.run_as[0]}: {error.strerror}"
            self.returncode = 127
            self.exited_at = self.started
            return
        finally:
            if self.stdin_fd is not None:
                os.close(self.stdin_fd)
                self.stdin_fd = None
            for fd in self.pass_fds:
                os.close(fd)
            self.pass_fds = ()
        reaper.leaders.add(self.proc.pid)
        reaper.started(self)

    def cancel(self):
        """A child spawned ahead that is not to be let go: killed, with its
        group, before its command ran, and reaped."""
        if self.proc is not None and self.returncode is None and self.release_fd is not None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self.returncode = self.proc.wait()
            self.reaper.leaders.discard(self.proc.pid)
            self.reaper.windows.pop(self.mark, None)
            self.reaper.tell("-", self.proc.pid)
            for stream in (self.proc.stdout, self.proc.stderr):
                stream.close()
        if self.release_fd is not None:
            os.close(self.release_fd)  # after the kill: a closed pipe lets bwrap go on
            self.release_fd = None
        for fd in self.pass_fds + ((self.stdin_fd,) if self.stdin_fd is not None else ()):
            os.close(fd)  # never spawned
        self.pass_fds, self.stdin_fd = (), None

    def kill(self):
        # Only while the leader is unreaped: its pid, and so the group's id,
        # cannot have gone to another process yet.
        if self.proc and self.returncode is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self.killed = True
            self.deadline = time.monotonic() + 1.0  # to be reaped by then, or killed again

    def read(self, selector, fd):
        stream, kept = self.open_fds[fd]
        try:
            data = os.read(fd, 1 << 16)
        except BlockingIOError:
            return
        if not data:
            selector.unregister(fd)
            stream.close()
            del self.open_fds[fd]
            return
        room = self.cap - len(kept)
        kept += data[:max(room, 0)]
        if len(data) > room and not self.over_cap:
            self.over_cap = "standard output" if kept is self.out else "standard error"
            self.kill()

    def exited(self, selector, reaper):
        """The leader is a zombie: kill what it left in its group, reap it,
        then end whatever of the stage escaped the group."""
        self.kill()
        self.returncode = self.proc.wait()
        reaper.leaders.discard(self.proc.pid)
        self.exited_at = time.monotonic()
        if self.pidfd is not None:
            selector.unregister(self.pidfd)
            os.close(self.pidfd)
            self.pidfd = None
        self.left_behind = reaper.end(self.mark)
        reaper.windows.pop(self.mark, None)
        reaper.tell("-", self.proc.pid)
        # Whatever still holds the pipes was the stage's and is dead now; one
        # that kelorun cannot see gets a moment and is then cut off.
        self.drain_deadline = self.exited_at + 2.0

    @property
    def polled(self):
        # A kernel without pidfd_open: no descriptor tells of the end.
        return self.pidfd is None and self.returncode is None

    def poll_exit(self):
        if self.returncode is not None or self.proc is None:
            return False
        try:
            info = os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return True
        return info is not None

    def finished(self, selector, now):
        if self.returncode is None:
            return False
        if self.open_fds and now < self.drain_deadline:
            return False
        self.close(selector)
        return True

    def close(self, selector):
        for fd, (stream, _) in list(self.open_fds.items()):
            selector.unregister(fd)
            stream.close()
        self.open_fds.clear()


class Finished:
    """What a case's record keeps of a stage once the case has its verdict:
    what the reports read, and no output, process or environment. Its argv,
    mostly the same long paths case after case, is kept compressed until
    it is read: it was most of what 100,000 finished cases held."""

    __slots__ = ("stage", "packed_argv", "returncode", "seconds", "left_behind")

    def __init__(self, child):
        self.stage, self.returncode = child.stage, child.returncode
        self.packed_argv = pack("\0".join(child.argv))
        self.seconds, self.left_behind = child.seconds, child.left_behind

    @property
    def argv(self):
        return unpack(self.packed_argv).split("\0")
