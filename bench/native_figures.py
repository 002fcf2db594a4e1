"""The Linux edition's figures, measured natively against their baselines in
the same run: 1. the warm check, 2. the cold install, 3. the warm start,
4. the tree manifest, 5. the executable and the window's first frame,
6. SHA-256 in memory (bench/run.py's docstring says what each measures).
Each takes the run's context and leaves its data in ctx.results.
"""

import base64
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

import exe_parts
from measuring import Series, alternate, check, log, measure, read_list, remove, sh, throughput
from profiles import profile_command
from published import publish_tree, publish_warm
from run_context import JVM_WARM, ROOT

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


# --- 1. warm check ------------------------------------------------------------


def check_command(ctx, tree):
    """The program's check of a generated tree against its list."""
    return [ctx.tool, "check", "--list", os.path.join(tree, "list.tsv"), "--root", os.path.join(tree, "tree")]


def openssl_run(tree):
    """One run of the check's baseline: `openssl dgst -sha256` over every
    file of a generated tree, in one process."""
    return check(measure(["xargs", "-0", "-a", os.path.join(tree, "files0"), "openssl", "dgst", "-sha256"],
                         cwd=os.path.join(tree, "tree")), "openssl dgst")


def warm_check(ctx):
    tree = ctx.tree()
    root = os.path.join(tree, "tree")
    files = read_list(os.path.join(tree, "list.tsv"))
    total = sum(int(size) for _, size, _ in files)
    log(f"1. warm check: {len(files)} files, {total / 1e6:.0f} MB")
    zundel, openssl, sums = Series("zundel"), Series("openssl"), Series("sha256sum")
    alternate(ctx.args.runs, [
        (zundel, lambda: check(measure(check_command(ctx, tree)), "the check")),
        (openssl, lambda: openssl_run(tree)),
        (sums, lambda: check(measure(["sha256sum", "-c", "--quiet", os.path.join(tree, "SHA256SUMS")], cwd=root),
                             "sha256sum -c")),
    ])
    ctx.results["check"] = dict(files=len(files), bytes=total, zundel=zundel.data(), openssl=openssl.data(),
                                sums=sums.data())
    profile_command(ctx, "check", check_command(ctx, tree))


# --- 2. cold install ----------------------------------------------------------


class Installs:
    """The cold install's runs on a published tree: the program's install
    into `target` and curl's fetch of the same objects into `target`-curl,
    each target deleted and `sync` called before each run."""

    def __init__(self, ctx, tree, jvm, target):
        self.tree = tree
        self.entries = read_list(os.path.join(tree, "list.tsv"))
        base = ctx.url(f"jvm.v1/{jvm}/linux/files/")
        self.target, self.curl_target = target, target + "-curl"
        config = target + "-curl.conf"
        with open(config, "w") as f:
            for digest, _, path in self.entries:
                f.write(f'url = "{base}{digest[:2]}/{digest}"\noutput = "{self.curl_target}/{path}"\n')
        self.command = [ctx.tool, "install", "--list", os.path.join(tree, "list.tsv"), "--root", target,
                        "--base", base]
        self.curl_command = ["curl", "--parallel", "--parallel-max", "8", "--fail", "-sS", "--create-dirs",
                             "--cacert", os.path.join(ctx.e2e, "ca.pem"), "-K", config]

    def zundel_run(self):
        remove(self.target)
        os.sync()
        return check(measure(self.command), "the install")

    def curl_run(self):
        remove(self.curl_target)
        os.sync()
        return check(measure(self.curl_command), "curl")

    def check_target(self, where):
        """`where` holds the whole tree."""
        check(measure(["sha256sum", "-c", "--quiet", os.path.join(self.tree, "SHA256SUMS")], cwd=where),
              f"checking {where}")

    def check_targets(self):
        """Both got the whole tree."""
        for where in (self.target, self.curl_target):
            self.check_target(where)

    def remove_targets(self):
        remove(self.target)
        remove(self.curl_target)


