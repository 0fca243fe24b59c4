"""A case's stages, compile, link and run, as a generator: each yield hands
a processes.Child to the run loop and gets it back finished. It sets the
case's verdict."""

import os
import re
import shutil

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


def build_and_run(case, plan, folder, compile_template, build_only=False):
    """Compiles (with the template, if any), links and runs the case in
    folder. The finished run's Child; None, with the case's verdict set,
    where a stage before the run failed, or with build_only, once linked."""
    stem = os.path.splitext(os.path.basename(case.source))[0]
    source = os.path.abspath(case.source)
    program = os.path.join(folder, stem)
    limits = case.limits
    counts = counts_file(plan, folder)
    made = os.path.dirname(counts) if plan.count else folder
    steps = [shell_join(["mkdir", "-p", made]), shell_join(["cd", folder])]
    # The same in the suite's folder, as a student types it on a machine of
    # their own: the case's files by their paths there, what is built in
    # its .kelorun folder (which no run takes for a case), the programs by
    # their names.
    here = os.path.relpath(case.source, case.suite) if case.suite else case.source
    built = os.path.join(HERE, stem)
    steps_here = [shell_join(["mkdir", "-p", HERE])]

    def rerun(command, command_here):
        # Before the stage runs, so that an interrupted case shows it too.
        steps.append(command)
        case.rerun = " && ".join(steps)
        steps_here.append(command_here)
        case.rerun_here = " && ".join(steps_here)

    # Each stage as (name, argv, its rerun commands here and in the suite's
    # folder, how it is made); in a sandbox, each after the first is made
    # while the one before it runs.
    plans = []
    if compile_template:
        asm = program + ".s"
        values = {"src": source, "asm": asm, "target": plan.target, "include": plan.include or ""}
        argv = [substitute(a, values) for a in compile_template]
        env = plan.compile_env()
        prefix = ["env", f"CPATH={env['CPATH']}"] if env else []
        includes = [plan.include] + (env["CPATH"].split(os.pathsep) if env else [])
        values_here = dict(values, src=here, asm=built + ".s")
        command_here = shell_join(prefix + [substitute(a, values_here) for a in compile_template])
        here = built + ".s"
        plans.append(("compile", argv, (shell_join(prefix + argv), command_here), dict(
            cwd=folder, env=env, time_limit=limits.timeout, cap=limits.output_cap,
            read=[source, *filter(os.path.isabs, filter(None, includes)), *sandbox.named_files(argv)],
            shown=sandbox.program_folders(argv, besides=(source, asm)), write=[folder])))
        source = asm

    argv = [plan.driver] + (["-static"] if plan.static else []) + ["-o", program, source] \
        + plan.library + plan.link_flags
    command_here = shell_join([os.path.basename(plan.driver)] + argv[1:argv.index(program)]
                              + [built, here] + argv[argv.index(source) + 1:])
    plans.append(("link", argv, (shell_join(argv), command_here), dict(
        cwd=folder, time_limit=max(LINK_TIME_LIMIT, limits.timeout), cap=limits.output_cap,
        read=[source, *sandbox.library_paths(plan.library + plan.link_flags)],
        shown=sandbox.program_folders(argv[:1]), write=[folder])))

    if not build_only:
        argv = plan.emulator + [program]
        env = dict(os.environ, **plan.run_env) if plan.run_env else None
        prefix = ["env", *(f"{k}={v}" for k, v in plan.run_env.items())] if plan.run_env else []
        if plan.count:
            # A count is the same on every machine only for the same process
            # image: a fixed environment and argv[0], whatever the machine's
            # environment or kelorun's own mark on the process (and a work
            # folder of a fixed place: qemu puts the program's path on the
            # guest's stack).
            argv = plan.emulator[:1] + ["-U", MARK, "-0", stem] + plan.emulator[1:] \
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
                                   *plain, built if plain else "./" + built]) + " < " + shell_word(input_here or os.devnull)
        plans.append(("run", argv, (shell_join(prefix + argv) + " < "
                                    + shell_word(os.path.abspath(case.input or os.devnull)), command_here), dict(
            cwd=folder, env=env, time_limit=limits.timeout, cap=limits.output_cap,
            memory=plan.run_memory(limits.memory),
            read=[folder if plan.sandbox else program, *(p for p in libraries if os.path.isdir(p)),
                  *([plan.count] if plan.count else [])],
            shown=sandbox.program_folders(argv[:1]), write=written)))

    def made_stage(number, ahead):
        name, argv, _, how = plans[number]
        for folder in how["write"] if name == "run" else ():
            # Made once the compile command, which could write there, is done.
            sandbox.fresh_folder(folder)
        if name == "run":
            # Opened before the stage, ahead or not; unreadable, it is said
            # once the program is linked, and so not made ahead.
            try:
                how = dict(how, stdin=discovery.open_regular(case.input) if case.input else None)
            except UnreadableFile as error:
                if ahead:
                    return None
                case.set("unreadable", str(error))
                return None
        return make(plan, name, argv, ahead=ahead, **how)

    following = None
    try:
        current = made_stage(0, ahead=False)
        for number, (name, _, command, _) in enumerate(plans):
            if current is None:
                return None
            following = made_stage(number + 1, ahead=True) if plan.sandbox and number + 1 < len(plans) else None
            if following:
                current[0].ahead = following[0]
            rerun(*command)
            child = yield from run_stage(current)
            if name == "run":
                return child
            if child.returncode != 0 or child.timed_out or child.over_cap:
                if name == "compile":
                    case.set("compile-error", stage_failure(child, "the compile command"),
                             trimmed(child.out + child.err, MESSAGE_LINES))
                else:
                    linker = bool(LINKER_FAILED.search(child.err + child.out)) and not child.timed_out
                    case.set("link-error" if linker else "compile-error",
                             stage_failure(child, "linking" if linker else os.path.basename(plan.driver)),
                             trimmed(child.out + child.err, MESSAGE_LINES))
                return None
            if name == "compile" and not os.path.isfile(source):
                case.set("compile-error", f"the compile command wrote no {os.path.basename(source)}",
                         trimmed(child.out + child.err, MESSAGE_LINES))
                return None
            current = following or (made_stage(number + 1, ahead=False) if number + 1 < len(plans) else None)
            following = None
        case.work_folder, case.program = folder, program  # build_only: linked, for the board to run
        return None
    finally:
        if following:
            following[0].cancel()  # made ahead, and never let go
            if following[1]:
                following[1].close()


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
