"""The harness that the end-to-end scripts of tests/e2e share: the real
program against a real distribution.

A distribution is published with the publisher (zundel-publish) and the
build tree's own keys (--material: the build's e2e directory), served by
nginx over HTTPS on localhost (tools/serve) with a certificate from the
build's own authority, and the program is run as a user would run it: from
a download folder, then as its installed copy. Its Java runtime is a small
tree whose Java program is the stand-in (tests/stubs), which writes down its
arguments, environment and working directory next to itself.

Its parts, each a module of tests/support that takes the run's Context
(e2e_context.py) as an argument:
- distribution.py: the published file sets, the publisher and nginx
  (Distribution, Server); a script that grows the file sets passes its own;
- e2e_editions.py: the editions (a profile, how to run the program there,
  what its paths look like);
- e2e_runs.py: the running and checking of one start of the program
  (ProgramRuns, a mixin for the scripts' test cases);
- here: the arguments every script takes (argument_parser) and the run of
  its test cases (run_suite, on suite_runner.py), which makes the Context
  that the test cases take (context()).

Windows edition: every run goes through Wine, in a throwaway Wine prefix (a
copy of the shared one) that run_suite makes.

The scripts import these modules from tests/support through PYTHONPATH,
which their ctest registrations set (tests/CMakeLists.txt); by hand:
PYTHONPATH=tests/support python3 tests/e2e/e2e_test.py ...
"""

import argparse
import os
import re
import subprocess
import sys
import time

from distribution import Server
from e2e_context import Context
from e2e_support import WinePrefix
from suite_runner import finish, fresh_work, run_test_cases

_context = None  # the run's Context (run_suite makes it)


def context():
    """The Context of the script's run, for its test cases' setUpClass."""
    assert _context is not None, "run_suite makes the context"
    return _context


def mounts_below(folder):
    """The mount points at or below `folder`, deepest first (empty where
    /proc/self/mounts cannot be read)."""
    folder = os.path.realpath(folder)
    try:
        with open("/proc/self/mounts", encoding="utf-8") as f:
            points = [line.split()[1] for line in f if len(line.split()) > 1]
    except OSError:
        return []
    # The table writes a space, tab, line feed and backslash as octal escapes.
    points = [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), p) for p in points]
    below = [p for p in points if p == folder or p.startswith(folder + "/")]
    return sorted(below, key=len, reverse=True)


def argument_parser():
    """The arguments every end-to-end script takes (CMake passes the same)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--edition", choices=("linux", "windows"), required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--stub-java", required=True)
    parser.add_argument("--publish", required=True)
    parser.add_argument("--material", required=True, help="the build tree's e2e directory (keys, certificates)")
    parser.add_argument("--serve", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runner")
    parser.add_argument("--version-text", required=True, help="the build's version text (ZUNDEL_VERSION_TEXT)")
    return parser


def run_suite(name, args, rest):
    """Runs the test cases of the script being run (__main__) in a fresh work
    directory, with a throwaway Wine prefix for the Windows edition, and exits
    with the outcome. The Context that the test cases take is made here."""
    global _context
    if not os.environ.get("DISPLAY"):
        print(f"{name}: the program opens a window: DISPLAY must name an X server (./x test starts Xvfb)",
              file=sys.stderr)
        sys.exit(1)
    if not os.access(args.publish, os.X_OK):
        print(f"{name}: no publisher at {args.publish}: build the native tree first", file=sys.stderr)
        sys.exit(1)
    # A server that an interrupted earlier run left behind holds the port.
    Server(args.serve, os.path.join(args.work, "nginx")).stop_if_running()
    if os.path.isdir(os.path.join(args.work, "wine-prefix")):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(args.work, "wine-prefix")),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    # A small file system that an interrupted earlier run left mounted there
    # (the disk-full script's) would keep the folder from being removed.
    for mount in mounts_below(args.work):
        subprocess.run(["umount", "-l", mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    fresh_work(args.work)
    started = time.monotonic()
    wine = None
    if args.edition == "windows":
        wine = WinePrefix(args.work, args.stub_java, display=os.environ["DISPLAY"])
    _context = Context(args, wine)
    try:
        passed = run_test_cases(rest, skips_fail=True)
    finally:
        if wine is not None:
            wine.stop()
    print(f"{name} ({args.edition}): {time.monotonic() - started:.1f} s in all", file=sys.stderr)
    finish(args.work, passed)
