#!/usr/bin/env python3
"""Crash consistency: the real program killed at random moments of a first
install and of an update, then run again to the end.

    crash_test.py (the arguments of e2e_test.py) [--trials N] [--seed S]

Two distributions are published with the publisher (state A: launcher 1 and
runtime 1; state B: launcher 2 and runtime 2, each envelope pinning its
runtime; the publisher's site check passes each) and served in turn by one
nginx with a rate limit per request, so that a run spends most of its time
downloading. Each trial picks, from its own seeded generator, a kind (a
first install from the download folder in a fresh profile, or an update of
the profile "user" to the other state) and a delay; it starts the program,
kills every copy of it (SIGKILL) after the delay, and checks:

  - if the launcher was started before the kill, the launcher files and the
    runtime it was started on are exactly those of the state being served
    (the program writes nothing after the start);
  - the next run, not killed, starts the launcher on exactly the published
    state: the launcher files, the stored envelope and the runtime tree with
    its manifest files, nothing more (no staging files left behind).

Then settling trials: the downloaded program, in a fresh profile each time,
killed at a random moment while it copies itself into the install directory
or hands over to the installed copy. An installed copy, wherever the kill
came, holds exactly the downloaded program's bytes (a cut copy would be
started by every later run), and the next run settles and starts the
launcher on the published state.

A failure names the trial's seed and delay; `--seed S --trials 1` repeats a
trial's choices (what the program had done when the kill came may still vary
with timing). The number of trials of each kind can also come from the
environment (ZUNDEL_CRASH_TRIALS, ZUNDEL_SETTLE_TRIALS), for long campaigns.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

import e2e_harness as base
from distribution import JVM, Distribution, Server
from e2e_editions import make_edition
from e2e_runs import Started
from e2e_support import file_bytes, parse_stub_record, tree_of, wait_for

TRIALS = int(os.environ.get("ZUNDEL_CRASH_TRIALS", "20"))
SETTLE_TRIALS = int(os.environ.get("ZUNDEL_SETTLE_TRIALS", "6"))
SEED = 20240607
# Settling (starting, copying the executable, starting the installed copy)
# takes well under these times; the kill comes anywhere within them.
SETTLE_WINDOW = {"linux": 0.3, "windows": 1.2}
# Bytes per second per request: the runtime's largest file (300 kB) takes
# half a second, the launcher's (200 kB) a third of one.
RATE = "600k"


class State:
    """One published state of the distribution, served from its own tree."""

    def __init__(self, context, name, launcher_version, generation, runtime_version):
        self.name = name
        self.generation = generation
        self.launcher_version = launcher_version
        self.runtime_version = runtime_version
        work = os.path.join(context.work, name)
        os.makedirs(work)
        self.dist = Distribution(context, work)
        self.dist.publish_runtime(runtime_version)
        self.dist.publish_launcher(launcher_version, generation)
        self.dist.assert_sound()

    def launcher(self):
        return self.dist.launcher_files(self.launcher_version)

    def runtime(self):
        return self.dist.published_runtime(self.runtime_version)


def kill_all(e, process):
    """SIGKILL to every copy of the program (and the runner under Wine)."""
    for pid in e.processes():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
    wait_for(lambda: not e.processes(), 10)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()


class CrashConsistency(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.context = base.context()
        cls.states = [State(cls.context, "a", 1, 1, 1), State(cls.context, "b", 2, 2, 2)]
        cls.passed = 0
        cls.run_count = 0
        # One nginx throughout, whose root is a link to the state served:
        # switching states is a rename, with no restart (and no moment when
        # the port is free for someone else).
        cls.root = os.path.join(cls.context.work, "www")
        os.symlink(cls.states[0].dist.root, cls.root)
        cls.server = Server(cls.context.serve, os.path.join(cls.context.work, "nginx"))
        cls.server.start(cls.root, cls.context.port, cls.context.material, directives=f"limit_rate {RATE};\n")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        print(f"\n  crash trials ({cls.context.edition}): {cls.passed} passed of {cls.run_count}",
              file=sys.stderr)

    def serve(self, state):
        if os.readlink(self.root) != state.dist.root:
            link = self.root + ".new"
            os.symlink(state.dist.root, link)
            os.replace(link, self.root)

    def started(self, e):
        if not os.path.exists(e.stub_record):
            return None
        data = file_bytes(e.stub_record)
        os.unlink(e.stub_record)
        return Started(parse_stub_record(data), self.context.windows)

    def check_state(self, e, state, context):
        self.assertEqual(tree_of(e.files), state.launcher(), f"{context}: the launcher's files")
        self.assertEqual(tree_of(e.runtime), state.runtime(), f"{context}: the runtime")

    def check_generation(self, started, state, context):
        marker = f"-Dquorvane.generation={state.generation}"
        self.assertEqual(marker in started.arguments, state.generation >= 2,
                         f"{context}: started with the command line of another envelope: {started.arguments}")

    def killed_run(self, e, program, delay, state, context):
        e.clear_stub_record()
        process = e.start(program)
        time.sleep(delay)
        kill_all(e, process)
        # A launcher started just before the kill writes its record a moment later.
        time.sleep(0.3)
        staging = [name for _, _, names in os.walk(e.common) for name in names if name.endswith(".part")]
        self.mid_download = bool(staging)
        started = self.started(e)
        if started is not None:
            self.check_generation(started, state, context)
            self.check_state(e, state, context + ", started before the kill")
        return started is not None

    def full_run(self, e, program, state, context):
        e.clear_stub_record()
        log_before = len(e.log_lines())
        begin = time.monotonic()
        process = e.start(program)
        try:
            done = wait_for(lambda: os.path.exists(e.stub_record) or len(e.log_lines()) > log_before, 120)
            self.assertTrue(done, f"{context}: neither a start nor a log entry")
            self.assertTrue(os.path.exists(e.stub_record), f"{context}: the run failed: {e.log_lines()[log_before:]}")
            self.assertTrue(wait_for(lambda: not e.processes(), 30), f"{context}: the program did not end")
        finally:
            kill_all(e, process)
        seconds = time.monotonic() - begin
        started = self.started(e)
        self.check_generation(started, state, context)
        self.check_state(e, state, context + ", after the run to the end")
        self.assertEqual(file_bytes(e.stored_manifest), state.dist.envelope(), f"{context}: stored envelope")
        self.assertFalse(os.path.exists(e.stored_manifest + ".new"), context)
        self.assertEqual(sorted(os.listdir(os.path.dirname(e.runtime))), [JVM], context)
        return seconds

    def test_settle_trials(self):
        state = self.states[0]
        self.serve(state)
        program_bytes = file_bytes(self.context.program)
        failures = []
        for trial in range(ARGS_SETTLE_TRIALS):
            seed = ARGS_SEED + 1000 + trial
            delay = round(random.Random(seed).uniform(0.0, SETTLE_WINDOW[self.context.edition]), 3)
            target = make_edition(self.context, f"settle-{trial}")
            program = target.download()
            context = f"settling trial {trial} (seed {seed}, killed after {delay} s)"
            CrashConsistency.run_count += 1
            try:
                launched = self.killed_run(target, program, delay, state, context)
                installed = os.path.exists(target.installed)
                # The copy goes to a temporary file beside the installed one first.
                cut = os.path.exists(target.installed + ".new")
                if installed:
                    self.assertEqual(file_bytes(target.installed), program_bytes,
                                     f"{context}: the installed copy is not the whole program")
                again = program
                if os.path.exists(os.path.join(target.desktop, target.shortcut_name)):
                    again = target.installed
                took = self.full_run(target, again, state, context + f", rerun from {os.path.dirname(again)}")
                self.assertEqual(file_bytes(target.installed), program_bytes, f"{context}: the installed copy")
            except AssertionError as failure:
                failures.append(str(failure))
                break
            CrashConsistency.passed += 1
            where = ("started the launcher before the kill" if launched else
                     "after the installed copy was in place" if installed else
                     "in the middle of the copy" if cut else "before the copy")
            print(f"\n  {context}: {where}; rerun {took:.1f} s", file=sys.stderr, end="")
            shutil.rmtree(target.dir, ignore_errors=True)
        self.assertEqual(failures, [], "\n".join(failures))

    def test_trials(self):
        user = make_edition(self.context, "user")
        user_state = None
        # How long an uninterrupted run of each kind took last: the kill
        # comes anywhere within it.
        durations = {"install": 3.0, "update": 3.0}
        failures = []
        for trial in range(ARGS_TRIALS):
            seed = ARGS_SEED + trial
            rng = random.Random(seed)
            # The first trial installs the profile "user", which the updates use.
            kind = "install" if user_state is None or rng.random() < 0.5 else "update"
            if kind == "install":
                state = self.states[rng.randrange(2)]
                target = user if user_state is None else make_edition(self.context, f"install-{trial}")
                program = target.download()
            else:
                state = self.states[1 - self.states.index(user_state)]
                target = user
                program = user.installed
            delay = round(rng.uniform(0.02, 1.3 * durations[kind]), 3)
            context = f"trial {trial} (seed {seed}, {kind} of state {state.name}, killed after {delay} s)"
            CrashConsistency.run_count += 1
            try:
                self.serve(state)
                launched = self.killed_run(target, program, delay, state, context)
                # Again, as the user would: from the shortcut once there is
                # one, else from the download folder.
                again = program
                if os.path.exists(os.path.join(target.desktop, target.shortcut_name)):
                    again = target.installed
                took = self.full_run(target, again, state, context + f", rerun from {os.path.dirname(again)}")
            except AssertionError as failure:
                failures.append(str(failure))
                break
            if not launched:
                durations[kind] = took
            CrashConsistency.passed += 1
            print(f"\n  {context}: {'started before the kill' if launched else 'killed first'}"
                  f"{', in the middle of a download' if self.mid_download else ''}; "
                  f"rerun {took:.1f} s", file=sys.stderr, end="")
            if target is user:
                user_state = state
            else:
                shutil.rmtree(target.dir, ignore_errors=True)
        self.assertEqual(failures, [], "\n".join(failures))


ARGS_TRIALS = TRIALS
ARGS_SETTLE_TRIALS = SETTLE_TRIALS
ARGS_SEED = SEED


def main():
    global ARGS_TRIALS, ARGS_SETTLE_TRIALS, ARGS_SEED
    parser = base.argument_parser()
    parser.add_argument("--trials", type=int, default=TRIALS)
    parser.add_argument("--settle-trials", type=int, default=SETTLE_TRIALS)
    parser.add_argument("--seed", type=int, default=SEED)
    args, rest = parser.parse_known_args()
    ARGS_TRIALS, ARGS_SETTLE_TRIALS, ARGS_SEED = args.trials, args.settle_trials, args.seed
    base.run_suite("crash", args, rest)


if __name__ == "__main__":
    main()
