"""The context of one benchmark run, which every figure takes as an argument:
the arguments, the bench tree's tools and key material, the work and cache
directories, the generated trees, the server (nginx through tests/support's
distribution.Server) and its URLs, the X display, the Windows edition's tree,
and what the run has found so far (the figures' data, notes and profiles).
"""

import os
import subprocess

import measuring
from distribution import Server  # tests/support, on PYTHONPATH
from e2e_support import wait_for
from measuring import check, log, measure

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JVM_TREE = "bench"          # the big tree, published as a runtime
JVM_WARM = "bench-jre"      # the warm start's small runtime


class RunContext:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.cache = os.path.abspath(args.cache)
        self.work = os.path.join(self.build, "bench-run")
        self.e2e = os.path.join(self.build, "e2e")
        self.tool = os.path.join(self.build, "bench", "zundel-bench")
        self.publish = os.path.join(self.build, "tools", "publish", "zundel-publish")
        self.start_floor = os.path.join(self.build, "bench", "zundel-bench-start-floor")
        self.port = args.port
        self.site = os.path.join(self.work, "site")
        self.server = Server(os.path.join(ROOT, "tools", "serve"), os.path.join(self.work, "nginx"))
        self.results = {}
        self.notes = []
        self.profiles = {}
        self.figure_seconds = {}  # each figure's time, by its name in --only
        self.xvfb = None
        # The Windows edition's tree (figures w1 to w3), and the Wine prefix
        # they run in: a throwaway copy of the shared one, made when needed.
        self.windows = os.path.abspath(args.windows_build)
        self.wine_prefix = None
        self.warm_site = None
        self.win_tool = os.path.join(self.windows, "bench", "zundel-bench.exe")
        self.win_floor = os.path.join(self.windows, "bench", "zundel-bench-start-floor.exe")
        self.win_stub = os.path.join(self.windows, "tests", "stubs", "javaw.exe")
        self.win_program = os.path.join(self.windows, "src", "main", "Quorvane.exe")
        os.makedirs(self.work, exist_ok=True)
        os.makedirs(self.cache, exist_ok=True)
        for path in (self.tool, self.publish, self.start_floor, os.path.join(self.build, "bench", "zundel-bench-rusage")):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"bench: {path} is missing: build the bench tree first (./x bench does)")
        measuring.use_rusage(os.path.join(self.build, "bench", "zundel-bench-rusage"))

    def tree(self, files=None, size=None):
        """The big tree (--files, --bytes), or one of `files` files and `size`
        bytes in all, generated once into the cache."""
        files = self.args.files if files is None else files
        size = self.args.bytes if size is None else size
        directory = os.path.join(self.cache, f"tree-{files}-{size}")
        stamp = os.path.join(directory, "done")
        if not os.path.exists(stamp):
            log(f"generating the tree ({files} files, {size / 1e6:.0f} MB) in {directory}")
            check(measure([self.tool, "gen-tree", "--out", directory, "--files", str(files), "--bytes", str(size)]),
                  "generating the tree")
            open(stamp, "w").close()
        return directory

    def serve(self):
        os.makedirs(self.site, exist_ok=True)
        self.server.start(self.site, self.port, self.e2e)

    def stop(self):
        self.server.stop_if_running()
        if self.wine_prefix is not None:
            self.wine_prefix.stop()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def display(self):
        number = self.args.display
        socket = f"/tmp/.X11-unix/X{number}"
        if not os.path.exists(socket):
            self.xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                          "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: os.path.exists(socket), 10, interval=0.1)
        return f":{number}"

    def url(self, path=""):
        return f"https://localhost:{self.port}/{path}"

    def windows_ready(self):
        """Whether the Windows edition's tree is built (what w1 to w3 run)."""
        return all(os.path.exists(path) for path in (self.win_tool, self.win_floor, self.win_stub, self.win_program))