def cold_install(ctx):
    tree = ctx.tree()
    installs = Installs(ctx, tree, publish_tree(ctx), os.path.join(ctx.work, "install"))
    log(f"2. cold install: {len(installs.entries)} objects from nginx on port {ctx.port}")
    zundel, curl = Series("zundel"), Series("curl")
    alternate(ctx.args.install_runs, [(zundel, installs.zundel_run), (curl, installs.curl_run)])
    installs.check_targets()
    entries = installs.entries
    ctx.results["install"] = dict(files=len(entries), bytes=sum(int(s) for _, s, _ in entries), zundel=zundel.data(),
                                  curl=curl.data())
    remove(installs.target)
    os.sync()
    profile_command(ctx, "install", installs.command)
    installs.remove_targets()


# --- 3. warm start --------------------------------------------------------------


def prepare_warm(ctx):
    """A home in which the program has run once (settling, downloading,
    the launcher started)."""
    warm, jar = publish_warm(ctx)
    home = os.path.join(warm, "home")
    remove(home)
    os.makedirs(os.path.join(home, "Downloads"))
    downloaded = os.path.join(home, "Downloads", "Quorvane")
    shutil.copy2(os.path.join(ctx.build, "src", "main", "Quorvane"), downloaded)
    record = os.path.join(warm, "launcher-started")
    env = dict(os.environ, HOME=home, DISPLAY=ctx.display(), ZUNDEL_STUB_JAVA_RECORD=record,
               XDG_DATA_HOME="", XDG_CONFIG_HOME="")
    for name in ("ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "https_proxy", "http_proxy"):
        env.pop(name, None)
    # The first run: settling, downloading, the launcher started.
    first = measure([downloaded], env=env, watch_file=record, timeout=120)
    installed = os.path.join(home, ".tolvar", "common", "zundel", "Quorvane")
    if "file" not in first.events or not os.path.exists(installed):
        raise SystemExit("bench: the warm start's first run did not start the launcher:\n" + "\n".join(first.output[-10:])
                         + zundel_log(home))
    return warm, installed, env, record, home, jar


def zundel_log(home):
    path = os.path.join(home, ".tolvar", "common", "zundel.log")
    return ("\nzundel.log:\n" + open(path).read()) if os.path.exists(path) else ""


def warm_start(ctx):
    log("3. warm start: preparing a published launcher and runtime, and a home that has run the program once")
    warm, installed, env, record, home, jar = prepare_warm(ctx)
    stub = os.path.join(home, ".tolvar", "common", "jvm", JVM_WARM, "bin", "java")
    log_file = os.path.join(home, ".tolvar", "common", "zundel.log")

    def zundel_run():
        remove(record)
        run = check(measure([installed], env=env, watch_file=record, timeout=120), "the warm start")
        if "file" not in run.events or os.path.exists(log_file):
            raise SystemExit("bench: the warm start did not start the launcher" + zundel_log(home))
        return run

    script = ('curl -sS --fail --cacert "$1" -o /dev/null "$2" && exec "$3" -cp "$4" bench.Launcher')
    baseline_command = ["sh", "-c", script, "sh", os.path.join(ctx.e2e, "ca.pem"), ctx.url("launcher.v1/manifest.json"),
                        stub, os.path.join(home, ".tolvar", "common", "files", jar)]

    def baseline_run():
        remove(record)
        run = check(measure(baseline_command, env=env, watch_file=record, timeout=60), "curl and the stub")
        if "file" not in run.events:
            raise SystemExit("bench: the baseline did not start the stub")
        return run

    # The floor: the same window, the same document, the same stub.
    floor_command = [ctx.start_floor, "--roots", os.path.join(ctx.e2e, "ca.pem"),
                     "--url", ctx.url("launcher.v1/manifest.json"),
                     "--", stub, "-cp", os.path.join(home, ".tolvar", "common", "files", jar), "bench.Launcher"]

    def floor_run():
        remove(record)
        run = check(measure(floor_command, env=env, watch_file=record, lines=("frame:", "fetched:", "started:"),
                            timeout=60), "the start floor")
        if "file" not in run.events:
            raise SystemExit("bench: the start floor did not start the stub")
        return run

    zundel, floor, baseline = Series("zundel"), Series("floor"), Series("baseline")
    alternate(ctx.args.runs, [(zundel, zundel_run), (floor, floor_run), (baseline, baseline_run)])
    ctx.results["warm"] = dict(zundel=zundel.data(), floor=floor.data(), baseline=baseline.data())
    remove(record)
    profile_command(ctx, "warm", [installed], env=env)


# --- 4. tree manifest --------------------------------------------------------------


def manifest_dir(ctx, entries):
    """A signed tree manifest of `entries` entries, generated once into the
    cache: manifest.json, .json.gz, .sig.json and the key as key.hex."""
    directory = os.path.join(ctx.cache, f"manifest-{entries}")
    if not os.path.exists(os.path.join(directory, "key.hex")):
        log(f"generating a tree manifest of {entries} entries")
        remove(directory)
        check(measure([ctx.tool, "gen-manifest", "--out", directory, "--entries", str(entries)]),
              "generating the tree manifest")
        key = os.path.join(directory, "signing.pem")
        sh(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], stdout=subprocess.DEVNULL)
        sh(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", os.path.join(directory, "manifest.json"),
            "-out", os.path.join(directory, "signature.bin")])
        signature = base64.b64encode(open(os.path.join(directory, "signature.bin"), "rb").read()).decode()
        with open(os.path.join(directory, "manifest.sig.json"), "w") as f:
            json.dump({"ed25519": {"zundel.jvm.v1": signature}}, f)
        der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                             capture_output=True).stdout
        with open(os.path.join(directory, "key.hex"), "w") as f:
            f.write(der[-32:].hex() + "\n")
    return directory


