"""Expected outputs from the reference compiler (--write-expected): each
case without its NAME.out is built with --reference and run with its input
as a case is, and what it wrote becomes NAME.out, its exit status NAME.status
where that is not 0. A case's existing files are never touched unless
--overwrite-expected asks for it in so many words. The run of the cases
follows, against the files as they then are."""

import os

from . import discovery
from .cases import Case
from .discovery import UnreadableFile
from .files import write_atomically
from .stages import build_and_run
from .judging import stage_failure
from .text import printable


def status_of(child):
    """The exit status as a .status file says it: 128 + N for death by N."""
    return child.returncode if child.signal_number is None else 128 + child.signal_number


def write_files(case, child, overwrite):
    """NAME.out and, where the status is not 0, NAME.status; the words
    that say what was done."""
    write_atomically(case.expected_path, lambda file: file.write(bytes(child.out)))
    status = status_of(child)
    done = [os.path.basename(case.expected_path)]
    if status != 0:
        if overwrite or not discovery.exists(case.status_path):
            write_atomically(case.status_path, lambda file: file.write(f"{status}\n".encode()))
            done.append(f"{os.path.basename(case.status_path)} ({status})")
        else:
            done.append(f"not {os.path.basename(case.status_path)}, which is kept (the reference's status is "
                        f"{status})")
    elif overwrite and discovery.exists(case.status_path):
        os.unlink(case.status_path)
        done.append(f"no {os.path.basename(case.status_path)} (status 0)")
    return ", ".join(done)


def writing(case, plan, folder, overwrite, job):
    """The stages of one case's reference run, then its files; job, the
    Case the run loop reports, gets the verdict "pass" once they are
    written, and the reason in its detail otherwise."""
    if discovery.exists(case.input_path):
        try:
            discovery.check_regular(case.input_path)
        except UnreadableFile as error:
            job.set("unreadable", str(error))
            return
        job.input = case.input_path
    os.makedirs(folder)
    child = yield from build_and_run(job, plan, folder, job.reference_template or plan.reference)
    if child is None:
        return  # the build failed: its verdict is set
    if child.timed_out or child.over_cap or child.start_error:
        job.set("timeout" if child.timed_out else "output-cap" if child.over_cap else "internal-error",
                stage_failure(child, "the reference's program"))
        return
    try:
        job.set("pass", write_files(case, child, overwrite))
    except OSError as error:
        job.set("internal-error", f"cannot write {printable(case.expected_path)}: {error.strerror or error}")


def write_expected(loop, cases, plan, work, out, overwrite):
    """Runs the reference for each case that needs its files (every case
    with overwrite) and says what became of each."""
    jobs = []
    for number, case in enumerate(cases, 1):
        if not overwrite and discovery.exists(case.expected_path):
            continue
        job = Case(case.name, case.source)
        # What a case carries of its own settings where kelorun has them
        # (its limits, its suite file's entries) goes with its reference run.
        job.limits, job.suite, job.reference_template = case.limits, case.suite, case.reference_template
        folder = os.path.join(work, f"expected-{number:04d}")
        jobs.append((job, writing(case, plan, folder, overwrite, job)))
    if not jobs:
        out.write("expected outputs: every case has its own; none written\n")
        out.flush()
        return
    work, jobs = jobs, [job for job, _ in jobs]
    loop.run(work, lambda job: None)  # which lets go of each generator as it ends
    written = [job for job in jobs if job.verdict == "pass"]
    lines = [f"expected outputs from the reference ({' '.join(plan.reference)}): {len(written)} of {len(jobs)} "
             "written" + (" (--overwrite-expected)" if overwrite else "")]
    for job in jobs:
        if job.verdict == "pass":
            lines.append(f"  {job.name}: {job.detail}")
        else:
            lines.append(f"  {job.name}: not written: {job.verdict}: {job.detail}")
    out.write("\n".join(lines) + "\n\n")
    out.flush()
