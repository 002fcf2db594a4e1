#!/usr/bin/env python3
"""The disk fills up half-way through the runtime's install.

    disk_full_test.py (the same arguments as e2e_test.py)

The profile lies on a small tmpfs of its own (mounted here, so the test needs
the right to mount; it is skipped without it): room for the program and the
launcher's files, but not for the runtime's 8 MiB file. A first run from the
download folder must fail with the system's "no space" error, leaving no
staging file, the launcher's files and the stored envelope exactly as
published and no runtime manifest (so the install is never taken for a
finished one); its log entry is written or skipped, never a crash. With room
again, the installed copy's next run finishes the job. Under Wine the profile
is reached through the drive that maps the Linux root.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import distribution
import e2e_harness as base
from distribution import Distribution, random_bytes
from e2e_editions import edition_at, end_runs
from e2e_support import file_bytes, tree_of, wait_for

BIG = 8 * 1024 * 1024
NO_SPACE = {"linux": "No space left on device (os error 28)", "windows": "Disk full (os error 112)"}


def big_runtime(version, stub, java_name):
    files = distribution.runtime_files(version, stub, java_name)
    files["lib/big.bin"] = random_bytes(300 + version, BIG)
    return files


def mount_tmpfs(path, size):
    os.makedirs(path, exist_ok=True)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class DiskFull(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.context = base.context()
        cls.mount = os.path.join(cls.context.work, "small-disk")
        # Room for the program twice (in the download folder and settled into
        # the profile), the launcher's files and 6 MiB more: the runtime's
        # 8 MiB file cannot fit.
        size = 2 * os.path.getsize(cls.context.program) + 2 * 1024 * 1024 + 6 * 1024 * 1024
        cls.mounted = mount_tmpfs(cls.mount, size)
        if not cls.mounted:
            return
        cls.dist = Distribution(cls.context, cls.context.work, runtime_files=big_runtime)
        cls.dist.publish_runtime(1)
        cls.dist.publish_launcher(1, 1)
        cls.dist.start()

    @classmethod
    def tearDownClass(cls):
        if cls.mounted:
            cls.dist.stop()
            subprocess.run(["umount", "-l", cls.mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def setUp(self):
        if not self.mounted:
            self.skipTest("no right to mount a small file system here")

    def edition(self):
        return edition_at(self.context, os.path.join(self.mount, "user"))

    def run_once(self, e, program, expect_success):
        e.clear_stub_record()
        log_before = len(e.log_lines())
        process = e.start(program)
        try:
            if expect_success:
                self.assertTrue(wait_for(lambda: os.path.exists(e.stub_record), 90), f"no start; log {e.log_lines()}")
                self.assertTrue(wait_for(lambda: not e.processes(), 30), "the program did not end")
            else:
                # The failure view stays open: wait until the downloads have
                # stopped (the log entry may not fit on the full disk).
                failed = wait_for(lambda: len(e.log_lines()) > log_before, 60)
                time.sleep(3)
                self.assertFalse(os.path.exists(e.stub_record), "the launcher was started")
                self.assertTrue(e.processes(), "the program ended instead of showing its failure")
                return failed
        finally:
            end_runs(e, [process])
        return True

    def test_a_full_disk_fails_cleanly_and_the_next_run_with_room_finishes(self):
        e = self.edition()
        logged = self.run_once(e, e.download(), expect_success=False)
        if logged:
            entry = e.log_lines()[-1]
            message = self.context.log_line.match(entry).group(2)
            if self.context.edition in NO_SPACE:
                self.assertEqual(message, NO_SPACE[self.context.edition])
        print(f"\n  full disk: {'logged: ' + message if logged else 'no log entry (no room for it)'}",
              file=sys.stderr, end="")
        staging = [name for _, _, names in os.walk(e.common) for name in names if name.endswith(".part")]
        self.assertEqual(staging, [], "staging files left on the full disk")
        self.assertEqual(tree_of(e.files), self.dist.launcher_files(1), "the launcher's files")
        self.assertEqual(file_bytes(e.stored_manifest), self.dist.envelope(), "stored envelope")
        self.assertFalse(os.path.exists(os.path.join(e.runtime, "manifest.json.gz")),
                         "a runtime manifest stands beside an unfinished install")

        # Room again: the installed copy finishes the job.
        subprocess.run(["mount", "-o", "remount,size=128m", self.mount], check=True)
        self.run_once(e, e.installed, expect_success=True)
        runtime = self.dist.published_runtime(1)
        got = {name: content for name, content in tree_of(e.runtime).items() if not name.endswith(".record")}
        self.assertEqual(sorted(got), sorted(runtime))
        self.assertTrue(all(got[name] == content for name, content in runtime.items()), "the runtime's content")
        self.assertEqual(tree_of(e.files), self.dist.launcher_files(1))


# The exit status that ctest reports as a skipped test (SKIP_RETURN_CODE).
SKIPPED = 77


def can_mount():
    probe = tempfile.mkdtemp(prefix="zundel-mount-probe-")
    try:
        if not mount_tmpfs(probe, "1m"):
            return False
        subprocess.run(["umount", probe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return True
    finally:
        try:
            os.rmdir(probe)
        except OSError:
            pass


def main():
    parser = base.argument_parser()
    args, rest = parser.parse_known_args()
    # A machine that does not let this user mount cannot run the test: a
    # skip, which ctest shows as such, not a pass.
    if not can_mount():
        print("disk-full: no right to mount a small file system here; skipped", file=sys.stderr)
        sys.exit(SKIPPED)
    base.run_suite("disk-full", args, rest)


if __name__ == "__main__":
    main()
