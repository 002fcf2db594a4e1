#!/usr/bin/env python3
"""The page of benchmark results (bench/results.md), rendered from the data
that bench/run.py measures and writes beside it (results.json); nothing here
measures. The same data gives the same page, so the page's wording can change
without a new run:

    report.py DATA.json [--out PAGE.md]   (default: the .md beside DATA.json)

The data, one JSON object:
  meta      runs, install_runs, machine {model, cores, memory_mib}, system,
            date, commit, load_before and load_after ([1 min, 5 min]),
            script_seconds, and wine_version when the Wine figures ran
  figures   per figure measured (check, install, warm, manifest, window,
            hash, wine-check, wine-install, wine-warm): the sizes of its
            inputs and its series; a series is {"runs": [...]}, each run
            {wall, cpu, rss_kb, events, values}: seconds, CPU seconds, peak
            resident KiB, the events it was timed to (seconds after its start)
            and the figures read from its output
  notes     lines for the Notes section
  profiles  per figure profiled, perf's largest costs (or the error)

Every row of the tables is the median of a series' runs against the median of
its baseline's runs, the ratio the program's over the baseline's.
"""

import argparse
import json
import os
import re
import statistics
import sys
import types

# Each figure's series and what every run of one must carry besides its wall
# time, CPU time and peak memory: the events and values its rows and text
# read. A series missing (a row without its baseline) or a run without what
# its rows need stops the rendering, naming the figure and the series.
SERIES = {
    "check": {"zundel": (), "openssl": (), "sums": ()},
    "install": {"zundel": (), "curl": ()},
    "warm": {"zundel": ("events.file",), "floor": ("events.file", "events.frame:", "events.fetched:", "events.started:"),
             "baseline": ("events.file",)},
    "manifest": {"zundel": (), "baseline": ()},
    "window": {"zundel": ("events.renderer:", "events.exit:"), "baseline": ("events.renderer:", "events.exit:")},
    # And, for each implementation in the figure's "usable", the series of
    # that name and "openssl-" and that name (series_of).
    "hash": {name: ("values.mb_per_s",) for name in ("program", "openssl")},
    "wine-check": {"zundel": (), "floor": (), "walk": ()},
    "wine-install": {"zundel": (), "floor": ()},
    "wine-warm": {"zundel": ("events.file",), "floor": ("events.file",)},
}


def series_of(figure, data):
    """The series a figure's data must have, with what each run must carry."""
    series = dict(SERIES[figure])
    if figure == "hash":
        for name in data.get("usable", []):
            series[name] = series["openssl-" + name] = ("values.mb_per_s",)
    return series


def check_figures(figures):
    for figure, data in figures.items():
        if figure not in SERIES:
            raise ValueError(f"bench data: no figure {figure!r} (figures: {', '.join(SERIES)})")
        for name, needs in series_of(figure, data).items():
            series = data.get(name)
            runs = series.get("runs") if isinstance(series, dict) else None
            if not runs:
                raise ValueError(f"bench data: figure {figure} has no runs of {name}")
            for number, run in enumerate(runs, 1):
                for need in ("wall", "cpu", "rss_kb") + needs:
                    value = run
                    for key in need.split("."):
                        value = value.get(key) if isinstance(value, dict) else None
                    if not isinstance(value, (int, float)) or isinstance(value, bool):
                        raise ValueError(f"bench data: figure {figure}, run {number} of {name} has no {need}")


class Series:
    """A series' runs from the data, with their medians and spreads."""

    def __init__(self, data):
        self.runs = [types.SimpleNamespace(**{"events": {}, "values": {}, **run}) for run in data["runs"]]

    def median(self, key):
        return statistics.median(key(r) for r in self.runs)

    def spread(self, key):
        values = [key(r) for r in self.runs]
        return min(values), max(values)

    wall = property(lambda self: self.median(lambda r: r.wall))
    cpu = property(lambda self: self.median(lambda r: r.cpu))
    rss = property(lambda self: self.median(lambda r: r.rss_kb))

    def event(self, name):
        return self.median(lambda r: r.events[name])

    def value(self, name):
        return self.median(lambda r: r.values[name])


