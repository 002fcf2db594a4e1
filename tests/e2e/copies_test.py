#!/usr/bin/env python3
"""Two and three copies of the real program at once in one profile: a user
who double-clicks twice, or a desktop shortcut and the Start menu firing
together.

    copies_test.py (the same arguments as e2e_test.py) [--seed S]

The scenarios' distribution (distribution.py), its runtime grown by an 8 MiB
file, is served by nginx at 4 MiB/s per request, so that the first copy is
still downloading when the others start (0.3 to 1.1 s apart, from a seeded
generator that the output names). On a first install (every copy from the
download folder, in a fresh profile) and on an update (every copy as the
installed one), with two and with three copies, every copy must end with the
launcher started (and so by itself, with exit status 0 and nothing logged),
and afterwards the launcher's files, the runtime and the stored envelope are
exactly the published ones, with no staging file left. One copy downloads; the
others wait their turn and find everything current, so each object is fetched
once.
"""

import os
import random
import sys
import time
import unittest

import distribution
import e2e_harness as base
from distribution import Distribution, random_bytes
from e2e_editions import end_runs, make_edition
from e2e_support import file_bytes, tree_of, wait_for

SEED = 20261215
RATE = "4m"
BIG = 8 * 1024 * 1024


def big_runtime(version, stub, java_name):
    files = distribution.runtime_files(version, stub, java_name)
    files["lib/big.bin"] = random_bytes(100 + version, BIG)
    return files


def runtime_tree(e):
    """The runtime's files without the record of the stand-in Java program,
    which each start writes (the last one maybe after its copy has ended),
    nor the temporary file it writes the record through: with several
    copies, a later copy's stand-in may be writing while the first record
    is read."""
    record = os.path.relpath(e.stub_record, e.runtime).replace(os.sep, "/")
    return tree_of(e.runtime, leave_out=(record, record + ".tmp"))


class Copies(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.context = base.context()
        cls.rng = random.Random(ARGS_SEED)
        cls.dist = Distribution(cls.context, cls.context.work, runtime_files=big_runtime)
        cls.runtime_version, cls.launcher_version = 1, 1
        cls.dist.publish_runtime(1)
        cls.dist.publish_launcher(1, 1)
        cls.dist.start(directives=f"limit_rate {RATE};\n")
        cls.updated = None  # the profile the update cases share

    @classmethod
    def tearDownClass(cls):
        cls.dist.stop()

    def run_copies(self, e, program, count, context, spread=(0.3, 1.1)):
        """Starts `count` copies, the later ones `spread` (0.3 to 1.1 s) after
        the one before, and waits until every copy has ended."""
        e.clear_stub_record()
        self.dist.requests()  # from here on
        delays = [round(self.rng.uniform(*spread), 2) for _ in range(count - 1)]
        print(f"\n  {context}: copies started {delays} s apart", file=sys.stderr, end="")
        processes = [e.start(program)]
        for delay in delays:
            time.sleep(delay)
            processes.append(e.start(program))
        # The launcher's and the runtime's files as the first start found them
        # (read as soon as the stand-in has written its record).
        self.at_start = None

        # A copy ends as soon as it has started the launcher, which may write
        # its record a moment later (a Wine process on a busy machine takes a
        # while): the wait is over when every copy has ended and the launcher
        # has started or a copy has logged a failure.
        def ended_yet():
            started = os.path.exists(e.stub_record)
            if self.at_start is None and started:
                self.at_start = (tree_of(e.files), runtime_tree(e))
            return all(p.poll() is not None for p in processes) and not e.processes() and \
                (started or bool(e.log_lines()))
        try:
            ended = wait_for(ended_yet, 90)
            self.assertTrue(ended, f"{context}: a copy is still running (showing its failure?) or the launcher "
                                   f"never started; log: {e.log_lines()}")
        finally:
            end_runs(e, processes)
        self.assertEqual(e.log_lines(), [], f"{context}: a copy failed")
        self.assertEqual([p.returncode for p in processes], [0] * count, f"{context}: exit statuses")
        self.assertTrue(os.path.exists(e.stub_record), f"{context}: the launcher was not started")
        os.unlink(e.stub_record)

    def check_published(self, e, context):
        launcher = self.dist.launcher_files(self.launcher_version)
        runtime = self.dist.published_runtime(self.runtime_version)
        self.assertIsNotNone(self.at_start, f"{context}: the launcher's start was not seen")
        for when, (files, runtime_files) in (("at the first start", self.at_start),
                                             ("afterwards", (tree_of(e.files), runtime_tree(e)))):
            for tree, got, want in (("launcher", files, launcher), ("runtime", runtime_files, runtime)):
                self.assertEqual(sorted(got), sorted(want), f"{context}, {when}: the {tree}'s file names")
                for name, content in want.items():
                    self.assertTrue(got[name] == content,
                                    f"{context}, {when}: {tree} file {name} holds {len(got[name] or b'')} bytes "
                                    f"other than its {len(content)}")
        self.assertEqual(file_bytes(e.stored_manifest), self.dist.envelope(), f"{context}: stored envelope")
        staging = [name for _, _, names in os.walk(e.common) for name in names if name.endswith(".part")]
        self.assertEqual(staging, [], f"{context}: staging files left")

    def check_each_object_fetched_once(self, context):
        objects = [path for _, path, _ in self.dist.requests() if "/files/" in path]
        self.assertTrue(objects, f"{context}: nothing was downloaded")
        self.assertEqual(len(objects), len(set(objects)), f"{context}: objects fetched more than once: {objects}")

    def first_install(self, count):
        context = f"{count} copies, first install"
        e = make_edition(self.context, f"install-{count}")
        self.run_copies(e, e.download(), count, context)
        self.check_published(e, context)
        self.check_each_object_fetched_once(context)

    def update(self, count):
        if Copies.updated is None:
            Copies.updated = make_edition(self.context, "update")
            e = Copies.updated
            self.run_copies(e, e.download(), 1, "the profile to update, installed")
        e = Copies.updated
        context = f"{count} copies, update"
        Copies.runtime_version += 1
        Copies.launcher_version = 2 if Copies.launcher_version != 2 else 3
        self.dist.publish_runtime(self.runtime_version)
        self.dist.publish_launcher(self.launcher_version, 2)
        self.run_copies(e, e.installed, count, context)
        self.check_published(e, context)
        self.check_each_object_fetched_once(context)

    def test_1_two_copies_on_a_first_install(self):
        self.first_install(2)

    def test_2_three_copies_on_a_first_install(self):
        self.first_install(3)

    def test_3_two_copies_on_an_update(self):
        self.update(2)

    def test_4_three_copies_on_an_update(self):
        self.update(3)

    def test_5_three_copies_settling_together(self):
        # Started together from the download folder, all three copy
        # themselves into the install directory at the same moment.
        context = "3 copies started together, first install"
        e = make_edition(self.context, "settling-together")
        program = e.download()
        self.run_copies(e, program, 3, context, spread=(0.0, 0.02))
        self.assertTrue(file_bytes(e.installed) == file_bytes(program), f"{context}: the installed copy is cut")
        self.assertFalse(os.path.exists(e.installed + ".new"), f"{context}: the temporary copy was left")
        self.check_published(e, context)


ARGS_SEED = SEED


def main():
    global ARGS_SEED
    parser = base.argument_parser()
    parser.add_argument("--seed", type=int, default=SEED)
    args, rest = parser.parse_known_args()
    ARGS_SEED = args.seed
    print(f"copies: seed {ARGS_SEED}", file=sys.stderr)
    base.run_suite("copies", args, rest)


if __name__ == "__main__":
    main()
