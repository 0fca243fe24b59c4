"""The command line: every option checked before the first case runs, then
the run, then the results, written whatever ended the run."""

import argparse
import math
import os
import re
import resource
import shutil
import signal
import sys
import tempfile
import traceback

from . import VERSION, plot, reference, remote, reports, shards
from .discovery import SetupError, find_cases
from .display import Output, Progress, say
from .page import write_html
from .run import Loop, Stop
from .stages import pipeline
from .targets import Plan
from .text import printable
from .verdicts import TABLE

DEFAULT_TIMEOUT = 10.0
DEFAULT_OUTPUT_CAP = 16 << 20
DEFAULT_MEMORY = 1 << 30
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


def verdict_help():
    width = max(len(v.name) for v in TABLE)
    lines = ["verdicts, in order of precedence (the first that applies is given):"]
    lines += [f"  {v.name:<{width}}  {v.meaning}" for v in TABLE]
    lines += ["", "exit status:"]
    lines += [f"  {status:<3}  {meaning}" for status, meaning in EXIT_STATUSES]
    return "\n".join(lines)


def parser():
    p = argparse.ArgumentParser(
        prog="kelorun", formatter_class=argparse.RawDescriptionHelpFormatter, epilog=verdict_help(),
        description="Compile, link with kelolib, run, compare and time a folder of test programs.")
    p.add_argument("paths", nargs="+", metavar="PATH", help="folders of cases (or single sources)")
    p.add_argument("--target", metavar="TRIPLE", help="Debian triple to build for (default: this machine's)")
    p.add_argument("--compile", metavar="TEMPLATE",
                   help="compile command with {src}, {asm}, {target} and {include}, run without a shell")
    p.add_argument("--source-ext", action="append", metavar="EXT",
                   help="extension of the sources (repeatable; default .c with --compile, else .s .S .c)")
    p.add_argument("--pkg-config-dir", metavar="DIR", help="folder holding the target's kelolib.pc")
    p.add_argument("--dynamic", action="store_true", help="link dynamically (default: statically)")
    p.add_argument("--link-flags", metavar="FLAGS", help="more flags for the link, after the library")
    p.add_argument("--timeout", type=positive_seconds, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                   help=f"time limit of each compile and each run (default {DEFAULT_TIMEOUT:g})")
    p.add_argument("--output-cap", type=size, default=DEFAULT_OUTPUT_CAP, metavar="SIZE",
                   help="most bytes kept of each output stream; a process passing it is killed (default 16M)")
    p.add_argument("--memory", type=size, default=DEFAULT_MEMORY, metavar="SIZE",
                   help="address space limit of each run, 0 for none (default 1G)")
    p.add_argument("-j", "--jobs", type=positive_int, default=len(os.sched_getaffinity(0)), metavar="N",
                   help="cases at once (default: the cores)")
    p.add_argument("--filter", metavar="REGEX", help="only cases whose name matches")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    p.add_argument("--shard", type=shards.shard, metavar="K/N",
                   help="run the Kth of N parts of the cases, split by name alike on every machine")
    p.add_argument("--remote", metavar="HOST", help="run the programs on HOST over the user's own ssh")
    p.add_argument("--remote-exec", metavar="PREFIX", help="a command put before each program on the --remote board")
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
    p.add_argument("--reference-cache", metavar="DIR",
                   help="where the reference's results are kept between runs (default: ~/.cache/kelorun/reference)")
    p.add_argument("--plot", action="append", metavar="FILE",
                   help="draw the ratios (or the TOTAL times) as .svg or .png (repeatable)")
    p.add_argument("--html", metavar="FILE", help="write a results page: one file, for any browser, offline")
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
    if args.cycles:
        args.count = True
    if args.remote and (args.count or args.reference):
        # Counts come from this machine's qemu-user, and a reference's cost
        # is compared with one measured alike.
        p.error("--count and --reference run the programs here, not with --remote")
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
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise SetupError(f"{option} {shown}: the folder {printable(folder)} does not exist")
    try:
        fd, probe = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
        os.close(fd)
        os.unlink(probe)
    except OSError as error:
        raise SetupError(f"{option} {shown}: cannot be written ({error.strerror})") from None


def check_limits(args):
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    if args.memory and hard != resource.RLIM_INFINITY and args.memory > hard:
        raise SetupError(f"--memory {args.memory} is above the address space this process may give ({hard} bytes)")
    if args.memory >= 2 ** 63:
        raise SetupError(f"--memory {args.memory} is beyond any address space")
    physical = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    if args.output_cap > physical:
        raise SetupError(f"--output-cap {args.output_cap} is more than this machine's memory ({physical} bytes) "
                         "could keep")
    if args.output_cap < 1:
        raise SetupError("--output-cap must be at least 1 byte")


def check_plot(paths):
    if any(p.lower().endswith(".png") for p in paths) and not plot.converter():
        raise SetupError("--plot to .png needs rsvg-convert (Debian package librsvg2-bin); .svg needs nothing")