def with_series(figures):
    """The figures with each series as a Series."""
    return {figure: {key: Series(value) if isinstance(value, dict) and "runs" in value else value
                     for key, value in data.items()}
            for figure, data in figures.items()}


# --- formatting ------------------------------------------------------------------


def ms(seconds):
    return f"{seconds * 1000:,.0f} ms" if seconds < 10 else f"{seconds:,.2f} s"


def mib(kb):
    return f"{kb / 1024:,.1f} MiB"


def kib(size):
    return f"{size / 1024:,.0f} KiB"


def per_gb(rate):
    """CPU time per GB at `rate` MB/s, and the rate itself."""
    return f"{ms(1000 / rate)} ({rate:,.0f} MB/s)"


def ratio(a, b):
    return f"**{a / b:.2f}**" if b else "n/a"


def short(symbol):
    """A profile row without template arguments and library versions."""
    while True:
        shorter = re.sub(r"<[^<>]*>", "", symbol)
        if shorter == symbol:
            break
        symbol = shorter
    symbol = re.sub(r"\.so(\.\d+)+", ".so", symbol)
    return symbol.replace(" [.] ", ": ").replace(" [k] ", ": ")


# --- the tables ------------------------------------------------------------------

# How a row's figures read. A rate is MB per CPU second, shown as CPU time per
# GB: its ratio is the baseline's rate over the program's.
UNITS = {"time": ms, "memory": mib, "size": kib, "rate": per_gb}


def operator_build(sizes):
    """Figure 5's words on the operator's build, when it was measured."""
    if "operator" not in sizes:
        return ""
    roots = sizes.get("operator_roots")
    return ("The second row is the program as an operator builds it (build/windows-operator, the `windows-operator` "
            "preset: no tests, the default trusted roots, Debian's bundle"
            + (f", which it holds gzip-compressed in {roots / 1024:,.0f} KiB" if roots else "") +
            f"): {sizes['operator']:,} bytes. ")


def row(figure, title, program, baseline, unit, baseline_is, goal=None, linux=None):
    """One row of a table: the program's figure and the baseline's, numbers in
    `unit`; linux: the Linux edition's figure beside a Wine row (None: not
    measured in this run)."""
    return dict(figure=figure, title=title, program=program, baseline=baseline, unit=unit, baseline_is=baseline_is,
                goal=goal, linux=linux)


