"""The harness that the end-to-end scripts of tests/e2e share: the real
program against a real distribution.

A distribution is published with the publisher (zundel-publish) and the
build tree's own keys (--material: the build's e2e directory), served by
nginx over HTTPS on localhost (tools/serve) with a certificate from the
build's own authority, and the program is run as a user would run it: from
a download folder, then as its installed copy. Its Java runtime is a small
tree whose Java program is the stand-in (tests/stubs), which writes down its
arguments, environment and working directory next to itself.

Here: the published file sets and the distribution (Distribution), the
editions (a profile, how to run the program there, what its paths look like),
the running and checking of one start of the program (ProgramRuns, a mixin
for the scripts' test cases), and the arguments and the suite runner every
script shares (argument_parser, run_suite). The scripts may replace
launcher_files and runtime_files here to grow the published file sets; the
distribution and the checks read them from this module.

Windows edition: every run goes through Wine, in a throwaway Wine prefix (a
copy of the shared one), started by e2e_run.exe; the profile (APPDATA) lies
inside the prefix's drive C:.

A run that succeeds closes its window by itself and ends; a run that fails
keeps its window open on the failure view, so the test reads the log file
and then ends the program itself.

The scripts import this module and e2e_support from tests/support through
PYTHONPATH, which their ctest registrations set (tests/CMakeLists.txt); by
hand: PYTHONPATH=tests/support python3 tests/e2e/e2e_test.py ...
"""

import argparse
import base64
import functools
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time
import unittest

from e2e_support import (WinePrefix, escape_units, file_bytes, parse_desktop_entry, parse_lnk, parse_stub_record,
                         units, wait_for)

ARGS = None  # the parsed arguments (run_suite sets them)
WINE = None  # the throwaway Wine prefix of a Windows run (run_suite makes it)

JVM = "quorvane-jre-21"
class _LogLine:
    """A log entry's first line: group 1 its time, group 2 its text after the
    build's version (--version-text)."""

    def match(self, line):
        return re.match(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC\] " + re.escape(ARGS.version_text) + r" (.*)$", line)


LOG_LINE = _LogLine()
ACCESS_LINE = re.compile(r'"(\w+) (\S+) HTTP/[\d.]+" (\d{3}) ')
RUNTIME_MANIFEST_FILES = ("manifest.json.gz", "manifest.sig.json", "manifest.json.sig")

# The arguments the user's start gives the program (a shortcut's, say); the
# program hands them on, unchanged, after the manifest's own.
USER_ARGUMENTS = ["--profile", "два слова", 'quote"inside', "back\\slash"]
# The same as the tail of a Windows command line.
USER_TAIL = '--profile "два слова" "quote\\"inside" back\\slash'


def timed(label):
    """Prints how long a scenario took (to stderr, beside the test's output)."""
    class Timer:
        def __enter__(self):
            self.start = time.monotonic()

        def __exit__(self, *exc):
            print(f"\n  {label}: {time.monotonic() - self.start:.1f} s", file=sys.stderr, end="")
            return False
    return Timer()


def tree_of(root, leave_out=()):
    """{relative path with "/": bytes} of every file under root; directories
    without files appear as {path + "/": None}. Files named in `leave_out`
    (relative paths with "/") are neither listed nor read: files that a
    running program may create or remove while the tree is read."""
    result = {}
    for directory, dirs, files in os.walk(root):
        rel = os.path.relpath(directory, root)
        if rel != "." and not dirs and not files:
            result[rel.replace(os.sep, "/") + "/"] = None
        for name in files:
            path = os.path.join(directory, name)
            key = os.path.relpath(path, root).replace(os.sep, "/")
            if key not in leave_out:
                result[key] = file_bytes(path)
    return result


def stamps_of(root):
    """(inode, mtime) of every file: equal before and after means nothing was rewritten."""
    return {path: (os.stat(os.path.join(root, path)).st_ino, os.stat(os.path.join(root, path)).st_mtime_ns)
            for path, content in tree_of(root).items() if content is not None}


