#!/usr/bin/env python3
"""The page of benchmark results (bench/results.md), rendered from the data
that bench/run.py measures and writes beside it (results.json); nothing here
measures. The same data gives the same page, so the page's wording can change
without a new run:

    report.py DATA.json [--out PAGE.md]   (default: the .md beside DATA.json)

The data, one JSON object:
  meta      runs, install_runs, growth_runs, machine {model, cores, memory_mib}, system,
            date, commit, load_before and load_after ([1 min, 5 min]),
            script_seconds, figure_seconds (each figure's time, by its name
            in --only), and wine_version when the Wine figures ran
  figures   per figure measured (check, install, warm, manifest, window,
            hash, wine-check, wine-install, wine-warm): the sizes of its
            inputs and its series; a series is {"runs": [...]}, each run
            {wall, cpu, rss_kb, events, values}: seconds, CPU seconds, peak
            resident KiB, the events it was timed to (seconds after its start)
            and the figures read from its output. The growth figures
            (growth-check, growth-install, growth-manifest): {unit: "file" or
            "entry", runs, sizes: [...]}, each size {size (files or entries),
            bytes or text_bytes and gzip_bytes, zundel, baseline}, the sizes
            growing; the install's also target ("tmpfs" or "disk")
  notes     lines for the Notes section
  profiles  per figure profiled, perf's largest costs (or the error)

Every row of the tables is the median of a series' runs against the median of
its baseline's runs, the ratio the program's over the baseline's.

The page is made in parts: report_data.py (the data's check and its series),
report_rows.py (the tables' rows and how their figures read), report_prose.py
(what each figure measures) and this module (the page around them: the
header, the tables, the notes and the profiles).
"""

import argparse
import json
import os
import sys

import report_prose
from report_data import check_figures, with_series
from report_rows import figure_rows, growth_lines, growth_rows, short, table_lines, wine_rows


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
    report_prose.write_figures(w, r, meta)
    write_growth(w, r, meta)
    write_wine(w, r, meta)
    notes, profiles = data["notes"], data["profiles"]
    if notes:
        w("")
        w("## Notes")
        w("")
        for note in notes:
            w(f"- {note}")
    write_profiles(w, profiles)
    w("")
    return "\n".join(out)


def write_table_section(w, title, intro, columns, lines):
    """A section of the page: its title, an introduction and one table."""
    w("")
    w(f"## {title}")
    w("")
    w(intro)
    w("")
    w("| " + " | ".join(columns) + " |")
    w("|" + "---|" * len(columns))
    for line in lines:
        w(line)
    w("")


def write_growth(w, r, meta):
    """The section of how cost grows: figures 1, 2 and 4 at three sizes."""
    rows = growth_rows(r)
    if not rows:
        return
    write_table_section(w, "How cost grows", report_prose.growth_intro(meta),
                        ["#", "Figure and size", "zundel", "zundel per unit", "Baseline", "Baseline per unit",
                         "Baseline is", "Per-unit cost over the smallest size's (baseline's)"],
                        growth_lines(rows))
    report_prose.write_growth_figures(w, r, meta)


def write_wine(w, r, meta):
    """The section of the Windows edition's figures under Wine."""
    if not any(name in r for name in ("wine-check", "wine-install", "wine-warm")):
        return
    write_table_section(w, "The Windows edition under Wine", report_prose.wine_intro(meta),
                        ["#", "Figure", "zundel under Wine", "Floor under Wine", "Floor is", "Ratio",
                         "Linux edition, this run"],
                        table_lines(wine_rows(r), wine=True))
    report_prose.write_wine_figures(w, r, meta)


def write_profiles(w, profiles):
    """The section of the profiles: where the time goes."""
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
