"""The rows of the benchmarks' tables, and how their figures read: each
row is a figure of the program's against its baseline's, in a unit (time,
memory, size or rate), with their ratio; the main table's rows (figures 1 to
6), the growth table's (figures 1, 2 and 4 at three sizes, with the cost per
file or entry) and the Wine table's (w1 to w3, with the Linux edition's
figure beside).
"""

import re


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


def per_unit(seconds, unit):
    """A cost per file or per entry."""
    us = seconds * 1e6
    text = (f"{us:.2f} µs" if us < 10 else f"{us:.1f} µs" if us < 100 else f"{us:,.0f} µs" if us < 1000
            else f"{us / 1000:,.2f} ms")
    return f"{text}/{unit}"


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
        threads = r["wine-install"].get("threads")
        if threads is not None:
            rows += [row("w2", "Cold install under Wine, wall, on the same threads", z.wall, threads.wall, "time",
                         "`zundel-bench.exe fetch --threads 8` under Wine: the fetches above on eight threads with a "
                         "connection each, as the synchronisation's download threads"),
                     row("w2", "Cold install under Wine, peak RSS, on the same threads", z.rss, threads.rss, "memory",
                         "same", goal="at most 1.30")]
    if "wine-warm" in r:
        z, f = r["wine-warm"]["zundel"], r["wine-warm"]["floor"]
        rows += [row("w3", "Warm start under Wine, to the launcher started", z.event("file"), f.event("file"), "time",
                     "`zundel-bench-start-floor.exe` under Wine: the program's Win32 window and WGL context, first "
                     "frame, the channel document fetched with libcurl (Schannel), the stub started",
                     goal="at most 1.10", linux=linux(linux_warm, lambda s: s.event("file")))]
        rows += whole_run("w3", "Warm start under Wine", "Warm start under Wine, to the process's end", z, f,
                          linux_warm, "same")
    return rows


# --- how cost grows ------------------------------------------------------------

# The growth figures in the table's order: the main figure each repeats, its
# title, and the baseline it is held against (the main figure's first).
GROWTH_FIGURES = (("growth-check", "1", "Warm check", "`openssl dgst -sha256` via xargs"),
                  ("growth-install", "2", "Cold install", "`curl --parallel --parallel-max 8`"),
                  ("growth-manifest", "4", "Tree manifest", "`gzip -dc \\| python3 json.load`"))
# The goal for each figure's largest size: its cost per unit at most this
# many times the smallest size's.
GROWTH_GOAL = 1.5


def size_text(unit, step):
    if unit == "file":
        return f"{step['size']:,} files, {step['bytes'] / 1e6:,.0f} MB"
    return f"{step['size']:,} entries"


def growth_rows(r):
    """The growth table's rows: per figure and size, the program's and the
    baseline's median wall times, those per unit (file or entry), and each
    per-unit cost over the same side's at the smallest size."""
    rows = []
    for name, figure, title, baseline_is in GROWTH_FIGURES:
        if name not in r:
            continue
        unit, sizes = r[name]["unit"], r[name]["sizes"]
        first = {side: sizes[0][side].wall / sizes[0]["size"] for side in ("zundel", "baseline")}
        for number, step in enumerate(sizes):
            per = {side: step[side].wall / step["size"] for side in ("zundel", "baseline")}
            rows.append(dict(figure=figure, title=f"{title}, {size_text(unit, step)}", unit=unit,
                             program=step["zundel"].wall, baseline=step["baseline"].wall,
                             program_per=per["zundel"], baseline_per=per["baseline"],
                             program_growth=per["zundel"] / first["zundel"],
                             baseline_growth=per["baseline"] / first["baseline"],
                             baseline_is=baseline_is if number == 0 else "same", largest=number == len(sizes) - 1))
    return rows


def growth_lines(rows):
    """The growth rows as lines of a Markdown table; the last column is the
    program's per-unit cost over its smallest size's (the baseline's in
    brackets), with the goal on the largest size's row."""
    lines = []
    for r in rows:
        growth = f"**{r['program_growth']:.2f}** ({r['baseline_growth']:.2f})"
        if r["largest"]:
            growth += f" (goal: at most {GROWTH_GOAL:.2f})"
        cells = [r["figure"], r["title"], ms(r["program"]), per_unit(r["program_per"], r["unit"]), ms(r["baseline"]),
                 per_unit(r["baseline_per"], r["unit"]), r["baseline_is"], growth]
        lines.append("| " + " | ".join(cells) + " |")
    return lines
