"""--sandbox: each stage of a case (a compile, a link, a run, and the
reference's own) in a bubblewrap sandbox of its own, for compilers and
programs nobody trusts.

A stage sees the system read-only (/usr, /etc and the links to them at the
root; as root, not what of /etc only root may read), the machine's null,
zero and urandom, a /proc of its own for a compile command or a counted run,
and an empty private /tmp; no network,
for it has a network namespace of its own with nothing but its loopback;
and a PID namespace that ends with it, so that nothing it starts outlives it
however it detaches. Of everything else it sees only what it was given: the
compile its source, the library's include folder and the folders of the
programs and files its command names; the link its object and the library;
the run its case's folder, where its program is linked (its input is its
standard input, already open). It
writes only into its own output folder, and a counted run into the folder of
its counts. The suite's folders, the reference cache, the work folder and the
home are hidden again wherever a folder that was given holds them.

The command runs under sandbox.c's program, built for the run with the
machine's gcc, which tells on a pipe how it ended: bwrap's own status cannot
tell a death by signal N from an exit with 128 + N."""

import atexit
import os
import re
import shutil
import stat
import subprocess
import tempfile

from .errors import SetupError

HELPER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sandbox.c")
# The system, shown read-only: the folders themselves, and the links to
# them that a merged /usr keeps at the root.
SYSTEM = ("/usr", "/etc")
ROOT_LINKS = ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
# A counted run writes its counts into this folder of its case's folder,
# the one place its sandbox lets it write.
COUNTS_FOLDER = "counted"
# The devices a stage has, each the machine's own, and the links that
# bwrap's --dev would make: a whole --dev costs a dozen mounts a stage.
DEVICES = ("/dev/null", "/dev/zero", "/dev/urandom")
DEVICE_LINKS = (("/proc/self/fd", "/dev/fd"), ("/proc/self/fd/0", "/dev/stdin"), ("/proc/self/fd/1", "/dev/stdout"),
                ("/proc/self/fd/2", "/dev/stderr"))
# bwrap's words when the kernel gives it no user namespace.
NO_NAMESPACES = re.compile(r"namespace|Operation not permitted|Permission denied", re.IGNORECASE)


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def inside_any(path, folders):
    return any(inside(path, folder) for folder in folders)


def system_option():
    """The --ro-bind and --symlink options that show the system."""
    options = []
    for folder in SYSTEM:
        if os.path.isdir(folder):
            options += ["--ro-bind", folder, folder]
    for link in ROOT_LINKS:
        if os.path.islink(link):
            options += ["--symlink", os.readlink(link), link]
        elif os.path.isdir(link):
            options += ["--ro-bind", link, link]
    return options


def private_to_root(folder="/etc"):
    """What of folder only its owner or group may read, as a list of bwrap
    options that hide it: what no other user sees of the system, a stage
    run as root does not see either (the password hashes, the host's keys).
    A file is covered by /dev/null on a mount without devices, which cannot
    be opened: one mount, where a read-only one takes two."""
    hidden = []
    for top, folders, files in os.walk(folder):
        for name in sorted(folders):
            path = os.path.join(top, name)
            try:
                if not os.stat(path).st_mode & stat.S_IXOTH and not os.path.islink(path):
                    hidden += ["--tmpfs", path]
            except OSError:
                continue
        folders[:] = [f for f in folders if ["--tmpfs", os.path.join(top, f)] != hidden[-2:]]
        for name in sorted(files):
            path = os.path.join(top, name)
            try:
                info = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(info.st_mode) and not info.st_mode & stat.S_IROTH:
                hidden += ["--bind", "/dev/null", path]
    return hidden


def namespace_advice():
    """What to enable, as far as the kernel's settings tell."""
    settings = (("/proc/sys/kernel/unprivileged_userns_clone", "0", "sysctl kernel.unprivileged_userns_clone=1"),
                ("/proc/sys/user/max_user_namespaces", "0", "sysctl user.max_user_namespaces=15000"),
                ("/proc/sys/kernel/apparmor_restrict_unprivileged_userns", "1",
                 "sysctl kernel.apparmor_restrict_unprivileged_userns=0, or an AppArmor profile for bwrap"))
    for path, blocking, remedy in settings:
        try:
            with open(path) as file:
                if file.read().strip() == blocking:
                    return f"{os.path.basename(path)} is {blocking}: enable them with {remedy}"
        except OSError:
            continue
    return ("enable unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1 and "
            "user.max_user_namespaces), or allow them to the container kelorun runs in")


