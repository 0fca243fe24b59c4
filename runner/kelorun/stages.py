"""A case's stages, compile, link and run, as a generator: each yield hands
a processes.Child to the run loop and gets it back finished. It sets the
case's verdict.

Each stage is planned by a function of its own (compile_step, link_step,
run_step: its command, its rerun commands, its sandbox's view, how its end
is judged), and run_steps runs them in turn, in a sandbox making each while
the one before it runs."""

import os
import re
import shutil
from dataclasses import dataclass, field
from typing import Callable, Optional

from . import cost, discovery, sandbox
from .cases import Case
from .discovery import UnreadableFile
from .judging import judge, parse_status, stage_failure
from .processes import MARK, Child
from .targets import substitute
from .text import shell_join, shell_word, trimmed

# Linking is the target's gcc on our own flags, not the user's code: a
# small --timeout meant for the programs must not turn a slow link on a busy
# machine into a link error.
LINK_TIME_LIMIT = 120.0
MESSAGE_LINES = 15
# The counting plugin's file, in each run's folder.
COUNTS = "counts.json"
# All that a counted run has in its environment.
COUNTED_ENVIRONMENT = {"PATH": "/usr/local/bin:/usr/bin:/bin"}
# Where a rerun command typed in the suite's folder builds the program.
HERE = ".kelorun"
LINKER_FAILED = re.compile(rb"ld returned \d+ exit status|linker command failed|collect2: error")


def read_case_files(case, cap):
    """The expected output and status, and whether there is an input: a
    verdict and False where a file is missing or unfit. Of the expected
    output, no more than the output cap and a byte are kept: an output
    longer than the cap is no program's that passes."""
    if not discovery.exists(case.expected_path):
        case.set("missing-expected", f"no expected output {os.path.basename(case.expected_path)}")
        return False
    try:
        discovery.check_regular(case.source)
        case.expected, case.expected_size, case.expected_digest = discovery.read_head(case.expected_path, cap + 1)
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


def counts_file(plan, folder):
    """Where a counted run in folder writes its counts: in a sandbox, in a
    folder of their own, which is all the run may write."""
    if plan.sandbox:
        return os.path.join(folder, sandbox.COUNTS_FOLDER, COUNTS)
    return os.path.join(folder, COUNTS)


def make(plan, name, argv, *, cwd, read=(), write=(), shown=(), ahead=False, **how):
    """One stage's Child and, with --sandbox, the Status on which its sandbox
    tells how its command ended. The sandbox sees the system, read, shown and
    cwd, and writes into write alone; the compile command, whatever it is
    written in, has a /proc, and so has a counted run, whose plugin reads
    the program's maps there. ahead: a sandbox made while the stage before
    it runs, let go when its turn comes, so that its making costs no time of
    the case's."""
    if not plan.sandbox:
        return Child(name, argv, cwd=cwd, **how), None
    run_as, status = plan.sandbox.wrap(argv, cwd=cwd, read=read, write=write, shown=shown, env=how.get("env"),
                                       proc=name == "compile" or name == "run" and bool(plan.count), ahead=ahead)
    child = Child(name, argv, cwd=cwd, run_as=run_as, pass_fds=status.given, **how)
    child.release_fd = status.release
    return child, status


def run_stage(made):
    """A generator that runs a made stage: the finished Child, with its
    sandbox's word on how its command ended."""
    child, status = made
    try:
        finished = yield child
        if status:
            status.settle(finished, child.argv[0])
    finally:
        if status:
            status.close()
    return finished