def write_tree(root, files):
    """Lays out {relative path: bytes} under a fresh root."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for path, content in files.items():
        target = os.path.join(root, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(content)


def mounts_below(folder):
    """The mount points at or below `folder`, deepest first (empty where
    /proc/self/mounts cannot be read)."""
    folder = os.path.realpath(folder)
    try:
        with open("/proc/self/mounts", encoding="utf-8") as f:
            points = [line.split()[1] for line in f if len(line.split()) > 1]
    except OSError:
        return []
    # The table writes a space, tab, line feed and backslash as octal escapes.
    points = [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), p) for p in points]
    below = [p for p in points if p == folder or p.startswith(folder + "/")]
    return sorted(below, key=len, reverse=True)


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


# ----------------------------------------------------------------------------
# The distribution: inputs, publisher, server


def random_bytes(seed, size):
    return random.Random(seed).randbytes(size)


def launcher_files(version):
    """The launcher's files in each published version."""
    files = {
        "client.jar": b"client v1\n" + random_bytes(1, 200_000),
        "lib/a.jar": b"library a\n" + random_bytes(2, 30_000),
        "lib/b.jar": b"library b\n" + random_bytes(3, 20_000),
        "lib/copy-of-a.jar": b"library a\n" + random_bytes(2, 30_000),  # one object, two places
        "config/empty.cfg": b"",
        "config/launcher.properties": b"channel=stable\n",
    }
    if version >= 2:
        files["client.jar"] = b"client v2\n" + random_bytes(4, 210_000)
        del files["lib/b.jar"]
        files["lib/c.jar"] = b"library c\n" + random_bytes(5, 25_000)
        files["plugins/maps/terrain.jar"] = b"terrain\n" + random_bytes(6, 15_000)
    if version >= 3:
        files["client.jar"] = b"client v3\n" + random_bytes(7, 190_000)
    if version >= 4:
        files["client.jar"] = b"client v4\n" + random_bytes(8, 180_000)
        files["lib/d.jar"] = b"library d\n"
    return files


def runtime_files(version, stub, java_name):
    """The Java runtime's files in each published version; its Java program is the stand-in."""
    files = {
        f"bin/{java_name}": file_bytes(stub),
        "lib/modules": b"modules v1\n" + random_bytes(11, 300_000),
        "conf/security/java.security": b"jdk.tls.disabledAlgorithms=SSLv3\n",
        "release": b'JAVA_VERSION="21.0.1"\n',
        "lib/empty.properties": b"",
        "legal/java.base/LICENSE": b"license text\n" * 100,
        "legal/java.desktop/LICENSE": b"license text\n" * 100,  # one object, two places
    }
    if version >= 2:
        files["lib/modules"] = b"modules v2\n" + random_bytes(12, 310_000)
        del files["conf/security/java.security"]
        files["lib/server/libjvm.so"] = b"jvm\n" + random_bytes(13, 40_000)
        files["release"] = b'JAVA_VERSION="21.0.2"\n'
    return files


def command_lines(edition, generation):
    """The "commandLines" array: entries for other systems first, then the
    one this system takes, then one that is never reached."""
    own = "windows" if edition == "windows" else "linux"
    # Windows compares environment names without regard to case: the
    # manifest's lower-case name replaces the inherited upper-case one.
    override = "quorvane_override" if edition == "windows" else "QUORVANE_OVERRIDE"
    chosen = {
        "commandLine": [
            "-Xmx512m",
            "-Dquorvane.common=${commonDir}",
            "-Djava.home.seen=${javaHome}",
            "-Dquorvane.java=${javaExecutable}",
            "-cp",
            "${launcherFiles}/client.jar${sep}${launcherFiles}/lib/a.jar",
            '-Dquote=say "hi"',
            "-Dtrail=dir with space\\",
            "-Dplain=$}{ $",
            "",
            "com.tolvar.quorvane.Launcher",
        ],
        "os": ["macos", own],
        "arch": "x64",
        "environment": {
            "QUORVANE_COMMON": "${commonDir}",
            "QUORVANE_CLASSPATH": "${launcherFiles}${sep}${javaHome}",
            "TOLVAR_ZUNDEL_VERSION": "the manifest loses to the program",
            override: "from the manifest",
        },
    }
    if generation >= 2:
        chosen["commandLine"].insert(1, f"-Dquorvane.generation={generation}")
    return [
        {"commandLine": ["-XstartOnFirstThread", "mac"], "os": "macos"},
        {"commandLine": ["arm"], "os": own, "arch": ["arm64"]},
        {"commandLine": ["nothing"], "os": []},
        chosen,
        {"commandLine": ["never", "reached"]},
    ]