class Status:
    """The pipe on which the helper tells how a stage's command ended."""

    def __init__(self, ahead=False):
        self.read_end, self.write_end = os.pipe()
        os.set_blocking(self.read_end, False)
        # With ahead, the pipe that bwrap waits on before the command
        # (--block-fd): its read end bwrap's, its write end the Child's.
        self.blocked, self.release = os.pipe() if ahead else (None, None)
        # What the Child passes to bwrap, and closes once it is started.
        self.given = (self.write_end,) + ((self.blocked,) if ahead else ())

    def told(self):
        data = b""
        try:
            while True:
                block = os.read(self.read_end, 4096)
                if not block:
                    break
                data += block
        except BlockingIOError:
            pass
        return data.decode("ascii", "replace")

    def settle(self, child, command):
        """Puts the command's own ending on the finished child: its exit
        status or signal, or why it could not run or be sandboxed."""
        told = self.told()
        if child.start_error or child.returncode is None or child.returncode < 0:
            return  # bwrap itself did not start, or was killed with its group: that is the stage's end
        failed = re.search(r"^exec (\d+)$", told, re.MULTILINE)
        status = re.search(r"^status (\d+)$", told, re.MULTILINE)
        if failed:
            child.start_error = f"cannot run {command}: {os.strerror(int(failed.group(1)))}"
            child.returncode = 127
        elif status:
            wait = int(status.group(1))
            child.returncode = -(wait & 0x7f) if wait & 0x7f else wait >> 8
        else:
            said = [line for line in bytes(child.err).decode(errors="replace").split("\n")
                    if line.startswith("bwrap: ")]
            if said:
                child.start_error = f"the sandbox could not be made ({said[-1]})"

    def close(self):
        # The write end is the Child's, which closes it once started.
        if self.read_end is not None:
            os.close(self.read_end)
            self.read_end = None


def build_helper():
    """sandbox.c built with the machine's gcc, and kept between runs in the
    user's cache by the source and the gcc (building it is a tenth of a
    second); a SetupError where it cannot be built."""
    gcc = shutil.which("gcc")
    if not gcc:
        raise SetupError("--sandbox needs the machine's gcc, to build its helper (Debian package gcc)")
    import hashlib  # here: a run without --sandbox does without it

    digest = hashlib.sha256()
    with open(HELPER_SOURCE, "rb") as file:
        digest.update(file.read())
    compiler = os.stat(os.path.realpath(gcc))
    digest.update(f"\0{os.path.realpath(gcc)}\0{compiler.st_size}\0{compiler.st_mtime_ns}".encode())
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    kept = os.path.join(base, "kelorun", f"sandbox-{digest.hexdigest()[:16]}")
    if os.path.isfile(kept) and os.access(kept, os.X_OK):
        return kept
    folder = tempfile.mkdtemp(prefix="kelorun-sandbox-")
    atexit.register(shutil.rmtree, folder, True)
    helper = os.path.join(folder, "sandbox")
    for static in (["-static"], []):  # static where the C library's archive is there: it starts sooner
        built = subprocess.run([gcc, "-O2", *static, "-o", helper, HELPER_SOURCE], capture_output=True, text=True,
                               errors="replace", stdin=subprocess.DEVNULL)
        if built.returncode == 0:
            break
    else:
        raise SetupError(f"--sandbox: gcc cannot build {HELPER_SOURCE}: {built.stderr.strip()[-500:]}")
    try:
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        fd, partial = tempfile.mkstemp(dir=os.path.dirname(kept), prefix=".sandbox-")
        os.close(fd)
        shutil.copy2(helper, partial)
        os.replace(partial, kept)
        return kept
    except OSError:
        return helper  # no cache to keep it in: this run's own


