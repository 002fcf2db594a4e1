"""One start of the real program and the checks of what it did, as the
end-to-end scripts' test cases share them (ProgramRuns, a mixin for a
unittest.TestCase), and what the stand-in Java program received (Started).

A run that succeeds closes its window by itself and ends; a run that fails
keeps its window open on the failure view, so the test reads the log file
and then ends the program itself.
"""

import functools
import os
import sys
import time
import unittest

from distribution import JVM, Distribution
from e2e_editions import USER_ARGUMENTS, end_runs
from e2e_support import file_bytes, parse_stub_record, tree_of, wait_for


def timed(label):
    """Prints how long a scenario took (to stderr, beside the test's output)."""
    class Timer:
        def __enter__(self):
            self.start = time.monotonic()

        def __exit__(self, *exc):
            print(f"\n  {label}: {time.monotonic() - self.start:.1f} s", file=sys.stderr, end="")
            return False
    return Timer()


class Started:
    """What the stand-in Java program received."""

    def __init__(self, items, windows):
        self.program = next(text for tag, text in items if tag == "program")
        self.arguments = [text for tag, text in items if tag == "arg"]
        self.cwd = next(text for tag, text in items if tag == "cwd")
        self.environment = {}
        for tag, text in items:
            if tag != "env":
                continue
            # (Windows keeps per-drive directories as "=C:=C:\\...".)
            split = text.index("=", 1)
            name = text[:split].upper() if windows else text[:split]
            self.environment.setdefault(name, []).append(text[split + 1:])

    def env(self, name):
        values = self.environment.get(name, [])
        assert len(values) <= 1, f"{name} is set {len(values)} times: {values}"
        return values[0] if values else None


def step(method):
    """A scenario whose failure leaves the later ones without their starting state."""
    @functools.wraps(method)
    def wrapper(self):
        try:
            method(self)
        except unittest.SkipTest:
            raise
        except BaseException:
            ProgramRuns.broken = ProgramRuns.broken or method.__name__
            raise
    return wrapper


class Run:
    """One start of the program and how it ended."""

    def __init__(self, started, log, seconds):
        self.started = started  # Started, or None
        self.log = log  # the log file's lines
        self.seconds = seconds


