"""The command line: every option checked before the first case runs, then
the run, then the results, written whatever ended the run."""

import argparse
import atexit
import errno
import importlib.util
import math
import os
import re
import resource
import shutil
import signal
import sys
import tempfile

from . import VERSION, boards, expected, failures, reports, results, sandbox, score, shards, suitefile, writers
from .cases import Limits
from .discovery import find_cases
from .display import Output, Progress, say
from .errors import SetupError
from .run import Loop, Stop
from .stages import pipeline
from .targets import Plan
from .text import printable
from .verdicts import TABLE


def imported_when_used(name):
    """The package's module name, run at its first use (importlib's
    LazyLoader): a plain run draws no plot, makes no page, keeps no
    reference results and reaches no board, and so pays at its start for
    none of their imports."""
    found = importlib.util.find_spec(f"{__package__}.{name}")
    found.loader = importlib.util.LazyLoader(found.loader)
    module = importlib.util.module_from_spec(found)
    sys.modules[found.name] = module
    found.loader.exec_module(module)
    return module


leaderboard, plot, remote = map(imported_when_used, ("leaderboard", "plot", "remote"))

DEFAULT_TIMEOUT = 10.0
DEFAULT_OUTPUT_CAP = 16 << 20
DEFAULT_MEMORY = 1 << 30
# A static program of the library's starts in 2 MiB of address space, a
# dynamic one in 4 MiB; under less, every run dies at its start by a signal
# that says nothing of the limit. Below this, --memory is refused.
LEAST_MEMORY = 8 << 20
# Descriptors kelorun holds for each case running (its output and error
# pipes, its exit's pidfd, its input meanwhile), and those it keeps for
# itself besides (a spawn's own pipes, the selector, the supervisor's pipe).
FILES_A_JOB = 4
FILES_OF_ITS_OWN = 24
# The longest wait one poll() can be asked for, 2^31 - 1 milliseconds.
LONGEST_TIMEOUT = (2 ** 31 - 1) / 1000
# Whatever a user names with --source-ext goes through --compile; these the
# target's gcc takes as they are.
COMPILED_EXTS = (".s", ".S", ".c")

EXIT_STATUSES = (
    (0, "every case passed"),
    (1, "a case failed"),
    (2, "a bad option, a path that cannot be used, a missing tool, or a result file that could not be written"),
    (3, "an internal error of kelorun's own; the results so far are written"),
    (129, "the terminal went away (SIGHUP, or EIO on standard output); the results so far are written"),
    (130, "interrupted by SIGINT (Ctrl-C); the results so far are written"),
    (141, "standard output was closed (EPIPE: a pipe's reader went away); the results so far are written"),
    (143, "stopped by SIGTERM; the results so far are written"),
)
INTERNAL_ERROR = 3


def size(text):
    m = re.fullmatch(r"(\d{1,30})([KMGT]?)(i?B)?", text.strip(), re.IGNORECASE)
    if not m:
        raise argparse.ArgumentTypeError(f"{text!r} is not a size such as 65536, 64K, 16M or 1G")
    return int(m.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30, "T": 40}[m.group(2).upper()]


