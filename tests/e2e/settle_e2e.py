#!/usr/bin/env python3
"""End-to-end tests of settling and uninstalling with real executables.

The probes are the program's own start-up code (decideStartup) with run mode
replaced by one line appended to the file named by ZUNDEL_PROBE_RECORD, so a
test sees which copy ended up in run mode, with which command line and whether
TOLVAR_SETTLED was set (that is: whether it was started by a hand-over). They
differ only in their file version: old 1.2.0.36, same (this build's own),
new 1.10.0.0, none (no version at all). The program itself is run where it
needs no window: handing over to a newer installed copy, and uninstalling.

Windows edition: every run goes through Wine in a throwaway Wine prefix made
for this test run (a copy of the shared one; its system files are hard links,
everything that is written to is a real copy), so that the shortcuts and the
registry key land nowhere else. The runner e2e_run.exe sets the environment
(APPDATA with spaces, per test), keeps files open to lock them, and passes a
raw command line, unpaired surrogates included. msiexec.exe in the prefix is
replaced by the stand-in program that records how it was started.

Linux edition: the probes run natively with HOME pointing into the test's own
directory (with spaces); shortcuts are desktop entries.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_support import WinePrefix, escape_units, file_bytes, parse_desktop_entry, parse_lnk, units, wait_for
from suite_runner import finish, fresh_work, run_test_cases

ARGS = None
WINE = None  # the throwaway Wine prefix of a Windows run

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane"
PROBES = ("old", "same", "new", "none")  # tests/main/CMakeLists.txt gives their versions
MSI_PRODUCT_CODE = "{6F1B7E2A-3C4D-4E5F-9A0B-1C2D3E4F5A6B}"


class Record:
    """One run-mode line of a probe."""

    def __init__(self, line, edition):
        fields = line.split(" ")
        assert fields[0] == "run" and len(fields) == 5, line
        self.self_path = bytes.fromhex(fields[1]).decode("utf-8")
        self.version = fields[2]
        self.settled = None if fields[3] == "-" else bytes.fromhex(fields[3][1:]).decode("utf-8")
        raw = b"" if fields[4] == "-" else bytes.fromhex(fields[4])
        if edition == "windows":
            # UTF-16 code units, unpaired surrogates kept as they are.
            self.command_line = [int.from_bytes(raw[i:i + 2], "big") for i in range(0, len(raw), 2)]
        else:
            self.command_line = raw.split(b"\0")[:-1]

    def __repr__(self):
        return f"Record(self={self.self_path!r}, version={self.version}, settled={self.settled!r})"


# ----------------------------------------------------------------------------
# The editions


class Edition:
    """A fresh profile and download folder per test, and how to run things."""

    def __init__(self, test_dir):
        self.dir = test_dir
        self.downloads = os.path.join(test_dir, "Down loads")
        os.makedirs(self.downloads)
        self.record = os.path.join(test_dir, "probe-records.txt")
        self.log = os.path.join(test_dir, "output.txt")

    def download(self, probe, name=None):
        """A probe copied into the download folder."""
        name = name or f"{self.program_stem} ({probe}){self.program_suffix}"
        path = os.path.join(self.downloads, name)
        shutil.copyfile(getattr(ARGS, f"probe_{probe}"), path)
        os.chmod(path, 0o755)
        return path

    def records(self):
        if not os.path.exists(self.record):
            return []
        text = file_bytes(self.record).decode("ascii")
        return [Record(line, self.edition) for line in text.splitlines() if line]

    def await_records(self, count, timeout=60):
        ok = wait_for(lambda: len(self.records()) >= count, timeout)
        assert ok, f"expected {count} run record(s), have {self.records()}"
        # Nothing more arrives afterwards.
        time.sleep(0.5)
        return self.records()


class LinuxEdition(Edition):
    edition = "linux"
    program_stem = "Quorvane"
    program_suffix = ""

    def __init__(self, test_dir):
        super().__init__(test_dir)
        self.home = os.path.join(test_dir, "ho me")
        self.common = os.path.join(self.home, ".tolvar", "common")
        self.install_dir = os.path.join(self.common, "zundel")
        self.installed = os.path.join(self.install_dir, "Quorvane")
        self.temporary = self.installed + ".new"
        self.programs = os.path.join(self.home, ".local", "share", "applications")
        self.desktop = os.path.join(self.home, "Desktop")
        os.makedirs(self.programs)
        os.makedirs(self.desktop)
        self.shortcut_name = "Quorvane.desktop"

    def env(self, extra=None, profile=True):
        env = {k: v for k, v in os.environ.items()
               if k not in ("APPDATA", "HOME", "USERPROFILE", "TOLVAR_SETTLED", "XDG_DATA_HOME", "XDG_CONFIG_HOME")}
        if profile:
            env["HOME"] = self.home
        env["ZUNDEL_PROBE_RECORD"] = self.record
        env.update(extra or {})
        return env

    def run(self, program, args=(), extra_env=None, unset=(), profile=True, copies=1):
        """Runs a program with arguments (bytes) and waits for it; `copies`
        copies of it started one right after the other, the first status
        that is not 0 returned."""
        env = self.env(extra_env, profile)
        for name in unset:
            env.pop(name, None)
        args = [a if isinstance(a, bytes) else a.encode() for a in args]
        with open(self.log, "ab") as out:
            started = [subprocess.Popen([program.encode()] + args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=out) for _ in range(copies)]
            statuses = [p.wait(timeout=60) for p in started]
        return next((s for s in statuses if s != 0), 0)

    def expected_command_line(self, program, args):
        return [program.encode()] + [a if isinstance(a, bytes) else a.encode() for a in args]

    def check_shortcut(self, test, path):
        entry = parse_desktop_entry(path)
        test.assertEqual(entry["Exec"], '"' + self.installed + '"')
        test.assertEqual(entry["Path"], self.install_dir)
        test.assertEqual(entry["Type"], "Application")
        test.assertEqual(entry["Name"], "Quorvane")
        test.assertTrue(os.access(path, os.X_OK), "a desktop entry on the desktop must be executable")

    def uninstall_entry(self):
        return None

    def delete_uninstall_entry(self):
        pass

    def msiexec_calls(self):
        return []

    def clear_msiexec_calls(self):
        pass


class WindowsEdition(Edition):
    edition = "windows"
    program_stem = "Quorvane"
    program_suffix = ".exe"

    def __init__(self, test_dir):
        # The test's own directory inside the prefix's drive C:, so that the
        # paths are ordinary Windows paths (with spaces).
        test_dir = os.path.join(WINE.path, "drive_c", "e2e", os.path.basename(test_dir))
        os.makedirs(test_dir)
        super().__init__(test_dir)
        self.appdata = os.path.join(test_dir, "App Data")
        os.makedirs(self.appdata)
        self.common = os.path.join(self.appdata, ".tolvar", "common")
        self.install_dir = os.path.join(self.common, "zundel")
        self.installed = os.path.join(self.install_dir, "Quorvane.exe")
        self.temporary = self.installed + ".new"
        self.programs = WINE.programs
        self.desktop = WINE.desktop
        self.shortcut_name = "Quorvane.lnk"
        # What the last test left in the shared places of the prefix.
        for folder in (self.programs, self.desktop):
            path = os.path.join(folder, self.shortcut_name)
            if os.path.exists(path):
                os.unlink(path)
        self.delete_uninstall_entry()
        self.clear_msiexec_calls()

    def win(self, path):
        return WINE.windows_path(path)

    def run(self, program, args=(), extra_env=None, unset=(), profile=True, hold=(), tail=None, copies=1):
        """Runs a program through e2e_run.exe and waits for it. `args` are
        quoted simply (none may need escapes); `tail` instead gives the raw
        command-line tail as UTF-16 code units. `copies`: that many started
        one right after the other by e2e_run.exe."""
        runner = ["--env", escape_units(units("ZUNDEL_PROBE_RECORD=" + self.win(self.record)))]
        runner += ["--unset", "TOLVAR_SETTLED"]
        if profile:
            runner += ["--env", escape_units(units("APPDATA=" + self.win(self.appdata)))]
        else:
            for name in ("APPDATA", "HOME", "USERPROFILE"):
                runner += ["--unset", name]
        for name, value in (extra_env or {}).items():
            runner += ["--env", escape_units(units(f"{name}={value}"))]
        for name in unset:
            runner += ["--unset", name]
        for path in hold:
            runner += ["--hold", escape_units(units(self.win(path)))]
        if copies != 1:
            runner += ["--copies", str(copies)]
        if tail is None:
            tail = units(" ".join(f'"{a}"' if (" " in a or a == "") else a for a in args))
        runner += ["--", escape_units(units(self.win(program) if os.path.isabs(program) else program))]
        if tail:
            runner.append(escape_units(tail))
        return WINE.wine([WINE.windows_path(ARGS.runner)] + runner, self.log)

    def expected_command_line(self, program, tail):
        return units('"' + self.win(program) + '"') + ([0x20] + tail if tail else [])

    def check_shortcut(self, test, path):
        link = parse_lnk(path)
        test.assertEqual(link["target"], self.win(self.installed), link)
        test.assertEqual(link.get("workdir"), self.win(self.install_dir), link)
        for absent in ("name", "arguments", "icon"):
            test.assertNotIn(absent, link, "no description, arguments or icon location are set")

    def uninstall_entry(self):
        return WINE.reg_query(UNINSTALL_KEY, self.log)

    def delete_uninstall_entry(self):
        WINE.reg_delete(UNINSTALL_KEY, self.log)

    def msiexec_calls(self):
        return WINE.msiexec_calls()

    def clear_msiexec_calls(self):
        WINE.clear_msiexec_calls()


# ----------------------------------------------------------------------------
# The scenarios


class SettleTests(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="settle-", dir=ARGS.work)
        self.e = (WindowsEdition if ARGS.edition == "windows" else LinuxEdition)(self.work)

    def tearDown(self):
        shutil.rmtree(self.e.dir, ignore_errors=True)  # under Wine: inside the prefix
        shutil.rmtree(self.work, ignore_errors=True)

    # -- helpers

    def windows(self):
        return ARGS.edition == "windows"

    def first_install(self, probe="same"):
        """Installs `probe` as a first run from the download folder."""
        status = self.e.run(self.e.download(probe))
        self.assertEqual(status, 0)
        records = self.e.await_records(1)
        self.assertEqual(records[-1].self_path, self.e.win(self.e.installed) if self.windows() else self.e.installed)
        os.unlink(self.e.record)
        self.e.clear_msiexec_calls()

    def assert_installed(self, probe):
        self.assertEqual(file_bytes(self.e.installed), file_bytes(getattr(ARGS, f"probe_{probe}")),
                         f"the installed copy should be the '{probe}' build")
        self.assertFalse(os.path.lexists(self.e.temporary), "no temporary copy is left")

    def assert_handed_over(self, version, records=None):
        """Exactly one run: the installed copy, started by a hand-over."""
        records = records or self.e.await_records(1)
        self.assertEqual(len(records), 1, records)
        r = records[0]
        installed = self.e.win(self.e.installed) if self.windows() else self.e.installed
        self.assertEqual(r.self_path, installed)
        self.assertEqual(r.settled, "1")
        self.assertEqual(r.version, version)
        return r

    def assert_entry(self):
        entry = self.e.uninstall_entry()
        if not self.windows():
            return
        self.assertIsNotNone(entry, "the uninstall entry is there")
        installed = self.e.win(self.e.installed)
        size = os.path.getsize(self.e.installed) // 1024
        expected = {
            "DisplayName": ("REG_SZ", "Quorvane"),
            "DisplayVersion": ("REG_SZ", ARGS.version_text),
            "Publisher": ("REG_SZ", "Tolvar"),
            "URLInfoAbout": ("REG_SZ", "https://quorvane.invalid/"),
            "DisplayIcon": ("REG_SZ", f'"{installed}",0'),
            "InstallLocation": ("REG_SZ", self.e.win(self.e.install_dir)),
            "UninstallString": ("REG_SZ", f'"{installed}" --uninstall'),
            "EstimatedSize": ("REG_DWORD", hex(size)),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        self.assertEqual(entry, expected)

    def shortcut(self, folder):
        return os.path.join(getattr(self.e, folder), self.e.shortcut_name)

    # -- settling

    def test_first_run_from_a_download_folder(self):
        download = self.e.download("same")
        if self.windows():
            # Quotes, backslashes, blanks, an empty argument and an unpaired
            # surrogate: the installed copy gets the tail unchanged.
            tail = units('alpha "be ta" \\\\"q\\" "" --Uninstall  ') + [0xD800] + units("x \u0416")
            status = self.e.run(download, tail=tail)
        else:
            args = [b"alpha", b"be ta", b"\xff\xfe invalid", b"", b"--Uninstall", "\u0416".encode()]
            status = self.e.run(download, args)
        self.assertEqual(status, 0)
        self.assert_installed("same")
        for folder in ("programs", "desktop"):
            self.e.check_shortcut(self, self.shortcut(folder))
        self.assert_entry()
        if self.windows():
            self.assertTrue(wait_for(lambda: self.e.msiexec_calls(), 30), "msiexec was started")
            self.assertEqual(self.e.msiexec_calls(), [["/x", MSI_PRODUCT_CODE, "/qn", "/norestart"]])
        r = self.assert_handed_over("1.2.0.37")
        if self.windows():
            self.assertEqual(r.command_line, self.e.expected_command_line(self.e.installed, tail))
        else:
            self.assertEqual(r.command_line, self.e.expected_command_line(self.e.installed, args))

    def test_newer_build_replaces_the_installed_copy_without_new_shortcuts(self):
        self.first_install("old")
        os.unlink(self.shortcut("desktop"))  # the user deleted it
        programs_before = os.stat(self.shortcut("programs"))
        self.e.delete_uninstall_entry()
        self.assertEqual(self.e.run(self.e.download("new")), 0)
        self.assert_installed("new")
        self.assert_handed_over("1.10.0.0")
        self.assertFalse(os.path.exists(self.shortcut("desktop")), "a deleted shortcut is not recreated")
        programs_after = os.stat(self.shortcut("programs"))
        self.assertEqual((programs_after.st_mtime_ns, programs_after.st_ino),
                         (programs_before.st_mtime_ns, programs_before.st_ino), "the shortcut is not rewritten")
        self.assert_entry()
        time.sleep(1)
        self.assertEqual(self.e.msiexec_calls(), [], "the earlier edition's removal is not started again")

    def test_older_or_identical_build_starts_the_installed_copy(self):
        self.first_install("same")
        for probe in ("old", "same"):
            with self.subTest(probe=probe):
                self.e.delete_uninstall_entry()
                self.assertEqual(self.e.run(self.e.download(probe)), 0)
                self.assert_installed("same")
                self.assert_handed_over("1.2.0.37")
                self.assert_entry()  # rewritten
                os.unlink(self.e.record)

    def test_unreadable_version_never_replaces_and_is_replaced(self):
        self.first_install("old")
        self.assertEqual(self.e.run(self.e.download("none")), 0)
        self.assert_installed("old")
        self.assert_handed_over("1.2.0.36")
        os.unlink(self.e.record)
        # An installed copy without a version gives way to any readable one.
        shutil.copyfile(ARGS.probe_none, self.e.installed)
        self.assertEqual(self.e.run(self.e.download("old")), 0)
        self.assert_installed("old")
        self.assert_handed_over("1.2.0.36")

    def test_locked_installed_copy_is_started_as_it_is(self):
        if not self.windows():
            self.skipTest("Linux replaces a running program's file without complaint")
        self.first_install("old")
        # Open and not shared for deletion, as a running program's file is:
        # the rename fails, the temporary copy goes, the old copy runs.
        self.assertEqual(self.e.run(self.e.download("new"), hold=[self.e.installed]), 0)
        self.assert_installed("old")
        self.assert_handed_over("1.2.0.36")

    def test_failed_copy_keeps_the_temporary_path_and_starts_the_installed_copy(self):
        self.first_install("old")
        # A directory where the temporary copy should go: the copy fails and
        # settling goes on with the installed copy; nothing is deleted.
        os.makedirs(os.path.join(self.e.temporary, "in the way"))
        self.assertEqual(self.e.run(self.e.download("new")), 0)
        self.assertEqual(file_bytes(self.e.installed), file_bytes(ARGS.probe_old))
        self.assertTrue(os.path.isdir(os.path.join(self.e.temporary, "in the way")))
        self.assert_handed_over("1.2.0.36")

    def test_copies_settling_at_once_take_turns(self):
        # A double click, or the Start menu and the desktop at once: copies
        # that settle at the same moment, many times over. Each round puts the
        # older build back, so that every round copies, renames and starts.
        # The copies must take turns: otherwise one renames the temporary
        # copy while another is still writing it, and a copy then starts a
        # half-written program, the older one, or none and runs itself.
        # The new build is made large (data after its end, which neither
        # system reads), so that each copy takes long enough for the copies'
        # copying to overlap.
        copies = 4
        rounds = int(os.environ.get("ZUNDEL_SETTLE_ROUNDS", "10"))
        self.first_install("old")
        download = self.e.download("new")
        with open(download, "ab") as f:
            f.write(os.urandom(48 * 1024 * 1024))
        installed = self.e.win(self.e.installed) if self.windows() else self.e.installed
        for round_number in range(rounds):
            with self.subTest(round=round_number):
                if os.path.exists(self.e.record):
                    os.unlink(self.e.record)
                shutil.copyfile(ARGS.probe_old, self.e.installed)
                self.assertEqual(self.e.run(download, copies=copies), 0)
                records = self.e.await_records(copies)
                self.assertEqual([(r.self_path, r.settled, r.version) for r in records],
                                 [(installed, "1", "1.10.0.0")] * copies, records)
                self.assertEqual(file_bytes(self.e.installed), file_bytes(download), "the installed copy is whole")
                self.assertFalse(os.path.lexists(self.e.temporary), "no temporary copy is left")

    def test_failed_hand_over_goes_on_in_run_mode(self):
        # Something that is not a program where the installed copy belongs:
        # it cannot be replaced (the temporary copy is deleted again) and it
        # cannot be started, so the downloaded copy runs itself.
        os.makedirs(os.path.join(self.e.installed, "in the way"))
        download = self.e.download("new")
        self.assertEqual(self.e.run(download), 0)
        self.assertFalse(os.path.lexists(self.e.temporary))
        records = self.e.await_records(1)
        self.assertEqual(len(records), 1, records)
        self.assertEqual(records[0].self_path, self.e.win(download) if self.windows() else download)
        self.assertIsNone(records[0].settled)

    def test_settled_marker_even_empty_means_run_mode_without_settling(self):
        download = self.e.download("new")
        self.assertEqual(self.e.run(download, extra_env={"TOLVAR_SETTLED": ""}), 0)
        records = self.e.await_records(1)
        self.assertEqual(len(records), 1, records)
        self.assertEqual(records[0].self_path, self.e.win(download) if self.windows() else download)
        self.assertEqual(records[0].settled, "")
        self.assertFalse(os.path.lexists(self.e.installed))
        self.assertTrue(os.path.isdir(self.e.install_dir), "the install directory is made at every start")
        self.assertFalse(os.path.exists(self.shortcut("programs")))
        self.assertFalse(os.path.exists(self.shortcut("desktop")))
        if self.windows():
            self.assertIsNone(self.e.uninstall_entry())

    def test_installed_copy_runs_and_refreshes_its_entry(self):
        self.first_install("same")
        self.e.delete_uninstall_entry()
        program = self.e.installed
        if self.windows():
            # Another letter case names the same installed copy.
            program = self.e.win(self.e.installed).upper().replace("QUORVANE.EXE", "quorvane.EXE")
        self.assertEqual(self.e.run(program), 0)
        records = self.e.await_records(1)
        self.assertEqual(len(records), 1, records)
        self.assertIsNone(records[0].settled, "no hand-over happened")
        self.assertEqual(records[0].version, "1.2.0.37")
        self.assert_entry()

    def test_no_profile_directory_means_run_mode_and_no_uninstall(self):
        download = self.e.download("same")
        unset = ("APPDATA", "HOME", "USERPROFILE")
        self.assertEqual(self.e.run(download, ["--uninstall"], profile=False, unset=unset), 0)
        records = self.e.await_records(1)
        self.assertEqual(len(records), 1, records)
        self.assertEqual(records[0].self_path, self.e.win(download) if self.windows() else download)
        self.assertIsNone(records[0].settled)

    # -- uninstalling

    def assert_uninstalled_now(self):
        """Shortcuts and entry are gone when the command returns."""
        self.assertFalse(os.path.exists(self.shortcut("programs")))
        self.assertFalse(os.path.exists(self.shortcut("desktop")))
        if self.windows():
            self.assertIsNone(self.e.uninstall_entry())

    def assert_directory_goes(self):
        if self.windows():
            # Removed by the command interpreter about two seconds after the
            # program has ended, not before.
            started = time.monotonic()
            self.assertTrue(os.path.isdir(self.e.install_dir), "still there right after the program ended")
            self.assertTrue(wait_for(lambda: not os.path.exists(self.e.install_dir), 60, 0.1),
                            "the install directory is removed")
            print(f"\n  install directory gone {time.monotonic() - started:.1f} s after the program ended",
                  file=sys.stderr)
        else:
            self.assertFalse(os.path.exists(self.e.install_dir))
        self.assertTrue(os.path.isdir(self.e.common), "the rest of the common directory stays")
        self.assertTrue(os.path.exists(os.path.join(self.e.common, "files", "keep.txt")))

    def keep_a_file(self):
        os.makedirs(os.path.join(self.e.common, "files"), exist_ok=True)
        with open(os.path.join(self.e.common, "files", "keep.txt"), "w") as f:
            f.write("launcher file")

    def test_uninstall_from_the_installed_copy_and_install_again(self):
        self.first_install("same")
        self.keep_a_file()
        self.assertEqual(self.e.run(self.e.installed, ["--uninstall"]), 0)
        self.assert_uninstalled_now()
        self.assert_directory_goes()
        self.assertEqual(self.e.records(), [], "uninstall mode opens nothing")
        # A downloaded copy installs afresh.
        self.assertEqual(self.e.run(self.e.download("old")), 0)
        self.assert_installed("old")
        self.assert_handed_over("1.2.0.36")
        for folder in ("programs", "desktop"):
            self.e.check_shortcut(self, self.shortcut(folder))
        if self.windows():
            self.assertTrue(wait_for(lambda: self.e.msiexec_calls(), 30), "msiexec was started again")

    def test_uninstall_from_outside_without_shortcuts(self):
        self.first_install("same")
        self.keep_a_file()
        os.unlink(self.shortcut("desktop"))
        os.unlink(self.shortcut("programs"))
        self.assertEqual(self.e.run(self.e.download("old"), ["--uninstall"]), 0)
        self.assert_uninstalled_now()
        self.assert_directory_goes()
        self.assertEqual(self.e.records(), [])

    def test_uninstall_only_as_the_exact_first_argument(self):
        self.first_install("same")
        cases = [["x", "--uninstall"], ["--Uninstall"], ["--UNINSTALL"], ["--uninstall=1"], [" --uninstall"]]
        for args in cases:
            with self.subTest(args=args):
                self.assertEqual(self.e.run(self.e.download("old"), args), 0)
                self.assert_handed_over("1.2.0.37")
                os.unlink(self.e.record)
                self.assertTrue(os.path.exists(self.shortcut("desktop")))
                self.assertTrue(os.path.exists(self.e.installed))
        # The installed copy itself, too.
        self.assertEqual(self.e.run(self.e.installed, ["--UNINSTALL"]), 0)
        records = self.e.await_records(1)
        self.assertIsNone(records[0].settled)
        self.assertTrue(os.path.exists(self.e.installed))
        time.sleep(3 if self.windows() else 0)
        self.assertTrue(os.path.exists(self.e.installed))

    # -- the program itself (the probes above share its start-up code)

    def test_program_hands_over_to_a_newer_installed_copy(self):
        # The real program, 1.2.0.37, finds a newer copy installed: it leaves
        # it, rewrites the entry and starts it, without a window of its own.
        self.first_install("new")
        self.e.delete_uninstall_entry()
        program = self.e.download("app", "Quorvane" + self.e.program_suffix)
        self.assertEqual(self.e.run(program, ["--from", "the program"]), 0)
        self.assert_installed("new")
        r = self.assert_handed_over("1.10.0.0")
        self.assert_entry()
        if self.windows():
            self.assertEqual(r.command_line,
                             self.e.expected_command_line(self.e.installed, units('--from "the program"')))
        else:
            self.assertEqual(r.command_line,
                             self.e.expected_command_line(self.e.installed, ["--from", "the program"]))

    def test_program_uninstalls(self):
        self.first_install("same")
        self.keep_a_file()
        program = self.e.download("app", "Quorvane" + self.e.program_suffix)
        self.assertEqual(self.e.run(program, ["--uninstall"]), 0)
        self.assert_uninstalled_now()
        self.assert_directory_goes()
        self.assertEqual(self.e.records(), [])


def main():
    global ARGS, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--edition", choices=("linux", "windows"), required=True)
    for probe in PROBES:
        parser.add_argument(f"--probe-{probe}", required=True)
    parser.add_argument("--probe-app", required=True, help="the program itself")
    parser.add_argument("--version-text", required=True, help="the build's version text (ZUNDEL_VERSION_TEXT)")
    parser.add_argument("--runner")
    parser.add_argument("--msiexec-stub")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    fresh_work(ARGS.work)
    if ARGS.edition == "windows":
        WINE = WinePrefix(ARGS.work, ARGS.msiexec_stub)
    try:
        passed = run_test_cases(rest)
    finally:
        if WINE is not None:
            WINE.stop()
    finish(ARGS.work, passed)


if __name__ == "__main__":
    main()
