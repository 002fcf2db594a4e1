"""What the server serves, published once per run into the run's site: the
big tree as a runtime (figure 2 and w2 fetch its objects; the growth of
figure 2, those of trees ten times smaller and larger) and the warm
start's distribution, a launcher and a small runtime for each edition
(figures 3 and w3).
"""

import json
import os
import shutil

from measuring import check, log, measure, read_list, remove
from run_context import JVM_TREE, JVM_WARM


def tree_jvm(ctx, files=None, size=None):
    """The runtime name a generated tree is published under: JVM_TREE for
    the big tree, with the size for others."""
    if files is None or (files, size) == (ctx.args.files, ctx.args.bytes):
        return JVM_TREE
    return f"{JVM_TREE}-{files}-{size}"


def publish_tree(ctx, files=None, size=None):
    """Publishes the big tree (or the tree of `files` files and `size` bytes)
    as a runtime; returns its name, under which its objects are served at
    jvm.v1/NAME/linux/files/."""
    tree = ctx.tree(files, size)
    jvm = tree_jvm(ctx, files, size)
    channel = os.path.join(ctx.site, "jvm.v1", jvm, "linux")
    stamp = os.path.join(channel, "published-from")
    failure = os.path.join(channel, "publisher-failed")
    # Published again when the tree or the publisher changes.
    source = f"{tree}\n{os.path.getmtime(ctx.publish)}"
    if os.path.exists(stamp) and open(stamp).read() == source:
        if os.path.exists(failure):
            ctx.notes.append(open(failure).read())
        return jvm
    log("publishing the tree with zundel-publish")
    remove(os.path.join(ctx.site, "jvm.v1", jvm))
    run = measure([ctx.publish, "runtime", "--java-home", os.path.join(tree, "tree"), "--jvm", jvm,
                   "--platform", "linux", "--version", "1", "--out", ctx.site,
                   "--key", os.path.join(ctx.e2e, "runtime.pem")])
    if run.status != 0:
        # The objects are what the synchronisation fetches: lay them out
        # as the publisher does (files/{xx}/{digest}), as links.
        ctx.notes.append("zundel-publish failed on the big tree (" + (run.output[-1] if run.output else "no output")
                         + "); the objects under files/{xx}/{digest} that it had not written were laid out by this "
                         "script as hard links to the tree's files. This figure needs only the objects.")
        log("zundel-publish failed: " + "; ".join(run.output[-3:]))
        for digest, _, path in read_list(os.path.join(tree, "list.tsv")):
            target = os.path.join(channel, "files", digest[:2], digest)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if not os.path.exists(target):
                os.link(os.path.join(tree, "tree", path), target)
        with open(failure, "w") as f:
            f.write(ctx.notes[-1])
    with open(stamp, "w") as f:
        f.write(source)
    return jvm


def publish_warm(ctx):
    """The warm start's distribution, published once per run: a launcher
    of a dozen files and a small runtime whose Java program is the stub,
    for Linux and, when the Windows tree is built, for Windows, under one
    channel document. Returns the working directory and the path of the
    launcher file the command line names."""
    if ctx.warm_site is not None:
        return ctx.warm_site
    warm = os.path.join(ctx.work, "warm")
    remove(warm)
    os.makedirs(warm)
    systems = [("linux", os.path.join(ctx.build, "tests", "stubs", "java"), "java")]
    if ctx.windows_ready():
        systems.append(("windows", ctx.win_stub, "javaw.exe"))
    remove(os.path.join(ctx.site, "launcher.v1"))
    remove(os.path.join(ctx.site, "jvm.v1", JVM_WARM))
    modules = os.urandom(1 << 20)
    pins = []
    for word, stub, java in systems:
        runtime = os.path.join(warm, "runtime-" + word)
        os.makedirs(os.path.join(runtime, "bin"))
        shutil.copy2(stub, os.path.join(runtime, "bin", java))
        os.makedirs(os.path.join(runtime, "lib"))
        with open(os.path.join(runtime, "lib", "modules"), "wb") as f:
            f.write(modules)
        with open(os.path.join(runtime, "release"), "w") as f:
            f.write('JAVA_VERSION="21"\n')
        pin = check(measure([ctx.publish, "runtime", "--java-home", runtime, "--jvm", JVM_WARM, "--platform", word,
                             "--version", "1", "--out", ctx.site, "--key", os.path.join(ctx.e2e, "runtime.pem")]),
                    f"publishing the warm start's runtime for {word}").output[-1].strip()
        pins += ["--pin", f"{word}={pin}"]
    check(measure([ctx.tool, "gen-tree", "--out", os.path.join(warm, "launcher"), "--files", "12",
                   "--bytes", str(16 << 20), "--seed", "5"]), "generating the launcher's files")
    launcher = os.path.join(warm, "launcher", "tree")
    os.remove(os.path.join(launcher, "bin", "java"))  # the generator's runtime marker; a launcher has none
    jar = sorted(os.path.relpath(os.path.join(d, n), launcher) for d, _, ns in os.walk(launcher) for n in ns)[0]
    lines = os.path.join(warm, "command-lines.json")
    with open(lines, "w") as f:
        json.dump([{"os": [word for word, _, _ in systems], "arch": "x64",
                    "commandLine": ["-cp", "${launcherFiles}/" + jar, "bench.Launcher"]}], f)
    check(measure([ctx.publish, "launcher", "--files", launcher, "--jvm", JVM_WARM, "--command-lines", lines]
                  + pins + ["--out", ctx.site, "--key", os.path.join(ctx.e2e, "launcher.pem")]),
          "publishing the launcher")
    ctx.warm_site = (warm, jar)
    return ctx.warm_site