class ProgramRuns:
    """What the scripts' test cases share (mixed into a unittest.TestCase
    whose setUpClass sets cls.context, the run's Context, cls.dist, a
    Distribution, and cls.e, the profile's Edition): one start of the
    program and the checks of what it left."""

    broken = None  # the first scenario that failed (see step)

    @classmethod
    def serve_version_1(cls, context, verify=False, **file_sets):
        """What a script's setUpClass starts with: the run's Context, and a
        Distribution (taking `file_sets` as its own) with the runtime and
        the launcher of version 1 published and served. With `verify`, the
        publisher's site check passes the site from its tree before nginx
        starts and through nginx after."""
        cls.context = context
        cls.dist = Distribution(context, context.work, **file_sets)
        cls.dist.publish_runtime(1)
        cls.dist.publish_launcher(1, 1)
        if verify:
            cls.dist.assert_sound()
        cls.dist.start()
        if verify:
            cls.dist.assert_sound(url=True)

    @classmethod
    def tearDownClass(cls):
        # Every copy of the program ended, nginx stopped.
        for pid in cls.e.processes():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        cls.dist.stop()

    # -- running

    def run_program(self, program, expect_success, e=None, timeout=90):
        """Starts the program and waits until the stand-in has written its
        record and every copy of the program has ended (success), or until
        the log holds an entry (failure; the program, which keeps showing its
        failure view, is then ended here)."""
        e = e or self.e
        e.clear_stub_record()
        log_before = len(e.log_lines())
        start = time.monotonic()
        process = e.start(program)
        try:
            finished = wait_for(lambda: os.path.exists(e.stub_record) or len(e.log_lines()) > log_before, timeout)
            self.assertTrue(finished, f"neither a launcher start nor a log entry after {timeout} s; "
                                      f"output: {file_bytes(e.output).decode(errors='replace')[-2000:]}")
            if expect_success:
                self.assertTrue(os.path.exists(e.stub_record), f"the run failed: {e.log_lines()}")
                # The window closes by itself and the program ends.
                self.assertTrue(wait_for(lambda: not e.processes(), 30), "the program did not end after the start")
                self.assertEqual(process.wait(timeout=30), 0)
            else:
                self.assertFalse(os.path.exists(e.stub_record), "a failed run started the launcher")
                # The failure view stays until the user closes it.
                time.sleep(0.5)
                self.assertTrue(e.processes(), "the program ended instead of showing its failure")
                self.assertFalse(os.path.exists(e.stub_record), "a failed run started the launcher")
        finally:
            end_runs(e, [process])
        seconds = time.monotonic() - start
        started = None
        if os.path.exists(e.stub_record):
            started = Started(parse_stub_record(file_bytes(e.stub_record)), self.context.windows)
            os.unlink(e.stub_record)
        return Run(started, e.log_lines()[log_before:], seconds)

    # -- checks

    def expected_arguments(self, generation):
        e = self.e
        args = [
            "-Xmx512m",
            f"-Dquorvane.common={e.common_text()}",
            f"-Djava.home.seen={e.java_home_text()}",
            f"-Dquorvane.java={e.java_text()}",
            "-cp",
            f"{e.files_text()}/client.jar{e.sep}{e.files_text()}/lib/a.jar",
            '-Dquote=say "hi"',
            "-Dtrail=dir with space\\",
            "-Dplain=$}{ $",
            "",
            "com.tolvar.quorvane.Launcher",
        ]
        if generation >= 2:
            args.insert(1, f"-Dquorvane.generation={generation}")
        return args + USER_ARGUMENTS

    def check_started(self, run, generation, settled=False):
        """The stand-in got the chosen command line, the user's arguments and the environment."""
        s = run.started
        self.assertIsNotNone(s, f"the launcher was not started; log: {run.log}")
        e = self.e
        self.assertEqual(s.program, e.java_text())
        self.assertEqual(s.arguments, self.expected_arguments(generation))
        # The launcher works in the install directory, wherever the program
        # was started: never in a download folder.
        self.assertEqual(s.cwd, e.text(e.install_dir), "the launcher's working directory")
        name = (lambda n: n.upper()) if self.context.windows else (lambda n: n)
        self.assertEqual(s.env(name("TOLVAR_ZUNDEL_VERSION")), self.context.version_text)
        self.assertEqual(s.env(name("TOLVAR_ZUNDEL_PATH")), e.installed_text())
        self.assertEqual(s.env(name("QUORVANE_COMMON")), e.common_text())
        self.assertEqual(s.env(name("QUORVANE_CLASSPATH")), e.files_text() + e.sep + e.java_home_text())
        self.assertEqual(s.env(name("QUORVANE_OVERRIDE")), "from the manifest")
        self.assertEqual(s.env(name("TOLVAR_SETTLED")), "1" if settled else None)
        self.assertIn(name("PATH"), s.environment, "the program's own environment is handed on")
        self.assertEqual(run.log, [], "a successful run logs nothing")

    def check_launcher_files(self, version):
        self.assertEqual(tree_of(self.e.files), self.dist.launcher_files(version),
                         f"the launcher's files are not exactly those of version {version}")

    def check_stored_envelope(self, envelope):
        self.assertEqual(file_bytes(self.e.stored_manifest), envelope, "stored envelope")
        self.assertFalse(os.path.exists(self.e.stored_manifest + ".new"))

    def check_runtime(self, version):
        """The runtime directory holds the tree and the manifest files as published."""
        expected = self.dist.published_runtime(version)
        self.assertEqual(tree_of(self.e.runtime), expected, f"the runtime is not exactly version {version}")
        if not self.context.windows:
            self.assertTrue(os.access(os.path.join(self.e.runtime, "bin", "java"), os.X_OK),
                            "the Java program is executable")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.e.runtime))), [JVM])

    def check_requests(self, expected):
        """Exactly these GETs, each answered 200 and each once."""
        got = self.dist.requests()
        self.assertEqual(sorted(path for _, path, _ in got), sorted(expected), "requests to the server")
        self.assertTrue(all(method == "GET" and status == 200 for method, _, status in got), got)