def table_lines(rows, wine=False):
    """The rows as lines of a Markdown table; the Wine table has the Linux
    edition's figure in a last column."""
    lines = []
    for r in rows:
        for name in ("program", "baseline"):
            if not isinstance(r[name], (int, float)) or isinstance(r[name], bool):
                raise ValueError(f"bench page: row {r['figure']} \"{r['title']}\" has no {name} figure")
        show = UNITS[r["unit"]]
        share = ratio(r["baseline"], r["program"]) if r["unit"] == "rate" else ratio(r["program"], r["baseline"])
        if r["goal"]:
            share += f" (goal: {r['goal']})"
        cells = [r["figure"], r["title"], show(r["program"]), show(r["baseline"]), r["baseline_is"], share]
        if wine:
            cells.append("not measured" if r["linux"] is None else show(r["linux"]))
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def figure_rows(r):
    """The main table's rows: figures 1 to 6 against their baselines."""
    rows = []
    if "check" in r:
        c = r["check"]
        z, o, s = c["zundel"], c["openssl"], c["sums"]
        what = f"{c['files']:,} files, {c['bytes'] / 1e6:,.0f} MB"
        rows += [row("1", f"Warm check, wall ({what})", z.wall, o.wall, "time", "`openssl dgst -sha256` via xargs"),
                 row("1", "Warm check, wall", z.wall, s.wall, "time", "`sha256sum -c`"),
                 row("1", "Warm check, CPU", z.cpu, o.cpu, "time", "`openssl dgst -sha256`"),
                 row("1", "Warm check, peak RSS", z.rss, o.rss, "memory", "`openssl dgst -sha256`")]
    if "install" in r:
        c = r["install"]
        z, b = c["zundel"], c["curl"]
        what = f"{c['files']:,} objects, {c['bytes'] / 1e6:,.0f} MB"
        rows += [row("2", f"Cold install, wall ({what})", z.wall, b.wall, "time", "`curl --parallel --parallel-max 8`"),
                 row("2", "Cold install, CPU", z.cpu, b.cpu, "time", "same"),
                 row("2", "Cold install, peak RSS", z.rss, b.rss, "memory", "same")]
    if "warm" in r:
        z, f, b = r["warm"]["zundel"], r["warm"]["floor"], r["warm"]["baseline"]
        floor = ("the floor: one process that shows the same bare window's first frame, fetches the channel document "
                 "and starts the stub Java (bench/start_floor.cpp)")
        rows += [row("3", "Warm start, to the launcher started", z.event("file"), f.event("file"), "time", floor,
                     goal="at most 1.10"),
                 row("3", "Warm start, to the launcher started", z.event("file"), b.event("file"), "time",
                     "`curl` of the channel document, then the stub Java (no window)"),
                 row("3", "Warm start, to the process's end", z.wall, f.wall, "time", "the floor"),
                 row("3", "Warm start, to the process's end", z.wall, b.wall, "time", "`curl`, then the stub"),
                 row("3", "Warm start, CPU", z.cpu, f.cpu, "time", "the floor"),
                 row("3", "Warm start, CPU", z.cpu, b.cpu, "time", "`curl`, then the stub"),
                 row("3", "Warm start, peak RSS", z.rss, f.rss, "memory", "the floor"),
                 row("3", "Warm start, peak RSS", z.rss, b.rss, "memory", "`curl`, then the stub")]
    if "manifest" in r:
        c = r["manifest"]
        z, b = c["zundel"], c["baseline"]
        steps = "decompress, verify, parse" if c["verify"] else "decompress, parse (no signature check)"
        rows += [row("4", f"Tree manifest, wall ({c['entries']:,} entries; {steps})", z.wall, b.wall, "time",
                     "`gzip -dc \\| python3 json.load`"),
                 row("4", "Tree manifest, CPU", z.cpu, b.cpu, "time", "same"),
                 row("4", "Tree manifest, peak RSS", z.rss, b.rss, "memory", "same (largest process of the pipe)")]
    if "window" in r:
        c = r["window"]
        sizes = c["sizes"]
        if sizes:
            rows.append(row("5", "Windows executable, as built", sizes["unstripped"], sizes["floor"], "size",
                            "static MinGW C++ program with one message box"))
            if "operator" in sizes:
                rows.append(row("5", "Windows executable, an operator's build (Debian's roots; goal: at most "
                                "2,000,000 bytes)", sizes["operator"], sizes["floor"], "size", "same"))
        z, b = c["zundel"], c["baseline"]
        rows += [row("5", "First frame (Linux, Xvfb): window created", z.event("renderer:"), b.event("renderer:"),
                     "time", "bare GLFW window, same size and context"),
                 row("5", "First frame shown and window closed", z.event("exit:"), b.event("exit:"), "time", "same"),
                 row("5", "Window, peak RSS", z.rss, b.rss, "memory", "same")]
    if "hash" in r:
        c = r["hash"]
        rows.append(row("6", f"SHA-256 in memory, CPU time per GB (the program: {c['chosen']})",
                        c["program"].value("mb_per_s"), c["openssl"].value("mb_per_s"), "rate",
                        "OpenSSL's SHA-256 (`openssl speed -evp sha256`)"))
        for name in c["usable"]:
            mask, code = c["openssl_match"][name]
            rows.append(row("6", f"SHA-256 in memory, CPU time per GB ({name})", c[name].value("mb_per_s"),
                            c["openssl-" + name].value("mb_per_s"), "rate",
                            f"OpenSSL's {code}" + (f" (`OPENSSL_ia32cap={mask}`)" if mask else "")))
    return rows


