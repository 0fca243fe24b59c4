"""Running the cases on a board over the user's own ssh (--remote HOST).

Cases are compiled and linked here, and every program and its input go to
a scratch folder on the board in one tar stream as they are linked; the
programs then run there within the run's limits, over shared connections
(OpenSSH's ControlMaster, their sockets in a private folder of this run's).

The board's side:
- The connection's own session is the run's lifeline: it makes the scratch
  folder, says where, then reads its input until kelorun closes it or the
  connection ends, whichever comes first, and then ends what still runs
  there and removes the folder. So an interrupt, a lost connection and even
  a kelorun killed outright leave nothing on the board.
- The runs go to DRIVER sessions, up to SESSIONS a connection, each running one
  program at a time, so that a run costs no ssh session of its own. It is
  perl (perl-base, which every Debian system has): a shell cannot tell a
  program's `exit 139` from its death by SIGSEGV. It keeps the time limit
  and the output cap there, and ends its program and itself as soon as its
  input closes: kelorun stopped the run, or is gone, or the connection is."""

import os
import secrets
import selectors
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

from .errors import SetupError
from .judging import judge
from .stage import Stage
from .targets import QEMU_GUEST_SPACE, QEMU_OWN_MEMORY, emulator_for
from .text import printable, shell_join, shell_word, trimmed

# sshd's MaxSessions is 10 a connection by default: room for the lifeline and
# the transfer besides the runs. More runs at once (-j) open more
# connections, up to CONNECTIONS.
SESSIONS = 8
CONNECTIONS = 4
# What the connections after the first run: they only carry runs.
CARRIER = "echo ready; exec cat >/dev/null"
# How far past --timeout the local limit lies: the board's own limit ends the
# run first, this one ends a session the board does not answer.
LOCAL_GRACE = 10.0
CONNECT_LIMIT = 60.0
CLEANUP_LIMIT = 30.0
SCRATCH_LINE = "kelorun-scratch "
CLEAN_LINE = "kelorun-clean"
MISSING_LINE = "kelorun-missing "
MISSING_PACKAGES = {"perl": "perl-base"}

def asset(name):
    """One of the board's own scripts, beside this module."""
    with open(os.path.join(os.path.dirname(__file__), name), encoding="utf-8") as file:
        return file.read()


# Runs on the board's sh as the connection's own session.
LIFELINE = asset("board-lifeline.sh")
# The board's driver: one a session, running the programs it is sent one at
# a time. A request is a line of hex-encoded fields: folder, seconds,
# address space in KiB, output cap, input, then the command. The answer is a
# line "NONCE STATUS TIMED_OUT OVER_CAP WALL OUT_LENGTH ERR_LENGTH" and the
# program's standard output and error, each cut at the cap. It ends when its
# input does: kelorun is done with it, or gone.
DRIVER = asset("board.pl")


def ssh_command():
    """The user's ssh, as KELORUN_SSH may name it (as GIT_SSH_COMMAND does
    for git): their config, keys, agent and known hosts throughout."""
    words = shlex.split(os.environ.get("KELORUN_SSH", "") or "ssh")
    if not shutil.which(words[0]):
        raise SetupError(f"{words[0]} is not found, needed for --remote (Debian package openssh-client)")
    return words


def short_folder():
    """A private folder for the connection's socket: a socket's path must
    fit in 108 bytes, which a deep TMPDIR may not leave room for."""
    base = tempfile.gettempdir()
    if len(base) > 60:
        base = "/tmp"
    return tempfile.mkdtemp(prefix="kelorun-ssh-", dir=base)


