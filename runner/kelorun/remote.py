"""Running the cases on a board over the user's own ssh (--remote HOST).

Cases are compiled and linked here, then every program, its input and a
small wrapper go to a scratch folder on the board as one tar stream; each
run is one session over a single shared connection (OpenSSH's ControlMaster,
its socket in a private folder of this run's), within the run's limits.

The board's side:
- The connection's own session is the run's lifeline: it makes the scratch
  folder, says where, then reads its input until kelorun closes it or the
  connection ends, whichever comes first, and then ends what still runs
  there and removes the folder. So an interrupt, a lost connection and even
  a kelorun killed outright leave nothing on the board.
- Each run goes through WRAPPER, in perl (perl-base, which every Debian
  system has): a shell cannot tell a program's `exit 139` from its death by
  SIGSEGV, nor keep its children unreaped. It keeps the time limit there
  too, and kills the program as soon as its session's input closes (kelorun
  killed it for the limit or the cap, the run was stopped, or the connection
  went). Its last line on standard error tells how the program ended."""

import os
import secrets
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import time

from .discovery import SetupError
from .judging import judge, stage_failure
from .processes import Child
from .targets import QEMU_GUEST_SPACE, QEMU_OWN_MEMORY, emulator_for
from .text import printable, trimmed

# sshd's MaxSessions is 10 a connection by default: room for the lifeline and
# the transfer besides the runs.
SESSIONS = 8
# How far past --timeout the local limit lies: the board's own limit ends the
# run first, this one ends a session the board does not answer.
LOCAL_GRACE = 10.0
# Room on standard error for the wrapper's last line, beyond --output-cap.
TRAILER_ROOM = 256
CONNECT_LIMIT = 60.0
CLEANUP_LIMIT = 30.0
SCRATCH_LINE = "kelorun-scratch "
CLEAN_LINE = "kelorun-clean"

# Runs on the board's sh as the connection's own session.
LIFELINE = r'''d=$(mktemp -d "${TMPDIR:-/tmp}/kelorun-XXXXXX") || exit 1
printf 'kelorun-scratch %s\n' "$d"
cat >/dev/null
for f in "$d"/*/pids; do
  [ -f "$f" ] && read -r wrapper program <"$f" && kill -9 "$wrapper" "-$program" "$program" 2>/dev/null
done
rm -rf "$d"
echo kelorun-clean
'''

