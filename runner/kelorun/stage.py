"""What the run loop (run.Loop) needs of a stage, and what the judge and the
reports read of it once it is done: one base that a stage run here
(processes.Child) and one run on a board (remote.RemoteRun) both are, so
that the loop drives either the same way and knows neither.

How the loop drives a stage:
- start(selector, reaper): begins it. Where it cannot begin at all it sets
  start_error (and returncode) and registers nothing; the loop hands it
  back to the case's generator at once.
- It registers its own descriptors with selector, with (itself, "pipe") as
  the data of those the loop is to call read(selector, fd) for, and
  (itself, "exit") for one that becomes readable as it ends, on which the
  loop calls exited(selector, reaper).
- A stage that has nothing to wait on for its end says so by `polled`; the
  loop then looks at it often, with poll_exit(), and calls exited() once
  that says it has ended.
- deadline: while it runs (returncode None), when the loop kills it (kill())
  and marks it timed out unless it was killed already. drain_deadline: once
  it ended, how long its output may still take.
- finished(selector, now): whether it is done with (its output read or cut
  off); the loop then takes it from the running and gives it to its case.
- close(selector): lets go of whatever it still holds, when the run ends
  with it unfinished."""

import time


class Stage:
    def __init__(self, stage, argv, *, time_limit, cap):
        self.stage, self.argv = stage, argv  # its name (compile, link, run) and command
        self.time_limit, self.cap = time_limit, cap
        # Its result, which the judge and the reports read.
        self.out, self.err = bytearray(), bytearray()
        self.returncode = None    # once it ended: its status, or -N for a signal
        self.start_error = None   # why it could not be started at all
        self.timed_out = False
        self.over_cap = None      # the stream that passed the cap
        self.killed = False
        self.left_behind = 0      # processes that outlived the stage and were ended
        self.started = self.exited_at = None
        self.deadline = self.drain_deadline = None

    def start(self, selector, reaper):
        raise NotImplementedError

    def read(self, selector, fd):
        raise NotImplementedError

    def exited(self, selector, reaper):
        raise NotImplementedError

    @property
    def polled(self):
        """Whether the loop must look for its end itself (poll_exit), having
        no descriptor that tells of it."""
        return False

    def poll_exit(self):
        return False

    def kill(self):
        raise NotImplementedError

    def finished(self, selector, now):
        raise NotImplementedError

    def close(self, selector):
        raise NotImplementedError

    @property
    def wakes_at(self):
        """When the loop is to look at it next, at the latest."""
        return self.drain_deadline if self.returncode is not None else self.deadline

    @property
    def seconds(self):
        if self.started is None:
            return 0.0
        return (self.exited_at or time.monotonic()) - self.started

    @property
    def signal_number(self):
        return -self.returncode if self.returncode is not None and self.returncode < 0 else None