def wine_rows(r):
    """The Wine table's rows: figures w1 to w3 against their floors under
    Wine, with the Linux edition's figure from the same run."""
    rows = []
    linux_check = r.get("check", {}).get("zundel")
    linux_install = r.get("install", {}).get("zundel")
    linux_warm = r.get("warm", {}).get("zundel")

    def linux(series, figure):
        return None if series is None else figure(series)

    wall, cpu, rss = (lambda s: s.wall), (lambda s: s.cpu), (lambda s: s.rss)

    def whole_run(figure, title, wall_title, z, f, series, note):
        """The rows of a whole run's wall time, CPU time and peak memory."""
        return [row(figure, wall_title, z.wall, f.wall, "time", note, linux=linux(series, wall)),
                row(figure, f"{title}, CPU (with the Wine session's)", z.cpu, f.cpu, "time", "same",
                    linux=linux(series, cpu)),
                row(figure, f"{title}, peak RSS", z.rss, f.rss, "memory", "same", linux=linux(series, rss))]

    if "wine-check" in r:
        z, f = r["wine-check"]["zundel"], r["wine-check"]["floor"]
        what = f"{r['wine-check']['files']:,} files, {r['wine-check']['bytes'] / 1e6:,.0f} MB"
        rows += whole_run("w1", "Warm check under Wine", f"Warm check under Wine, wall ({what})", z, f, linux_check,
                          "`zundel-bench.exe hash-files` under Wine: every file read and hashed with the same "
                          "SHA-256, one thread")
        walk = r["wine-check"]["walk"]
        rows += [row("w1", "Warm check under Wine, wall, against the same work", z.wall, walk.wall, "time",
                     "`zundel-bench.exe hash-files --walk 1` under Wine: the floor above after listing every "
                     "directory of the tree once, as the check's prune must", goal="at most 1.10"),
                 row("w1", "Warm check under Wine, CPU, against the same work", z.cpu, walk.cpu, "time", "same")]
    if "wine-install" in r:
        z, f = r["wine-install"]["zundel"], r["wine-install"]["floor"]
        rows += whole_run("w2", "Cold install under Wine", "Cold install under Wine, wall", z, f, linux_install,
                          "`zundel-bench.exe fetch` under Wine: the same objects with the same libcurl (Schannel), 8 "
                          "at a time, nothing hashed")
    if "wine-warm" in r:
        z, f = r["wine-warm"]["zundel"], r["wine-warm"]["floor"]
        rows += [row("w3", "Warm start under Wine, to the launcher started", z.event("file"), f.event("file"), "time",
                     "`zundel-bench-start-floor.exe` under Wine: the program's Win32 window and WGL context, first "
                     "frame, the channel document fetched with libcurl (Schannel), the stub started",
                     goal="at most 1.10", linux=linux(linux_warm, lambda s: s.event("file")))]
        rows += whole_run("w3", "Warm start under Wine", "Warm start under Wine, to the process's end", z, f,
                          linux_warm, "same")
    return rows


# --- the page ----------------------------------------------------------------------