def pipeline(case, plan, folder, build_only=False):
    """build_only: compile and link alone, the program left for a board to run."""
    if not read_case_files(case, plan.cap):
        return
    os.makedirs(folder)
    child = yield from build_and_run(case, plan, folder, plan.compile, build_only)
    if child is None:
        return
    judge(case, child, plan)
    if plan.count:
        case.instructions = cost.read_counts(counts_file(plan, folder))
    if plan.cycles:
        plan.cycles.later(counts_file(plan, folder), lambda found: setattr(case, "cycles", found))
    if plan.reference and case.verdict == "pass":
        yield from reference_run(case, plan, os.path.join(folder, "reference"))
    if case.verdict == "pass" and not plan.keep and not plan.cycles:
        # Nothing of a case that passed is looked at again (but its counts
        # files, which the cycles estimate reads once the run is over): its
        # program need not hold the disk until the run ends (100,000 static
        # programs are 80 GB).
        shutil.rmtree(folder, ignore_errors=True)


class Build:
    """What a case's stages share as they are planned: its paths, what the
    next stage reads, and the rerun commands, which grow by each stage's
    before it runs."""

    def __init__(self, case, plan, folder):
        self.case, self.plan, self.folder = case, plan, folder
        self.stem = os.path.splitext(os.path.basename(case.source))[0]
        self.source = os.path.abspath(case.source)  # what the next stage reads: the source, then its assembly
        self.program = os.path.join(folder, self.stem)
        self.counts = counts_file(plan, folder)
        made = os.path.dirname(self.counts) if plan.count else folder
        self.steps = [shell_join(["mkdir", "-p", made]), shell_join(["cd", folder])]
        # The same in the suite's folder, as a student types it on a machine of
        # their own: the case's files by their paths there, what is built in
        # its .kelorun folder (which no run takes for a case), the programs by
        # their names.
        self.here = os.path.relpath(case.source, case.suite) if case.suite else case.source
        self.built = os.path.join(HERE, self.stem)
        self.steps_here = [shell_join(["mkdir", "-p", HERE])]

    def rerun(self, command, command_here):
        # Before the stage runs, so that an interrupted case shows it too.
        self.steps.append(command)
        self.case.rerun = " && ".join(self.steps)
        self.steps_here.append(command_here)
        self.case.rerun_here = " && ".join(self.steps_here)


@dataclass
class Step:
    """One stage as planned, made (its Child, and its sandbox) when its turn
    comes or, in a sandbox, while the stage before it runs."""
    name: str
    argv: list
    commands: tuple                 # its rerun commands, as run here and in the suite's folder
    how: dict                       # make()'s own
    judged: Optional[Callable] = None  # judged(child): whether the stages go on; if not, it set the verdict
    fresh: list = field(default_factory=list)  # folders made anew as it is made
    stdin: Optional[str] = None     # the file it reads, opened as it is made


def failed(child):
    return child.returncode != 0 or child.timed_out or child.over_cap


def compile_step(build, template):
    """The compile command, with the template: the source to assembly."""
    case, plan, folder = build.case, build.plan, build.folder
    source = build.source
    asm = build.program + ".s"
    values = {"src": source, "asm": asm, "target": plan.target, "include": plan.include or ""}
    argv = [substitute(a, values) for a in template]
    env = plan.compile_env()
    prefix = ["env", f"CPATH={env['CPATH']}"] if env else []
    includes = [plan.include] + (env["CPATH"].split(os.pathsep) if env else [])
    values_here = dict(values, src=build.here, asm=build.built + ".s")
    command_here = shell_join(prefix + [substitute(a, values_here) for a in template])
    build.source, build.here = asm, build.built + ".s"

    def judged(child):
        if failed(child):
            case.set("compile-error", stage_failure(child, "the compile command"),
                     trimmed(child.out + child.err, MESSAGE_LINES))
            return False
        if not os.path.isfile(asm):
            case.set("compile-error", f"the compile command wrote no {os.path.basename(asm)}",
                     trimmed(child.out + child.err, MESSAGE_LINES))
            return False
        return True
    limits = case.limits
    return Step("compile", argv, (shell_join(prefix + argv), command_here), dict(
        cwd=folder, env=env, time_limit=limits.timeout, cap=limits.output_cap,
        read=[source, *filter(os.path.isabs, filter(None, includes)), *sandbox.named_files(argv)],
        shown=sandbox.program_folders(argv, besides=(source, asm)), write=[folder]), judged)


