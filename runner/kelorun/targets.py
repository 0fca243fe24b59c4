"""The target: its gcc, its emulator, where its kelolib is and the flags that
link it, worked out once before any case runs."""

import copy
import os
import re
import resource
import shlex
import shutil
import subprocess

from . import VERSION, cost
from .errors import SetupError

# qemu-user's own code and translation buffers, on top of what the guest maps.
QEMU_OWN_MEMORY = 512 << 20
# A 32-bit guest's whole address space, which qemu-user reserves up front.
QEMU_GUEST_SPACE = 4 << 30

# Exact names first; the families after them.
EMULATORS = {
    "x86_64": ("qemu-x86_64", False), "aarch64": ("qemu-aarch64", False),
    "aarch64_be": ("qemu-aarch64_be", False), "riscv64": ("qemu-riscv64", False),
    "riscv32": ("qemu-riscv32", True), "s390x": ("qemu-s390x", False),
    "powerpc": ("qemu-ppc", True), "powerpc64": ("qemu-ppc64", False),
    "powerpc64le": ("qemu-ppc64le", False), "mips": ("qemu-mips", True),
    "mipsel": ("qemu-mipsel", True), "mips64": ("qemu-mips64", False),
    "mips64el": ("qemu-mips64el", False),
}
FAMILIES = ((r"i[3-6]86", ("qemu-i386", True)), (r"arm(v\d+[a-z]*)?", ("qemu-arm", True)),
            (r"armeb(v\d+[a-z]*)?", ("qemu-armeb", True)))
N32 = {"mips64": ("qemu-mipsn32", True), "mips64el": ("qemu-mipsn32el", True)}

KNOWN_TRIPLES = ("aarch64-linux-gnu, arm-linux-gnueabihf, riscv64-linux-gnu, i686-linux-gnu, s390x-linux-gnu, "
                 "powerpc-linux-gnu, powerpc64le-linux-gnu, mips-linux-gnu, mipsel-linux-gnu or "
                 "mips64el-linux-gnuabi64")


def emulator_for(triple):
    """The qemu-user program for a triple and whether its guest is 32-bit
    (qemu then reserves the guest's whole 4 GiB up front); None if unknown."""
    parts = triple.split("-")
    if len(parts) < 3 or "linux" not in parts[1:]:
        return None
    arch = parts[0]
    if any(p.endswith("abin32") for p in parts[1:]) and arch in N32:
        return N32[arch]
    for pattern, emulator in FAMILIES:
        if re.fullmatch(pattern, arch):
            return emulator
    return EMULATORS.get(arch)


def host_triple():
    gcc = shutil.which("gcc")
    if not gcc:
        raise SetupError("gcc is not installed, needed to tell the machine's own target (Debian package gcc)")
    return subprocess.run([gcc, "-dumpmachine"], capture_output=True, text=True, check=True).stdout.strip()


def substitute(argument, values):
    """{src}, {asm}, {target} and {include} inside one argument; other braces stay."""
    return re.sub(r"\{(src|asm|target|include)\}", lambda m: values.get(m.group(1), m.group(0)), argument)


