"""A case's stages, compile, link and run, as a generator: each yield hands
a processes.Child to the run loop and gets it back finished. It sets the
case's verdict."""

import os
import re
import shlex

from . import discovery
from .discovery import UnreadableFile
from .judging import judge, parse_status, stage_failure
from .processes import Child
from .targets import substitute
from .text import trimmed

# Linking is the target's gcc on our own flags, not the user's code: a
# small --timeout meant for the programs must not turn a slow link on a busy
# machine into a link error.
LINK_TIME_LIMIT = 120.0
MESSAGE_LINES = 15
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
    stem = os.path.splitext(os.path.basename(case.source))[0]
    source = os.path.abspath(case.source)
    program = os.path.join(folder, stem)
    steps = [shlex.join(["mkdir", "-p", folder]), shlex.join(["cd", folder])]

    def rerun(command):
        # Before the stage runs, so that an interrupted case shows it too.
        steps.append(command)
        case.rerun = " && ".join(steps)

    if plan.compile:
        asm = program + ".s"
        values = {"src": source, "asm": asm, "target": plan.target, "include": plan.include or ""}
        argv = [substitute(a, values) for a in plan.compile]
        env = plan.compile_env()
        prefix = ["env", f"CPATH={env['CPATH']}"] if env else []
        rerun(shlex.join(prefix + argv))
        child = yield Child("compile", argv, cwd=folder, env=env, time_limit=plan.timeout, cap=plan.cap)
        if child.returncode != 0 or child.timed_out or child.over_cap:
            case.set("compile-error", stage_failure(child, "the compile command"),
                     trimmed(child.out + child.err, MESSAGE_LINES))
            return
        if not os.path.isfile(asm):
            case.set("compile-error", f"the compile command wrote no {os.path.basename(asm)}",
                     trimmed(child.out + child.err, MESSAGE_LINES))
            return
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
        return
    if build_only:
        case.work_folder, case.program = folder, program
        return

    argv = plan.emulator + [program]
    env = dict(os.environ, **plan.run_env) if plan.run_env else None
    prefix = ["env", *(f"{k}={v}" for k, v in plan.run_env.items())] if plan.run_env else []
    rerun(shlex.join(prefix + argv) + " < " + shlex.quote(os.path.abspath(case.input or os.devnull)))
    try:
        stdin = discovery.open_regular(case.input) if case.input else None
    except UnreadableFile as error:
        case.set("unreadable", str(error))
        return
    child = yield Child("run", argv, cwd=folder, stdin=stdin, env=env, time_limit=plan.timeout, cap=plan.cap,
                        memory=plan.memory)
    judge(case, child)
