#!/usr/bin/env python3
"""The benchmarks of both editions (the Linux edition natively, the Windows
edition under Wine), each against a baseline measured in the same run; writes the figures as data (bench/results.json) and the page
rendered from them (bench/results.md, by bench/report.py). `./x bench` builds
the tools (build/bench) and runs this, with tests/support on PYTHONPATH (the
end-to-end tests' Wine prefix and nginx come from there).

Every figure is measured on child processes: wall time from the start of the
process (to an event it shows, or to its end), CPU time (user + system) and
peak resident memory from wait4(), which include the children that the
process itself waited for. Each figure is the median of several runs, the
program's and the baseline's runs taking turns; a warm-up run of each comes
first and is not counted.

  1. warm check     the synchronisation's check of an up-to-date tree (about
                    500 MB in 2,000 files, page-cached) against openssl dgst
                    -sha256 over the same files and against sha256sum -c
  2. cold install   the synchronisation into an empty directory from nginx on
                    loopback (8 download threads) against curl --parallel
                    --parallel-max 8 fetching the same objects
  3. warm start     the program from its start to the launcher started,
                    everything current, against its floor: one process that
                    opens the same bare window and shows its first frame,
                    fetches the same document and starts the same Java stub
                    (bench/start_floor.cpp); and against curl fetching the
                    document followed by the stub, which shows what the
                    window costs
  4. tree manifest  decompressing, checking and parsing a 300,000-entry tree
                    manifest against gzip -dc | python3 json.load
  5. window         the size of the Windows executable (the test build's, and
                    an operator's build with the default roots) against a
                    static MinGW program that shows a message box; the time to
                    the first frame against a bare GLFW window's first frame
  6. SHA-256        the program's SHA-256 in memory (CPU time per GB): the
                    implementation it chooses against OpenSSL's (openssl
                    speed -evp sha256), and each implementation this
                    processor can run (portable, ssse3, avx2, sha-extensions)
                    against OpenSSL's code of the same kind, picked with
                    OPENSSL_ia32cap

Figures 1 to 3 of the Windows edition, run under Wine (w1, w2, w3), from the
cross-built tree build/bench-windows (same distribution settings): the check
against the bench tool's own floor (every file read and hashed with the same
SHA-256 on one thread), the install against the bench tool's libcurl fetching
the same objects 8 at a time, the warm start against the start floor built
for Windows; the floors run under Wine too, the runs taking turns. Wine's
TLS, file system and process start are not Windows': these figures say what
the program costs under Wine, not on Windows.

Then each figure is profiled once with perf (when it is installed) and the
largest costs are written under the table.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import exe_parts
import report
from distribution import Server  # tests/support, on PYTHONPATH
from e2e_support import WinePrefix

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
JVM_TREE = "bench"          # the big tree, published as a runtime
JVM_WARM = "bench-jre"      # the warm start's small runtime
FIGURES = ("1", "2", "3", "4", "5", "6", "w1", "w2", "w3")
# bench/rusage_run.c, when built: every measured command starts through it.
RUSAGE_RUN = None

# --- measuring -----------------------------------------------------------------


class Run:
    """One measured process."""

    def __init__(self, wall, cpu, rss_kb, status, events, output):
        self.wall = wall          # seconds, start to end
        self.cpu = cpu            # seconds, user + system
        self.rss_kb = rss_kb      # peak resident set, KiB
        self.status = status
        self.events = events      # name -> seconds after the start
        self.output = output


def measure(command, cwd=None, env=None, stdin_text=None, lines=(), watch_file=None, timeout=600):
    """Runs `command` and waits for it with wait4. `lines`: prefixes of output
    lines whose first appearance is timed; `watch_file`: a path whose
    appearance is timed (as "file"). The CPU time and peak memory are those
    zundel-bench-rusage reports for the command when it is built: what wait4
    says of a process started from this one carries this interpreter's own
    peak memory."""
    events = {}
    output = []
    report = None
    if RUSAGE_RUN is not None:
        handle, report = tempfile.mkstemp(prefix="zundel-bench-rusage-")
        os.close(handle)
        command = [RUSAGE_RUN, report] + list(command)
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if stdin_text is not None:
        process.stdin.write(stdin_text.encode())
        process.stdin.close()

    def read():
        for raw in process.stdout:
            now = time.monotonic() - start
            line = raw.decode("utf-8", "replace").rstrip("\n")
            output.append(line)
            for prefix in lines:
                if line.startswith(prefix) and prefix not in events:
                    events[prefix] = now

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    ended = None  # (wall, status, usage) once the process has ended
    if watch_file is not None:
        # The file may appear after the process has ended (it may be written
        # by a process it started): both are watched, each timed on its own.
        deadline = start + timeout
        while time.monotonic() < deadline:
            if os.path.exists(watch_file):
                events["file"] = time.monotonic() - start
                break
            if ended is None:
                pid, status, usage = os.wait4(process.pid, os.WNOHANG)
                if pid != 0:
                    ended = (time.monotonic() - start, status, usage)
            time.sleep(0.0005)
    if ended is None:
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
    else:
        wall, status, usage = ended
    process.returncode = os.waitstatus_to_exitcode(status)
    reader.join(10)
    cpu, rss = usage.ru_utime + usage.ru_stime, usage.ru_maxrss
    if report is not None:
        with open(report) as f:
            fields = f.read().split()
        os.remove(report)
        if len(fields) != 3:
            output.append("bench: zundel-bench-rusage wrote no report")
            return Run(wall, cpu, rss, process.returncode or 1, events, output)
        cpu, rss = (int(fields[0]) + int(fields[1])) / 1e6, int(fields[2])
    return Run(wall, cpu, rss, process.returncode, events, output)


def check(run, what):
    if run.status != 0:
        tail = "\n".join(run.output[-15:])
        raise SystemExit(f"bench: {what} failed with status {run.status}:\n{tail}")
    return run


class Series:
    """Repeated runs of one command."""

    def __init__(self, name):
        self.name = name
        self.runs = []

    def add(self, run):
        self.runs.append(run)

    def data(self, **values):
        """The runs as the page's data (bench/report.py reads it): each run's
        figures, the events it was timed to and `values`, name -> a function
        that reads a figure from the Run."""
        return {"runs": [dict(wall=r.wall, cpu=r.cpu, rss_kb=r.rss_kb, events=dict(r.events),
                              values={name: read(r) for name, read in values.items()}) for r in self.runs]}


def alternate(runs, steps):
    """Runs each step `runs` times, the steps taking turns; one uncounted
    warm-up of each first. A step is (series, function returning a Run)."""
    for _, step in steps:
        step()
    for _ in range(runs):
        for series, step in steps:
            series.add(step())


# --- helpers ---------------------------------------------------------------------


def log(message):
    print(f"\033[1m==> {message}\033[0m", file=sys.stderr, flush=True)


def sh(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def throughput(run):
    """MB (10^6 bytes) per CPU second: the tool's own figure, or OpenSSL's
    (its -mr line "+F:<n>:sha256:<bytes per second>")."""
    for line in run.output:
        if line.startswith("mb_per_s="):
            return float(line.split("=", 1)[1])
        if line.startswith("+F:"):
            return float(line.split(":")[-1]) / 1e6
    raise SystemExit("bench: no throughput in the output:\n" + "\n".join(run.output[-5:]))


def category(dso, figure):
    """What a library stands for in the profiles."""
    name = os.path.basename(dso)
    if name.startswith("[kernel"):
        return "the kernel (system calls, page faults, copies to and from the page cache)"
    if name.startswith("libsodium"):
        return "libsodium (Ed25519 and its SHA-512)"
    if name.startswith(("libcrypto", "libssl")):
        return "OpenSSL (TLS)"
    if name.startswith("libcurl"):
        return "libcurl"
    if name.startswith("ld-linux"):
        return "the dynamic loader (loading and relocating shared libraries)"
    if name.startswith(("libLLVM", "libGL", "swrast", "libgallium", "libglapi", "libEGL", "libdrm")) or "mesa" in name:
        return "Mesa's software OpenGL (with LLVM)"
    if name.startswith(("libX", "libxcb", "libglfw")):
        return "X11 and GLFW"
    if name.startswith("libc.so"):
        return "libc (memory copies, malloc and free)"
    if name.startswith("libstdc++"):
        return "libstdc++"
    if name.startswith("libz"):
        return "zlib"
    if name in ("Quorvane", "zundel-bench", "zundel-bench-ui-driver"):
        return "the program's own code (" + dict(check="the check and its SHA-256", install="the synchronisation and its SHA-256",
                                                   manifest="JSON reading and the tree manifest").get(figure, "start-up, window and worker") + ")"
    return name


def remove(path):
    if os.path.islink(path) or os.path.isfile(path):
        os.remove(path)
    elif os.path.isdir(path):
        shutil.rmtree(path)


def read_list(path):
    """The tool's list: (digest, size, path) per file."""
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]