class Plan:
    """How every case is built and run for the target: made whole, then read
    only (the sandbox, which needs the cases, comes by with_sandbox)."""

    def __setattr__(self, name, value):
        # Every case is built and run by the one plan: once made, nothing
        # may change it under the cases that follow.
        if self.__dict__.get("_whole"):
            raise AttributeError(f"the plan is read only once made (its {name})")
        object.__setattr__(self, name, value)

    def __delattr__(self, name):
        raise AttributeError(f"the plan is read only (its {name})")

    def with_sandbox(self, sandbox):
        """This plan with the run's sandbox (or None), which is made once the
        cases are known, after the plan."""
        whole = copy.copy(self)
        object.__setattr__(whole, "sandbox", sandbox)
        return whole

    def __init__(self, args):
        self.host = host_triple()
        self.target = args.target or self.host
        self.native = self.target == self.host
        self.static = not args.dynamic
        self.timeout = args.timeout
        self.cap = args.output_cap
        self.link_flags = shlex.split(args.link_flags or "")
        # --check: the checking build, under its own pkg-config name and file
        self.check = bool(getattr(args, "check", False))
        self.package = "kelolib-check" if self.check else "kelolib"
        self.run_env = {}
        self.library_dir = None  # a dynamic link's library folder, which a board is sent
        self.include = None      # the library's include folder, for {include}
        self.library_file = None  # where the target's gcc found the library, when it is the one asked
        self.cpath = None        # and for CPATH, where no compiler looks by itself
        emulator = None if self.native else emulator_for(self.target)
        if not self.native and emulator is None:
            raise SetupError(f"unknown target {self.target!r}: give a Debian triple such as {KNOWN_TRIPLES}")
        self.count = None  # the counting plugin, with --count
        self.sandbox = None  # a sandbox.Sandbox for every stage, with --sandbox
        if args.count:
            self.count = self.counting_plugin(args.count_plugin)
            # Native programs are counted the same way: under qemu-user.
            emulator = emulator or emulator_for(self.host)
        self.cycles = None  # the cycles estimator, with --cycles
        if getattr(args, "cycles", None):
            from . import cycles  # only a run with --cycles pays for its module
            try:
                self.cycles = cycles.Estimator(args.cycles, self.target, args.cycles_cache)
            except cycles.CyclesError as error:
                raise SetupError(f"--cycles {args.cycles}: {error}") from None
        if getattr(args, "remote", None):
            emulator = None  # the board runs the programs, itself or through --remote-exec

        missing = []
        driver = shutil.which(f"{self.target}-gcc")
        if self.native and not driver:
            driver = shutil.which("gcc")
        if not driver:
            missing.append(f"{self.target}-gcc is not installed (Debian package gcc-{self.target})")
        self.driver = driver
        self.emulator = []
        self.guest_space = 0
        if emulator:
            qemu = shutil.which(emulator[0])
            if not qemu:
                needed = "to count instructions" if self.native else f"to run {self.target} programs"
                missing.append(f"{emulator[0]} is not installed, needed {needed} (Debian package qemu-user)")
            self.emulator = [qemu or emulator[0]]
            if not self.static and not self.native:
                self.emulator += ["-L", f"/usr/{self.target}"]
            self.guest_space = QEMU_GUEST_SPACE if emulator[1] else 0
        if missing:
            raise SetupError("; ".join(missing))
        # With --check, the target's binutils name a crash's pc and show its
        # instruction, where they are installed.
        self.addr2line = self.objdump = None
        if self.check:
            self.addr2line = shutil.which(f"{self.target}-addr2line") or (self.native and shutil.which("addr2line"))
            self.objdump = shutil.which(f"{self.target}-objdump") or (self.native and shutil.which("objdump"))

        self.compile = self.template(args.compile, "--compile", "the compile command")
        self.reference = self.template(args.reference, "--reference", "the reference command")

        if args.pkg_config_dir:
            self.library = self.pkg_config(args.pkg_config_dir)
        else:
            self.library = self.users_pkg_config() or self.cross_package()
        self.memory = self.run_memory(args.memory)
        self.keep = getattr(args, "keep", False)  # the work folder, and each case's files in it
        # Last, as it reads what is above: the plan is whole once made.
        self.reference_cache = None
        if self.reference:
            from . import reference
            self.reference_cache = reference.Cache(getattr(args, "reference_cache", None)
                                                   or reference.default_folder(), self)
        self._whole = True

    def run_memory(self, memory):
        """The address space limit of a run given memory for the program:
        under qemu, with qemu's own on top."""
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        if memory and self.emulator:
            memory += QEMU_OWN_MEMORY + self.guest_space
        if memory and hard != resource.RLIM_INFINITY:
            memory = min(memory, hard)
        return memory

    def template(self, text, option, what):
        if text is None:
            return None
        argv = shlex.split(text)
        if not argv:
            raise SetupError(f"{option} is empty")
        program = substitute(argv[0], {"target": self.target})
        if "{" not in program and not shutil.which(program):
            raise SetupError(f"{what}'s program {program!r} is not found")
        if "{" not in program and "/" in program:
            # Found from here, and run from each case's own folder.
            argv[0] = os.path.abspath(program)
        return argv

    def counting_plugin(self, named):
        """The kelocount plugin: the one named, or the one installed beside
        this kelorun or by its Debian package."""
        if named:
            if not os.path.isfile(named):
                raise SetupError(f"--count-plugin {named}: no such file")
            return os.path.abspath(named)
        multiarch = subprocess.run([shutil.which("gcc") or "gcc", "-print-multiarch"], capture_output=True,
                                   text=True).stdout.strip() or self.host
        places = cost.plugin_candidates(__file__, multiarch)
        found = next((place for place in places if os.path.isfile(place)), None)
        if not found:
            architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                          text=True).stdout.strip() if shutil.which("dpkg") else ""
            raise SetupError("counting instructions needs kelocount, the qemu-user plugin, which is in none of "
                             f"{', '.join(places)}: install kelocount_{VERSION}_{architecture or 'ARCH'}.deb, which "
                             "kelolib's scripts/package builds beside the other packages, or name the plugin with "
                             "--count-plugin")
        return found

    def plugin_option(self, counts_file):
        """qemu's -plugin argument: a comma in the plugin's path is doubled,
        so that no path can add options of its own."""
        return ["-plugin", self.count.replace(",", ",,") + ",out=" + counts_file.replace(",", ",,")
                + (",blocks=on" if self.cycles else "")]

    def library_identity(self):
        """What the library is, for the reference's cache: its flags, and
        the size and time of each libkelolib in the folders they name."""
        folders = [flag[2:] for flag in self.library if flag.startswith("-L")]
        if self.library_file:
            folders.append(os.path.dirname(self.library_file))
        identity = list(self.library)
        for folder in folders:
            for name in ("libkelolib.a", "libkelolib.so"):
                try:
                    info = os.stat(os.path.join(folder, name))
                    identity.append(f"{folder}/{name}:{info.st_size}:{info.st_mtime_ns}")
                except OSError:
                    pass
        return identity

    def compile_env(self):
        """What the compile command runs with: the library's include folder on
        CPATH, so that a gcc-like compiler finds kelolib.h by itself."""
        if not self.cpath:
            return None
        # Built once for the plan and shared by every case's compile (which
        # only reads it): a copy each was most of a case's memory.
        env = self.__dict__.get("_compile_env")
        if env is None:
            cpath = os.environ.get("CPATH")
            env = self.__dict__["_compile_env"] = dict(os.environ, CPATH=self.cpath + (os.pathsep + cpath if cpath
                                                                                       else ""))
        return env

    def ask_pkg_config(self, tool, env, where):
        # The questions asked at once and their answers read after, as
        # pkg-config answers one variable a call: one call's time on the way
        # to the first case, not two or three.
        def ask(*what):
            return subprocess.Popen([tool, *what, self.package], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        asked = [ask("--cflags", "--libs", *(["--static"] if self.static else [])), ask("--variable=includedir")]
        if not self.static:
            asked.append(ask("--variable=libdir"))
        answers = [(process.communicate(), process.returncode) for process in asked]
        (flags, error), status = answers[0]
        if status != 0:
            raise SetupError(f"pkg-config cannot read {self.package} {where}: {error.strip()}")
        self.include = self.cpath = answers[1][0][0].strip() or None
        if not self.static:
            libdir = answers[2][0][0].strip()
            self.library_dir = libdir or None
            if libdir:
                if self.emulator:
                    self.emulator += ["-E", f"LD_LIBRARY_PATH={libdir}"]
                else:
                    self.run_env = {"LD_LIBRARY_PATH": libdir}
        return shlex.split(flags)

    def pkg_config(self, folder):
        tool = shutil.which("pkg-config")
        if not tool:
            raise SetupError("pkg-config is not installed, needed for --pkg-config-dir (Debian package pkgconf)")
        if not os.path.isfile(os.path.join(folder, f"{self.package}.pc")):
            raise SetupError(f"no {self.package}.pc in {folder} (--pkg-config-dir)")
        # The named folder alone: a PKG_CONFIG_PATH of the user's must not
        # bring in another kelolib.
        env = {k: v for k, v in os.environ.items() if k not in ("PKG_CONFIG_PATH", "PKG_CONFIG_SYSROOT_DIR")}
        env["PKG_CONFIG_LIBDIR"] = os.path.abspath(folder)
        return self.ask_pkg_config(tool, env, f"in {folder}")

    def users_pkg_config(self):
        """The library as the user's own pkg-config setting finds it: the
        PKG_CONFIG_LIBDIR or PKG_CONFIG_PATH that a cross recipe exports, or
        the target's own TRIPLE-pkg-config. For another target the machine's
        own folders are never searched, since their kelolib is the machine's."""
        libdir, path = os.environ.get("PKG_CONFIG_LIBDIR"), os.environ.get("PKG_CONFIG_PATH")
        tool, env = shutil.which("pkg-config"), dict(os.environ)
        if not self.native and not (libdir or path):
            tool = shutil.which(f"{self.target}-pkg-config")
        elif not self.native and not libdir:
            env["PKG_CONFIG_LIBDIR"] = path
        elif self.native and not (libdir or path):
            return None
        if not tool or subprocess.run([tool, "--exists", self.package], env=env).returncode != 0:
            return None
        return self.ask_pkg_config(tool, env, "through " + ("PKG_CONFIG_LIBDIR" if libdir else
                                                            "PKG_CONFIG_PATH" if path else os.path.basename(tool)))

    def cross_package(self):
        # Where the target's gcc looks by itself: /usr/TRIPLE/lib for a cross
        # target, the multiarch /usr/lib/TRIPLE for the machine's own.
        name = f"lib{self.package}.a" if self.static else f"lib{self.package}.so"
        found = subprocess.run([self.driver, f"-print-file-name={name}"], capture_output=True, text=True).stdout.strip()
        if not os.path.isabs(found) or not os.path.exists(found):
            where = f"/usr/lib/{self.target}" if self.native else f"/usr/{self.target}/lib"
            raise SetupError(f"{name} for {self.target} is not where {os.path.basename(self.driver)} looks ({where}): "
                             "install kelolib for the target, name an install's pkg-config folder with "
                             "--pkg-config-dir, or export PKG_CONFIG_LIBDIR")
        self.include = "/usr/include" if self.native else f"/usr/{self.target}/include"
        self.library_file = found
        return ["-Wl,--undefined=before_main", "-Wl,--push-state,--no-as-needed", f"-l{self.package}",
                "-Wl,--pop-state"]