def link_step(build):
    """The target's gcc on the source or the compile command's assembly,
    with the library."""
    case, plan, program, source = build.case, build.plan, build.program, build.source
    argv = [plan.driver] + (["-static"] if plan.static else []) + ["-o", program, source] \
        + plan.library + plan.link_flags
    command_here = shell_join([os.path.basename(plan.driver)] + argv[1:argv.index(program)]
                              + [build.built, build.here] + argv[argv.index(source) + 1:])

    def judged(child):
        if failed(child):
            linker = bool(LINKER_FAILED.search(child.err + child.out)) and not child.timed_out
            case.set("link-error" if linker else "compile-error",
                     stage_failure(child, "linking" if linker else os.path.basename(plan.driver)),
                     trimmed(child.out + child.err, MESSAGE_LINES))
            return False
        return True
    limits = case.limits
    return Step("link", argv, (shell_join(argv), command_here), dict(
        cwd=build.folder, time_limit=max(LINK_TIME_LIMIT, limits.timeout), cap=limits.output_cap,
        read=[source, *sandbox.library_paths(plan.library + plan.link_flags)],
        shown=sandbox.program_folders(argv[:1]), write=[build.folder]), judged)


def run_step(build):
    """The program, on the case's input, under the emulator where there is
    one; the judge reads it, not the step."""
    case, plan, folder, program, counts = build.case, build.plan, build.folder, build.program, build.counts
    limits = case.limits
    argv = plan.emulator + [program]
    env = dict(os.environ, **plan.run_env) if plan.run_env else None
    prefix = ["env", *(f"{k}={v}" for k, v in plan.run_env.items())] if plan.run_env else []
    if plan.count:
        # A count is the same on every machine only for the same process
        # image: a fixed environment and argv[0], whatever the machine's
        # environment or kelorun's own mark on the process (and a work
        # folder of a fixed place: qemu puts the program's path on the
        # guest's stack).
        argv = plan.emulator[:1] + ["-U", MARK, "-0", build.stem] + plan.emulator[1:] \
            + plan.plugin_option(os.path.relpath(counts, folder)) + [program]
        env = dict(COUNTED_ENVIRONMENT, **plan.run_env)
        prefix = ["env", "-i", *(f"{k}={v}" for k, v in env.items())]
    libraries = [v.split("=", 1)[1] for v in plan.emulator if v.startswith("LD_LIBRARY_PATH=")] \
        + list(plan.run_env.values())
    written = [os.path.dirname(counts)] if plan.count and plan.sandbox else []
    # Made ahead, its sandbox shows the folder the program is to be
    # linked in, the case's own: the program is not there yet.
    plain = [os.path.basename(plan.emulator[0])] + plan.emulator[1:] if plan.emulator and not plan.native else []
    input_here = os.path.relpath(case.input, case.suite) if case.input and case.suite else case.input
    # Run natively, what the emulator's -E gave the program (the shared
    # library's folder of a counted --dynamic run) goes on env.
    given = dict(plan.run_env or {}, **({} if plain else dict(
        v.split("=", 1) for k, v in zip(plan.emulator, plan.emulator[1:]) if k == "-E" and "=" in v)))
    command_here = shell_join([*(["env", *(f"{k}={v}" for k, v in given.items())] if given else []),
                               *plain, build.built if plain else "./" + build.built]) \
        + " < " + shell_word(input_here or os.devnull)
    # Its folders made anew once the compile command, which could write
    # there, is done; its input opened as it is made, ahead or not.
    return Step("run", argv, (shell_join(prefix + argv) + " < "
                              + shell_word(os.path.abspath(case.input or os.devnull)), command_here), dict(
        cwd=folder, env=env, time_limit=limits.timeout, cap=limits.output_cap,
        memory=plan.run_memory(limits.memory),
        read=[folder if plan.sandbox else program, *(p for p in libraries if os.path.isdir(p)),
              *([plan.count] if plan.count else [])],
        shown=sandbox.program_folders(argv[:1]), write=written), fresh=written, stdin=case.input)


