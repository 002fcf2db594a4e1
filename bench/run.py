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

How cost grows (g1, g2, g4; `--only growth` picks all three): figures 1, 2
and 4 again at three sizes a factor of 10 apart, against the main figure's
first baseline, with the cost per file (per entry) at each size and its growth
over the smallest size's. Figures 1 and 2 at a tenth of, as many and ten times
as many files and bytes as --files and --bytes (by default 200, 2,000 and
20,000 files of 50 MB, 500 MB and 5 GB in all, the sizes of their files drawn
from the same distribution); figure 4 at a hundredth of, a tenth of and as
many entries as --entries (3,000, 30,000 and 300,000). The sizes' runs take
turns, --growth-runs of each (3 by default); g2 installs into a tmpfs
(/dev/shm) when it and the memory have room, since deleting 5 GB of files on
this machine's disk takes about a minute each time (bench/growth.py).

Then each figure is profiled once with perf (when it is installed) and the
largest costs are written under the table.

The parts: measuring.py (runs, series, runs taking turns), run_context.py
(what a run shares: tools, trees, server, display), published.py (what the
server serves), native_figures.py (1 to 6), growth.py (g1, g2, g4),
wine_figures.py (w1 to w3), profiles.py (perf), and this entry point, which
runs the figures asked for and writes the data and the page.
"""

import argparse
import datetime
import json
import os
import platform
import subprocess
import time

import growth
import native_figures
import report
import wine_figures
from measuring import log
from run_context import ROOT, RunContext

FIGURES = ("1", "2", "3", "4", "5", "6") + tuple(name for name, _ in growth.FIGURES) + ("w1", "w2", "w3")
# Names that stand for several figures in --only.
GROUPS = {"growth": tuple(name for name, _ in growth.FIGURES)}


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


def data(ctx, started, load_before, load_after):
    """Everything measured, as the data that bench/report.py renders the
    page from (its docstring describes it)."""
    model, cores, memory = machine()
    meta = dict(runs=ctx.args.runs, install_runs=ctx.args.install_runs, growth_runs=ctx.args.growth_runs,
                figure_seconds=ctx.figure_seconds,
                machine=dict(model=model, cores=cores, memory_mib=memory),
                system=f"{platform.system()} {platform.release()}", date=started.strftime("%Y-%m-%d %H:%M"),
                commit=commit(), load_before=list(load_before[:2]), load_after=list(load_after[:2]),
                script_seconds=time.monotonic() - ctx.t0)
    if hasattr(ctx, "wine_version"):
        meta["wine_version"] = ctx.wine_version
    return dict(meta=meta, figures=ctx.results, notes=ctx.notes, profiles=ctx.profiles)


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


def timed(ctx, name, run):
    """Runs a figure, its time (inputs generated and published included)
    kept in ctx.figure_seconds."""
    start = time.monotonic()
    try:
        run(ctx)
    finally:
        ctx.figure_seconds[name] = round(time.monotonic() - start, 1)
        log(f"figure {name}: {ctx.figure_seconds[name]:,.0f} s")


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
    parser.add_argument("--growth-runs", type=int, default=3, help="runs of each size of figures g1, g2 and g4")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--bytes", type=int, default=500_000_000)
    parser.add_argument("--entries", type=int, default=300_000)
    parser.add_argument("--small", action="store_true", help="small inputs and 2 runs, for trying the script out")
    parser.add_argument("--hash-mib", type=int, default=256, help="MiB hashed per run of figure 6")
    parser.add_argument("--hash-seconds", type=int, default=2, help="seconds of each openssl speed run (figure 6)")
    parser.add_argument("--only", default=",".join(FIGURES),
                        help="figures to run, e.g. 1,4 or 3,w3 (w1 to w3: the Windows edition under Wine; g1, g2, "
                        "g4: how the cost of figures 1, 2 and 4 grows, all three: growth)")
    parser.add_argument("--no-profile", action="store_true")
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "results.md"))
    args = parser.parse_args()
    if args.small:
        args.files, args.bytes, args.entries, args.runs, args.install_runs = 200, 20_000_000, 30_000, 2, 2
        args.growth_runs = 2
        args.hash_mib, args.hash_seconds = 32, 1
        if args.out == os.path.join(ROOT, "bench", "results.md"):
            args.out = os.path.join(args.build, "bench-run", "results-small.md")
    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = os.getloadavg()
    ctx = RunContext(args)
    ctx.t0 = time.monotonic()
    only = {x.strip() for x in args.only.split(",") if x.strip()}
    for group, names in GROUPS.items():
        if group in only:
            only = (only - {group}) | set(names)
    if only - set(FIGURES):
        raise SystemExit(f"bench: no figure {', '.join(sorted(only - set(FIGURES)))} (figures: {', '.join(FIGURES)})")
    try:
        if only & {"2", "3", "g2", "w2", "w3"}:
            ctx.serve()
        for name, run in (("1", native_figures.warm_check), ("2", native_figures.cold_install),
                          ("3", native_figures.warm_start), ("4", native_figures.manifest),
                          ("5", native_figures.window), ("6", native_figures.hashing)) + growth.FIGURES:
            if name in only:
                timed(ctx, name, run)
        # A Wine figure that cannot run is said so on the page; the others go on.
        for name, run in (("w1", wine_figures.wine_check), ("w2", wine_figures.wine_install),
                          ("w3", wine_figures.wine_warm)):
            if name in only:
                try:
                    timed(ctx, name, run)
                except SystemExit as failure:
                    text = str(failure).removeprefix("bench: ")
                    log(f"{name} under Wine was not measured: {text}")
                    ctx.notes.append(f"Figure {name} (the Windows edition under Wine) was not measured: {text}")
    finally:
        ctx.stop()
    write_results(data(ctx, started, load_before, os.getloadavg()), args.out)


if __name__ == "__main__":
    main()
