"""Measuring the benchmarks' processes: one run of a command (wall time, CPU
time, peak memory, the events it was timed to), series of runs, runs taking
turns, and the small helpers every figure uses (the log, removing a path, the
bench tool's file list).

Every measured command starts through zundel-bench-rusage (bench/rusage_run.c)
once use_rusage() has named it: what wait4 says of a process started from this
interpreter carries the interpreter's own peak memory.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# bench/rusage_run.c, when built: every measured command starts through it.
RUSAGE_RUN = None


def use_rusage(path):
    """Starts every measured command through `path` (zundel-bench-rusage)."""
    global RUSAGE_RUN
    RUSAGE_RUN = path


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


def remove(path):
    if os.path.islink(path) or os.path.isfile(path):
        os.remove(path)
    elif os.path.isdir(path):
        shutil.rmtree(path)


def read_list(path):
    """The tool's list: (digest, size, path) per file."""
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]