def json_load_run(directory):
    """One run of the tree manifest's baseline: gzip -dc | python3 json.load."""
    return check(measure(["sh", "-c", f'gzip -dc "$1" | {PYTHON} -c "import json,sys; json.load(sys.stdin)"',
                          "sh", os.path.join(directory, "manifest.json.gz")]), "gzip | python3")


def manifest(ctx):
    directory = manifest_dir(ctx, ctx.args.entries)
    gz = os.path.join(directory, "manifest.json.gz")
    text_bytes = os.path.getsize(os.path.join(directory, "manifest.json"))
    log(f"4. tree manifest: {ctx.args.entries} entries, {text_bytes / 1e6:.1f} MB of JSON, {os.path.getsize(gz) / 1e6:.1f} MB gzip")
    # The signature check is part of the figure, as in the update worker;
    # a text it does not get through fails the benchmark.
    verify = True
    command = [ctx.tool, "manifest", "--dir", directory]
    zundel, baseline = Series("zundel"), Series("baseline")
    alternate(ctx.args.runs, [
        (zundel, lambda: check(measure(command), "reading the tree manifest")),
        (baseline, lambda: json_load_run(directory)),
    ])
    phases = {}
    for key in ("decompress_ms", "verify_ms", "parse_ms"):
        phases[key] = statistics.median(float(dict(l.split("=", 1) for l in r.output if "=" in l)[key]) for r in zundel.runs)
    ctx.results["manifest"] = dict(entries=ctx.args.entries, text_bytes=text_bytes, gzip_bytes=os.path.getsize(gz),
                                   verify=verify, zundel=zundel.data(), baseline=baseline.data(), phases=phases)
    profile_command(ctx, "manifest", command)


# --- 5. the executable and the window -----------------------------------------------