def positive_seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = -1
    if not value > 0 or math.isinf(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds above 0")
    if value > LONGEST_TIMEOUT:
        raise argparse.ArgumentTypeError(f"{text!r} is longer than the longest wait, {LONGEST_TIMEOUT:g} seconds")
    return value


def positive_int(text):
    if not re.fullmatch(r"\d{1,9}", text) or int(text) < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a count of 1 or more")
    return int(text)


def ratio(text):
    try:
        value = float(text)
    except ValueError:
        value = 0
    if not 1 <= value < math.inf:
        raise argparse.ArgumentTypeError(f"{text!r} is not a ratio of 1 or more")
    return value


def cap(text):
    return None if text == "none" else ratio(text)


def verdict_help():
    width = max(len(v.name) for v in TABLE)
    lines = ["verdicts, in order of precedence (the first that applies is given):"]
    lines += [f"  {v.name:<{width}}  {v.meaning}" for v in TABLE]
    lines += ["", "exit status:"]
    lines += [f"  {status:<3}  {meaning}" for status, meaning in EXIT_STATUSES]
    return "\n".join(lines)


USAGE = ("kelorun [OPTION...] PATH...\n"
         "       kelorun merge SHARD.json... [--json FILE] [--junit FILE] [--html FILE] [--plot FILE]\n"
         "       kelorun leaderboard [TEAM=]RUN.json... [--csv FILE] [--json FILE] [--html FILE] [--title TEXT]")


def parser():
    p = argparse.ArgumentParser(
        prog="kelorun", formatter_class=argparse.RawDescriptionHelpFormatter, epilog=verdict_help(),
        usage=USAGE, description="Compile, link with kelolib, run, compare and time a folder of test programs.\n\n"
        "kelorun merge puts the --json files of a suite's --shard runs together as one run's;\n"
        "kelorun leaderboard ranks many teams' --json files of one suite; each has its own --help")
    p.add_argument("paths", nargs="+", metavar="PATH", help="folders of cases (or single sources)")
    p.add_argument("--target", metavar="TRIPLE", help="Debian triple to build for (default: this machine's)")
    p.add_argument("--compile", metavar="TEMPLATE",
                   help="compile command with {src}, {asm}, {target} and {include}, run without a shell")
    p.add_argument("--source-ext", action="append", metavar="EXT",
                   help="extension of the sources (repeatable; default .c with --compile, else .s .S .c)")
    p.add_argument("--pkg-config-dir", metavar="DIR", help="folder holding the target's kelolib.pc")
    p.add_argument("--dynamic", action="store_true", help="link dynamically (default: statically)")
    p.add_argument("--check", action="store_true",
                   help="link kelolib-check, the checking build: calls checked, crashes explained")
    p.add_argument("--link-flags", metavar="FLAGS", help="more flags for the link, after the library")
    p.add_argument("--timeout", type=positive_seconds, metavar="SECONDS",
                   help=f"time limit of each compile and each run (default {DEFAULT_TIMEOUT:g})")
    p.add_argument("--output-cap", type=size, metavar="SIZE",
                   help="most bytes kept of each output stream; a process passing it is killed (default 16M)")
    p.add_argument("--memory", type=size, metavar="SIZE",
                   help="address space limit of each run, 0 for none (default 1G)")
    p.add_argument("-j", "--jobs", type=positive_int, default=len(os.sched_getaffinity(0)), metavar="N",
                   help="cases at once (default: the cores)")
    p.add_argument("--filter", metavar="REGEX", help="only cases whose name matches")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    p.add_argument("--all-failures", action="store_true",
                   help="show every failing case in full (default: the first 5, then a line each)")
    p.add_argument("--shard", type=shards.shard, metavar="K/N",
                   help="run the Kth of N parts of the cases, split by name alike on every machine")
    p.add_argument("--remote", metavar="HOST", help="run the programs on HOST over the user's own ssh")
    p.add_argument("--remote-exec", metavar="PREFIX", help="a command put before each program on the --remote board")
    p.add_argument("--sandbox", action="store_true",
                   help="run each compile, link and run in a bubblewrap sandbox of its own (Debian package bubblewrap)")
    p.add_argument("--junit", metavar="FILE", help="write JUnit XML")
    p.add_argument("--json", metavar="FILE", help="write every case's verdict, times and report")
    p.add_argument("--compare", metavar="OLD.json",
                   help="cost ratios against an earlier --json: by instructions where both counted them")
    p.add_argument("--count", action="store_true",
                   help="count each run's instructions under qemu-user with the kelocount plugin (natively too)")
    p.add_argument("--count-plugin", metavar="FILE", help="the kelocount plugin (default: the installed one)")
    p.add_argument("--cycles", metavar="CPU",
                   help="with the count, estimate CPU's cycles with llvm-mca's model of it (implies --count)")
    p.add_argument("--cycles-cache", metavar="DIR",
                   help="where llvm-mca's cost of each block is kept (default: ~/.cache/kelorun/cycles)")
    p.add_argument("--reference", metavar="TEMPLATE",
                   help="a reference compiler, as --compile: each case's cost over its, and their geometric mean")
    p.add_argument("--write-expected", action="store_true",
                   help="write each case's missing NAME.out (and NAME.status) from a run of its --reference build")
    p.add_argument("--overwrite-expected", action="store_true",
                   help="as --write-expected, and rewrite the files of cases that have them too")
    p.add_argument("--reference-cache", metavar="DIR",
                   help="where the reference's results are kept between runs (default: ~/.cache/kelorun/reference)")
    p.add_argument("--plot", action="append", metavar="FILE",
                   help="draw the ratios (or the TOTAL times) as .svg or .png (repeatable)")
    p.add_argument("--penalty", type=ratio, metavar="RATIO",
                   help=f"the ratio a failing case counts as in the score (default {score.DEFAULT_PENALTY:g}, "
                   "never below the cap)")
    p.add_argument("--cap", type=cap, default=False, metavar="RATIO",
                   help=f"ratios beyond [1/RATIO, RATIO] count as the bound; none for no cap "
                   f"(default {score.DEFAULT_CAP:g})")
    p.add_argument("--html", metavar="FILE", help="write a results page: one file, for any browser, offline")
    p.add_argument("--title", metavar="TEXT", help="the results page's heading: a team's name, a course's")
    p.add_argument("--version", action="version", version=f"kelorun {VERSION}")
    return p


def parse(argv):
    p = parser()
    # Flags are what these take, and argparse takes "-lm" for an option of
    # its own unless it is glued on with "=".
    glued, rest = [], list(argv)
    while rest:
        word = rest.pop(0)
        if word in ("--link-flags", "--compile", "--remote-exec") and rest:
            word += "=" + rest.pop(0)
        glued.append(word)
    args = p.parse_args(glued)
    # What the command line gave, which overrides a suite file; the rest
    # takes the suite file's, else these defaults.
    args.given = {key for key in ("timeout", "output_cap", "memory", "reference") if getattr(args, key) is not None}
    for key, default in (("timeout", DEFAULT_TIMEOUT), ("output_cap", DEFAULT_OUTPUT_CAP), ("memory", DEFAULT_MEMORY)):
        if getattr(args, key) is None:
            setattr(args, key, default)
    for name in args.plot or []:
        if os.path.splitext(name)[1].lower() not in (".svg", ".png"):
            p.error(f"--plot {name}: the file name must end in .svg or .png")
    exts = []
    for item in args.source_ext or []:
        exts += ["." + e.lstrip(".") for e in item.split(",") if e]
    if not exts:
        exts = [".c"] if args.compile else list(COMPILED_EXTS)
    if not args.compile and any(e not in COMPILED_EXTS for e in exts):
        p.error("sources other than .s, .S and .c need a --compile command")
    args.exts = exts
    if args.remote_exec and not args.remote:
        p.error("--remote-exec needs --remote")
    # A refusal of --count names --cycles where that is what asked for it.
    implied = "--cycles implies --count: " if args.cycles and not args.count else ""
    if args.cycles:
        args.count = True
    if args.remote and (args.count or args.reference):
        # Counts come from this machine's qemu-user, and a reference's cost
        # is compared with one measured alike.
        p.error(implied + "--count and --reference run the programs here, not with --remote")
    if args.check and (args.count or args.reference):
        # The checking build is slower and counts its own checks: its costs
        # are no program's.
        p.error(implied + "--check links the checking build, which is not for measuring: not with --count or "
                "--reference")
    if args.filter:
        try:
            args.filter = re.compile(args.filter)
        except re.error as error:
            p.error(f"--filter: {error}")
    return args


def check_output(path, option):
    """A result file that can be written: its folder exists and takes a new
    file, and it is not a folder itself."""
    shown = printable(path)
    if os.path.isdir(path):
        raise SetupError(f"{option} {shown}: is a folder, not a file")
    if os.path.exists(path) and not os.path.isfile(path):
        # A device, a FIFO, /dev/stdout: written in place, not beside.
        if not os.access(path, os.W_OK):
            raise SetupError(f"{option} {shown}: cannot be written ({os.strerror(errno.EACCES)})")
        return
    folder = os.path.dirname(os.path.realpath(path))
    if not os.path.isdir(folder):
        raise SetupError(f"{option} {shown}: the folder {printable(folder)} does not exist")
    try:
        fd, probe = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
        os.close(fd)
        os.unlink(probe)
    except OSError as error:
        raise SetupError(f"{option} {shown}: cannot be written ({error.strerror})") from None


def check_limits(args, where=("--memory", "--output-cap")):
    """args: anything with memory and output_cap; where: how each is named."""
    if 0 < args.memory < LEAST_MEMORY:
        raise SetupError(f"{where[0]} {args.memory} is less than any program linked with kelolib starts in: "
                         f"give {LEAST_MEMORY >> 20}M or more, or 0 for no limit")
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    if args.memory and hard != resource.RLIM_INFINITY and args.memory > hard:
        raise SetupError(f"{where[0]} {args.memory} is above the address space this process may give ({hard} bytes)")
    if args.memory >= 2 ** 63:
        raise SetupError(f"{where[0]} {args.memory} is beyond any address space")
    physical = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    if args.output_cap > physical:
        raise SetupError(f"{where[1]} {args.output_cap} is more than this machine's memory ({physical} bytes) "
                         "could keep")
    if args.output_cap < 1:
        raise SetupError(f"{where[1]} must be at least 1 byte")


def apply_suite_files(args):
    """The suite files of the folders given: the reference, the policy and
    the sandbox they set for the whole suite where the command line does
    not. The files, for the cases."""
    files = suitefile.read([path for path in args.paths if os.path.isdir(path)])
    if "reference" not in args.given:
        args.reference = suitefile.suite_wide(files, "reference")
        for f in files:
            for table, entries in (("groups", f.groups), ("cases", f.cases)):
                for name, entry in entries.items():
                    if "reference" in entry and (args.remote or args.reference is None):
                        f.fail((table, name, "reference"),
                               "a reference runs the programs here, not with --remote (as --reference)"
                               if args.remote else
                               f"{table}.{name}.reference needs a reference for the whole suite too (at the top "
                               "of the file, or --reference), which the cases of the other groups are built with")
        if args.reference is not None and args.remote:
            where = next(f for f in files if "reference" in f.top)
            where.fail(("reference",), "a reference runs the programs here, not with --remote (as --reference)")
    for key in ("penalty", "cap"):
        value = suitefile.suite_wide(files, key)
        if value is not None or any(key in f.top for f in files):
            args.from_file[key] = value
    # The command line can only ask for a sandbox, and its --sandbox wins.
    args.sandbox = args.sandbox or bool(suitefile.suite_wide(files, "sandbox"))
    return files


def settle_cases(args, files, cases, plan):
    """Each case's limits, weight, policy and reference command: the command
    line's where given, else its suite file's (its own, its group's, the
    file's top), else the defaults. The groups' own, for the JSON."""
    by_folder = {f.folder: f for f in files}
    for f in files:
        f.check_names([c for c in cases if c.suite == f.folder])
    templates = {}  # each reference command's argv, checked once
    shared = {}  # each set of limits, as one object
    args.group_settings = {}
    for case in cases:
        f = by_folder.get(case.suite)
        found = f.settings(case) if f else {}
        value = lambda key: getattr(args, key) if key in args.given or key not in found else found[key]
        limits = Limits(value("timeout"), value("memory"), value("output_cap"))
        case.limits = shared.setdefault(limits, limits)  # one object for the cases that have the same
        case.weight = found.get("weight", 1.0)
        if f and (found.get("memory") is not None or found.get("output_cap") is not None):
            check_limits(argparse.Namespace(memory=case.limits.memory, output_cap=case.limits.output_cap),
                         (f"{printable(f.path)}: memory for {case.name}", f"{printable(f.path)}: output_cap for "
                                                                          f"{case.name}"))
        if not plan.reference:
            continue
        where = (lambda message, keys: f.fail(f.where_set(case, keys), f"{message} (for {case.name})")) if f \
            else (lambda message, keys: None)
        case.policy = policy_of(args, found, where)
        case.reference_command = value("reference")
        if case.reference_command not in templates:
            try:
                templates[case.reference_command] = plan.template(case.reference_command, "--reference",
                                                                  "the reference command")
            except SetupError as error:
                where(str(error), ("reference",))
                raise
        case.reference_template = templates[case.reference_command]
        if case.group is not None and case.group not in args.group_settings:
            whole = f.group_settings(case) if f else {}
            args.group_settings[case.group] = {
                "policy": policy_of(args, whole, where).key(),
                "reference": args.reference if "reference" in args.given else whole.get("reference", args.reference)}


def fit_jobs(args):
    """-j within the open-file limit: the soft limit raised to the hard one,
    and -j lowered to what that leaves room for, saying so."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
            soft = hard
        except (ValueError, OSError):
            pass
    if soft == resource.RLIM_INFINITY:
        return
    try:
        in_use = len(os.listdir("/proc/self/fd"))
    except OSError:
        in_use = 3
    room = max(1, (soft - in_use - FILES_OF_ITS_OWN) // FILES_A_JOB)
    if args.jobs > room:
        say(f"kelorun: -j {args.jobs} is more than the open-file limit of {soft} leaves room for; "
            f"running {room} at once\n")
        args.jobs = room


def check_plot(paths):
    if any(p.lower().endswith(".png") for p in paths) and not plot.converter():
        raise SetupError("--plot to .png needs rsvg-convert (Debian package librsvg2-bin); .svg needs nothing")


def prepare(args):
    """Everything that can be found wrong before a case runs."""
    check_limits(args)
    fit_jobs(args)
    named = [(option, path) for option, paths in (("--json", [args.json]), ("--junit", [args.junit]),
                                                  ("--html", [args.html]), ("--plot", args.plot or []))
             for path in paths if path]
    for option, path in named:
        check_output(path, option)
    reports.check_distinct(named)
    check_plot(args.plot or [])
    earlier = reports.load_earlier(args.compare) if args.compare else None
    if args.count_plugin and not args.count:
        raise SetupError("--count-plugin goes with --count")
    if args.cycles_cache and not args.cycles:
        raise SetupError("--cycles-cache goes with --cycles")
    args.from_file = {}
    files = apply_suite_files(args)
    if args.reference_cache and not args.reference:
        raise SetupError("--reference-cache goes with --reference (or a suite file's reference)")
    args.policy = policy_of(args)
    for option in ("write_expected", "overwrite_expected"):
        if getattr(args, option) and not args.reference:
            raise SetupError(f"--{option.replace('_', '-')} needs --reference, the compiler whose runs give the "
                             "expected outputs")
    plan = Plan(args)
    cases = find_cases(args.paths, args.exts)
    settle_cases(args, files, cases, plan)
    args.suite_files = [f.to_json() for f in files]
    if args.filter:
        cases = [c for c in cases if args.filter.search(c.name)]
    if not cases:
        raise SetupError("no cases found" + (" matching --filter" if args.filter else "")
                         + f" (sources ending in {', '.join(args.exts)})")
    args.suite_names = [case.name for case in cases]
    if args.shard:
        cases = shards.select(cases, args.shard)
    plan = plan.with_sandbox(sandbox.setup(args, cases, plan.reference_cache.folder if plan.reference else None))
    args.board = None
    if args.remote:
        args.board = remote.Board(args, plan)
        args.board.connect()  # last: nothing else can fail once it is open, but for what the board is
        if not args.remote_exec:
            try:
                boards.check(args.board, plan.target)
            except BaseException:
                args.board.close()
                raise
    return plan, cases, earlier


# Where counted runs are built and run, whatever TMPDIR says: qemu puts the
# program's whole path on the guest's stack, so a path of another length
# would change the count of the whole run.
COUNTED_WORK = "/tmp"


def work_folder(plan):
    if plan.count:
        try:
            return tempfile.mkdtemp(prefix="kelorun-", dir=COUNTED_WORK)
        except OSError as error:
            say(f"kelorun: cannot make a work folder in {COUNTED_WORK} ({error.strerror}), so the counts of whole "
                "runs depend on the work folder's path here\n")
    return tempfile.mkdtemp(prefix="kelorun-")


def policy_of(args, found=None, where=None):
    """The scoring policy: the options', else the suite file's (found: what
    it sets for a case or a group; else its top), else the defaults.
    where(message, keys): the error naming the suite file's line."""
    found = args.from_file if found is None else found
    given = {"penalty": args.penalty, "cap": args.cap if args.cap is not False else None}
    origin, values = {}, {}
    for key, default in (("penalty", score.DEFAULT_PENALTY), ("cap", score.DEFAULT_CAP)):
        if key == "penalty" and args.penalty is not None or key == "cap" and args.cap is not False:
            origin[key], values[key] = "command line", given[key]
        elif key in found:
            origin[key], values[key] = "suite file", found[key]
        else:
            origin[key], values[key] = "default", default
    if (args.penalty is not None or args.cap is not False) and not args.reference:
        raise SetupError("--penalty and --cap go with --reference")
    policy = score.Policy(values["penalty"], values["cap"], origin)
    problem = policy.check()
    if problem and where:
        where(problem, ("penalty", "cap"))
    if problem:
        raise SetupError(problem + " (--penalty, --cap, or the suite file's penalty and cap)")
    return policy


def main(argv):
    if argv[:1] == ["merge"]:
        return shards.main(argv[1:], check_output, check_plot)
    if argv[:1] == ["leaderboard"]:
        return leaderboard.main(argv[1:], check_output)
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.reconfigure(errors="backslashreplace")
        except (AttributeError, ValueError):
            pass
    try:
        args = parse(argv)
        plan, cases, earlier = prepare(args)
    except SetupError as error:
        say(f"kelorun: {error}\n")
        return 2
    except KeyboardInterrupt:  # before the run's own handler is in place: nothing started yet
        return 128 + signal.SIGINT

    # Inherited by every child: a crash leaves no core file in a case's folder
    # (qemu-user writes one for its guest too).
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    work = work_folder(plan)
    if plan.sandbox:
        plan.sandbox.guard(work)  # the other cases' folders
    loop = Loop(args.jobs, plan)
    if not args.keep:
        loop.reaper.work_folder(work)

    out = Output(sys.stdout, lambda number: loop.request_stop(Stop.lost_output(number)))
    progress = Progress(len(cases), out)
    work_list = []
    board = args.board
    for number, case in enumerate(cases, 1):
        folder = os.path.join(work, f"{number:04d}-" + re.sub(r"[^A-Za-z0-9._-]+", "_", case.name)[:40])
        work_list.append((case, pipeline(case, plan, folder, build_only=board is not None)))

    failure = None
    try:
        if args.write_expected or args.overwrite_expected:
            expected.write_expected(loop, cases, plan, work, out, args.overwrite_expected)
        if board:
            stop = remote.run(board, loop, work_list, work, progress)
        else:
            stop = loop.run(work_list, progress)
    except BaseException as error:  # kelorun's own fault: the cases still get their results
        failure = error
        stop = Stop(f"stopped by an internal error ({type(error).__name__}: {error})", INTERNAL_ERROR)
        for case, _ in loop.running.values():
            case.set("interrupted", stop.reason)
    finally:
        loop.end()
        if board:
            board.close()
    progress.close()
    if plan.cycles:
        # Out of the run loop, so that no case's time waits on llvm-mca.
        try:
            plan.cycles.weigh_pending(lambda: loop.stop is not None or failure is not None)
        except Exception as error:  # the results are written, without the estimates
            say(f"kelorun: internal error estimating cycles ({type(error).__name__}: {error}); the results are "
                "written without them\n")

    status = write_results(args, out, cases, plan, earlier, stop)
    if args.keep:
        out.write(f"work folder kept: {printable(work)}\n")
    else:
        shutil.rmtree(work, ignore_errors=True)
    out.flush()
    stop = loop.stop or stop  # standard output may have gone while the results were written
    if failure is not None:
        say("kelorun: internal error; the results so far are written\n"
            + "".join(__import__("traceback").format_exception(type(failure), failure, failure.__traceback__)))
        return INTERNAL_ERROR
    if stop is not None:
        say(f"kelorun: {stop.reason}; the results so far are written\n")
        return stop.status
    if status is not None:
        return status
    return 1 if any(c.verdict != "pass" for c in cases) else 0


def leave(status):
    """Ends kelorun with status, whatever became of standard output: the
    interpreter's own flush at exit would turn a failed one into its status
    120, where a terminal gone must still give 129 (and /dev/null, which a
    lost output is pointed to, may not be there to open)."""
    # What modules left to do at exit (a sandbox's own folder) is done first:
    # os._exit skips it.
    atexit._run_exitfuncs()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(status or 0)


def write_results(args, out, cases, plan, earlier, stop):
    """The summary and every result file asked for; each is tried whatever
    became of the others. The exit status if one could not be written."""
    done = [results.of_case(case) for case in cases]
    comparison = reports.compare(done, earlier, args.compare) if earlier is not None else None
    made = dict(target=plan.target, suite=shards.suite(args, plan, args.suite_names), policy=args.policy,
                reference_command=args.reference if plan.reference else None, compare=comparison,
                emulator=plan.emulator, link="static" if plan.static else "dynamic",
                stop_reason=stop.reason if stop else None, interrupted=stop is not None, title=args.title,
                counted=bool(plan.count), cycles=plan.cycles.cpu if plan.cycles else None)
    try:
        run = results.build(done, **made)
    except Exception as error:  # a fault in the scoring must not cost the cases' results
        say(f"kelorun: internal error scoring the run ({type(error).__name__}: {error}); the results are written "
            "without the score\n")
        run = results.build(done, **dict(made, reference_command=None))
    out.write(reports.summary(run, in_full=None if args.all_failures else failures.SHOWN_IN_FULL))
    out.flush()
    if plan.reference and plan.reference_cache.problem:
        say(f"kelorun: {plan.reference_cache.problem}\n")
    if plan.reference and plan.reference_cache.rejected:
        rejected = plan.reference_cache.rejected
        out.write(f"{len(rejected)} reference cache entr{'ies were' if len(rejected) > 1 else 'y was'} unfit, "
                  f"so run again: {rejected[0]}" + (" and more" if len(rejected) > 1 else "") + "\n")
        out.flush()
    for problem in (plan.cycles.cache.problem, plan.cycles.problem) if plan.cycles else ():
        if problem:
            say(f"kelorun: {problem}\n")
    return None if writers.write_all(writers.from_options(args), run, "kelorun") else 2
