"""The editions of the end-to-end scripts: a profile, how to run the program
there, and what its paths look like to the program.

LinuxEdition: the program runs natively with HOME in the profile (a folder
with blanks in its name). WindowsEdition: every run goes through Wine, in the
run's throwaway Wine prefix (a copy of the shared one), started by
e2e_run.exe; the profile (APPDATA) lies inside the prefix's drive C:. Each
takes the run's Context (e2e_context.py).
"""

import os
import shutil
import subprocess

from distribution import JVM
from e2e_support import (escape_units, file_bytes, parse_desktop_entry, parse_lnk, process_file, process_ids, units,
                         wait_for)

# The arguments the user's start gives the program (a shortcut's, say); the
# program hands them on, unchanged, after the manifest's own.
USER_ARGUMENTS = ["--profile", "два слова", 'quote"inside', "back\\slash"]
# The same as the tail of a Windows command line.
USER_TAIL = '--profile "два слова" "quote\\"inside" back\\slash'


class Edition:
    def __init__(self, context, test_dir):
        self.context = context
        self.dir = test_dir
        os.makedirs(self.dir, exist_ok=True)
        self.downloads = os.path.join(self.dir, "Down loads")
        os.makedirs(self.downloads, exist_ok=True)
        self.output = os.path.join(self.dir, "output.txt")

    def settle_in(self, profile):
        """The program's own directory in the user's folder `profile` (HOME,
        APPDATA), where it installs itself."""
        self.common = os.path.join(profile, ".tolvar", "common")
        self.install_dir = os.path.join(self.common, "zundel")
        self.installed = os.path.join(self.install_dir, self.program_name)

    # Where the program keeps things in the profile, on this machine's file system.
    @property
    def files(self):
        return os.path.join(self.common, "files")

    @property
    def stored_manifest(self):
        return os.path.join(self.common, "manifest.json")

    @property
    def runtime(self):
        return os.path.join(self.common, "jvm", JVM)

    @property
    def log_file(self):
        return os.path.join(self.common, "zundel.log")

    @property
    def stub_record(self):
        return os.path.join(self.runtime, "bin", self.java_name + ".record")

    def download(self):
        """The program as a browser leaves it in the download folder."""
        path = os.path.join(self.downloads, self.program_name)
        shutil.copyfile(self.context.program, path)
        os.chmod(path, 0o755)
        return path

    def clear_stub_record(self):
        """Removes what the stand-in Java program wrote at an earlier start."""
        if os.path.exists(self.stub_record):
            os.unlink(self.stub_record)

    def log_lines(self):
        if not os.path.exists(self.log_file):
            return []
        return file_bytes(self.log_file).decode("utf-8").splitlines()