def render(data):
    """The page (Markdown) for the data."""
    check_figures(data["figures"])
    meta = data["meta"]
    r = with_series(data["figures"])
    out = []
    w = out.append
    w("# Benchmarks")
    w("")
    w("Written by `./x bench` (bench/run.py); do not edit by hand. Every figure is the median of "
      f"{meta['runs']} runs ({meta['install_runs']} for the cold install, see below) after one uncounted warm-up run, "
      "the program's and the baseline's runs taking turns; the ratio is the program's figure divided by the "
      "baseline's, measured in the same run (below 1: the program is faster or smaller). CPU time and peak "
      "resident memory are each command's own with the children it waited for, as `zundel-bench-rusage` "
      "(bench/rusage_run.c) reports them: a command started straight from the Python runner would show at least "
      "the runner's own peak memory.")
    w("")
    machine, load_before, load_after = meta["machine"], meta["load_before"], meta["load_after"]
    w(f"- Machine: {machine['model']}, {machine['cores']} cores, {machine['memory_mib']:,} MiB memory; {meta['system']}")
    w(f"- Date: {meta['date']} UTC; commit {meta['commit']}")
    w(f"- Load average when the measurements started and ended: {load_before[0]:.2f} / {load_after[0]:.2f} (1 min), "
      f"{load_before[1]:.2f} / {load_after[1]:.2f} (5 min)")
    w(f"- Wall time of the measuring script: {meta['script_seconds']:,.0f} s (without building the tools)")
    w("")
    w("| # | Figure | zundel | Baseline | Baseline is | Ratio |")
    w("|---|---|---|---|---|---|")
    for line in table_lines(figure_rows(r)):
        w(line)
    w("")
    w("## What each figure measures")
    w("")
    if "check" in r:
        z = r["check"]["zundel"]
        w("1. **Warm check**: `zundel-bench check` runs the synchronisation (`syncTree`) over a list of the tree's files, "
          "all up to date, with the base URL on a closed port (anything it wanted to fetch would fail the run). "
          "The tree is generated once from a fixed seed (85% of the files 1-64 KiB, 14% 64 KiB-4 MiB, 1% large) and read "
          "once before timing, so every run reads from the page cache. Baselines: `xargs -0 openssl dgst -sha256` (one "
          "process over all files: the SHA-256 floor) and `sha256sum -c` over a checksum script. "
          f"Spread of the program's wall times: {ms(z.spread(lambda x: x.wall)[0])} to {ms(z.spread(lambda x: x.wall)[1])}.")
    if "install" in r:
        z, b = r["install"]["zundel"], r["install"]["curl"]
        w(f"2. **Cold install**: the same tree published with `zundel-publish runtime` and served by nginx (`tools/serve`) over "
          f"HTTPS on loopback; `zundel-bench install` runs `syncTree` into an empty directory (objects by digest, 8 download "
          "threads, each file hashed while written and moved into place); curl fetches the same object URLs into the same paths "
          "with `--parallel --parallel-max 8` and hashes nothing. The targets are deleted and `sync` is called before each run; "
          "both results are checked with `sha256sum -c` afterwards. nginx's own CPU time is in neither figure. "
          f"{meta['install_runs']} runs each. Spread: program {ms(z.spread(lambda x: x.wall)[0])} to "
          f"{ms(z.spread(lambda x: x.wall)[1])}, curl {ms(b.spread(lambda x: x.wall)[0])} to {ms(b.spread(lambda x: x.wall)[1])}.")
    if "warm" in r:
        z, f = r["warm"]["zundel"], r["warm"]["floor"]
        w("3. **Warm start**: the Linux edition's real program (release build with local distribution settings, "
          "`build/bench`), started as the installed copy in a home where it has run once, with a published launcher of "
          "a dozen files (16 MiB) and a runtime whose `bin/java` is the stub Java of tests/stubs, pinned in the channel "
          "manifest (the same channel document carries the Windows runtime's pin when the Wine figures are measured). "
          "So the run fetches the channel document, checks the launcher's files, finds the runtime current "
          "without network access, starts the stub, and closes its window. The time to the launcher started is when the stub's "
          "record file appears; the run is checked to leave the log empty. The program's figure includes its window (Xvfb, "
          "Mesa's software OpenGL). Baselines, their runs taking turns with the program's: "
          "**the floor**, `zundel-bench-start-floor` (bench/start_floor.cpp), one process that does the least the "
          "program must do, one step after the other: the window of bench/window_floor.cpp (GLFW, the same size and "
          "context, shown, its first frame cleared and swapped), the same channel document fetched with libcurl from the "
          "same server trusting the same authority, the same stub started with the same arguments (posix_spawn, not "
          "waited for), the window closed; it checks nothing. Its median phases: first frame "
          f"{ms(f.event('frame:'))}, document fetched {ms(f.event('fetched:'))}, stub started {ms(f.event('started:'))} "
          f"after its start. The goal is the program within 1.10 times the floor. Spread of the program's times to the "
          f"launcher started: {ms(z.spread(lambda x: x.events['file'])[0])} to {ms(z.spread(lambda x: x.events['file'])[1])}; "
          f"the floor's: {ms(f.spread(lambda x: x.events['file'])[0])} to {ms(f.spread(lambda x: x.events['file'])[1])}. "
          "And what a user would otherwise run to do the same by hand, with no window: `curl` fetching the same channel "
          "document, then starting the same stub (one `sh -c`); the gap between the two baselines is what a window costs.")
    if "manifest" in r:
        c = r["manifest"]
        p = c["phases"]
        w(f"4. **Tree manifest**: a generated tree manifest of {c['entries']:,} entries ({c['text_bytes'] / 1e6:.1f} MB of JSON, "
          f"{c['gzip_bytes'] / 1e6:.1f} MB gzip; random digests do not compress), signed with an Ed25519 key by openssl. "
          "`zundel-bench manifest` runs `TreeManifest::decompress`, `verifyDocument` and `TreeManifest::parse` as the update "
          f"worker does; median phases: decompress {p['decompress_ms']:.0f} ms, signature check "
          + (f"{p['verify_ms']:.0f} ms, " if c["verify"] else "skipped (see the notes), ") +
          f"parse {p['parse_ms']:.0f} ms. Baseline: `gzip -dc | python3 -c 'import json,sys; json.load(sys.stdin)'` "
          "(Python's C JSON parser; no signature check, no path checks, no sort), the peak memory being that of its largest "
          "process.")
    if "window" in r:
        sizes = r["window"]["sizes"]
        if sizes:
            w(f"5. **Windows executable**: build/windows-release/src/main/Quorvane.exe as the release build leaves it, "
              f"{sizes['unstripped'] / 1024:,.0f} KiB ({sizes['exe'] / 1024:,.0f} KiB after `x86_64-w64-mingw32-strip`; the "
              "release build writes no debug sections and no symbol table). It is the test build: its embedded roots are "
              "the tests' own authority. " + operator_build(sizes) + "It imports: " + ", ".join(sizes["dlls"]) + ". The "
              "floor program (bench/exe_floor.cpp, same compiler and static link options) imports: "
              + ", ".join(sizes["floor_dlls"]) + ".")
        if sizes and sizes.get("parts"):
            w("")
            w("   What the executable holds, from the linker's map beside it (Quorvane.map): code, data, unwind "
              "tables and resources per part, in KiB:")
            w("")
            w("   | Part | KiB |")
            w("   |---|---|")
            for part, size in sizes["parts"]:
                w(f"   | {part} | {size / 1024:,.0f} |")
            w(f"   | total of the parts | {sum(size for _, size in sizes['parts']) / 1024:,.0f} |")
            w("")
        w(("   " if sizes else "5. ") + "**First frame**: the window tests' driver (tests/ui/ui_driver.cpp, release build) in run mode with a worker that "
          "reports success at once: it prints `renderer:` when the window exists and `exit:` after the first frame has shown "
          "the outcome and the window has closed. Baseline: bench/window_floor.cpp, a GLFW window of the same size and context "
          "that is cleared once, swapped and closed. Both on Xvfb with Mesa's software renderer.")
    if "hash" in r:
        c = r["hash"]
        w(f"6. **SHA-256**: `zundel-bench hash` hashes {c['mib']} MiB of generated bytes in memory in 64 KiB pieces (the size "
          "the synchronisation reads and downloads in), once per run, and reports the hashing's CPU time; the figure is that time "
          "scaled to 10^9 bytes. The program's row is `Sha256` itself, on the implementation it chose on this processor "
          f"({c['chosen']}); then one row for each implementation this processor can run ({', '.join(c['usable'])}), through "
          "the same running hash. Baselines: `openssl speed -mr -evp sha256 -bytes 65536` (CPU time, as OpenSSL measures it), "
          "for the program's row as it comes (OpenSSL's best code for this processor), for each implementation's row with "
          "`OPENSSL_ia32cap` masking the capabilities that would make OpenSSL take a faster kind of code than that "
          "implementation's. Every run's digest is checked to be the same for the program and each implementation.")
    write_wine(w, r, meta)
    notes, profiles = data["notes"], data["profiles"]
    if notes:
        w("")
        w("## Notes")
        w("")
        for note in notes:
            w(f"- {note}")
    w("")
    w("## Where the time goes")
    w("")
    if not profiles:
        w("No profiles: perf is not installed (`apt-get install linux-perf`) or profiling was turned off.")
    else:
        w("One run of each figure's program under `perf record -F 4999 -g` (self time; shares of all samples "
          "of the process and its children):")
        w("")
        titles = dict(check="1. Warm check", install="2. Cold install", warm="3. Warm start", manifest="4. Tree manifest",
                      window="5. First frame")

        def listed(rows):
            return "; ".join(f"{pct:.1f}% {short(text)}" for pct, text in rows) or "none above 1%"

        for name in ("check", "install", "warm", "manifest", "window"):
            profile = profiles.get(name)
            if profile is None:
                continue
            if "error" in profile:
                w(f"- {titles[name]}: {profile['error']}")
                continue
            top, share = profile["groups"][0]
            w(f"- **{titles[name]}: {share:.0f}% in {top}.** Then: "
              + "; ".join(f"{p:.0f}% {g}" for g, p in profile["groups"][1:4]) + ". "
              f"Inclusive: page faults {profile['faults']:.0f}%, system calls {profile['syscalls']:.0f}%, "
              f"relocating shared libraries {profile['loading']:.0f}%.")
            w(f"  By library: {listed(profile['dsos'][:3])}. Largest user-space functions: "
              f"{listed(profile['user'])}. Kernel: {listed(profile['kernel'])}"
              + (f"; {profile['irq']:.1f}% attributed to the hypervisor's interrupt enabling (samples taken while "
                 "interrupts were off in the kernel land there in this virtual machine)" if profile["irq"] else "") + ".")
        w("")
        w(f"Sampling event: {', '.join(sorted({p.get('event', '?') for p in profiles.values()}))}.")
    w("")
    return "\n".join(out)