def made_step(build, step, ahead):
    """A step's stage, as make() gives it; None where its input cannot be
    read. Unreadable, that is said (the case's verdict) only when its turn
    comes, once the stages before it passed: a stage made ahead is then
    made again in its turn."""
    for folder in step.fresh:
        sandbox.fresh_folder(folder)
    how = step.how
    if step.stdin:
        try:
            how = dict(how, stdin=discovery.open_regular(step.stdin))
        except UnreadableFile as error:
            if not ahead:
                build.case.set("unreadable", str(error))
            return None
    return make(build.plan, step.name, step.argv, ahead=ahead, **how)


def run_steps(build, steps):
    """Runs the steps in turn, each judged as it ends: the last one's
    finished Child, or None, with the case's verdict set, where one before
    it did not pass. In a sandbox each after the first is made while the
    one before it runs, so that its making costs no time of the case's."""
    sandboxed = bool(build.plan.sandbox)
    following = None
    try:
        current = made_step(build, steps[0], ahead=False)
        for number, step in enumerate(steps):
            if current is None:
                return None
            last = number + 1 == len(steps)
            following = made_step(build, steps[number + 1], ahead=True) if sandboxed and not last else None
            if following:
                current[0].ahead = following[0]
            build.rerun(*step.commands)
            child = yield from run_stage(current)
            if step.judged and not step.judged(child):
                return None
            current = following or (made_step(build, steps[number + 1], ahead=False) if not last else None)
            following = None
        return child
    finally:
        if following:
            following[0].cancel()  # made ahead, and never let go
            if following[1]:
                following[1].close()


def build_and_run(case, plan, folder, compile_template, build_only=False):
    """Compiles (with the template, if any), links and runs the case in
    folder. The finished run's Child; None, with the case's verdict set,
    where a stage before the run failed, or with build_only, once linked."""
    build = Build(case, plan, folder)
    steps = [compile_step(build, compile_template)] if compile_template else []
    steps.append(link_step(build))
    if not build_only:
        steps.append(run_step(build))
    child = yield from run_steps(build, steps)
    if child is None or not build_only:
        return child
    case.work_folder, case.program = folder, build.program  # linked, for the board to run
    return None


def reference_run(case, plan, folder):
    """The case built with the reference compiler and run as the case was,
    or its result from the cache: case.reference, in the shape the JSON
    file holds a case's measures."""
    command = case.reference_template or plan.reference  # its group's or its own, from the suite file
    key = plan.reference_cache.key(case, command)
    cached = plan.reference_cache.load(key)
    if cached and (not plan.cycles or plan.cycles.matches(cached.get("cycles"))):
        case.reference = dict(cached, cached=True)
        return
    os.makedirs(folder)
    ref = Case(case.name, case.source)
    ref.expected, ref.expected_status, ref.input = case.expected, case.expected_status, case.input
    ref.limits, ref.suite = case.limits, case.suite
    ref.expected_size = case.expected_size
    child = yield from build_and_run(ref, plan, folder, command)
    if child is not None:
        judge(ref, child)
        if plan.count:
            ref.instructions = cost.read_counts(counts_file(plan, folder))
    record = {"verdict": ref.verdict, "detail": ref.detail, **cost.measure_of(ref)}
    case.reference = dict(record, cached=False)
    if plan.cycles and child is not None:
        # Kept once estimated, after every case has run.
        def settle(found):
            record["cycles"] = case.reference["cycles"] = found
            if ref.verdict == "pass":
                plan.reference_cache.store(key, record)
        plan.cycles.later(counts_file(plan, folder), settle)
    elif ref.verdict == "pass":
        plan.reference_cache.store(key, record)
