#!/usr/bin/env python3
"""End-to-end scenarios: the real program against a real distribution.

    e2e_test.py --edition linux|windows --program PATH --stub-java PATH
                --publish PATH --material DIR --serve PATH --port N --work DIR
                [--runner e2e_run.exe]

The distribution (published with zundel-publish, served by nginx), the
editions and the running and checking of the program are the harness's
(tests/support/e2e_harness.py).

The scenarios build on each other, in order: first run, warm run, offline
run, a newer launcher, a newer runtime, a corrupted object, an envelope
under a key the build does not hold (with a stored envelope and, in a fresh
profile, without one); and last, that none of it reached the Linux home
directory. Each checks what landed on disk, what the stand-in
received, the log file and nginx's access log.
"""

import gzip
import hashlib
import json
import os
import unittest

import e2e_harness as base
from distribution import JVM, RUNTIME_MANIFEST_FILES, launcher_files, random_bytes
from e2e_editions import make_edition
from e2e_runs import ProgramRuns, step, timed
from e2e_support import file_bytes, stamps_of, tree_of, wait_for, write_tree

MSI_PRODUCT_CODE = "{6F1B7E2A-3C4D-4E5F-9A0B-1C2D3E4F5A6B}"


class EndToEnd(ProgramRuns, unittest.TestCase):
    """The scenarios, in order; each needs the state the earlier ones left."""

    @classmethod
    def setUpClass(cls):
        cls.home_before = home_directory_traces()
        cls.serve_version_1(base.context())
        cls.e = make_edition(cls.context, "user")

    def setUp(self):
        if self.broken:
            self.skipTest(f"needs the state that {self.broken} should have left")
        self.dist.requests()  # from here on

    # -- checks

    def object_requests(self, entries, root, by_digest, have=None):
        """The GETs that bring a file list into a tree: one per object that
        some path lacks (a file already holding its content counts as
        there), addressed by the first such path; empty files need none."""
        paths, seen = [], set()
        for path, digest, size in entries:
            if size == 0:
                continue
            if have is not None and have.get(path) is not None and hashlib.sha256(have[path]).hexdigest() == digest:
                continue
            if digest in seen:
                continue
            seen.add(digest)
            paths.append(root + (f"{digest[:2]}/{digest}" if by_digest else path))
        return paths

    def launcher_entries(self):
        return [(f["name"], f["h"], f["s"]) for f in self.dist.channel_manifest()["files"]]

    def runtime_entries(self):
        tree = json.loads(gzip.decompress(file_bytes(os.path.join(self.dist.runtime_dir(), "manifest.json.gz"))))
        return [(path, entry["h"], entry["s"]) for path, entry in sorted(tree["files"].items())]

    def runtime_url_path(self, name):
        return f"/jvm.v1/{JVM}/{self.dist.platform}/{name}"

    # -- 1

    @step
    def test_1_first_run_from_a_download_folder(self):
        e = self.e
        download = e.download()
        with timed("first run"):
            run = self.run_program(download, expect_success=True)
        # Settled: the installed copy, the shortcuts (and on Windows the
        # earlier edition's removal), then the installed copy did the work.
        self.assertEqual(file_bytes(e.installed), file_bytes(self.context.program))
        for folder in (e.programs, e.desktop):
            e.check_shortcut(self, folder)
        if self.context.windows:
            self.assertTrue(wait_for(lambda: e.msiexec_calls(), 30), "msiexec was started")
            self.assertEqual(e.msiexec_calls(), [["/x", MSI_PRODUCT_CODE, "/qn", "/norestart"]])
        self.check_started(run, 1, settled=True)
        self.check_launcher_files(1)
        self.check_stored_envelope(self.dist.envelope())
        self.check_runtime(1)
        self.assertFalse(os.path.exists(e.log_file), "nothing is logged")
        self.check_requests(
            ["/launcher.v1/manifest.json"]
            + self.object_requests(self.launcher_entries(), "/launcher.v1/files/", by_digest=False)
            + [self.runtime_url_path(name) for name in RUNTIME_MANIFEST_FILES]
            + self.object_requests(self.runtime_entries(), self.runtime_url_path("files/"), by_digest=True))

    # -- 2

    @step
    def test_2_warm_run_downloads_nothing(self):
        e = self.e
        files_before, runtime_before = stamps_of(e.files), stamps_of(e.runtime)
        with timed("warm run"):
            run = self.run_program(e.installed, expect_success=True)
        self.check_started(run, 1)
        # Only the launcher channel's document: the runtime is pinned and current.
        self.check_requests(["/launcher.v1/manifest.json"])
        self.assertEqual(stamps_of(e.files), files_before, "no launcher file was rewritten")
        self.assertEqual(stamps_of(e.runtime), runtime_before, "no runtime file was rewritten")
        self.check_launcher_files(1)
        self.check_stored_envelope(self.dist.envelope())
        self.check_runtime(1)

    # -- 3

    @step
    def test_3_offline_run_starts_what_is_on_disk(self):
        e = self.e
        files_before, runtime_before = stamps_of(e.files), stamps_of(e.runtime)
        stored = file_bytes(e.stored_manifest)
        self.dist.stop()
        try:
            with timed("offline run"):
                run = self.run_program(e.installed, expect_success=True)
        finally:
            self.dist.start()
        self.check_started(run, 1)
        self.assertEqual(stamps_of(e.files), files_before)
        self.assertEqual(stamps_of(e.runtime), runtime_before)
        self.check_stored_envelope(stored)
        self.assertFalse(os.path.exists(e.log_file), "working around an unreachable server is not logged")

    # -- 4

    @step
    def test_4_newer_launcher_the_tree_follows_exactly(self):
        e = self.e
        self.dist.publish_launcher(2, 2)
        # Something that is not the launcher's own: it goes too.
        write_tree(os.path.join(e.files, "stray"), {"left/over.txt": b"stray"})
        with open(os.path.join(e.files, "client.jar.part"), "wb") as f:
            f.write(b"half a download")
        runtime_before = stamps_of(e.runtime)
        have = launcher_files(1)
        with timed("newer launcher"):
            run = self.run_program(e.installed, expect_success=True)
        self.check_started(run, 2)
        self.check_launcher_files(2)
        self.check_stored_envelope(self.dist.envelope())
        self.assertEqual(stamps_of(e.runtime), runtime_before, "the runtime is left alone")
        self.check_requests(["/launcher.v1/manifest.json"]
                            + self.object_requests(self.launcher_entries(), "/launcher.v1/files/",
                                                   by_digest=False, have=have))

    # -- 5

    @step
    def test_5_newer_runtime_replaces_the_installed_one(self):
        e = self.e
        old_runtime = tree_of(e.runtime)
        self.dist.publish_runtime(2)
        self.dist.publish_launcher(2, 3)  # the same files, the new pin
        files_before = stamps_of(e.files)
        with timed("newer runtime"):
            run = self.run_program(e.installed, expect_success=True)
        self.check_started(run, 3)
        self.check_runtime(2)
        self.check_launcher_files(2)
        self.assertEqual(stamps_of(e.files), files_before, "the launcher's files are left alone")
        self.check_stored_envelope(self.dist.envelope())
        # The pin differs from the installed tree manifest: the version is
        # asked for, then the new manifest and only the objects not on disk.
        self.check_requests(["/launcher.v1/manifest.json", self.runtime_url_path("version.txt")]
                            + [self.runtime_url_path(name) for name in RUNTIME_MANIFEST_FILES]
                            + self.object_requests(self.runtime_entries(), self.runtime_url_path("files/"),
                                                   by_digest=True, have=old_runtime))

    # -- 6

    @step
    def test_6_corrupted_object_fails_and_keeps_the_earlier_state(self):
        e = self.e
        stored = file_bytes(e.stored_manifest)
        files_before, runtime_before = tree_of(e.files), tree_of(e.runtime)
        self.dist.publish_launcher(3, 3)
        # The server's copy of the one changed file is not what the manifest says.
        with open(os.path.join(self.dist.launcher_dir(), "files", "client.jar"), "wb") as f:
            f.write(b"not the published client\n" + random_bytes(9, 190_000))
        with timed("corrupted object"):
            run = self.run_program(e.installed, expect_success=False)
        url = f"{self.dist.base_url}launcher.v1/files/client.jar"
        self.assertEqual(len(run.log), 1, run.log)
        self.assertEqual(self.context.log_line.match(run.log[0]).group(2), f"{url} does not match the hash it is stored under")
        self.assertIsNone(run.started)
        self.assertEqual(tree_of(e.files), files_before, "the earlier launcher files stay as they were")
        self.check_stored_envelope(stored)
        self.assertEqual(tree_of(e.runtime), runtime_before)
        # Three attempts, and nothing of the runtime was looked at.
        self.check_requests(["/launcher.v1/manifest.json"] + ["/launcher.v1/files/client.jar"] * 3)

    # -- 7

    @step
    def test_7_envelope_under_an_unknown_key_is_no_server(self):
        e = self.e
        stored = file_bytes(e.stored_manifest)
        files_before, runtime_before = tree_of(e.files), tree_of(e.runtime)
        log_before = e.log_lines()
        self.dist.publish_launcher(4, 4, key=self.dist.stranger_key)
        # With a stored envelope the program starts what it has, as it does
        # when the server cannot be reached, and logs nothing.
        with timed("unknown key, stored envelope"):
            run = self.run_program(e.installed, expect_success=True)
        self.check_started(run, 3)  # the stored manifest's command line
        self.assertEqual(tree_of(e.files), files_before, "nothing of the unsigned launcher arrived")
        self.assertEqual(tree_of(e.runtime), runtime_before)
        self.check_stored_envelope(stored)
        self.assertEqual(e.log_lines(), log_before)
        self.check_requests(["/launcher.v1/manifest.json"])

    @step
    def test_8_envelope_under_an_unknown_key_on_a_first_run(self):
        # A fresh profile: no stored envelope to fall back on.
        fresh = make_edition(self.context, "fresh")
        with timed("unknown key, first run"):
            run = self.run_program(fresh.download(), expect_success=False, e=fresh)
        self.assertEqual(len(run.log), 1, run.log)
        message = self.context.log_line.match(run.log[0]).group(2)
        head = ("сервер недоступен (no signature on the document holds up (zundel.v1: the signature does not "
                "match the document)), а локальной копии нет: no stored manifest: ")
        self.assertTrue(message.startswith(head), message)
        if not self.context.windows:
            self.assertEqual(message[len(head):], "No such file or directory (os error 2)")
        else:
            self.assertRegex(message[len(head):], r"^\S.* \(os error 2\)$")
        self.assertIsNone(run.started)
        self.assertFalse(os.path.exists(fresh.files), "no launcher file arrived")
        self.assertFalse(os.path.exists(fresh.stored_manifest))
        self.assertFalse(os.path.exists(os.path.join(fresh.common, "jvm")))
        self.check_requests(["/launcher.v1/manifest.json"])

    # -- 9

    def test_9_nothing_reached_the_linux_home_directory(self):
        # Every run above installed, made shortcuts and an uninstall entry;
        # under Wine none of it may land in the real home directory (a
        # desktop folder linked there, desktop entries and icons made for
        # the shortcuts).
        self.assertEqual(home_directory_traces(), self.home_before)


def home_directory_traces():
    """What a program started here could leave in the Linux user's home
    directory: its visible entries, and the desktop entries, menus and icons
    under ~/.local/share and ~/.config/menus."""
    home = os.path.expanduser("~")
    traces = {"~": sorted(n for n in os.listdir(home) if not n.startswith("."))}
    for folder in (".local/share/applications", ".local/share/desktop-directories", ".local/share/icons",
                   ".local/share/mime", ".config/menus"):
        root = os.path.join(home, folder)
        traces[folder] = sorted(os.path.relpath(os.path.join(d, f), root)
                                for d, _, files in os.walk(root) for f in files)
    return traces


def main():
    args, rest = base.argument_parser().parse_known_args()
    base.run_suite("e2e", args, rest)


if __name__ == "__main__":
    main()