def machine():
    model, cores, memory = "unknown", 0, 0
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name") and model == "unknown":
                model = line.split(":", 1)[1].strip()
            if line.startswith("processor"):
                cores += 1
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                memory = int(line.split()[1]) // 1024
    return model, cores, memory


def commit():
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short=12", "HEAD"], capture_output=True, text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no", "--", "src", "CMakeLists.txt", "cmake"],
                           capture_output=True, text=True).stdout.strip()
    return head + (" (with uncommitted changes under src/ or cmake/)" if dirty else "")


# --- the parts of a run ------------------------------------------------------------


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.cache = os.path.abspath(args.cache)
        self.work = os.path.join(self.build, "bench-run")
        self.e2e = os.path.join(self.build, "e2e")
        self.tool = os.path.join(self.build, "bench", "zundel-bench")
        self.publish = os.path.join(self.build, "tools", "publish", "zundel-publish")
        self.start_floor = os.path.join(self.build, "bench", "zundel-bench-start-floor")
        self.port = args.port
        self.site = os.path.join(self.work, "site")
        self.server = Server(os.path.join(ROOT, "tools", "serve"), os.path.join(self.work, "nginx"))
        self.results = {}
        self.notes = []
        self.profiles = {}
        self.xvfb = None
        # The Windows edition's tree (figures w1 to w3), and the Wine prefix
        # they run in: a throwaway copy of the shared one, made when needed.
        self.windows = os.path.abspath(args.windows_build)
        self.wine_prefix = None
        self.warm_site = None
        self.win_tool = os.path.join(self.windows, "bench", "zundel-bench.exe")
        self.win_floor = os.path.join(self.windows, "bench", "zundel-bench-start-floor.exe")
        self.win_stub = os.path.join(self.windows, "tests", "stubs", "javaw.exe")
        self.win_program = os.path.join(self.windows, "src", "main", "Quorvane.exe")
        os.makedirs(self.work, exist_ok=True)
        os.makedirs(self.cache, exist_ok=True)
        for path in (self.tool, self.publish, self.start_floor, os.path.join(self.build, "bench", "zundel-bench-rusage")):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"bench: {path} is missing: build the bench tree first (./x bench does)")
        global RUSAGE_RUN
        RUSAGE_RUN = os.path.join(self.build, "bench", "zundel-bench-rusage")

    # The big tree, generated once into the cache.
    def tree(self):
        name = f"tree-{self.args.files}-{self.args.bytes}"
        directory = os.path.join(self.cache, name)
        stamp = os.path.join(directory, "done")
        if not os.path.exists(stamp):
            log(f"generating the tree ({self.args.files} files, {self.args.bytes / 1e6:.0f} MB) in {directory}")
            check(measure([self.tool, "gen-tree", "--out", directory, "--files", str(self.args.files),
                           "--bytes", str(self.args.bytes)]), "generating the tree")
            open(stamp, "w").close()
        return directory

    def serve(self):
        os.makedirs(self.site, exist_ok=True)
        self.server.start(self.site, self.port, self.e2e)

    def stop(self):
        self.server.stop_if_running()
        if self.wine_prefix is not None:
            self.wine_prefix.stop()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def display(self):
        number = self.args.display
        socket = f"/tmp/.X11-unix/X{number}"
        if not os.path.exists(socket):
            self.xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                          "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(socket):
                    break
                time.sleep(0.1)
        return f":{number}"

    def url(self, path=""):
        return f"https://localhost:{self.port}/{path}"

    # --- 1. warm check ------------------------------------------------------------

    def warm_check(self):
        tree = self.tree()
        root = os.path.join(tree, "tree")
        files = read_list(os.path.join(tree, "list.tsv"))
        total = sum(int(size) for _, size, _ in files)
        log(f"1. warm check: {len(files)} files, {total / 1e6:.0f} MB")
        zundel, openssl, sums = Series("zundel"), Series("openssl"), Series("sha256sum")
        alternate(self.args.runs, [
            (zundel, lambda: check(measure([self.tool, "check", "--list", os.path.join(tree, "list.tsv"), "--root", root]),
                                   "the check")),
            (openssl, lambda: check(measure(["xargs", "-0", "-a", os.path.join(tree, "files0"), "openssl", "dgst", "-sha256"],
                                            cwd=root), "openssl dgst")),
            (sums, lambda: check(measure(["sha256sum", "-c", "--quiet", os.path.join(tree, "SHA256SUMS")], cwd=root),
                                 "sha256sum -c")),
        ])
        self.results["check"] = dict(files=len(files), bytes=total, zundel=zundel.data(), openssl=openssl.data(),
                                     sums=sums.data())
        self.profile_command("check", [self.tool, "check", "--list", os.path.join(tree, "list.tsv"), "--root", root])

    # --- 2. cold install ----------------------------------------------------------

    def publish_tree(self):
        tree = self.tree()
        channel = os.path.join(self.site, "jvm.v1", JVM_TREE, "linux")
        stamp = os.path.join(channel, "published-from")
        failure = os.path.join(channel, "publisher-failed")
        # Published again when the tree or the publisher changes.
        source = f"{tree}\n{os.path.getmtime(self.publish)}"
        if os.path.exists(stamp) and open(stamp).read() == source:
            if os.path.exists(failure):
                self.notes.append(open(failure).read())
            return channel
        log("publishing the tree with zundel-publish")
        remove(os.path.join(self.site, "jvm.v1", JVM_TREE))
        run = measure([self.publish, "runtime", "--java-home", os.path.join(tree, "tree"), "--jvm", JVM_TREE,
                       "--platform", "linux", "--version", "1", "--out", self.site,
                       "--key", os.path.join(self.e2e, "runtime.pem")])
        if run.status != 0:
            # The objects are what the synchronisation fetches: lay them out
            # as the publisher does (files/{xx}/{digest}), as links.
            self.notes.append("zundel-publish failed on the big tree (" + (run.output[-1] if run.output else "no output")
                              + "); the objects under files/{xx}/{digest} that it had not written were laid out by this "
                              "script as hard links to the tree's files. This figure needs only the objects.")
            log("zundel-publish failed: " + "; ".join(run.output[-3:]))
            for digest, _, path in read_list(os.path.join(tree, "list.tsv")):
                target = os.path.join(channel, "files", digest[:2], digest)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                if not os.path.exists(target):
                    os.link(os.path.join(tree, "tree", path), target)
            with open(failure, "w") as f:
                f.write(self.notes[-1])
        with open(stamp, "w") as f:
            f.write(source)
        return channel

    def cold_install(self):
        tree = self.tree()
        self.publish_tree()
        entries = read_list(os.path.join(tree, "list.tsv"))
        base = self.url(f"jvm.v1/{JVM_TREE}/linux/files/")
        target = os.path.join(self.work, "install")
        curl_target = os.path.join(self.work, "install-curl")
        config = os.path.join(self.work, "curl-objects.conf")
        with open(config, "w") as f:
            for digest, _, path in entries:
                f.write(f'url = "{base}{digest[:2]}/{digest}"\noutput = "{curl_target}/{path}"\n')
        log(f"2. cold install: {len(entries)} objects from nginx on port {self.port}")

        def zundel_run():
            remove(target)
            os.sync()
            return check(measure([self.tool, "install", "--list", os.path.join(tree, "list.tsv"), "--root", target,
                                  "--base", base]), "the install")

        def curl_run():
            remove(curl_target)
            os.sync()
            return check(measure(["curl", "--parallel", "--parallel-max", "8", "--fail", "-sS", "--create-dirs",
                                  "--cacert", os.path.join(self.e2e, "ca.pem"), "-K", config]), "curl")

        zundel, curl = Series("zundel"), Series("curl")
        alternate(self.args.install_runs, [(zundel, zundel_run), (curl, curl_run)])
        # Both got the whole tree.
        for where in (target, curl_target):
            check(measure(["sha256sum", "-c", "--quiet", os.path.join(tree, "SHA256SUMS")], cwd=where),
                  f"checking {where}")
        self.results["install"] = dict(files=len(entries), bytes=sum(int(s) for _, s, _ in entries), zundel=zundel.data(),
                                       curl=curl.data())
        remove(target)
        os.sync()
        self.profile_command("install", [self.tool, "install", "--list", os.path.join(tree, "list.tsv"), "--root", target,
                                         "--base", base])
        remove(target)
        remove(curl_target)

    # --- 3. warm start --------------------------------------------------------------

    def windows_ready(self):
        """Whether the Windows edition's tree is built (what w1 to w3 run)."""
        return all(os.path.exists(path) for path in (self.win_tool, self.win_floor, self.win_stub, self.win_program))

    def publish_warm(self):
        """The warm start's distribution, published once per run: a launcher
        of a dozen files and a small runtime whose Java program is the stub,
        for Linux and, when the Windows tree is built, for Windows, under one
        channel document. Returns the working directory and the path of the
        launcher file the command line names."""
        if self.warm_site is not None:
            return self.warm_site
        warm = os.path.join(self.work, "warm")
        remove(warm)
        os.makedirs(warm)
        systems = [("linux", os.path.join(self.build, "tests", "stubs", "java"), "java")]
        if self.windows_ready():
            systems.append(("windows", self.win_stub, "javaw.exe"))
        remove(os.path.join(self.site, "launcher.v1"))
        remove(os.path.join(self.site, "jvm.v1", JVM_WARM))
        modules = os.urandom(1 << 20)
        pins = []
        for word, stub, java in systems:
            runtime = os.path.join(warm, "runtime-" + word)
            os.makedirs(os.path.join(runtime, "bin"))
            shutil.copy2(stub, os.path.join(runtime, "bin", java))
            os.makedirs(os.path.join(runtime, "lib"))
            with open(os.path.join(runtime, "lib", "modules"), "wb") as f:
                f.write(modules)
            with open(os.path.join(runtime, "release"), "w") as f:
                f.write('JAVA_VERSION="21"\n')
            pin = check(measure([self.publish, "runtime", "--java-home", runtime, "--jvm", JVM_WARM, "--platform", word,
                                 "--version", "1", "--out", self.site, "--key", os.path.join(self.e2e, "runtime.pem")]),
                        f"publishing the warm start's runtime for {word}").output[-1].strip()
            pins += ["--pin", f"{word}={pin}"]
        check(measure([self.tool, "gen-tree", "--out", os.path.join(warm, "launcher"), "--files", "12",
                       "--bytes", str(16 << 20), "--seed", "5"]), "generating the launcher's files")
        launcher = os.path.join(warm, "launcher", "tree")
        os.remove(os.path.join(launcher, "bin", "java"))  # the generator's runtime marker; a launcher has none
        jar = sorted(os.path.relpath(os.path.join(d, n), launcher) for d, _, ns in os.walk(launcher) for n in ns)[0]
        lines = os.path.join(warm, "command-lines.json")
        with open(lines, "w") as f:
            json.dump([{"os": [word for word, _, _ in systems], "arch": "x64",
                        "commandLine": ["-cp", "${launcherFiles}/" + jar, "bench.Launcher"]}], f)
        check(measure([self.publish, "launcher", "--files", launcher, "--jvm", JVM_WARM, "--command-lines", lines]
                      + pins + ["--out", self.site, "--key", os.path.join(self.e2e, "launcher.pem")]),
              "publishing the launcher")
        self.warm_site = (warm, jar)
        return self.warm_site

    def prepare_warm(self):
        """A home in which the program has run once (settling, downloading,
        the launcher started)."""
        warm, jar = self.publish_warm()
        home = os.path.join(warm, "home")
        remove(home)
        os.makedirs(os.path.join(home, "Downloads"))
        downloaded = os.path.join(home, "Downloads", "Quorvane")
        shutil.copy2(os.path.join(self.build, "src", "main", "Quorvane"), downloaded)
        record = os.path.join(warm, "launcher-started")
        env = dict(os.environ, HOME=home, DISPLAY=self.display(), ZUNDEL_STUB_JAVA_RECORD=record,
                   XDG_DATA_HOME="", XDG_CONFIG_HOME="")
        for name in ("ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "https_proxy", "http_proxy"):
            env.pop(name, None)
        # The first run: settling, downloading, the launcher started.
        first = measure([downloaded], env=env, watch_file=record, timeout=120)
        installed = os.path.join(home, ".tolvar", "common", "zundel", "Quorvane")
        if "file" not in first.events or not os.path.exists(installed):
            raise SystemExit("bench: the warm start's first run did not start the launcher:\n" + "\n".join(first.output[-10:])
                             + self.zundel_log(home))
        return warm, installed, env, record, home, jar

    @staticmethod
    def zundel_log(home):
        path = os.path.join(home, ".tolvar", "common", "zundel.log")
        return ("\nzundel.log:\n" + open(path).read()) if os.path.exists(path) else ""

    def warm_start(self):
        log("3. warm start: preparing a published launcher and runtime, and a home that has run the program once")
        warm, installed, env, record, home, jar = self.prepare_warm()
        stub = os.path.join(home, ".tolvar", "common", "jvm", JVM_WARM, "bin", "java")
        log_file = os.path.join(home, ".tolvar", "common", "zundel.log")

        def zundel_run():
            remove(record)
            run = check(measure([installed], env=env, watch_file=record, timeout=120), "the warm start")
            if "file" not in run.events or os.path.exists(log_file):
                raise SystemExit("bench: the warm start did not start the launcher" + self.zundel_log(home))
            return run

        script = ('curl -sS --fail --cacert "$1" -o /dev/null "$2" && exec "$3" -cp "$4" bench.Launcher')
        baseline_command = ["sh", "-c", script, "sh", os.path.join(self.e2e, "ca.pem"), self.url("launcher.v1/manifest.json"),
                            stub, os.path.join(home, ".tolvar", "common", "files", jar)]

        def baseline_run():
            remove(record)
            run = check(measure(baseline_command, env=env, watch_file=record, timeout=60), "curl and the stub")
            if "file" not in run.events:
                raise SystemExit("bench: the baseline did not start the stub")
            return run

        # The floor: the same window, the same document, the same stub.
        floor_command = [self.start_floor, "--roots", os.path.join(self.e2e, "ca.pem"),
                         "--url", self.url("launcher.v1/manifest.json"),
                         "--", stub, "-cp", os.path.join(home, ".tolvar", "common", "files", jar), "bench.Launcher"]

        def floor_run():
            remove(record)
            run = check(measure(floor_command, env=env, watch_file=record, lines=("frame:", "fetched:", "started:"),
                                timeout=60), "the start floor")
            if "file" not in run.events:
                raise SystemExit("bench: the start floor did not start the stub")
            return run

        zundel, floor, baseline = Series("zundel"), Series("floor"), Series("baseline")
        alternate(self.args.runs, [(zundel, zundel_run), (floor, floor_run), (baseline, baseline_run)])
        self.results["warm"] = dict(zundel=zundel.data(), floor=floor.data(), baseline=baseline.data())
        remove(record)
        self.profile_command("warm", [installed], env=env)

    # --- 4. tree manifest --------------------------------------------------------------

    def manifest(self):
        directory = os.path.join(self.cache, f"manifest-{self.args.entries}")
        if not os.path.exists(os.path.join(directory, "key.hex")):
            log(f"generating a tree manifest of {self.args.entries} entries")
            remove(directory)
            check(measure([self.tool, "gen-manifest", "--out", directory, "--entries", str(self.args.entries)]),
                  "generating the tree manifest")
            key = os.path.join(directory, "signing.pem")
            sh(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], stdout=subprocess.DEVNULL)
            sh(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", os.path.join(directory, "manifest.json"),
                "-out", os.path.join(directory, "signature.bin")])
            import base64
            signature = base64.b64encode(open(os.path.join(directory, "signature.bin"), "rb").read()).decode()
            with open(os.path.join(directory, "manifest.sig.json"), "w") as f:
                json.dump({"ed25519": {"zundel.jvm.v1": signature}}, f)
            der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                                 capture_output=True).stdout
            with open(os.path.join(directory, "key.hex"), "w") as f:
                f.write(der[-32:].hex() + "\n")
        gz = os.path.join(directory, "manifest.json.gz")
        text_bytes = os.path.getsize(os.path.join(directory, "manifest.json"))
        log(f"4. tree manifest: {self.args.entries} entries, {text_bytes / 1e6:.1f} MB of JSON, {os.path.getsize(gz) / 1e6:.1f} MB gzip")
        # The signature check is part of the figure, as in the update worker;
        # a text it does not get through fails the benchmark.
        verify = True
        command = [self.tool, "manifest", "--dir", directory]
        zundel, baseline = Series("zundel"), Series("baseline")
        alternate(self.args.runs, [
            (zundel, lambda: check(measure(command), "reading the tree manifest")),
            (baseline, lambda: check(measure(["sh", "-c", f'gzip -dc "$1" | {PYTHON} -c "import json,sys; json.load(sys.stdin)"',
                                              "sh", gz]), "gzip | python3")),
        ])
        phases = {}
        for key in ("decompress_ms", "verify_ms", "parse_ms"):
            phases[key] = statistics.median(float(dict(l.split("=", 1) for l in r.output if "=" in l)[key]) for r in zundel.runs)
        self.results["manifest"] = dict(entries=self.args.entries, text_bytes=text_bytes, gzip_bytes=os.path.getsize(gz),
                                        verify=verify, zundel=zundel.data(), baseline=baseline.data(), phases=phases)
        self.profile_command("manifest", command)

    # --- 5. the executable and the window -----------------------------------------------

    def window(self):
        log("5. executable size and first frame")
        exe = os.path.join(ROOT, "build", "windows-release", "src", "main", "Quorvane.exe")
        sizes = {}
        if os.path.exists(exe) and shutil.which("x86_64-w64-mingw32-strip"):
            stripped = os.path.join(self.work, "Quorvane.stripped.exe")
            shutil.copy2(exe, stripped)
            sh(["x86_64-w64-mingw32-strip", stripped])
            floor = os.path.join(self.work, "floor.exe")
            compiler = shutil.which("x86_64-w64-mingw32-g++-posix") or "x86_64-w64-mingw32-g++"
            sh([compiler, "-std=c++23", "-O3", "-DNDEBUG", "-static", "-static-libgcc", "-static-libstdc++", "-municode",
                "-mwindows", os.path.join(ROOT, "bench", "exe_floor.cpp"), "-o", floor])
            sh(["x86_64-w64-mingw32-strip", floor])

            def imports(path):
                dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True).stdout
                return sorted({m.group(1) for m in re.finditer(r"DLL Name: (\S+)", dump)}, key=str.lower)

            sizes = dict(exe=os.path.getsize(stripped), unstripped=os.path.getsize(exe), floor=os.path.getsize(floor),
                         dlls=imports(stripped), floor_dlls=imports(floor))
            link_map = os.path.splitext(exe)[0] + ".map"
            if os.path.exists(link_map):
                sizes["parts"] = exe_parts.parts(link_map)
            # The program as an operator builds it (x bench builds it: the
            # windows-operator preset), with its trusted roots.
            operator = os.path.join(ROOT, "build", "windows-operator", "src", "main", "Quorvane.exe")
            if os.path.exists(operator):
                sizes["operator"] = os.path.getsize(operator)
                operator_map = os.path.splitext(operator)[0] + ".map"
                if os.path.exists(operator_map):
                    sizes["operator_roots"] = dict(exe_parts.parts(operator_map)).get(exe_parts.ROOTS, 0)
            else:
                self.notes.append("No build/windows-operator/src/main/Quorvane.exe (./x bench builds it): no size of "
                                  "an operator's build.")
        else:
            self.notes.append("No build/windows-release/src/main/Quorvane.exe (run ./x test first) or no MinGW strip: "
                              "no executable size.")
        env = dict(os.environ, DISPLAY=self.display(), HOME=os.path.join(self.work, "window-home"))
        os.makedirs(env["HOME"], exist_ok=True)
        driver = os.path.join(self.build, "bench", "zundel-bench-ui-driver")
        floor_window = os.path.join(self.build, "bench", "zundel-bench-window-floor")
        zundel, baseline = Series("zundel"), Series("floor")
        alternate(self.args.runs, [
            (zundel, lambda: check(measure([driver], env=env, stdin_text="succeed\n", lines=("renderer:", "exit:")),
                                   "the window driver")),
            (baseline, lambda: check(measure([floor_window], env=env, lines=("renderer:", "exit:")), "the bare window")),
        ])
        self.results["window"] = dict(sizes=sizes, zundel=zundel.data(), baseline=baseline.data())
        self.profile_command("window", [driver], env=env, stdin_text="succeed\n")

    # --- 6. SHA-256 ------------------------------------------------------------------------

    # OpenSSL's SHA-256 code of the same kind as each of the program's
    # implementations: OPENSSL_ia32cap, "~" clearing capability bits (the
    # first word CPUID leaf 1's EDX:ECX, the second leaf 7's EBX; see its
    # OPENSSL_ia32cap(3) page), and what is left running.
    # - sha-extensions: nothing masked.
    # - avx2: SHA (second word, bit 29) masked.
    # - ssse3: also AVX2, BMI1, BMI2 (second word, bits 5, 3, 8) and AVX and
    #   XOP (first word, bits 60 and 43), which pick its AVX code on Intel's
    #   processors.
    # - portable: also SSSE3 (first word, bit 41): its plain x86-64 code.
    OPENSSL_MATCH = {
        "portable": ("~0x10000A0000000000:~0x20000128", "plain x86-64 code"),
        "ssse3": ("~0x1000080000000000:~0x20000128", "SSSE3 code"),
        "avx2": (":~0x20000000", "AVX2 code"),
        "sha-extensions": (None, "SHA-extension code"),
    }

    def hashing(self):
        mib = self.args.hash_mib
        log(f"6. SHA-256 of {mib} MiB in memory")
        probe = check(measure([self.tool, "hash", "--with", "program", "--mib", "1"]), "hashing")
        about = dict(line.split("=", 1) for line in probe.output if "=" in line)
        usable = about["usable"].split(",")
        unknown = [name for name in usable if name not in self.OPENSSL_MATCH]
        if unknown:
            raise SystemExit(f"bench: no OpenSSL code to hold {', '.join(unknown)} against")

        def ours(name):
            return lambda: check(measure([self.tool, "hash", "--with", name, "--mib", str(mib)]), f"hashing with {name}")

        def openssl(mask):
            env = {key: value for key, value in os.environ.items() if key != "OPENSSL_ia32cap"}
            if mask is not None:
                env["OPENSSL_ia32cap"] = mask
            return lambda: check(measure(["openssl", "speed", "-mr", "-evp", "sha256", "-bytes", "65536", "-seconds",
                                          str(self.args.hash_seconds)], env=env), "openssl speed")

        program, evp = Series("program"), Series("openssl")
        steps = [(program, ours("program")), (evp, openssl(None))]
        mine = {name: (Series(name), Series("openssl-" + name)) for name in usable}
        for name, (zundel, theirs) in mine.items():
            steps += [(zundel, ours(name)), (theirs, openssl(self.OPENSSL_MATCH[name][0]))]
        alternate(self.args.runs, steps)
        # Every way of hashing the same bytes gave the same digest.
        digests = {dict(line.split("=", 1) for line in run.output if "=" in line)["digest"]
                   for series in [program] + [zundel for zundel, _ in mine.values()] for run in series.runs}
        if len(digests) != 1:
            raise SystemExit(f"bench: the SHA-256 implementations disagree: {sorted(digests)}")
        self.results["hash"] = dict(mib=mib, chosen=about["chosen"], usable=usable,
                                    openssl_match={name: list(self.OPENSSL_MATCH[name]) for name in usable},
                                    program=program.data(mb_per_s=throughput), openssl=evp.data(mb_per_s=throughput))
        for name, (zundel, theirs) in mine.items():
            self.results["hash"][name] = zundel.data(mb_per_s=throughput)
            self.results["hash"]["openssl-" + name] = theirs.data(mb_per_s=throughput)

    # --- the Windows edition under Wine ---------------------------------------------------

    def wine(self):
        """The Wine prefix of figures w1 to w3: a copy of the shared one, made
        once per run, its session on this run's display. Its own msiexec.exe
        is the stub, for the program's first install."""
        if not self.windows_ready():
            raise SystemExit(f"the Windows edition's tree ({self.windows}) is not built: ./x bench builds it "
                             "when the MinGW toolchain and libraries of ./x setup are there")
        if self.wine_prefix is None:
            log("making a throwaway Wine prefix")
            self.wine_prefix = WinePrefix(self.work, self.win_stub, display=self.display())
            self.wine_prefix.env.pop("ZUNDEL_STUB_JAVA_RECORD", None)
            for name in ("ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "https_proxy", "http_proxy"):
                self.wine_prefix.env.pop(name, None)
            self.wine_version = subprocess.run(["wine", "--version"], env=self.wine_prefix.env, capture_output=True,
                                               text=True).stdout.strip()
        return self.wine_prefix

    def session_cpu(self):
        """CPU seconds the Wine session's processes (the wineserver,
        services.exe, explorer.exe, ...) have spent so far."""
        marker = f"WINEPREFIX={self.wine_prefix.path}".encode()
        ticks = 0
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            ticks += int(fields[11]) + int(fields[12])  # utime and stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def wine_measure(self, command, what, **kwargs):
        """Runs a Windows program under Wine and measures it as measure()
        does; its CPU time includes what the Wine session's other processes
        spent meanwhile (the wineserver does much of the work of Wine's file
        and process calls), which wait4 does not see."""
        wine = self.wine()
        before = self.session_cpu()
        run = measure(["wine"] + command, env=wine.env, **kwargs)
        run.session_cpu = self.session_cpu() - before
        run.cpu += run.session_cpu
        return check(run, what)

    def wine_check(self):
        tree = self.tree()
        wine = self.wine()
        listing = wine.windows_path(os.path.join(tree, "list.tsv"))
        root = wine.windows_path(os.path.join(tree, "tree"))
        files = read_list(os.path.join(tree, "list.tsv"))
        log("w1. warm check under Wine")
        zundel, floor, walk = Series("zundel"), Series("floor"), Series("walk")
        alternate(self.args.runs, [
            (zundel, lambda: self.wine_measure([self.win_tool, "check", "--list", listing, "--root", root],
                                               "the check under Wine")),
            (floor, lambda: self.wine_measure([self.win_tool, "hash-files", "--list", listing, "--root", root],
                                              "reading and hashing the files under Wine")),
            (walk, lambda: self.wine_measure([self.win_tool, "hash-files", "--list", listing, "--root", root,
                                              "--walk", "1"], "listing the tree, reading and hashing under Wine")),
        ])
        self.results["wine-check"] = dict(files=len(files), bytes=sum(int(size) for _, size, _ in files),
                                          zundel=zundel.data(), floor=floor.data(), walk=walk.data())

    def wine_install(self):
        tree = self.tree()
        self.publish_tree()
        wine = self.wine()
        listing = wine.windows_path(os.path.join(tree, "list.tsv"))
        base = self.url(f"jvm.v1/{JVM_TREE}/linux/files/")
        target = os.path.join(self.work, "install-wine")
        floor_target = os.path.join(self.work, "install-wine-floor")
        log(f"w2. cold install under Wine from nginx on port {self.port}")

        def zundel_run():
            remove(target)
            os.sync()
            return self.wine_measure([self.win_tool, "install", "--list", listing, "--root", wine.windows_path(target),
                                      "--base", base], "the install under Wine", timeout=900)

        def floor_run():
            remove(floor_target)
            os.sync()
            return self.wine_measure([self.win_tool, "fetch", "--list", listing, "--root", wine.windows_path(floor_target),
                                      "--base", base, "--roots", wine.windows_path(os.path.join(self.e2e, "ca.pem"))],
                                     "fetching the objects under Wine", timeout=900)

        zundel, floor = Series("zundel"), Series("floor")
        alternate(self.args.install_runs, [(zundel, zundel_run), (floor, floor_run)])
        for where in (target, floor_target):
            check(measure(["sha256sum", "-c", "--quiet", os.path.join(tree, "SHA256SUMS")], cwd=where),
                  f"checking {where}")
        self.results["wine-install"] = dict(zundel=zundel.data(), floor=floor.data())
        remove(target)
        remove(floor_target)

    def wine_warm(self):
        log("w3. warm start under Wine: the Windows program's first run in a throwaway prefix")
        warm, jar = self.publish_warm()
        wine = self.wine()
        if not os.path.isdir(os.path.join(self.site, "jvm.v1", JVM_WARM, "windows")):
            raise SystemExit("the warm start's distribution has no runtime for Windows")
        # A download folder of its own (the prefix's Downloads is the Linux home).
        downloads = os.path.join(wine.path, "drive_c", "bench", "Downloads")
        remove(downloads)
        os.makedirs(downloads)
        downloaded = os.path.join(downloads, "Quorvane.exe")
        shutil.copy2(self.win_program, downloaded)
        common = os.path.join(wine.path, "drive_c", "users", wine.user, "AppData", "Roaming", ".tolvar", "common")
        installed = os.path.join(common, "zundel", "Quorvane.exe")
        stub = os.path.join(common, "jvm", JVM_WARM, "bin", "javaw.exe")
        record = stub + ".record"  # where the stub writes when no other place is named
        log_file = os.path.join(common, "zundel.log")

        def said():
            return ("\nzundel.log:\n" + open(log_file, errors="replace").read()) if os.path.exists(log_file) else ""

        first = measure(["wine", wine.windows_path(downloaded)], env=wine.env, watch_file=record, timeout=180)
        if "file" not in first.events or not os.path.exists(installed):
            raise SystemExit("the Windows program's first run under Wine did not start the launcher (status "
                             f"{first.status}):\n" + "\n".join(first.output[-10:]) + said())

        def zundel_run():
            remove(record)
            run = self.wine_measure([wine.windows_path(installed)], "the warm start under Wine", watch_file=record,
                                    timeout=120)
            if "file" not in run.events or os.path.exists(log_file):
                raise SystemExit("the warm start under Wine did not start the launcher" + said())
            return run

        floor_command = [self.win_floor, "--roots", wine.windows_path(os.path.join(self.e2e, "ca.pem")),
                         "--url", self.url("launcher.v1/manifest.json"), "--", wine.windows_path(stub),
                         "-cp", wine.windows_path(os.path.join(common, "files", jar)), "bench.Launcher"]

        def floor_run():
            remove(record)
            run = self.wine_measure(floor_command, "the start floor under Wine", watch_file=record,
                                    lines=("frame:", "fetched:", "started:"), timeout=60)
            if "file" not in run.events:
                raise SystemExit("the start floor under Wine did not start the stub")
            return run

        zundel, floor = Series("zundel"), Series("floor")
        alternate(self.args.runs, [(zundel, zundel_run), (floor, floor_run)])
        self.results["wine-warm"] = dict(zundel=zundel.data(), floor=floor.data())
        remove(record)

    # --- profiles -----------------------------------------------------------------------

    def profile_command(self, name, command, env=None, stdin_text=None):
        if self.args.no_profile or not shutil.which("perf"):
            return
        data = os.path.join(self.work, f"perf-{name}.data")
        for old in (data, data + ".old"):
            remove(old)
        run = measure(["perf", "record", "-q", "-F", "4999", "-g", "-o", data, "--"] + command, env=env,
                      stdin_text=stdin_text)
        if run.status != 0 or not os.path.exists(data):
            self.profiles[name] = dict(error="perf record failed: " + " ".join(run.output[-2:]))
            return

        def report(sort):
            text = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", sort,
                                   "--percent-limit", "1", "-g", "none"], capture_output=True, text=True).stdout
            rows = []
            for line in text.splitlines():
                m = re.match(r"\s+([\d.]+)%\s+(.*)$", line)
                if m:
                    rows.append((float(m.group(1)), re.sub(r"\s+", " ", m.group(2)).strip()))
            return rows

        symbols = report("dso,sym")
        event = subprocess.run(["perf", "evlist", "-i", data], capture_output=True, text=True).stdout.split()
        # Inclusive shares of a few kernel and loader entry points.
        text = subprocess.run(["perf", "report", "-i", data, "--stdio", "--children", "--sort", "sym", "-g", "none",
                               "--percent-limit", "0.5"], capture_output=True, text=True).stdout
        inclusive = {}
        for line in text.splitlines():
            m = re.match(r"\s+([\d.]+)%\s+[\d.]+%\s+\[[.k]\]\s+(\S+)", line)
            if m:
                inclusive.setdefault(m.group(2), float(m.group(1)))
        groups = {}
        for pct, dso in report("dso"):
            groups[category(dso, name)] = groups.get(category(dso, name), 0) + pct
        self.profiles[name] = dict(dsos=report("dso")[:4], event=event[0] if event else "?",
                                   groups=sorted(groups.items(), key=lambda kv: -kv[1]),
                                   faults=inclusive.get("asm_exc_page_fault", 0),
                                   syscalls=inclusive.get("entry_SYSCALL_64_after_hwframe", 0),
                                   loading=inclusive.get("_dl_relocate_object", 0),
                                   user=[(p, t) for p, t in symbols if "[k]" not in t][:4],
                                   kernel=[(p, t) for p, t in symbols if "[k]" in t and "irq_enable" not in t][:3],
                                   irq=sum(p for p, t in symbols if "[k]" in t and "irq_enable" in t))

    # --- the results ---------------------------------------------------------------------

    def data(self, started, load_before, load_after):
        """Everything measured, as the data that bench/report.py renders the
        page from (its docstring describes it)."""
        model, cores, memory = machine()
        meta = dict(runs=self.args.runs, install_runs=self.args.install_runs,
                    machine=dict(model=model, cores=cores, memory_mib=memory),
                    system=f"{platform.system()} {platform.release()}", date=started.strftime("%Y-%m-%d %H:%M"),
                    commit=commit(), load_before=list(load_before[:2]), load_after=list(load_after[:2]),
                    script_seconds=time.monotonic() - self.t0)
        if hasattr(self, "wine_version"):
            meta["wine_version"] = self.wine_version
        return dict(meta=meta, figures=self.results, notes=self.notes, profiles=self.profiles)


