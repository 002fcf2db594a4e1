#!/usr/bin/env python3
"""End to end at a real distribution's size: a Java runtime of 2,000 files and
a launcher of 900, published with zundel-publish and served by nginx.

    size_test.py (the same arguments as e2e_test.py)

Their signed documents are several times longer than 64 KiB (the launcher
channel's envelope about 170 KB, the runtime's tree manifest about 230 KB of
text). A first run from the download folder installs both and starts the
launcher; a warm run fetches the channel document only, rewrites nothing and
starts it again.
"""

import json
import os
import unittest
import zlib

import e2e_harness as base
from distribution import launcher_files, random_bytes, runtime_files
from e2e_editions import make_edition
from e2e_runs import ProgramRuns, timed
from e2e_support import file_bytes, stamps_of

RUNTIME_FILES = 2000
LAUNCHER_FILES = 900
# Beyond this, an earlier signature library refused correctly signed documents.
OLD_CEILING = 65_472


def large_runtime(version, stub, java_name):
    files = runtime_files(version, stub, java_name)
    i = 0
    while len(files) < RUNTIME_FILES:
        files[f"lib/classes/p{i // 100:02d}/Class{i:04d}.class"] = random_bytes(10_000 + i, 200 + i % 1800)
        i += 1
    return files


def large_launcher(version):
    files = launcher_files(version)
    i = 0
    while len(files) < LAUNCHER_FILES:
        files[f"libraries/group{i // 50:02d}/library-{i:03d}.jar"] = random_bytes(20_000 + i, 300 + i % 2500)
        i += 1
    return files


class RealSize(ProgramRuns, unittest.TestCase):
    """A first run and a warm run, in order."""

    @classmethod
    def setUpClass(cls):
        # The scenarios' file sets, grown to size for this suite.
        cls.serve_version_1(base.context(), launcher_files=large_launcher, runtime_files=large_runtime)
        cls.e = make_edition(cls.context, "size")

    def setUp(self):
        self.dist.requests()

    def test_0_the_documents_are_large(self):
        tree = zlib.decompress(file_bytes(os.path.join(self.dist.runtime_dir(), "manifest.json.gz")), 16 + 15)
        self.assertEqual(len(json.loads(tree)["files"]), RUNTIME_FILES)
        self.assertGreater(len(tree), 3 * OLD_CEILING)
        manifest = self.dist.channel_manifest()
        self.assertEqual(len(manifest["files"]), LAUNCHER_FILES)
        self.assertGreater(len(self.dist.envelope()), 2 * OLD_CEILING)

    def test_1_first_run_installs_everything(self):
        with timed("first run, 2,900 files"):
            run = self.run_program(self.e.download(), expect_success=True, timeout=300)
        self.check_started(run, 1, settled=True)
        self.check_launcher_files(1)
        self.check_stored_envelope(self.dist.envelope())
        self.check_runtime(1)
        self.assertFalse(os.path.exists(self.e.log_file), "nothing is logged")

    def test_2_warm_run_downloads_nothing(self):
        files_before, runtime_before = stamps_of(self.e.files), stamps_of(self.e.runtime)
        with timed("warm run, 2,900 files"):
            run = self.run_program(self.e.installed, expect_success=True)
        self.check_started(run, 1)
        self.check_requests(["/launcher.v1/manifest.json"])
        self.assertEqual(stamps_of(self.e.files), files_before, "no launcher file was rewritten")
        self.assertEqual(stamps_of(self.e.runtime), runtime_before, "no runtime file was rewritten")


def main():
    args, rest = base.argument_parser().parse_known_args()
    base.run_suite("e2e.size", args, rest)


if __name__ == "__main__":
    main()