class Distribution:
    """The server's tree, the publisher and nginx."""

    def __init__(self, work, edition):
        self.edition = edition
        self.platform = "windows" if edition == "windows" else "linux"
        self.java_name = "javaw.exe" if edition == "windows" else "java"
        self.root = os.path.join(work, "www")
        self.inputs = os.path.join(work, "inputs")
        self.state = os.path.join(work, "nginx")
        os.makedirs(self.root)
        os.makedirs(self.inputs)
        self.launcher_key = os.path.join(ARGS.material, "launcher.pem")
        self.runtime_key = os.path.join(ARGS.material, "runtime.pem")
        self.stranger_key = os.path.join(work, "stranger-ed25519.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.stranger_key], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base_url = f"https://localhost:{ARGS.port}/"
        self.pins = {}
        self.access_offset = 0

    def launcher_dir(self):
        return os.path.join(self.root, "launcher.v1")

    def runtime_dir(self):
        return os.path.join(self.root, "jvm.v1", JVM, self.platform)

    def _publish(self, args):
        result = subprocess.run([ARGS.publish] + args, capture_output=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError(f"zundel-publish {' '.join(args)} failed ({result.returncode}):\n"
                                 f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}")
        return result.stdout.decode()

    def publish_runtime(self, version):
        tree = os.path.join(self.inputs, f"runtime-{version}")
        write_tree(tree, runtime_files(version, ARGS.stub_java, self.java_name))
        os.chmod(os.path.join(tree, "bin", self.java_name), 0o755)
        extra = os.path.join(self.inputs, f"runtime-{version}.sig")
        with open(extra, "wb") as f:
            f.write(f"additional signature of runtime {version}\n".encode())
        out = self._publish(["runtime", "--java-home", tree, "--jvm", JVM, "--platform", self.platform,
                             "--version", str(version), "--out", self.root, "--key", self.runtime_key,
                             "--extra-signature", extra])
        pin = out.strip().splitlines()[-1].strip()
        self.pins[self.platform] = pin
        return tree

    def publish_launcher(self, version, generation, key=None):
        tree = os.path.join(self.inputs, f"launcher-{version}")
        write_tree(tree, launcher_files(version))
        lines = os.path.join(self.inputs, f"command-lines-{generation}.json")
        with open(lines, "w", encoding="utf-8") as f:
            json.dump(command_lines(self.edition, generation), f, ensure_ascii=False)
        args = ["launcher", "--files", tree, "--jvm", JVM, "--command-lines", lines, "--out", self.root,
                "--key", key or self.launcher_key]
        for platform, pin in self.pins.items():
            args += ["--pin", f"{platform}={pin}"]
        self._publish(args)
        return tree

    def public_key(self, key_file):
        return self._publish(["pubkey", "--key", key_file]).strip()

    def verify(self, url=False):
        """The publisher's check of the site as clients read it, from the tree
        or over HTTPS from nginx: (exit status, the fault lines)."""
        args = ["verify", "--key-launcher", self.public_key(self.launcher_key),
                "--key-runtime", self.public_key(self.runtime_key)]
        if url:
            args += ["--url", self.base_url, "--roots", os.path.join(ARGS.material, "ca.pem")]
        else:
            args += ["--site", self.root]
        result = subprocess.run([ARGS.publish] + args, capture_output=True, timeout=300)
        lines = result.stdout.decode(errors="replace").splitlines()
        assert result.returncode in (0, 1) and lines, \
            f"zundel-publish verify failed ({result.returncode}): {result.stderr.decode(errors='replace')}"
        return result.returncode, lines[:-1]

    def assert_sound(self, url=False):
        status, faults = self.verify(url)
        assert status == 0 and faults == [], f"the published site has faults: {faults}"

    def envelope(self):
        return file_bytes(os.path.join(self.launcher_dir(), "manifest.json"))

    def channel_manifest(self):
        return json.loads(base64.b64decode(json.loads(self.envelope())["manifest"]))

    def start(self):
        subprocess.run([ARGS.serve, "start", "--state", self.state, "--root", self.root, "--port", str(ARGS.port),
                        "--cert", os.path.join(ARGS.material, "localhost.pem"),
                        "--key", os.path.join(ARGS.material, "localhost.key")], check=True, timeout=60)

    def stop(self):
        subprocess.run([ARGS.serve, "stop", "--state", self.state], check=True, timeout=60)

    def requests(self):
        """The requests nginx logged since the last call: [(method, path, status)]."""
        path = os.path.join(self.state, "access.log")
        data = file_bytes(path) if os.path.exists(path) else b""
        if len(data) < self.access_offset:  # a new log after a restart
            self.access_offset = 0
        fresh = data[self.access_offset:]
        self.access_offset = len(data)
        found = []
        for line in fresh.decode("utf-8", "replace").splitlines():
            m = ACCESS_LINE.search(line)
            assert m, f"unexpected access log line: {line}"
            found.append((m.group(1), m.group(2), int(m.group(3))))
        return found


# ----------------------------------------------------------------------------
# The editions: a profile, how to run the program, what its paths look like


class Edition:
    def __init__(self, test_dir):
        self.dir = test_dir
        os.makedirs(self.dir, exist_ok=True)
        self.downloads = os.path.join(self.dir, "Down loads")
        os.makedirs(self.downloads, exist_ok=True)
        self.output = os.path.join(self.dir, "output.txt")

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
        shutil.copyfile(ARGS.program, path)
        os.chmod(path, 0o755)
        return path

    def log_lines(self):
        if not os.path.exists(self.log_file):
            return []
        return file_bytes(self.log_file).decode("utf-8").splitlines()


class LinuxEdition(Edition):
    name = "linux"
    program_name = "Quorvane"
    java_name = "java"
    sep = ":"

    def __init__(self, test_dir):
        super().__init__(test_dir)
        self.home = os.path.join(self.dir, "ho me")
        self.common = os.path.join(self.home, ".tolvar", "common")
        self.install_dir = os.path.join(self.common, "zundel")
        self.installed = os.path.join(self.install_dir, "Quorvane")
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

    def start(self, program, args):
        env = {k: v for k, v in os.environ.items()
               if k not in ("APPDATA", "USERPROFILE", "TOLVAR_SETTLED", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                            "ZUNDEL_STUB_JAVA_RECORD")}
        env["HOME"] = self.home
        env["QUORVANE_OVERRIDE"] = "inherited"
        out = open(self.output, "ab")
        try:
            return subprocess.Popen([program] + args, env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out, start_new_session=True)
        finally:
            out.close()

    def processes(self):
        """Running copies of the program (installed or downloaded)."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                continue
            exe = exe.removesuffix(" (deleted)")
            if os.path.dirname(exe) in (self.install_dir, self.downloads) and \
                    os.path.basename(exe) == self.program_name:
                found.append(int(pid))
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

    def __init__(self, test_dir):
        super().__init__(test_dir)
        self.appdata = os.path.join(self.dir, "App Data")
        os.makedirs(self.appdata, exist_ok=True)
        self.common = os.path.join(self.appdata, ".tolvar", "common")
        self.install_dir = os.path.join(self.common, "zundel")
        self.installed = os.path.join(self.install_dir, "Quorvane.exe")
        self.programs = WINE.programs
        self.desktop = WINE.desktop
        self.shortcut_name = "Quorvane.lnk"
        for folder in (self.programs, self.desktop):
            if os.path.exists(os.path.join(folder, self.shortcut_name)):
                os.unlink(os.path.join(folder, self.shortcut_name))
        if os.path.exists(WINE.msiexec_record):
            os.unlink(WINE.msiexec_record)

    def text(self, path):
        return WINE.windows_path(path)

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

    def start(self, program, args):
        del args  # the tail below carries them
        runner = ["--env", escape_units(units("APPDATA=" + self.text(self.appdata))),
                  "--env", escape_units(units("QUORVANE_OVERRIDE=inherited")),
                  "--unset", "TOLVAR_SETTLED", "--unset", "ZUNDEL_STUB_JAVA_RECORD"]
        if self.settled:
            runner += ["--env", escape_units(units("TOLVAR_SETTLED=1"))]
        runner += ["--", escape_units(units(self.text(program))), escape_units(units(USER_TAIL))]
        out = open(self.output, "ab")
        try:
            return subprocess.Popen(["wine", WINE.windows_path(ARGS.runner)] + runner, env={**WINE.env, **self.wine_env},
                                    cwd=self.downloads if self.start_in_downloads else self.dir,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
        finally:
            out.close()

    def processes(self):
        found = []
        marker = f"WINEPREFIX={WINE.path}".encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/comm", "rb") as f:
                    if f.read().strip().lower() != b"quorvane.exe":
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
            except OSError:
                continue
            found.append(int(pid))
        return found

    def check_shortcut(self, test, folder):
        link = parse_lnk(os.path.join(folder, self.shortcut_name))
        test.assertEqual(link["target"], self.text(self.installed), link)
        test.assertEqual(link.get("workdir"), self.text(self.install_dir), link)

    def msiexec_calls(self):
        if not os.path.exists(WINE.msiexec_record):
            return []
        items = parse_stub_record(file_bytes(WINE.msiexec_record))
        return [[text for tag, text in items if tag == "arg"]]


def make_edition(name):
    if ARGS.edition == "windows":
        # Inside the prefix's drive C:, so that the paths are ordinary
        # Windows paths (with spaces).
        return WindowsEdition(os.path.join(WINE.path, "drive_c", "e2e", name))
    return LinuxEdition(os.path.join(ARGS.work, "profiles", name))


# ----------------------------------------------------------------------------
# Running the program and checking what it did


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
    whose setUpClass sets cls.dist, a Distribution, and cls.e, the profile's
    Edition): one start of the program and the checks of what it left."""

    broken = None  # the first scenario that failed (see step)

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
        if os.path.exists(e.stub_record):
            os.unlink(e.stub_record)
        log_before = len(e.log_lines())
        start = time.monotonic()
        process = e.start(program, list(USER_ARGUMENTS))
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
            started = Started(parse_stub_record(file_bytes(e.stub_record)), ARGS.edition == "windows")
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
        name = (lambda n: n.upper()) if ARGS.edition == "windows" else (lambda n: n)
        self.assertEqual(s.env(name("TOLVAR_ZUNDEL_VERSION")), ARGS.version_text)
        self.assertEqual(s.env(name("TOLVAR_ZUNDEL_PATH")), e.installed_text())
        self.assertEqual(s.env(name("QUORVANE_COMMON")), e.common_text())
        self.assertEqual(s.env(name("QUORVANE_CLASSPATH")), e.files_text() + e.sep + e.java_home_text())
        self.assertEqual(s.env(name("QUORVANE_OVERRIDE")), "from the manifest")
        self.assertEqual(s.env(name("TOLVAR_SETTLED")), "1" if settled else None)
        self.assertIn(name("PATH"), s.environment, "the program's own environment is handed on")
        self.assertEqual(run.log, [], "a successful run logs nothing")

    def check_launcher_files(self, version):
        self.assertEqual(tree_of(self.e.files), launcher_files(version),
                         f"the launcher's files are not exactly those of version {version}")

    def check_stored_envelope(self, envelope):
        self.assertEqual(file_bytes(self.e.stored_manifest), envelope, "stored envelope")
        self.assertFalse(os.path.exists(self.e.stored_manifest + ".new"))

    def check_runtime(self, version):
        """The runtime directory holds the tree and the manifest files as published."""
        server = self.dist.runtime_dir()
        expected = runtime_files(version, ARGS.stub_java, self.e.java_name)
        for name in RUNTIME_MANIFEST_FILES:
            expected[name] = file_bytes(os.path.join(server, name))
        self.assertEqual(tree_of(self.e.runtime), expected, f"the runtime is not exactly version {version}")
        if ARGS.edition == "linux":
            self.assertTrue(os.access(os.path.join(self.e.runtime, "bin", "java"), os.X_OK),
                            "the Java program is executable")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.e.runtime))), [JVM])

    def check_requests(self, expected):
        """Exactly these GETs, each answered 200 and each once."""
        got = self.dist.requests()
        self.assertEqual(sorted(path for _, path, _ in got), sorted(expected), "requests to the server")
        self.assertTrue(all(method == "GET" and status == 200 for method, _, status in got), got)