class Board:
    def __init__(self, args, plan):
        self.host = args.remote
        self.prefix = shlex.split(args.remote_exec or "")
        self.ssh = ssh_command()
        self.nonce = secrets.token_hex(8)
        self.plan = plan
        emulator = emulator_for(plan.target) if self.prefix else None
        # As under qemu here: room for the emulator's own.
        self.emulator_memory = QEMU_OWN_MEMORY + (QEMU_GUEST_SPACE if emulator and emulator[1] else 0) \
            if self.prefix else 0
        self.control = short_folder()
        self.sockets = [os.path.join(self.control, str(n))
                        for n in range(min(-(-args.jobs // SESSIONS), CONNECTIONS))]
        self.carriers = []
        self.master = None
        self.scratch = None
        self.lost = None          # why the board cannot be reached any more
        self.transfer_error = None
        self.library = []
        self.slots, self.idle = [], []  # driver sessions, and those free
        # The library goes with the programs (the plan's run_env is for runs here).
        libdir = plan.library_dir
        if libdir and os.path.isdir(libdir):
            self.library = [os.path.join(libdir, f) for f in sorted(os.listdir(libdir))
                            if f.startswith("libkelolib.so")]

    def options(self, master, connection=0):
        return ["-o", f"ControlPath={self.sockets[connection]}", "-o", "ControlMaster=" + ("yes" if master else "no"),
                "-o", "ControlPersist=no", "-o", "BatchMode=yes", "-o", "ConnectTimeout=30",
                "-o", "ServerAliveInterval=15", "-T"]

    def command(self, *words, connection=0):
        """An ssh command over a shared connection, running words on the board."""
        return [*self.ssh, *self.options(False, connection), self.host, "--", " ".join(shlex.quote(w) for w in words)]

    def memory_kib_of(self, memory):
        """The board's address space limit for a run given memory (0: none)."""
        return (memory + self.emulator_memory + 1023) >> 10 if memory else 0

    def connect(self):
        """Opens the connections and the scratch folder, or a SetupError that
        says why not (ssh's own words: a host key, a refusal, a name)."""
        try:
            self.open()
        except BaseException:  # Ctrl-C meanwhile too: nothing of it stays
            for proc in [self.master] + [carrier for _, carrier in self.carriers]:
                if proc is not None and proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.master, self.carriers = None, []
            shutil.rmtree(self.control, ignore_errors=True)
            raise

    def open(self):
        # ssh's words to a file: a pipe nobody reads while the run goes on
        # could fill and stop the connection.
        said = tempfile.TemporaryFile()
        self.master = subprocess.Popen([*self.ssh, *self.options(True), self.host, "--",
                                        f"nonce={self.nonce}\n" + LIFELINE],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=said,
                                       start_new_session=True)
        # The others, if any, side by side with it; one that fails leaves its
        # runs to the connections that opened.
        self.carriers = [(n, subprocess.Popen([*self.ssh, *self.options(True, n), self.host, "--", CARRIER],
                                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              stderr=subprocess.DEVNULL, start_new_session=True))
                         for n in range(1, len(self.sockets))]
        line = self.master.stdout.readline().decode(errors="replace")
        if line.startswith(MISSING_LINE):
            missing = line[len(MISSING_LINE):].strip()
            self.close()
            raise SetupError(f"--remote {printable(self.host)}: the board has no {missing}, which runs the programs "
                             f"there (Debian package {MISSING_PACKAGES.get(missing, missing)})")
        if not line.startswith(SCRATCH_LINE):
            for _, carrier in self.carriers:
                carrier.kill()
                carrier.wait()
            self.carriers = []
            try:
                self.master.communicate(timeout=CONNECT_LIMIT)
            except subprocess.TimeoutExpired:
                self.master.kill()
                self.master.communicate()
            said.seek(0)
            err = said.read()
            said.close()
            said = trimmed(err.replace(b"\r", b""), 20) or f"ssh exited with status {self.master.returncode}"
            self.master = None
            shutil.rmtree(self.control, ignore_errors=True)
            raise SetupError(f"--remote {printable(self.host)}: cannot open a scratch folder there:\n  "
                             + said.replace("\n", "\n  "))
        self.scratch = line[len(SCRATCH_LINE):].rstrip("\n")
        said.close()
        opened = []
        for n, carrier in self.carriers:
            if carrier.stdout.readline() == b"ready\n":
                opened.append((n, carrier))
            else:
                carrier.kill()
                carrier.wait()
        self.carriers = opened

    def connections(self):
        return 1 + len(self.carriers)

    def adopt(self, reaper):
        """The connections are kelorun's own, not a stage's leftovers."""
        reaper.leaders.add(self.master.pid)
        reaper.leaders.update(carrier.pid for _, carrier in self.carriers)

    def gone(self):
        if self.lost is None and self.master is not None and self.master.poll() is not None:
            self.lost = f"the connection to {printable(self.host)} was lost"
        return self.lost

    def folder_of(self, case):
        return f"{self.scratch}/{os.path.basename(case.work_folder)}"

    # ------------------------------------------------------------ the batch

    def open_transfer(self, work, reaper):
        """The batch's one transfer, begun before the first case is built: a
        tar stream that each program joins as it is linked (ship), so that
        sending overlaps building."""
        names = []
        if self.library:
            os.makedirs(os.path.join(work, "lib"))
            for path in self.library:
                os.symlink(path, os.path.join(work, "lib", os.path.basename(path)))
                names.append("lib/" + os.path.basename(path))
        self.transfer_err = tempfile.TemporaryFile()
        # tar's own words where it has any (a full disk), its status where a
        # signal took it (a file size limit).
        unpack = 'tar -x -o -f - -C "$0" || { s=$?; echo "tar exited with status $s" >&2; exit 1; }'
        self.sender = subprocess.Popen(self.command("sh", "-c", unpack, self.scratch), stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=self.transfer_err, start_new_session=True,
                                       env=reaper.environ)
        reaper.leaders.add(self.sender.pid)
        self.packer = subprocess.Popen(["tar", "-c", "-h", "-f", "-", "-C", work, "--null", "-T", "-"],
                                       stdin=subprocess.PIPE, stdout=self.sender.stdin, stderr=subprocess.DEVNULL,
                                       start_new_session=True, env=reaper.environ)
        reaper.leaders.add(self.packer.pid)
        self.sender.stdin.close()
        self.work = work
        for name in names:
            self.offer(name)

    def offer(self, name):
        try:
            self.packer.stdin.write(os.fsencode(name) + b"\0")
            self.packer.stdin.flush()
        except OSError:
            pass  # the transfer failed: said when it ends

    def ship(self, case):
        """A built case joins the transfer: its program, and its input."""
        folder = os.path.basename(case.work_folder)
        if case.input:
            # A dot name, which no program's is: discovery skips dot files.
            os.symlink(os.path.abspath(case.input), os.path.join(case.work_folder, ".input"))
            self.offer(f"{folder}/.input")
        self.offer(f"{folder}/{os.path.basename(case.program)}")

    def close_transfer(self, loop):
        """Waits for the transfer to end, or ends it if the run was stopped.
        Returns False, with the reason kept, if the board did not take it."""
        try:
            self.packer.stdin.close()
        except OSError:
            pass
        for proc in (self.packer, self.sender):
            while proc.poll() is None:
                if loop.stop is not None:
                    proc.kill()
                time.sleep(0.005)
            loop.reaper.leaders.discard(proc.pid)
        self.transfer_err.seek(0)
        said = self.transfer_err.read()
        self.transfer_err.close()
        if self.sender.returncode != 0 and loop.stop is None:
            self.transfer_error = "the transfer to the board failed: " + (
                trimmed(said.replace(b"\r", b""), 3).replace("\n", "; ")
                or f"ssh exited with status {self.sender.returncode}")
            return False
        return self.sender.returncode == 0

    def stage(self, case):
        """The run stage of a built case, as stages.pipeline's run is."""
        if self.transfer_error:
            case.set("remote-error", self.transfer_error)
            return
        if self.gone():
            case.set("remote-error", f"not run: {self.lost}")
            return
        folder = self.folder_of(case)
        name = os.path.basename(case.program)
        # The case's own limits, the suite file's where it sets them.
        request = [folder, repr(case.limits.timeout), str(self.memory_kib_of(case.limits.memory)),
                   str(case.limits.output_cap),
                   f"{folder}/.input" if case.input else "/dev/null", *self.prefix, f"{folder}/{name}"]
        # By hand: the program copied to the board's home folder and run there.
        case.rerun += " && " + " && ".join((
            shell_join([*self.ssh, self.host, f"cat >{shlex.quote(name)} && chmod +x {shlex.quote(name)}"])
            + " < " + shell_word(case.program),
            shell_join([*self.ssh, self.host, shlex.join([*self.prefix, "./" + name])]) + " < "
            + shell_word(os.path.abspath(case.input or os.devnull))))
        child = yield RemoteRun(self, request)
        if child.failure:
            case.wall = child.seconds
            case.set("remote-error", child.failure, child.said)
            return
        judge(case, child, self.plan)

    def open_slots(self, count, reaper):
        """The driver sessions for count runs at once, started ahead."""
        self.idle += [self.new_slot(reaper) for _ in range(count)]

    def slot(self, reaper):
        """A driver session that is free, started if none is."""
        return self.idle.pop(0) if self.idle else self.new_slot(reaper)

    def new_slot(self, reaper):
        connection = ([0] + [n for n, _ in self.carriers])[len(self.slots) % self.connections()]
        # The driver goes in the command itself, so that it needs nothing of
        # the transfer and starts while the cases build.
        slot = subprocess.Popen(self.command("perl", "-e", DRIVER, self.nonce, connection=connection),
                                stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                env=reaper.environ)
        reaper.leaders.add(slot.pid)
        os.set_blocking(slot.stdout.fileno(), False)
        self.slots.append(slot)
        return slot

    def lose(self, slot, reaper):
        """A driver session that ended: the connection's fault if ssh says so."""
        try:
            slot.kill()
        except OSError:
            pass
        slot.wait()
        reaper.leaders.discard(slot.pid)
        said = b""
        try:
            os.set_blocking(slot.stderr.fileno(), False)
            said = slot.stderr.read() or b""
        except (OSError, ValueError, TypeError):
            pass
        for stream in (slot.stdin, slot.stdout, slot.stderr):
            try:
                stream.close()
            except OSError:
                pass
        self.slots.remove(slot)
        if slot.returncode == 255 or self.gone():
            self.lost = self.lost or f"the connection to {printable(self.host)} was lost"
        return trimmed(said.replace(b"\r", b""), 6)

    def close(self):
        """Ends the drivers and the lifeline: the board ends what still runs
        and removes the scratch folder; waits for it to say so."""
        # All at once: each ends by itself once its input does.
        ending = [slot for slot in self.slots] + [carrier for _, carrier in self.carriers]
        for proc in ending + ([self.master] if self.master else []):
            try:
                proc.stdin.close()
            except OSError:
                pass
        if self.master is not None:
            deadline = time.monotonic() + CLEANUP_LIMIT
            try:
                for line in iter(self.master.stdout.readline, b""):
                    if line.startswith(CLEAN_LINE.encode()) or time.monotonic() > deadline:
                        break
            except OSError:
                pass
            ending.append(self.master)
        for proc in ending:
            try:
                proc.wait(timeout=CLEANUP_LIMIT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.slots, self.idle, self.carriers, self.master = [], [], [], None
        shutil.rmtree(self.control, ignore_errors=True)


class RemoteRun(Stage):
    """A run sent to a driver session on the board, in the run loop as a
    stage's process is: its answer's status, signal, limits, output and
    wall time are the stage's. The local limit, past the board's, only ends
    a session that does not answer. It has no process of its own here to
    watch for: the answer's end, or the session's, is what the loop waits
    for, on the session's output."""

    def __init__(self, board, request):
        super().__init__("run", ["perl", "run.pl", *request], time_limit=board.plan.timeout, cap=board.plan.cap)
        self.board, self.request = board, request
        self.reaper = None
        self.slot = None
        self.open_fds = {}
        self.answer = bytearray()
        self.length = None   # of the whole answer, once its first line is in
        self.fields = None
        self.board_wall = None
        self.failure = None
        self.said = None

    def start(self, selector, reaper):
        self.reaper = reaper
        self.started = time.monotonic()
        self.deadline = self.started + self.time_limit + LOCAL_GRACE
        self.slot = self.board.slot(reaper)
        line = b" ".join(os.fsencode(field).hex().encode() for field in self.request) + b"\n"
        try:
            self.slot.stdin.write(line)
            self.slot.stdin.flush()
        except OSError:
            pass  # its end is read as the session's
        fd = self.slot.stdout.fileno()
        self.open_fds[fd] = (self.slot.stdout, self.answer)
        selector.register(fd, selectors.EVENT_READ, (self, "pipe"))

    def read(self, selector, fd):
        try:
            data = os.read(fd, 1 << 16)
        except BlockingIOError:
            return
        if not data:
            self.done(selector)
            return
        self.answer += data
        if self.length is None and b"\n" in self.answer:
            head, _, _ = bytes(self.answer).partition(b"\n")
            words = head.split()
            if len(words) != 7 or words[0] != self.board.nonce.encode():
                self.done(selector)
                return
            self.fields = words
            self.length = len(head) + 1 + int(words[5]) + int(words[6])
        if self.length is not None and len(self.answer) >= self.length:
            self.done(selector)

    def done(self, selector):
        fd = self.slot.stdout.fileno()
        if fd in self.open_fds:
            selector.unregister(fd)
            del self.open_fds[fd]
        self.returncode = self.returncode if self.returncode is not None else 0
        self.exited_at = self.drain_deadline = time.monotonic()

    def kill(self):
        """The session is ended, and with it the run on the board."""
        if self.slot is not None and self.returncode is None:
            try:
                os.killpg(self.slot.pid, signal.SIGKILL)
            except OSError:
                pass
            self.killed = True
            self.deadline = time.monotonic() + 1.0

    def exited(self, selector, reaper):
        if self.returncode is None:
            self.kill()
            self.done(selector)

    def finished(self, selector, now):
        if self.returncode is None:
            return False
        self.judged()
        return True

    def judged(self):
        """The answer, as a local run's process would have left it."""
        if self.fields is not None and len(self.answer) >= self.length:
            status, timed_out, over, wall, out_length = (int(self.fields[1]), self.fields[2] == b"1",
                                                         int(self.fields[3]), float(self.fields[4]),
                                                         int(self.fields[5]))
            body = bytes(self.answer[self.answer.index(b"\n") + 1:self.length])
            self.out, self.err = bytearray(body[:out_length]), bytearray(body[out_length:])
            self.returncode = -(status & 0x7f) if status & 0x7f else (status >> 8) & 0xff
            self.timed_out = timed_out
            self.over_cap = {1: "standard output", 2: "standard error"}.get(over)
            self.board_wall = wall
            self.board.idle.append(self.slot)
        else:
            said = self.board.lose(self.slot, self.reaper)
            self.failure = self.board.lost or ("the board's session ended before the program did"
                                               + (" (the local limit of "
                                                  f"{self.board.plan.timeout + LOCAL_GRACE:g} s)"
                                                  if self.killed and not self.board.lost else ""))
            self.said = said
            self.out, self.err = bytearray(), bytearray()
        self.answer = bytearray()

    def close(self, selector):
        for fd in list(self.open_fds):
            selector.unregister(fd)
        self.open_fds.clear()

    @property
    def seconds(self):
        return self.board_wall if self.board_wall is not None else super().seconds


def run(board, loop, work, folder, done):
    """The run loop's work in two steps: every case built here, each program
    sent to the board as it is linked, then the programs run there,
    SESSIONS at most at once on each connection. Returns the loop's Stop,
    if any."""
    board.adopt(loop.reaper)
    board.open_transfer(folder, loop.reaper)
    loop_jobs = min(loop.jobs, SESSIONS * board.connections(), len(work))
    board.open_slots(loop_jobs, loop.reaper)
    built = []

    def built_or_done(case):
        if case.program and case.verdict == "not-run":
            board.ship(case)
            built.append(case)
        else:
            done(case)
    stop = loop.run(work, built_or_done)
    board.close_transfer(loop)
    if stop is not None or loop.stop is not None or not built:
        return stop or loop.stop
    built.sort(key=lambda case: case.name)
    loop.jobs = loop_jobs
    return loop.run([(case, board.stage(case)) for case in built], done)
