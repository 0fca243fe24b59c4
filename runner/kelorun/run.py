"""Runs every case, up to `jobs` at once, from one single-threaded loop over
select(): no threads, so that the limits set around a spawn are safe.

Each case is a generator of its stages (stages.pipeline). Whatever goes wrong
inside one, in preparing, running or judging it, becomes that case's
internal-error verdict, and the run goes on."""

import errno
import os
import select
import selectors
import signal
import stat
import time

from .processes import Finished, Reaper
from .reports import KEPT_BYTES
from .stage import Stage
from .text import clean, pack, unpack

# The longest one wait may last: deadlines are looked at again after it.
LONGEST_WAIT = 60.0


class Stop:
    """Why the run ended early: a signal, or the terminal or pipe that
    standard output went to having gone."""

    def __init__(self, reason, status):
        self.reason, self.status = reason, status

    @staticmethod
    def by_signal(number):
        return Stop(f"interrupted by {signal.Signals(number).name}", 128 + number)

    @staticmethod
    def lost_output(number):
        """Standard output gone: a closed pipe ends kelorun as SIGPIPE would,
        a terminal gone (EIO) as SIGHUP would."""
        status = 128 + (signal.SIGPIPE if number == errno.EPIPE else signal.SIGHUP)
        return Stop(f"stopped: standard output was closed ({os.strerror(number)})", status)


def settle(case):
    """A case with its verdict keeps no process, and one that passed no
    output, of which its reports show nothing: a suite of 100,000 cases
    fits in a few hundred MB."""
    case.stages = [Finished(stage) if isinstance(stage, Stage) else stage for stage in case.stages]
    if case.verdict == "pass":
        case.stdout = case.stderr = case.expected = b""
        case.program_stderr = case.program_stderr[:KEPT_BYTES]
        case.input_path = case.expected_path = case.status_path = case.expected_digest = None
        case.report, case.timers = tuple(case.report), tuple(case.timers)
        case.rerun, case.rerun_here = Packed(case.rerun), Packed(case.rerun_here)


class Packed:
    """Text kept compressed until it is read (str()): a passing case's rerun
    command, mostly paths and flags, is a quarter of its record otherwise."""

    __slots__ = ("data",)

    def __init__(self, text):
        self.data = pack(str(text)) if text else b""

    def __str__(self):
        return unpack(self.data) if self.data else ""

    def __bool__(self):
        return bool(self.data)


def internal_error(case, error):
    case.set("internal-error", clean(f"{type(error).__name__}: {error}"),
             clean("".join(__import__("traceback").format_exception(type(error), error, error.__traceback__)).rstrip("\n")))


class Loop:
    def __init__(self, jobs, plan):
        self.jobs = jobs
        self.plan = plan
        self.reaper = Reaper()
        self.selector = selectors.DefaultSelector()
        self.stop = None
        self.running = {}  # child -> (case, generator)
        self.wake_read, wake_write = os.pipe()
        os.set_blocking(self.wake_read, False)
        os.set_blocking(wake_write, False)
        self.selector.register(self.wake_read, selectors.EVENT_READ, (None, "wake"))
        signal.set_wakeup_fd(wake_write, warn_on_full_buffer=False)
        self.watch_stdout()
        # SIGHUP too: the cases run in sessions of their own, which a closed
        # terminal would not reach, and nothing would end them after us.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, self.on_signal)

    def watch_stdout(self):
        """A pipe on standard output whose reader goes away (`| head -1`)
        reports an error on the pipe at once, not at kelorun's next write,
        which may be long in coming while cases run."""
        try:
            if stat.S_ISFIFO(os.fstat(1).st_mode):
                self.selector.register(1, selectors.EVENT_READ, (None, "stdout"))
        except (OSError, ValueError):
            pass

    def stdout_gone(self):
        poller = select.poll()
        poller.register(1, 0)
        broken = any(events & (select.POLLERR | select.POLLHUP) for _, events in poller.poll(0))
        if broken or self.stop is not None:
            # Once the run stops, or the pipe is found gone (standard output
            # may by then be /dev/null in its place), nothing is left to watch.
            self.selector.unregister(1)
        if broken:
            self.request_stop(Stop.lost_output(errno.EPIPE))

    def on_signal(self, number, frame):
        self.request_stop(Stop.by_signal(number))

    def request_stop(self, stop):
        if self.stop is None:
            self.stop = stop

    def run(self, work, done):
        """work: (case, generator) pairs in order; done(case) is called as
        each case gets its verdict."""
        waiting = list(work)
        waiting.reverse()
        if isinstance(work, list):
            work.clear()  # each case's generator goes once it is done with, not at the run's end
        running = self.running
        while waiting or running:
            while waiting and len(running) < self.jobs and self.stop is None:
                case, stages = waiting.pop()
                self.advance(case, stages, None, done)
            if self.stop is not None:
                for child in list(running):
                    child.kill()
            if not running:
                break
            now = time.monotonic()
            wait = min(c.wakes_at for c in running) - now
            if any(c.polled for c in running):
                wait = min(wait, 0.01)
            for key, _ in self.selector.select(min(max(wait, 0), LONGEST_WAIT)):
                child, what = key.data
                if what == "wake":
                    try:
                        os.read(self.wake_read, 512)
                    except BlockingIOError:
                        pass
                elif what == "stdout":
                    self.stdout_gone()
                elif what == "pipe":
                    child.read(self.selector, key.fd)
                elif what == "exit" and child.returncode is None:
                    child.exited(self.selector, self.reaper)
            now = time.monotonic()
            for child in list(running):
                if child.polled and child.poll_exit():
                    child.exited(self.selector, self.reaper)
                if child.returncode is None and now >= child.deadline:
                    child.timed_out = child.timed_out or not child.killed
                    child.kill()
                if child.finished(self.selector, now):
                    case, stages = running.pop(child)
                    case.stages.append(child)
                    if self.stop is not None:
                        case.set("interrupted", self.stop.reason.replace("interrupted by", "stopped by"))
                        stages.close()
                        done(case)
                    else:
                        self.advance(case, stages, child, done)
        return self.stop

    def advance(self, case, stages, finished, done):
        while True:
            try:
                child = stages.send(finished)
            except StopIteration:
                settle(case)
                done(case)
                return
            except Exception as error:  # the case's barrier
                internal_error(case, error)
                settle(case)
                done(case)
                return
            try:
                child.start(self.selector, self.reaper)
            except Exception as error:
                internal_error(case, error)
                stages.close()
                done(case)
                return
            if child.start_error is None:
                self.running[child] = (case, stages)
                return
            case.stages.append(child)
            finished = child  # could not even start: the stage judges it at once

    def end(self):
        """Kills whatever still runs, each case's stages and all they
        started, and reaps it: nothing kelorun started outlives it."""
        for child in list(self.running):
            child.kill()
        for child in list(self.running):
            try:
                if child.returncode is None:
                    child.exited(self.selector, self.reaper)
                child.close(self.selector)
            except OSError:
                pass
        self.reaper.end()
        self.reaper.close()
