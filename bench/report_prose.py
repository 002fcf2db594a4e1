"""The prose of the benchmarks' page: what each figure measures (the
numbered list under the main table, the growth figures' under theirs, and the
Windows edition's under the Wine table), with the spreads and phases the data
holds.
"""

from report_rows import GROWTH_GOAL, mib, ms, per_unit


def operator_build(sizes):
    """Figure 5's words on the operator's build, when it was measured."""
    if "operator" not in sizes:
        return ""
    roots = sizes.get("operator_roots")
    return ("The second row is the program as an operator builds it (build/windows-operator, the `windows-operator` "
            "preset: no tests, the default trusted roots, Debian's bundle"
            + (f", which it holds gzip-compressed in {roots / 1024:,.0f} KiB" if roots else "") +
            f"): {sizes['operator']:,} bytes. ")


def write_figures(w, r, meta):
    """What each of figures 1 to 6 measures, for those in the data."""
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
          "So the run fetches the channel document (on a thread of its own while the system opens the window; the worker, "
          "started once the window exists, takes it), checks the launcher's files, finds the runtime current "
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


def wine_intro(meta):
    """The paragraph above the Wine table."""
    return (f"Figures 1 to 3 for the Windows edition: the same code cross-built with MinGW-w64 (`build/bench-windows`, "
            f"release settings and the same local distribution settings as `build/bench`) and run under "
            f"{meta.get('wine_version', 'Wine')} on this machine, in a throwaway copy of the Wine prefix that `./x setup` "
            "makes, with a persistent wineserver. **These are Wine figures, not Windows figures**: Wine's TLS (its Schannel "
            "on GnuTLS), its file system (Windows calls mapped onto Linux ones, much of it through the wineserver) and its "
            "process start are not Windows'. Each Wine figure is compared with a floor that runs under Wine as well, from "
            "the same build tree and in the same run, the runs taking turns (no openssl, curl or sha256sum runs there); the "
            "last column is the Linux edition's figure from this run, for the cost of Wine itself. CPU times include what "
            "the Wine session's other processes (the wineserver, services.exe, explorer.exe) spent during the run, read from "
            "/proc before and after it, for the program and the floor alike.")


def write_wine_figures(w, r, meta):
    """What each of figures w1 to w3 measures, for those in the data."""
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
        threads = ("" if "threads" not in r["wine-install"] else
                   " The second floor (`--threads 8`) makes the same fetches on eight threads, each with its own handle "
                   "and connection, taking the next object when it finishes one, as the synchronisation's eight "
                   "download threads do. Under Wine each thread holds about a mebibyte of its own (stacks and the "
                   "system's per-thread state) that the one-thread floor does not pay, so the program's own memory is "
                   "its difference from this floor.")
        w("- **w2. Cold install under Wine**: `zundel-bench.exe install` (the synchronisation into an empty directory, "
          "as figure 2) from the same nginx over HTTPS on loopback, through Wine's TLS. Floor: `zundel-bench.exe fetch`, "
          "the same executable fetching the same object URLs into the same paths with the same static libcurl and TLS "
          "settings (TLS 1.2 at least, the same authority as a blob), 8 transfers at a time over reused connections, "
          "writing in place and hashing nothing: what `curl --parallel --parallel-max 8` does natively. Targets deleted "
          f"and `sync` called before each run; both results checked with `sha256sum -c`. {meta['install_runs']} runs "
          f"each. Spread: program {ms(z.spread(lambda x: x.wall)[0])} to {ms(z.spread(lambda x: x.wall)[1])}, floor "
          f"{ms(f.spread(lambda x: x.wall)[0])} to {ms(f.spread(lambda x: x.wall)[1])}." + threads)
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


def megabytes(size):
    return f"{size / 1e6:,.1f} MB" if size >= 1e6 else f"{size / 1e3:,.0f} kB"


def growth_intro(meta):
    """The paragraph above the growth table."""
    seconds = sum(meta.get("figure_seconds", {}).get(name, 0) for name in ("g1", "g2", "g4"))
    return ("Figures 1, 2 and 4 again, each at three sizes a factor of 10 apart and against its main figure's first "
            "baseline, with the cost per file (per entry for the tree manifest) beside each median wall time: a cost "
            "that grows faster than the work shows as a cost per unit that rises with the size. One size of each is "
            "the main figure's own (the middle one of figures 1 and 2, the largest of figure 4), measured again here: "
            "the runs of all three sizes and of their baselines take turns, one uncounted warm-up of each first, so "
            "that a change in the machine's load falls on every size alike. The last column is each size's cost per "
            "unit over the smallest size's, the program's in bold and the baseline's in brackets. What every run "
            "pays once (starting the process, loading its libraries) weighs most at the smallest size, so a cost "
            "that grows with the work stays at or below 1 there; the goal is the largest size's at most "
            f"{GROWTH_GOAL:.2f} times the smallest size's."
            + (f" These figures took {seconds:,.0f} s of the run." if seconds else ""))


def write_growth_figures(w, r, meta):
    """What each growth figure measures, with each size's CPU time per unit
    and peak memory."""
    def across(name, show):
        return ", ".join(show(step) for step in r[name]["sizes"])

    def cpu(name, side):
        unit = r[name]["unit"]
        return across(name, lambda step: per_unit(step[side].cpu / step["size"], unit))

    def rss(name):
        return across(name, lambda step: mib(step["zundel"].rss))

    def runs(name):
        count = r[name].get("runs")
        return f" {count} runs of each size." if count else ""

    if "growth-check" in r:
        w("- **1. Warm check**: the check of figure 1 over trees of a tenth of, as many and ten times as many files "
          "and bytes as figure 1's, from the same generator and seed, so that the sizes of their files follow the "
          "same distribution; each read once before timing, all three in the page cache." + runs("growth-check")
          + f" CPU time per file, smallest size to largest: program {cpu('growth-check', 'zundel')}; "
          f"`openssl dgst` {cpu('growth-check', 'baseline')}. The program's peak RSS: {rss('growth-check')}.")
    if "growth-install" in r:
        place = {"tmpfs": "into a tmpfs (/dev/shm), where figure 2 writes to the disk: deleting the largest "
                          "install on this machine's disk takes about a minute, twice per run; the per-file costs "
                          "here are the program's and curl's, not the disk's",
                 "disk": "onto the disk, as figure 2"}.get(r["growth-install"].get("target"), "")
        w("- **2. Cold install**: the install of figure 2 from the same trees, each published as a runtime of its "
          "own and served by the same nginx, " + (place + "; " if place else "") + "each target deleted and "
          "`sync` called before each run, and deleted again after it, so that one copy at most of the largest tree "
          "is kept; the last run of each checked with `sha256sum -c`." + runs("growth-install")
          + f" CPU time per file, smallest size to largest: program {cpu('growth-install', 'zundel')}; curl "
          f"{cpu('growth-install', 'baseline')}. The program's peak RSS: {rss('growth-install')}.")
    if "growth-manifest" in r:
        sizes = r["growth-manifest"]["sizes"]
        w("- **4. Tree manifest**: the reading of figure 4 (decompress, verify, parse) of tree manifests from the "
          "same generator, signed the same way: "
          + ", ".join(f"{step['size']:,} entries ({megabytes(step['text_bytes'])} of JSON)" for step in sizes)
          + "." + runs("growth-manifest") + " CPU time per entry, smallest size to largest: program "
          f"{cpu('growth-manifest', 'zundel')}; `gzip -dc | python3 json.load` {cpu('growth-manifest', 'baseline')}. "
          f"The program's peak RSS: {rss('growth-manifest')}.")