def write_results(data, page):
    """The data beside the page (results.json beside results.md), then the
    page rendered from it."""
    with open(os.path.splitext(page)[0] + ".json", "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")
    text = report.render(data)
    with open(page, "w") as f:
        f.write(text)
    log(f"wrote {page} and its data, {os.path.splitext(page)[0]}.json")
    print(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--windows-build", default=os.path.join(ROOT, "build", "bench-windows"),
                        help="the Windows edition's tree (figures w1 to w3, under Wine)")
    parser.add_argument("--display", type=int, default=97, help="X display number (Xvfb is started when it has none)")
    parser.add_argument("--cache", default=os.path.join(os.environ.get("ZUNDEL_CACHE", os.path.expanduser("~/.cache/zundel")), "bench"))
    parser.add_argument("--port", type=int, default=47490)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--install-runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--bytes", type=int, default=500_000_000)
    parser.add_argument("--entries", type=int, default=300_000)
    parser.add_argument("--small", action="store_true", help="small inputs and 2 runs, for trying the script out")
    parser.add_argument("--hash-mib", type=int, default=256, help="MiB hashed per run of figure 6")
    parser.add_argument("--hash-seconds", type=int, default=2, help="seconds of each openssl speed run (figure 6)")
    parser.add_argument("--only", default=",".join(FIGURES),
                        help="figures to run, e.g. 1,4 or 3,w3 (w1 to w3: the Windows edition under Wine)")
    parser.add_argument("--no-profile", action="store_true")
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "results.md"))
    args = parser.parse_args()
    if args.small:
        args.files, args.bytes, args.entries, args.runs, args.install_runs = 200, 20_000_000, 30_000, 2, 2
        args.hash_mib, args.hash_seconds = 32, 1
        if args.out == os.path.join(ROOT, "bench", "results.md"):
            args.out = os.path.join(args.build, "bench-run", "results-small.md")
    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = os.getloadavg()
    bench = Bench(args)
    bench.t0 = time.monotonic()
    only = {x.strip() for x in args.only.split(",") if x.strip()}
    if only - set(FIGURES):
        raise SystemExit(f"bench: no figure {', '.join(sorted(only - set(FIGURES)))} (figures: {', '.join(FIGURES)})")
    try:
        if only & {"2", "3", "w2", "w3"}:
            bench.serve()
        for name, run in (("1", bench.warm_check), ("2", bench.cold_install), ("3", bench.warm_start),
                          ("4", bench.manifest), ("5", bench.window), ("6", bench.hashing)):
            if name in only:
                run()
        # A Wine figure that cannot run is said so on the page; the others go on.
        for name, run in (("w1", bench.wine_check), ("w2", bench.wine_install), ("w3", bench.wine_warm)):
            if name in only:
                try:
                    run()
                except SystemExit as failure:
                    text = str(failure).removeprefix("bench: ")
                    log(f"{name} under Wine was not measured: {text}")
                    bench.notes.append(f"Figure {name} (the Windows edition under Wine) was not measured: {text}")
    finally:
        bench.stop()
    write_results(bench.data(started, load_before, os.getloadavg()), args.out)


if __name__ == "__main__":
    main()