WRAPPER = r'''use strict;
use POSIX ();
my ($nonce, $folder, $seconds, $memory, $input, @command) = @ARGV;
chdir $folder or die "cannot enter $folder: $!\n";
$ENV{LD_LIBRARY_PATH} = "$folder/../lib" . ($ENV{LD_LIBRARY_PATH} ? ":$ENV{LD_LIBRARY_PATH}" : "")
  if -d "$folder/../lib";
sub now { my $t = `date +%s%N 2>/dev/null`; chomp $t; return $t =~ /^\d+$/ ? $t / 1e9 : time }
pipe(my $woken, my $wake) or die "pipe: $!\n";
$SIG{CHLD} = sub { syswrite $wake, "x" };
my $start = now();
my $pid = fork;
die "fork: $!\n" unless defined $pid;
if (!$pid) {
  POSIX::setsid();
  open STDIN, '<', $input or POSIX::_exit(125);
  exec 'sh', '-c', 'if [ "$1" != 0 ]; then ulimit -v "$1" || exit 125; fi; shift; exec "$@"', 'sh', $memory, @command;
  POSIX::_exit(127);
}
if (open my $pids, '>', 'pids') { print $pids "$$ $pid\n"; close $pids }
my ($status, $timed_out, $ticks) = (undef, 0, POSIX::sysconf(POSIX::_SC_CLK_TCK()) || 100);
my $deadline = (POSIX::times())[0] / $ticks + $seconds;
my $watching = 1;
while (1) {
  if (waitpid($pid, POSIX::WNOHANG()) == $pid) { $status = $?; last }
  my $left = $deadline - (POSIX::times())[0] / $ticks;
  if ($left <= 0) { $timed_out = 1; kill 'KILL', -$pid, $pid; next }
  my $in = '';
  vec($in, fileno($woken), 1) = 1;
  vec($in, fileno(STDIN), 1) = 1 if $watching;
  if (select(my $ready = $in, undef, undef, $left > 1 ? 1 : $left) > 0) {
    sysread $woken, my $x, 64 if vec($ready, fileno($woken), 1);
    if ($watching && vec($ready, fileno(STDIN), 1) && !sysread STDIN, my $y, 4096) {
      $watching = 0;
      kill 'KILL', -$pid, $pid;
    }
  }
}
my $wall = now() - $start;
kill 'KILL', -$pid;
unlink 'pids';
printf STDERR "\n%s %d %d %.9f\n", $nonce, $status, $timed_out, $wall;
exit 0;
'''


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
        memory = args.memory
        if memory and self.prefix:
            # As under qemu here: room for the emulator's own.
            emulator = emulator_for(plan.target)
            memory += QEMU_OWN_MEMORY + (QEMU_GUEST_SPACE if emulator and emulator[1] else 0)
        self.memory_kib = (memory + 1023) >> 10 if memory else 0
        self.control = short_folder()
        self.socket = os.path.join(self.control, "c")
        self.master = None
        self.scratch = None
        self.lost = None          # why the board cannot be reached any more
        self.transfer_error = None
        self.library = []
        libdir = plan.run_env.get("LD_LIBRARY_PATH") if plan.run_env else None
        if libdir and os.path.isdir(libdir):
            self.library = [os.path.join(libdir, f) for f in sorted(os.listdir(libdir))
                            if f.startswith("libkelolib.so")]
        plan.run_env = {}  # the library goes with the programs instead

    def options(self, master):
        return ["-o", f"ControlPath={self.socket}", "-o", "ControlMaster=" + ("yes" if master else "no"),
                "-o", "ControlPersist=no", "-o", "BatchMode=yes", "-o", "ServerAliveInterval=15", "-T"]

    def command(self, *words):
        """An ssh command over the shared connection, running words on the board."""
        return [*self.ssh, *self.options(False), self.host, "--", " ".join(shlex.quote(w) for w in words)]

    def connect(self):
        """Opens the connection and the scratch folder, or a SetupError that
        says why not (ssh's own words: a host key, a refusal, a name)."""
        self.master = subprocess.Popen([*self.ssh, *self.options(True), self.host, "--", LIFELINE],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True)
        line = self.master.stdout.readline().decode(errors="replace")
        if not line.startswith(SCRATCH_LINE):
            try:
                _, err = self.master.communicate(timeout=CONNECT_LIMIT)
            except subprocess.TimeoutExpired:
                self.master.kill()
                _, err = self.master.communicate()
            said = trimmed(err.replace(b"\r", b""), 20) or f"ssh exited with status {self.master.returncode}"
            self.master = None
            shutil.rmtree(self.control, ignore_errors=True)
            raise SetupError(f"--remote {printable(self.host)}: cannot open a scratch folder there:\n  "
                             + said.replace("\n", "\n  "))
        self.scratch = line[len(SCRATCH_LINE):].rstrip("\n")

    def adopt(self, reaper):
        """The connection is kelorun's own, not a stage's leftover."""
        reaper.leaders.add(self.master.pid)

    def gone(self):
        if self.lost is None and self.master is not None and self.master.poll() is not None:
            self.lost = f"the connection to {printable(self.host)} was lost"
        return self.lost

    def folder_of(self, case):
        return f"{self.scratch}/{os.path.basename(case.work_folder)}"

    # ------------------------------------------------------------ the batch

    def send(self, built, work, loop):
        """Every built program with its input in one tar stream. Returns
        False, with the reason kept, if the board did not take it."""
        archive = os.path.join(work, "batch.tar")
        with tarfile.open(archive, "w", format=tarfile.PAX_FORMAT) as tar:
            def add(path, name, mode=None):
                info = tar.gettarinfo(path, name)
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                if mode is not None:
                    info.mode = mode
                with open(path, "rb") as file:
                    tar.addfile(info, file)
            wrapper = os.path.join(work, "run.pl")
            with open(wrapper, "w") as file:
                file.write(WRAPPER)
            add(wrapper, "run.pl", 0o644)
            for path in self.library:
                add(path, "lib/" + os.path.basename(path))
            for case in built:
                folder = os.path.basename(case.work_folder)
                add(case.program, f"{folder}/{os.path.basename(case.program)}", 0o755)
                if case.input:
                    add(case.input, f"{folder}/input", 0o644)
        with open(archive, "rb") as stdin, tempfile.TemporaryFile() as err:
            # tar's own words where it has any (a full disk), its status where
            # a signal took it (a file size limit).
            unpack = 'tar -x -f - -C "$0" || { s=$?; echo "tar exited with status $s" >&2; exit 1; }'
            proc = subprocess.Popen(self.command("sh", "-c", unpack, self.scratch), stdin=stdin,
                                    stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            loop.reaper.leaders.add(proc.pid)
            while proc.poll() is None:
                if loop.stop is not None:
                    proc.kill()
                time.sleep(0.005)
            loop.reaper.leaders.discard(proc.pid)
            err.seek(0)
            said = err.read()
        os.unlink(archive)
        if proc.returncode != 0 and loop.stop is None:
            self.transfer_error = "the transfer to the board failed: " + (
                trimmed(said, 3).replace("\n", "; ") or f"ssh exited with status {proc.returncode}")
            return False
        return proc.returncode == 0

    def stage(self, case):
        """The run stage of a built case, as stages.pipeline's run is."""
        if self.transfer_error:
            case.set("remote-error", self.transfer_error)
            return
        if self.gone():
            case.set("remote-error", f"not run: {self.lost}")
            return
        folder = self.folder_of(case)
        program = f"{folder}/{os.path.basename(case.program)}"
        stdin = f"{folder}/input" if case.input else "/dev/null"
        argv = self.command("perl", f"{self.scratch}/run.pl", self.nonce, folder, repr(self.plan.timeout),
                            str(self.memory_kib), stdin, *self.prefix, program)
        # By hand: the program copied to the board's home folder and run there.
        name = os.path.basename(case.program)
        case.rerun += " && " + " && ".join((
            shlex.join([*self.ssh, self.host, f"cat >{shlex.quote(name)} && chmod +x {shlex.quote(name)}"])
            + " < " + shlex.quote(case.program),
            shlex.join([*self.ssh, self.host, shlex.join([*self.prefix, "./" + name])]) + " < "
            + shlex.quote(os.path.abspath(case.input or os.devnull))))
        child = yield RemoteChild(self, argv, cwd=case.work_folder)
        if child.failure:
            self.gone()
            case.wall = child.seconds
            case.set("remote-error", child.failure, trimmed(child.err, 6))
            return
        judge(case, child)

    def close(self):
        """Ends the lifeline: the board ends what still runs and removes the
        scratch folder; waits for it to say so."""
        if self.master is not None:
            try:
                self.master.stdin.close()
            except OSError:
                pass
            deadline = time.monotonic() + CLEANUP_LIMIT
            try:
                for line in iter(self.master.stdout.readline, b""):
                    if line.startswith(CLEAN_LINE.encode()) or time.monotonic() > deadline:
                        break
                self.master.wait(timeout=max(deadline - time.monotonic(), 1))
            except (OSError, subprocess.TimeoutExpired):
                pass
            if self.master.poll() is None:
                self.master.kill()
                self.master.wait()
            self.master = None
        shutil.rmtree(self.control, ignore_errors=True)


class RemoteChild(Child):
    """A run over ssh: the local limits are a backstop to the board's own,
    and what the board's wrapper says of the program becomes the stage's
    status, signal, limit and wall time, as a local run's would be."""

    def __init__(self, board, argv, *, cwd):
        self.board = board
        self.keep_open, self.held = os.pipe()  # the session's input, open while the run is wanted
        super().__init__("run", argv, cwd=cwd, stdin=self.keep_open, time_limit=board.plan.timeout + LOCAL_GRACE,
                         cap=board.plan.cap + TRAILER_ROOM)
        self.program_cap = board.plan.cap
        self.board_wall = None
        self.failure = None

    def finished(self, selector, now):
        if not super().finished(selector, now):
            return False
        os.close(self.held)
        self.read_trailer()
        return True

    def read_trailer(self):
        # What the verdict's words are to say: the run's own limits.
        self.time_limit, self.cap = self.board.plan.timeout, self.program_cap
        marker = b"\n" + self.board.nonce.encode() + b" "
        at = self.err.rfind(marker)
        fields = self.err[at + len(marker):].split() if at >= 0 else []
        if len(fields) != 3 or self.start_error:
            if self.over_cap or self.timed_out:
                # Cut off here, at the cap or the backstop limit: judged as such.
                del self.out[self.program_cap:]
                del self.err[self.program_cap:]
                return
            self.failure = stage_failure(self, "ssh") if self.start_error else (
                self.board.gone() or f"the board's session ended before the program did "
                                     f"(ssh exited with status {self.returncode})")
            return
        del self.err[at:]
        status, timed_out, wall = int(fields[0]), fields[1] == b"1", float(fields[2])
        self.returncode = -(status & 0x7f) if status & 0x7f else (status >> 8) & 0xff
        self.timed_out = self.timed_out or timed_out
        self.time_limit = self.board.plan.timeout
        self.board_wall = wall
        for name, kept in (("standard output", self.out), ("standard error", self.err)):
            if len(kept) > self.program_cap:
                del kept[self.program_cap:]
                self.over_cap = self.over_cap or name

    @property
    def seconds(self):
        return self.board_wall if self.board_wall is not None else super().seconds


def run(board, loop, work, folder, done):
    """The run loop's work in three steps: every case built here, the built
    programs sent in one transfer, then run on the board, SESSIONS at most
    at once. Returns the loop's Stop, if any."""
    board.adopt(loop.reaper)
    built = []

    def built_or_done(case):
        if getattr(case, "program", None) and case.verdict == "not-run":
            built.append(case)
        else:
            done(case)
    stop = loop.run(work, built_or_done)
    if stop is not None or not built:
        return stop
    built.sort(key=lambda case: case.name)
    board.send(built, folder, loop)
    if loop.stop is not None:
        return loop.stop
    loop.jobs = min(loop.jobs, SESSIONS)
    return loop.run([(case, board.stage(case)) for case in built], done)