def write_wine(w, r, meta):
    """The section of the Windows edition's figures under Wine."""
    if not any(name in r for name in ("wine-check", "wine-install", "wine-warm")):
        return
    w("")
    w("## The Windows edition under Wine")
    w("")
    w(f"Figures 1 to 3 for the Windows edition: the same code cross-built with MinGW-w64 (`build/bench-windows`, "
      f"release settings and the same local distribution settings as `build/bench`) and run under "
      f"{meta.get('wine_version', 'Wine')} on this machine, in a throwaway copy of the Wine prefix that `./x setup` "
      "makes, with a persistent wineserver. **These are Wine figures, not Windows figures**: Wine's TLS (its Schannel "
      "on GnuTLS), its file system (Windows calls mapped onto Linux ones, much of it through the wineserver) and its "
      "process start are not Windows'. Each Wine figure is compared with a floor that runs under Wine as well, from "
      "the same build tree and in the same run, the runs taking turns (no openssl, curl or sha256sum runs there); the "
      "last column is the Linux edition's figure from this run, for the cost of Wine itself. CPU times include what "
      "the Wine session's other processes (the wineserver, services.exe, explorer.exe) spent during the run, read from "
      "/proc before and after it, for the program and the floor alike.")
    w("")
    w("| # | Figure | zundel under Wine | Floor under Wine | Floor is | Ratio | Linux edition, this run |")
    w("|---|---|---|---|---|---|---|")
    for line in table_lines(wine_rows(r), wine=True):
        w(line)
    w("")
    if "wine-check" in r:
        z = r["wine-check"]["zundel"]
        w("- **w1. Warm check under Wine**: `zundel-bench.exe check` (the synchronisation's check, as figure 1) over the "
          "same page-cached tree, read through Wine's file system (drive Z:). Floor: `zundel-bench.exe hash-files`, the "
          "same executable reading every file of the list in 64 KiB pieces (the C runtime's unbuffered reads) and "
          "hashing it with the same SHA-256 (the implementation the program chooses), one file after the other, "
          "comparing each digest with the list's: the least a check can do. The second floor (`--walk 1`) first lists "
          "every directory of the tree once, as the check must to prune what the list does not name: what the check "
          "does with nothing else. Spread of the program's wall times: "
          f"{ms(z.spread(lambda x: x.wall)[0])} to {ms(z.spread(lambda x: x.wall)[1])}.")
    if "wine-install" in r:
        z, f = r["wine-install"]["zundel"], r["wine-install"]["floor"]
        w("- **w2. Cold install under Wine**: `zundel-bench.exe install` (the synchronisation into an empty directory, "
          "as figure 2) from the same nginx over HTTPS on loopback, through Wine's TLS. Floor: `zundel-bench.exe fetch`, "
          "the same executable fetching the same object URLs into the same paths with the same static libcurl and TLS "
          "settings (TLS 1.2 at least, the same authority as a blob), 8 transfers at a time over reused connections, "
          "writing in place and hashing nothing: what `curl --parallel --parallel-max 8` does natively. Targets deleted "
          f"and `sync` called before each run; both results checked with `sha256sum -c`. {meta['install_runs']} runs "
          f"each. Spread: program {ms(z.spread(lambda x: x.wall)[0])} to {ms(z.spread(lambda x: x.wall)[1])}, floor "
          f"{ms(f.spread(lambda x: x.wall)[0])} to {ms(f.spread(lambda x: x.wall)[1])}.")
    if "wine-warm" in r:
        z, f = r["wine-warm"]["zundel"], r["wine-warm"]["floor"]
        phases = ""
        if all(name in run.events for run in f.runs for name in ("frame:", "fetched:", "started:")):
            phases = (f" The floor's median phases: first frame {ms(f.event('frame:'))}, document fetched "
                      f"{ms(f.event('fetched:'))}, stub started {ms(f.event('started:'))} after its start.")
        w("- **w3. Warm start under Wine**: the Windows program (`Quorvane.exe`, built as the release build "
          "ships it, with the local distribution settings of `build/bench-windows`), started with `wine` as the installed copy in a profile where it has run once (its "
          "first run, from a download folder, installed it and the runtime), against the same published launcher and "
          "a runtime whose `bin/javaw.exe` is the Windows stub Java, pinned for Windows in the same channel document as "
          "figure 3's. Timed to the stub's record file appearing; each run is checked to leave the log empty. Floor: "
          "`zundel-bench-start-floor.exe` (bench/start_floor.cpp built for Windows, a GUI program like the program), "
          "one process that opens a Win32 window with a WGL context the way the program's window does (same size, "
          "style, pixel format and swap interval), shows it and swaps its first frame, fetches the same document with "
          "the same libcurl and TLS settings, starts the same installed stub with the same arguments "
          "(CreateProcess, not waited for), and closes the window. Both start through `wine`, so both pay Wine's "
          f"process start. Spread of the program's times to the launcher started: "
          f"{ms(z.spread(lambda x: x.events['file'])[0])} to {ms(z.spread(lambda x: x.events['file'])[1])}; the "
          f"floor's: {ms(f.spread(lambda x: x.events['file'])[0])} to {ms(f.spread(lambda x: x.events['file'])[1])}."
          + phases)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("data", help="the data that bench/run.py wrote (results.json beside results.md)")
    parser.add_argument("--out", help="the page to write (default: the .md beside the data; -: the standard output)")
    args = parser.parse_args()
    with open(args.data) as f:
        data = json.load(f)
    page = render(data)
    out = args.out or os.path.splitext(args.data)[0] + ".md"
    if out == "-":
        sys.stdout.write(page)
    else:
        with open(out, "w") as f:
            f.write(page)
        print(f"wrote {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