def window(ctx):
    log("5. executable size and first frame")
    exe = os.path.join(ROOT, "build", "windows-release", "src", "main", "Quorvane.exe")
    sizes = {}
    if os.path.exists(exe) and shutil.which("x86_64-w64-mingw32-strip"):
        stripped = os.path.join(ctx.work, "Quorvane.stripped.exe")
        shutil.copy2(exe, stripped)
        sh(["x86_64-w64-mingw32-strip", stripped])
        floor = os.path.join(ctx.work, "floor.exe")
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
            ctx.notes.append("No build/windows-operator/src/main/Quorvane.exe (./x bench builds it): no size of "
                             "an operator's build.")
    else:
        ctx.notes.append("No build/windows-release/src/main/Quorvane.exe (run ./x test first) or no MinGW strip: "
                         "no executable size.")
    env = dict(os.environ, DISPLAY=ctx.display(), HOME=os.path.join(ctx.work, "window-home"))
    os.makedirs(env["HOME"], exist_ok=True)
    driver = os.path.join(ctx.build, "bench", "zundel-bench-ui-driver")
    floor_window = os.path.join(ctx.build, "bench", "zundel-bench-window-floor")
    zundel, baseline = Series("zundel"), Series("floor")
    alternate(ctx.args.runs, [
        (zundel, lambda: check(measure([driver], env=env, stdin_text="succeed\n", lines=("renderer:", "exit:")),
                               "the window driver")),
        (baseline, lambda: check(measure([floor_window], env=env, lines=("renderer:", "exit:")), "the bare window")),
    ])
    ctx.results["window"] = dict(sizes=sizes, zundel=zundel.data(), baseline=baseline.data())
    profile_command(ctx, "window", [driver], env=env, stdin_text="succeed\n")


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


def hashing(ctx):
    mib = ctx.args.hash_mib
    log(f"6. SHA-256 of {mib} MiB in memory")
    probe = check(measure([ctx.tool, "hash", "--with", "program", "--mib", "1"]), "hashing")
    about = dict(line.split("=", 1) for line in probe.output if "=" in line)
    usable = about["usable"].split(",")
    unknown = [name for name in usable if name not in OPENSSL_MATCH]
    if unknown:
        raise SystemExit(f"bench: no OpenSSL code to hold {', '.join(unknown)} against")

    def ours(name):
        return lambda: check(measure([ctx.tool, "hash", "--with", name, "--mib", str(mib)]), f"hashing with {name}")

    def openssl(mask):
        env = {key: value for key, value in os.environ.items() if key != "OPENSSL_ia32cap"}
        if mask is not None:
            env["OPENSSL_ia32cap"] = mask
        return lambda: check(measure(["openssl", "speed", "-mr", "-evp", "sha256", "-bytes", "65536", "-seconds",
                                      str(ctx.args.hash_seconds)], env=env), "openssl speed")

    program, evp = Series("program"), Series("openssl")
    steps = [(program, ours("program")), (evp, openssl(None))]
    mine = {name: (Series(name), Series("openssl-" + name)) for name in usable}
    for name, (zundel, theirs) in mine.items():
        steps += [(zundel, ours(name)), (theirs, openssl(OPENSSL_MATCH[name][0]))]
    alternate(ctx.args.runs, steps)
    # Every way of hashing the same bytes gave the same digest.
    digests = {dict(line.split("=", 1) for line in run.output if "=" in line)["digest"]
               for series in [program] + [zundel for zundel, _ in mine.values()] for run in series.runs}
    if len(digests) != 1:
        raise SystemExit(f"bench: the SHA-256 implementations disagree: {sorted(digests)}")
    ctx.results["hash"] = dict(mib=mib, chosen=about["chosen"], usable=usable,
                               openssl_match={name: list(OPENSSL_MATCH[name]) for name in usable},
                               program=program.data(mb_per_s=throughput), openssl=evp.data(mb_per_s=throughput))
    for name, (zundel, theirs) in mine.items():
        ctx.results["hash"][name] = zundel.data(mb_per_s=throughput)
        ctx.results["hash"]["openssl-" + name] = theirs.data(mb_per_s=throughput)