class Sandbox:
    def __init__(self, bwrap, guarded, helper):
        self.bwrap, self.helper = bwrap, helper
        # Folders hidden again wherever a folder a stage is shown holds them.
        self.guarded = set()
        for path in guarded:
            self.guard(path)
        devices = []
        for device in DEVICES:
            devices += ["--dev-bind", device, device]
        for target, link in DEVICE_LINKS:
            devices += ["--symlink", target, link]
        secrets = private_to_root() if os.geteuid() == 0 else []
        self.base = [bwrap, "--unshare-all", "--unshare-user", "--die-with-parent", "--cap-drop", "ALL",
                     *system_option(), *secrets, *devices, "--tmpfs", "/tmp"]

    def guard(self, path):
        if path:
            self.guarded.add(os.path.abspath(path))

    def probe(self):
        """bwrap runs, and can make the sandbox: a SetupError if not."""
        try:
            result = subprocess.run(self.base + ["--ro-bind", self.helper, self.helper, "--remount-ro", "/", "--",
                                                 self.helper, "1", "", "true"],
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                    timeout=60)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise SetupError(f"--sandbox: {self.bwrap} cannot be run ({error})") from None
        if result.returncode != 0:
            said = result.stderr.strip().split("\n")[-1] if result.stderr.strip() else \
                f"it exited with status {result.returncode}"
            advice = namespace_advice() if NO_NAMESPACES.search(said) else \
                "see that bwrap (Debian package bubblewrap) works here"
            raise SetupError(f"--sandbox: bwrap cannot make a sandbox here ({said}): {advice}; "
                             "kelorun runs nothing unsandboxed that was asked to run in one")

    def wrap(self, argv, *, cwd, read=(), write=(), shown=(), env=None, proc=False, ahead=False):
        """The bwrap command that runs argv in cwd, seeing the system,
        the files and folders of read (read-only), the folders of shown
        whole (read-only, with the guarded folders in them hidden), and
        writing into the folders of write alone; and the Status on which
        it tells how argv ended. The files and folders must exist. proc:
        a /proc of its own, which a compiler on a virtual machine (Java's)
        needs, and which is half the mounts of a sandbox. ahead: the sandbox
        is made and waits, before the command, until the Status's release
        end is written."""
        write = sorted({os.path.abspath(w) for w in write})
        system = list(SYSTEM) + [link for link in ROOT_LINKS if os.path.isdir(link)]
        shown = {os.path.abspath(s) for s in shown if s}
        shown = sorted(s for s in shown if not inside_any(s, system) and os.path.isdir(s))
        visible = system + shown
        masks = sorted(g for g in self.guarded if inside_any(g, visible) and os.path.isdir(g))
        # Outer folders before the folders in them; of one folder, the mask last.
        layers = sorted([(s, "--ro-bind") for s in shown] + [(m, "--tmpfs") for m in masks],
                        key=lambda item: (item[0].rstrip("/").count("/"), item[1] == "--tmpfs"))
        options = self.base + (["--proc", "/proc"] if proc else [])
        # A path through "..", as pkg-config gives them, needs the folders
        # it passes through, if only empty.
        passed = []
        for path in read:
            parts = (path or "").split("/")
            for at in (n for n, part in enumerate(parts) if part == ".." and n > 1):
                folder = os.path.abspath("/".join(parts[:at]))
                if not any(inside(made, folder) for made in passed):  # made with a folder in it
                    passed.append(folder)
                    options += ["--dir", folder]
        for path, kind in layers:
            options += [kind, path] if kind == "--tmpfs" else [kind, path, path]
        for path in sorted({os.path.abspath(r) for r in read if r}):
            if inside_any(path, write) or (inside_any(path, visible) and not inside_any(path, masks)):
                continue
            options += ["--ro-bind", path, path]
        for path in write:
            options += ["--bind", path, path]
        if not inside_any(self.helper, visible) or inside_any(self.helper, masks):
            options += ["--ro-bind", self.helper, self.helper]
        options += ["--remount-ro", "/", "--chdir", os.path.abspath(cwd)]
        if env is None or "TMPDIR" in env:
            options += ["--setenv", "TMPDIR", "/tmp"]  # the only /tmp it has
        status = Status(ahead)
        if ahead:
            options += ["--block-fd", str(status.blocked)]
        pwd = (env if env is not None else os.environ).get("PWD")
        return options + ["--", self.helper, str(status.write_end), "" if pwd is None else "=" + pwd, *argv], status


def fresh_folder(path):
    """An empty folder at path, whatever a stage left there: a link there
    would take another stage's writes elsewhere."""
    if os.path.islink(path) or os.path.exists(path) and not os.path.isdir(path):
        os.unlink(path)
    elif os.path.isdir(path):
        shutil.rmtree(path)
    os.mkdir(path)


def program_folders(argv, besides=()):
    """The folders a command names: its program's (as found on PATH, and
    where a link to it leads) and each absolute path among its arguments
    but those besides (a file's folder, a folder itself)."""
    folders = []
    program = shutil.which(argv[0]) if argv else None
    if program:
        program = os.path.abspath(program)
        folders += [os.path.dirname(program), os.path.dirname(os.path.realpath(program))]
    for argument in argv[1:]:
        if os.path.isabs(argument) and os.path.exists(argument) and argument not in besides:
            folders.append(argument if os.path.isdir(argument) else os.path.dirname(argument))
    return folders


def named_files(argv):
    """The program and the files a command names, shown again where a
    guarded folder hides their folder."""
    files = []
    program = shutil.which(argv[0]) if argv else None
    if program:
        files += [os.path.abspath(program), os.path.realpath(program)]
    files += [a for a in argv[1:] if os.path.isabs(a) and os.path.exists(a)]
    return files


def library_paths(flags):
    """The absolute folders and files that link flags name: -L and -I
    folders, library files."""
    paths = []
    for flag in flags:
        for prefix in ("-L", "-I", "-Wl,-rpath,", ""):
            if flag.startswith(prefix) and os.path.isabs(flag[len(prefix):]):
                path = flag[len(prefix):]
                if os.path.exists(path):
                    paths.append(path)
                break
    return paths


def setup(args, cases, cache=None, home=None):
    """The run's Sandbox, with --sandbox (args.sandbox, which the suite's
    file may set as well), or None; a SetupError, before anything is built,
    where no sandbox can be made. cache: the reference cache's folder."""
    if not getattr(args, "sandbox", False):
        return None
    bwrap = shutil.which("bwrap")
    if not bwrap:
        raise SetupError("--sandbox needs bwrap, which is not installed (Debian package bubblewrap)")
    guarded = [p if os.path.isdir(p) else os.path.dirname(os.path.abspath(p)) for p in args.paths]
    guarded += [os.path.dirname(os.path.abspath(case.source)) for case in cases]
    guarded += [cache, home or os.path.expanduser("~")]
    sandbox = Sandbox(bwrap, guarded, build_helper())
    sandbox.probe()
    return sandbox
