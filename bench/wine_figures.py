"""The Windows edition's figures, run under Wine from the cross-built tree
(build/bench-windows) against floors that run under Wine too: w1. the warm
check, w2. the cold install, w3. the warm start (bench/run.py's docstring
says what each measures). They run in a throwaway copy of the shared Wine
prefix (tests/support's e2e_support.WinePrefix), made once per run; each takes
the run's context and leaves its data in ctx.results.
"""

import os
import shutil
import subprocess

from e2e_support import WinePrefix  # tests/support, on PYTHONPATH
from measuring import Series, alternate, check, log, measure, read_list, remove
from published import publish_tree, publish_warm
from run_context import JVM_TREE, JVM_WARM


def wine_prefix(ctx):
    """The Wine prefix of figures w1 to w3: a copy of the shared one, made
    once per run, its session on this run's display. Its own msiexec.exe
    is the stub, for the program's first install."""
    if not ctx.windows_ready():
        raise SystemExit(f"the Windows edition's tree ({ctx.windows}) is not built: ./x bench builds it "
                         "when the MinGW toolchain and libraries of ./x setup are there")
    if ctx.wine_prefix is None:
        log("making a throwaway Wine prefix")
        ctx.wine_prefix = WinePrefix(ctx.work, ctx.win_stub, display=ctx.display())
        ctx.wine_prefix.env.pop("ZUNDEL_STUB_JAVA_RECORD", None)
        for name in ("ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "https_proxy", "http_proxy"):
            ctx.wine_prefix.env.pop(name, None)
        ctx.wine_version = subprocess.run(["wine", "--version"], env=ctx.wine_prefix.env, capture_output=True,
                                          text=True).stdout.strip()
    return ctx.wine_prefix


def session_cpu(ctx):
    """CPU seconds the Wine session's processes (the wineserver,
    services.exe, explorer.exe, ...) have spent so far."""
    marker = f"WINEPREFIX={ctx.wine_prefix.path}".encode()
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


def wine_measure(ctx, command, what, **kwargs):
    """Runs a Windows program under Wine and measures it as measure()
    does; its CPU time includes what the Wine session's other processes
    spent meanwhile (the wineserver does much of the work of Wine's file
    and process calls), which wait4 does not see."""
    wine = wine_prefix(ctx)
    before = session_cpu(ctx)
    run = measure(["wine"] + command, env=wine.env, **kwargs)
    run.session_cpu = session_cpu(ctx) - before
    run.cpu += run.session_cpu
    return check(run, what)


def wine_check(ctx):
    tree = ctx.tree()
    wine = wine_prefix(ctx)
    listing = wine.windows_path(os.path.join(tree, "list.tsv"))
    root = wine.windows_path(os.path.join(tree, "tree"))
    files = read_list(os.path.join(tree, "list.tsv"))
    log("w1. warm check under Wine")
    zundel, floor, walk = Series("zundel"), Series("floor"), Series("walk")
    alternate(ctx.args.runs, [
        (zundel, lambda: wine_measure(ctx, [ctx.win_tool, "check", "--list", listing, "--root", root],
                                      "the check under Wine")),
        (floor, lambda: wine_measure(ctx, [ctx.win_tool, "hash-files", "--list", listing, "--root", root],
                                     "reading and hashing the files under Wine")),
        (walk, lambda: wine_measure(ctx, [ctx.win_tool, "hash-files", "--list", listing, "--root", root,
                                          "--walk", "1"], "listing the tree, reading and hashing under Wine")),
    ])
    ctx.results["wine-check"] = dict(files=len(files), bytes=sum(int(size) for _, size, _ in files),
                                     zundel=zundel.data(), floor=floor.data(), walk=walk.data())


def wine_install(ctx):
    tree = ctx.tree()
    publish_tree(ctx)
    wine = wine_prefix(ctx)
    listing = wine.windows_path(os.path.join(tree, "list.tsv"))
    base = ctx.url(f"jvm.v1/{JVM_TREE}/linux/files/")
    target = os.path.join(ctx.work, "install-wine")
    floor_target = os.path.join(ctx.work, "install-wine-floor")
    log(f"w2. cold install under Wine from nginx on port {ctx.port}")

    def zundel_run():
        remove(target)
        os.sync()
        return wine_measure(ctx, [ctx.win_tool, "install", "--list", listing, "--root", wine.windows_path(target),
                                  "--base", base], "the install under Wine", timeout=900)

    def fetch_run(*options):
        remove(floor_target)
        os.sync()
        return wine_measure(ctx, [ctx.win_tool, "fetch", "--list", listing, "--root", wine.windows_path(floor_target),
                                  "--base", base, "--roots", wine.windows_path(os.path.join(ctx.e2e, "ca.pem")),
                                  *options], "fetching the objects under Wine", timeout=900)

    def floor_run():
        return fetch_run()

    # The same fetches on eight threads, one connection each: the download
    # threads the synchronisation is built around, and what each costs
    # under Wine, with nothing else of the program's.
    def threads_run():
        return fetch_run("--threads", "8")

    zundel, floor, threads = Series("zundel"), Series("floor"), Series("threads")
    alternate(ctx.args.install_runs, [(zundel, zundel_run), (floor, floor_run), (threads, threads_run)])
    for where in (target, floor_target):
        check(measure(["sha256sum", "-c", "--quiet", os.path.join(tree, "SHA256SUMS")], cwd=where),
              f"checking {where}")
    ctx.results["wine-install"] = dict(zundel=zundel.data(), floor=floor.data(), threads=threads.data())
    remove(target)
    remove(floor_target)


def wine_warm(ctx):
    log("w3. warm start under Wine: the Windows program's first run in a throwaway prefix")
    warm, jar = publish_warm(ctx)
    wine = wine_prefix(ctx)
    if not os.path.isdir(os.path.join(ctx.site, "jvm.v1", JVM_WARM, "windows")):
        raise SystemExit("the warm start's distribution has no runtime for Windows")
    # A download folder of its own (the prefix's Downloads is the Linux home).
    downloads = os.path.join(wine.path, "drive_c", "bench", "Downloads")
    remove(downloads)
    os.makedirs(downloads)
    downloaded = os.path.join(downloads, "Quorvane.exe")
    shutil.copy2(ctx.win_program, downloaded)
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
        run = wine_measure(ctx, [wine.windows_path(installed)], "the warm start under Wine", watch_file=record,
                           timeout=120)
        if "file" not in run.events or os.path.exists(log_file):
            raise SystemExit("the warm start under Wine did not start the launcher" + said())
        return run

    floor_command = [ctx.win_floor, "--roots", wine.windows_path(os.path.join(ctx.e2e, "ca.pem")),
                     "--url", ctx.url("launcher.v1/manifest.json"), "--", wine.windows_path(stub),
                     "-cp", wine.windows_path(os.path.join(common, "files", jar)), "bench.Launcher"]

    def floor_run():
        remove(record)
        run = wine_measure(ctx, floor_command, "the start floor under Wine", watch_file=record,
                           lines=("frame:", "fetched:", "started:"), timeout=60)
        if "file" not in run.events:
            raise SystemExit("the start floor under Wine did not start the stub")
        return run

    zundel, floor = Series("zundel"), Series("floor")
    alternate(ctx.args.runs, [(zundel, zundel_run), (floor, floor_run)])
    ctx.results["wine-warm"] = dict(zundel=zundel.data(), floor=floor.data())
    remove(record)