def prepare(args):
    """Everything that can be found wrong before a case runs."""
    check_limits(args)
    for option, paths in (("--json", [args.json]), ("--junit", [args.junit]), ("--html", [args.html]),
                         ("--plot", args.plot or [])):
        for path in filter(None, paths):
            check_output(path, option)
    check_plot(args.plot or [])
    earlier = reports.load_earlier(args.compare) if args.compare else None
    if args.count_plugin and not args.count:
        raise SetupError("--count-plugin goes with --count")
    if args.cycles_cache and not args.cycles:
        raise SetupError("--cycles-cache goes with --cycles")
    if args.reference_cache and not args.reference:
        raise SetupError("--reference-cache goes with --reference")
    plan = Plan(args)
    if plan.reference:
        plan.reference_cache = reference.Cache(args.reference_cache or reference.default_folder(), plan)
    cases = find_cases(args.paths, args.exts)
    if args.filter:
        cases = [c for c in cases if args.filter.search(c.name)]
    if not cases:
        raise SetupError("no cases found" + (" matching --filter" if args.filter else "")
                         + f" (sources ending in {', '.join(args.exts)})")
    args.suite_names = [case.name for case in cases]
    if args.shard:
        cases = shards.select(cases, args.shard)
    args.board = None
    if args.remote:
        args.board = remote.Board(args, plan)
        args.board.connect()  # last: nothing else can fail once it is open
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


def draw(paths, cases, plan, comparison, versus):
    """The ratios against the earlier run, else against the reference, else
    each case's instructions, else its TOTAL."""
    ratios = comparison or versus
    if ratios:
        bars = [(c.name, ratios["ratios"][c.name]["ratio"], ratios["ratios"][c.name]["basis"],
                 ratios["ratios"][c.name]["basis"] == "wall" and (c.wall or 0) < plot.SHORT_RUN)
                for c in cases if c.name in ratios["ratios"]]
        title = "new / old" if comparison else "yours / reference"
        chart = plot.ratio_chart(bars, f"{plan.target}: {title}", ratios["geometric_mean"])
    elif plan.count:
        bars = [(c.name, float(reports.counted(c))) for c in cases if c.instructions]
        chart = plot.count_chart(bars, f"{plan.target}: instructions per case")
    else:
        bars = [(c.name, c.total_us / 1e6) for c in cases if c.total_us is not None]
        chart = plot.time_chart(bars, f"{plan.target}: TOTAL per case")
    for path in paths:
        plot.write(path, chart)


def main(argv):
    if argv[:1] == ["merge"]:
        return shards.main(argv[1:], check_output, check_plot, draw, write_html)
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
    loop = Loop(args.jobs, plan)

    out = Output(sys.stdout, lambda number: loop.request_stop(Stop.lost_output(number)))
    progress = Progress(len(cases), out)
    work_list = []
    board = args.board
    for number, case in enumerate(cases, 1):
        folder = os.path.join(work, f"{number:04d}-" + re.sub(r"[^A-Za-z0-9._-]+", "_", case.name)[:40])
        work_list.append((case, pipeline(case, plan, folder, build_only=board is not None)))

    failure = None
    try:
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

    status = write_results(args, out, cases, plan, earlier, stop)
    if args.keep:
        out.write(f"work folder kept: {printable(work)}\n")
    else:
        shutil.rmtree(work, ignore_errors=True)
    out.flush()
    stop = loop.stop or stop  # standard output may have gone while the results were written
    if failure is not None:
        say("kelorun: internal error; the results so far are written\n"
            + "".join(traceback.format_exception(type(failure), failure, failure.__traceback__)))
        return INTERNAL_ERROR
    if stop is not None:
        say(f"kelorun: {stop.reason}; the results so far are written\n")
        return stop.status
    if status is not None:
        return status
    return 1 if any(c.verdict != "pass" for c in cases) else 0


def write_results(args, out, cases, plan, earlier, stop):
    """The summary and every result file asked for; each is tried whatever
    became of the others. The exit status if one could not be written."""
    comparison = None
    if earlier is not None:
        comparison = reports.compare(cases, earlier, args.compare)
    versus = reports.against_reference(cases, args.reference) if plan.reference else None
    out.write(reports.summary(cases, comparison, versus, bool(plan.count)))
    out.flush()
    if plan.reference and plan.reference_cache.problem:
        say(f"kelorun: {plan.reference_cache.problem}\n")
    if plan.cycles and plan.cycles.cache.problem:
        say(f"kelorun: {plan.cycles.cache.problem}\n")
    run = None
    if args.json or args.html:
        run = reports.document(cases, plan, comparison, stop, versus)
        run["suite"] = shards.suite(args, plan, args.suite_names)
    writers = [(args.json, lambda: reports.write_json(args.json, run)),
               (args.junit, lambda: reports.write_junit(args.junit, cases, plan)),
               (args.html, lambda: write_html(args.html, run))]
    if args.plot:
        writers.append((", ".join(args.plot), lambda: draw(args.plot, cases, plan, comparison, versus)))
    return None if reports.write_each(writers, "kelorun") else 2