class LinuxEdition(Edition):
    name = "linux"
    program_name = "Quorvane"
    java_name = "java"
    sep = ":"

    def __init__(self, context, test_dir):
        super().__init__(context, test_dir)
        self.home = os.path.join(self.dir, "ho me")
        self.settle_in(self.home)
        self.programs = os.path.join(self.home, ".local", "share", "applications")
        self.desktop = os.path.join(self.home, "Desktop")
        os.makedirs(self.programs, exist_ok=True)
        os.makedirs(self.desktop, exist_ok=True)
        self.shortcut_name = "Quorvane.desktop"

    def text(self, path):
        """A path as the program writes it into the templates."""
        return path

    # The program's own paths, as the program builds them.
    def common_text(self):
        return self.common

    def files_text(self):
        return self.common + "/files"

    def java_home_text(self):
        return self.common + "/jvm/" + JVM

    def java_text(self):
        return self.java_home_text() + "/bin/java"

    def installed_text(self):
        return self.installed

    def start(self, program):
        """Starts `program` with the user's arguments (USER_ARGUMENTS)."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("APPDATA", "USERPROFILE", "TOLVAR_SETTLED", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                            "ZUNDEL_STUB_JAVA_RECORD")}
        env["HOME"] = self.home
        env["QUORVANE_OVERRIDE"] = "inherited"
        out = open(self.output, "ab")
        try:
            return subprocess.Popen([program] + USER_ARGUMENTS, env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out, start_new_session=True)
        finally:
            out.close()

    def processes(self):
        """Running copies of the program (installed or downloaded)."""
        found = []
        for pid in process_ids():
            try:
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                continue
            exe = exe.removesuffix(" (deleted)")
            if os.path.dirname(exe) in (self.install_dir, self.downloads) and \
                    os.path.basename(exe) == self.program_name:
                found.append(pid)
        return found

    def check_shortcut(self, test, folder):
        entry = parse_desktop_entry(os.path.join(folder, self.shortcut_name))
        test.assertEqual(entry["Exec"], '"' + self.installed + '"')
        test.assertEqual(entry["Path"], self.install_dir)

    def msiexec_calls(self):
        return None


class WindowsEdition(Edition):
    name = "windows"
    program_name = "Quorvane.exe"
    java_name = "javaw.exe"
    sep = ";"

    def __init__(self, context, test_dir):
        super().__init__(context, test_dir)
        self.wine = context.wine
        self.appdata = os.path.join(self.dir, "App Data")
        os.makedirs(self.appdata, exist_ok=True)
        self.settle_in(self.appdata)
        self.programs = self.wine.programs
        self.desktop = self.wine.desktop
        self.shortcut_name = "Quorvane.lnk"
        for folder in (self.programs, self.desktop):
            if os.path.exists(os.path.join(folder, self.shortcut_name)):
                os.unlink(os.path.join(folder, self.shortcut_name))
        self.wine.clear_msiexec_calls()

    def text(self, path):
        return self.wine.windows_path(path)

    # APPDATA joined with ".tolvar/common" keeps its forward slash.
    def common_text(self):
        return self.text(self.appdata) + "\\.tolvar/common"

    def files_text(self):
        return self.common_text() + "\\files"

    def java_home_text(self):
        return self.common_text() + "\\jvm\\" + JVM

    def java_text(self):
        return self.java_home_text() + "\\bin\\javaw.exe"

    def installed_text(self):
        # The program as Windows reports it: its own separators only.
        return self.text(self.installed)

    # What a script may change about its starts: Wine's own settings on top
    # of the prefix's (WINEDEBUG, WINEDLLOVERRIDES), TOLVAR_SETTLED set (the
    # run stays where it was started), and the directory it starts in.
    wine_env = {}
    settled = False
    start_in_downloads = False

    def start(self, program):
        """Starts `program` with the user's arguments (USER_TAIL)."""
        runner = ["--env", escape_units(units("APPDATA=" + self.text(self.appdata))),
                  "--env", escape_units(units("QUORVANE_OVERRIDE=inherited")),
                  "--unset", "TOLVAR_SETTLED", "--unset", "ZUNDEL_STUB_JAVA_RECORD"]
        if self.settled:
            runner += ["--env", escape_units(units("TOLVAR_SETTLED=1"))]
        runner += ["--", escape_units(units(self.text(program))), escape_units(units(USER_TAIL))]
        out = open(self.output, "ab")
        try:
            return subprocess.Popen(["wine", self.wine.windows_path(self.context.runner)] + runner,
                                    env={**self.wine.env, **self.wine_env},
                                    cwd=self.downloads if self.start_in_downloads else self.dir,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
        finally:
            out.close()

    def processes(self):
        """Running copies of the program in the prefix."""
        return [pid for pid in self.wine.process_ids()
                if (process_file(pid, "comm") or b"").strip().lower() == b"quorvane.exe"]

    def check_shortcut(self, test, folder):
        link = parse_lnk(os.path.join(folder, self.shortcut_name))
        test.assertEqual(link["target"], self.text(self.installed), link)
        test.assertEqual(link.get("workdir"), self.text(self.install_dir), link)

    def msiexec_calls(self):
        return self.wine.msiexec_calls()


def make_edition(context, name):
    """The profile `name` of the run's edition."""
    if context.windows:
        # Inside the prefix's drive C:, so that the paths are ordinary
        # Windows paths (with spaces).
        return WindowsEdition(context, os.path.join(context.wine.path, "drive_c", "e2e", name))
    return LinuxEdition(context, os.path.join(context.work, "profiles", name))


def edition_at(context, test_dir):
    """A profile of the run's edition in a directory of the caller's choice."""
    return (WindowsEdition if context.windows else LinuxEdition)(context, test_dir)



def end_runs(e, processes):
    """Kills whatever of the edition's program is still running (a failure
    view waits for its user) and waits for the started `processes`, killing
    any that has not ended 30 s later."""
    for pid in e.processes():
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    wait_for(lambda: not e.processes(), 10)
    for process in processes:
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
