"""How cost grows: figures 1 (the warm check), 2 (the cold install) and 4
(the tree manifest) measured again at three sizes a factor of 10 apart, each
against its main figure's first baseline, so that a cost that grows faster
than the work shows as a cost per file (per entry) that rises with the size.

- g1 and g2: trees of a tenth of the big tree's files and bytes, the big tree
  itself (--files, --bytes: the main figures' size) and ten times as many
  files and bytes, from the same generator and seed, so that the sizes of
  their files follow the same distribution. The unit is a file.
- g4: tree manifests of a hundredth of, a tenth of and as many entries as
  figure 4's (--entries). The unit is an entry.

The runs of the three sizes and of their baselines take turns, one uncounted
warm-up of each first, so that a change in the machine's load falls on every
size alike; --growth-runs of each (3 by default: the largest sizes cost the
most of the whole run's time). Each figure leaves {unit, runs, sizes: [{size,
..., zundel, baseline}]} in ctx.results (bench/report.py's docstring
describes it).
"""

import os

from measuring import Series, alternate, check, log, measure, read_list, remove
from native_figures import Installs, check_command, json_load_run, manifest_dir, openssl_run
from published import publish_tree


def tree_sizes(args):
    """(files, bytes) of the three trees of g1 and g2, smallest first."""
    return [(args.files // 10, args.bytes // 10), (args.files, args.bytes), (args.files * 10, args.bytes * 10)]


def manifest_sizes(args):
    """The entries of the three tree manifests of g4, smallest first."""
    return [args.entries // 100, args.entries // 10, args.entries]


def check_growth(ctx):
    sizes, steps = [], []
    for files, size in tree_sizes(ctx.args):
        tree = ctx.tree(files, size)
        listed = read_list(os.path.join(tree, "list.tsv"))
        zundel, baseline = Series("zundel"), Series("openssl")
        command = check_command(ctx, tree)
        steps += [(zundel, lambda command=command: check(measure(command), "the check")),
                  (baseline, lambda tree=tree: openssl_run(tree))]
        sizes.append((len(listed), sum(int(s) for _, s, _ in listed), zundel, baseline))
    log("g1. how the warm check's cost grows: " + ", ".join(f"{files:,} files" for files, _, _, _ in sizes))
    alternate(ctx.args.growth_runs, steps)
    ctx.results["growth-check"] = dict(unit="file", runs=ctx.args.growth_runs, sizes=[
        dict(size=files, bytes=total, zundel=zundel.data(), baseline=baseline.data())
        for files, total, zundel, baseline in sizes])


def removed_after(run, target, runs, verify):
    """A step that runs `run` and then deletes `target`, so that only one
    install's copy of a tree is kept at a time; the last of the `runs`
    counted runs (after the warm-up) is verified with `verify` first."""
    done = []

    def step():
        result = run()
        done.append(result)
        if len(done) == runs + 1:
            verify(target)
        remove(target)
        return result
    return step


def available_memory():
    """MemAvailable, in bytes."""
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


def install_place(ctx, largest):
    """Where g2's installs write: a directory of this run's on the tmpfs
    /dev/shm when it, and the memory, hold the largest tree twice over, else
    the work directory. On this machine's disk (ext4 with online discard)
    deleting a 5 GB install takes about a minute, twice per size and run;
    with a tmpfs the figure is the program's and curl's work, not the disk's.
    Returns the directory and "tmpfs" or "disk"."""
    shm = "/dev/shm"
    with open("/proc/mounts") as f:
        tmpfs = any(fields[1] == shm and fields[2] == "tmpfs" for fields in (line.split() for line in f))
    if tmpfs:
        room = os.statvfs(shm)
        if min(room.f_bavail * room.f_frsize, available_memory()) > 2 * largest:
            return os.path.join(shm, f"zundel-bench-{ctx.port}"), "tmpfs"
    return os.path.join(ctx.work, "growth-install"), "disk"


def install_growth(ctx):
    sizes, steps = [], []
    runs = ctx.args.growth_runs
    place, kind = install_place(ctx, max(size for _, size in tree_sizes(ctx.args)))
    remove(place)
    os.makedirs(place)
    try:
        for files, size in tree_sizes(ctx.args):
            installs = Installs(ctx, ctx.tree(files, size), publish_tree(ctx, files, size),
                                os.path.join(place, f"install-{files}"))
            zundel, baseline = Series("zundel"), Series("curl")
            steps += [(zundel, removed_after(installs.zundel_run, installs.target, runs, installs.check_target)),
                      (baseline, removed_after(installs.curl_run, installs.curl_target, runs, installs.check_target))]
            sizes.append((installs, zundel, baseline))
        log(f"g2. how the cold install's cost grows, from nginx on port {ctx.port} into {place} ({kind}): "
            + ", ".join(f"{len(installs.entries):,} objects" for installs, _, _ in sizes))
        alternate(runs, steps)
    finally:
        remove(place)
    ctx.results["growth-install"] = dict(unit="file", runs=runs, target=kind, sizes=[
        dict(size=len(installs.entries), bytes=sum(int(s) for _, s, _ in installs.entries), zundel=zundel.data(),
             baseline=baseline.data())
        for installs, zundel, baseline in sizes])


def manifest_growth(ctx):
    sizes, steps = [], []
    for entries in manifest_sizes(ctx.args):
        directory = manifest_dir(ctx, entries)
        zundel, baseline = Series("zundel"), Series("baseline")
        command = [ctx.tool, "manifest", "--dir", directory]
        steps += [(zundel, lambda command=command: check(measure(command), "reading the tree manifest")),
                  (baseline, lambda directory=directory: json_load_run(directory))]
        sizes.append((entries, directory, zundel, baseline))
    log("g4. how the tree manifest's cost grows: " + ", ".join(f"{entries:,} entries" for entries, _, _, _ in sizes))
    alternate(ctx.args.growth_runs, steps)
    ctx.results["growth-manifest"] = dict(unit="entry", runs=ctx.args.growth_runs, sizes=[
        dict(size=entries, text_bytes=os.path.getsize(os.path.join(directory, "manifest.json")),
             gzip_bytes=os.path.getsize(os.path.join(directory, "manifest.json.gz")), zundel=zundel.data(),
             baseline=baseline.data())
        for entries, directory, zundel, baseline in sizes])


# The growth figures by their names in --only ("growth": all three).
FIGURES = (("g1", check_growth), ("g2", install_growth), ("g4", manifest_growth))
