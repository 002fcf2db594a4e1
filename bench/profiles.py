"""The profiles under the table: one run of a figure's program under
`perf record`, and its largest costs by library, by kind of code (category)
and by function, kept in ctx.profiles for the page.
"""

import os
import re
import shutil
import subprocess

from measuring import measure, remove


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


def profile_command(ctx, name, command, env=None, stdin_text=None):
    if ctx.args.no_profile or not shutil.which("perf"):
        return
    data = os.path.join(ctx.work, f"perf-{name}.data")
    for old in (data, data + ".old"):
        remove(old)
    run = measure(["perf", "record", "-q", "-F", "4999", "-g", "-o", data, "--"] + command, env=env,
                  stdin_text=stdin_text)
    if run.status != 0 or not os.path.exists(data):
        ctx.profiles[name] = dict(error="perf record failed: " + " ".join(run.output[-2:]))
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
    ctx.profiles[name] = dict(dsos=report("dso")[:4], event=event[0] if event else "?",
                              groups=sorted(groups.items(), key=lambda kv: -kv[1]),
                              faults=inclusive.get("asm_exc_page_fault", 0),
                              syscalls=inclusive.get("entry_SYSCALL_64_after_hwframe", 0),
                              loading=inclusive.get("_dl_relocate_object", 0),
                              user=[(p, t) for p, t in symbols if "[k]" not in t][:4],
                              kernel=[(p, t) for p, t in symbols if "[k]" in t and "irq_enable" not in t][:3],
                              irq=sum(p for p, t in symbols if "[k]" in t and "irq_enable" in t))