# ----------------------------------------------------------------------------
# The scripts' arguments and their run


def argument_parser():
    """The arguments every end-to-end script takes (CMake passes the same)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--edition", choices=("linux", "windows"), required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--stub-java", required=True)
    parser.add_argument("--publish", required=True)
    parser.add_argument("--material", required=True, help="the build tree's e2e directory (keys, certificates)")
    parser.add_argument("--serve", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runner")
    parser.add_argument("--version-text", required=True, help="the build's version text (ZUNDEL_VERSION_TEXT)")
    return parser


def run_suite(name, args, rest):
    """Runs the test cases of the script being run (__main__) in a fresh work
    directory, with a throwaway Wine prefix for the Windows edition, and exits
    with the outcome. ARGS and WINE, which the harness and the scripts read,
    are set here."""
    global ARGS, WINE
    ARGS = args
    if not os.environ.get("DISPLAY"):
        print(f"{name}: the program opens a window: DISPLAY must name an X server (./x test starts Xvfb)",
              file=sys.stderr)
        sys.exit(1)
    if not os.access(ARGS.publish, os.X_OK):
        print(f"{name}: no publisher at {ARGS.publish}: build the native tree first", file=sys.stderr)
        sys.exit(1)
    # A server that an interrupted earlier run left behind holds the port.
    if os.path.exists(os.path.join(ARGS.work, "nginx", "nginx.pid")):
        subprocess.run([ARGS.serve, "stop", "--state", os.path.join(ARGS.work, "nginx")], timeout=60)
    if os.path.isdir(os.path.join(ARGS.work, "wine-prefix")):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(ARGS.work, "wine-prefix")),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    # A small file system that an interrupted earlier run left mounted there
    # (the disk-full script's) would keep the folder from being removed.
    for mount in mounts_below(ARGS.work):
        subprocess.run(["umount", "-l", mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    started = time.monotonic()
    if ARGS.edition == "windows":
        WINE = WinePrefix(ARGS.work, ARGS.stub_java, display=os.environ["DISPLAY"])
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        if WINE is not None:
            WINE.stop()
    print(f"{name} ({ARGS.edition}): {time.monotonic() - started:.1f} s in all", file=sys.stderr)
    ok = program.result.wasSuccessful() and not program.result.skipped
    if ok:
        shutil.rmtree(ARGS.work, ignore_errors=True)
    sys.exit(0 if ok else 1)
