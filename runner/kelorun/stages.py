"""A case's stages, compile, link and run, as a generator: each yield hands
a processes.Child to the run loop and gets it back finished. It sets the
case's verdict."""

import os
import re
import shlex

from . import cost, discovery
from .cases import Case
from .discovery import UnreadableFile
from .judging import judge, parse_status, stage_failure
from .processes import MARK, Child
from .targets import substitute
from .text import trimmed

# Linking is the target's gcc on our own flags, not the user's code: a
# small --timeout meant for the programs must not turn a slow link on a busy
# machine into a link error.
LINK_TIME_LIMIT = 120.0
MESSAGE_LINES = 15
# The counting plugin's file, in each run's folder.
COUNTS = "counts.json"
# All that a counted run has in its environment.
COUNTED_ENVIRONMENT = {"PATH": "/usr/local/bin:/usr/bin:/bin"}
LINKER_FAILED = re.compile(rb"ld returned \d+ exit status|linker command failed|collect2: error")


def read_case_files(case):
    """The expected output and status, and whether there is an input: a
    verdict and False where a file is missing or unfit."""
    if not discovery.exists(case.expected_path):
        case.set("missing-expected", f"no expected output {os.path.basename(case.expected_path)}")
        return False
    try:
        discovery.check_regular(case.source)
        case.expected = discovery.read_regular(case.expected_path)
        if discovery.exists(case.status_path):
            text = discovery.read_regular(case.status_path)
            try:
                case.expected_status = parse_status(text, os.path.basename(case.status_path))
            except ValueError as error:
                case.set("missing-expected", str(error))
                return False
        if discovery.exists(case.input_path):
            discovery.check_regular(case.input_path)
            case.input = case.input_path
    except UnreadableFile as error:
        case.set("unreadable", str(error))
        return False
    return True


def pipeline(case, plan, folder, build_only=False):
    """build_only: compile and link alone, the program left for a board to run."""
    if not read_case_files(case):
        return
    os.makedirs(folder)
    child = yield from build_and_run(case, plan, folder, plan.compile, build_only)
    if child is None:
        return
    judge(case, child)
    if plan.count:
        case.instructions = cost.read_counts(os.path.join(folder, COUNTS))
    if plan.cycles:
        case.cycles = plan.cycles.of_counts(os.path.join(folder, COUNTS))
    if plan.reference and case.verdict == "pass":
        yield from reference_run(case, plan, os.path.join(folder, "reference"))


def build_and_run(case, plan, folder, compile_template, build_only=False):
    """Compiles (with the template, if any), links and runs the case in
    folder. The finished run's Child; None, with the case's verdict set,
    where a stage before the run failed, or with build_only, once linked."""
    stem = os.path.splitext(os.path.basename(case.source))[0]
    source = os.path.abspath(case.source)
    program = os.path.join(folder, stem)
    steps = [shlex.join(["mkdir", "-p", folder]), shlex.join(["cd", folder])]

    def rerun(command):
        # Before the stage runs, so that an interrupted case shows it too.
        steps.append(command)
        case.rerun = " && ".join(steps)

    if compile_template:
        asm = program + ".s"
        values = {"src": source, "asm": asm, "target": plan.target, "include": plan.include or ""}
        argv = [substitute(a, values) for a in compile_template]
        env = plan.compile_env()
        prefix = ["env", f"CPATH={env['CPATH']}"] if env else []
        rerun(shlex.join(prefix + argv))
        child = yield Child("compile", argv, cwd=folder, env=env, time_limit=plan.timeout, cap=plan.cap)
        if child.returncode != 0 or child.timed_out or child.over_cap:
            case.set("compile-error", stage_failure(child, "the compile command"),
                     trimmed(child.out + child.err, MESSAGE_LINES))
            return None
        if not os.path.isfile(asm):
            case.set("compile-error", f"the compile command wrote no {os.path.basename(asm)}",
                     trimmed(child.out + child.err, MESSAGE_LINES))
            return None
        source = asm

    argv = [plan.driver] + (["-static"] if plan.static else []) + ["-o", program, source] \
        + plan.library + plan.link_flags
    rerun(shlex.join(argv))
    child = yield Child("link", argv, cwd=folder, time_limit=max(LINK_TIME_LIMIT, plan.timeout), cap=plan.cap)
    if child.returncode != 0 or child.timed_out or child.over_cap:
        linker = bool(LINKER_FAILED.search(child.err + child.out)) and not child.timed_out
        case.set("link-error" if linker else "compile-error",
                 stage_failure(child, "linking" if linker else os.path.basename(plan.driver)),
                 trimmed(child.out + child.err, MESSAGE_LINES))
        return None
    if build_only:
        case.work_folder, case.program = folder, program
        return None

    argv = plan.emulator + [program]
    env = dict(os.environ, **plan.run_env) if plan.run_env else None
    prefix = ["env", *(f"{k}={v}" for k, v in plan.run_env.items())] if plan.run_env else []
    if plan.count:
        # A count is the same on every machine only for the same process
        # image: a fixed environment and argv[0], whatever the machine's
        # environment or kelorun's own mark on the process (and a work
        # folder of a fixed place: qemu puts the program's path on the
        # guest's stack).
        argv = plan.emulator[:1] + ["-U", MARK, "-0", stem] + plan.emulator[1:] + plan.plugin_option(COUNTS) \
            + [program]
        env = dict(COUNTED_ENVIRONMENT, **plan.run_env)
        prefix = ["env", "-i", *(f"{k}={v}" for k, v in env.items())]
    rerun(shlex.join(prefix + argv) + " < " + shlex.quote(os.path.abspath(case.input or os.devnull)))
    try:
        stdin = discovery.open_regular(case.input) if case.input else None
    except UnreadableFile as error:
        case.set("unreadable", str(error))
        return None
    child = yield Child("run", argv, cwd=folder, stdin=stdin, env=env, time_limit=plan.timeout, cap=plan.cap,
                        memory=plan.memory)
    return child


def reference_run(case, plan, folder):
    """The case built with the reference compiler and run as the case was,
    or its result from the cache: case.reference, in the shape the JSON
    file holds a case's measures."""
    key = plan.reference_cache.key(case)
    cached = plan.reference_cache.load(key)
    if cached and (not plan.cycles or plan.cycles.matches(cached.get("cycles"))):
        case.reference = dict(cached, cached=True)
        return
    os.makedirs(folder)
    ref = Case(case.name, case.source)
    ref.expected, ref.expected_status, ref.input = case.expected, case.expected_status, case.input
    child = yield from build_and_run(ref, plan, folder, plan.reference)
    if child is not None:
        judge(ref, child)
        if plan.count:
            ref.instructions = cost.read_counts(os.path.join(folder, COUNTS))
    record = {"verdict": ref.verdict, "detail": ref.detail, **cost.measure_of(ref)}
    if plan.cycles and child is not None:
        record["cycles"] = plan.cycles.of_counts(os.path.join(folder, COUNTS))
    if ref.verdict == "pass":
        plan.reference_cache.store(key, record)
    case.reference = dict(record, cached=False)
