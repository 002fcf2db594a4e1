#!/usr/bin/env python3
"""The README's operator walkthrough, run as written.

    walkthrough_test.py --readme README.md --material DIR --work DIR

Every shell block of the README's "Publishing a distribution" section that a
`<!-- walkthrough -->` line precedes is run, in order, in one bash
(`set -euo pipefail`), from the repository's root, with HOME in the work
directory: the publisher built by `./x publisher`, keys made, this machine's
JDK published as installed (its links into /etc followed) and from an
archive, the command lines written, the launcher published, the site
verified on disk, served by tools/serve and verified again over HTTPS. What
an operator brings is put in place first: the server's certificate and key
and the root of its authority (the build tree's test material, a localhost
certificate).

Then the site holds what the walkthrough says: the launcher channel's
envelope, both runtimes with their pins, and the access log of nginx shows
the HTTPS verify reading the site.
"""

import argparse
import os
import re
import shutil
import subprocess
import unittest

from distribution import Server
from suite_runner import finish, fresh_work, run_test_cases

ARGS = None
MARK = "<!-- walkthrough -->"


def walkthrough_blocks(readme):
    """The shell blocks that MARK precedes in the operators' section,
    dedented, in order."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start = text.index("## Publishing a distribution")
    end = text.index("\n## ", start + 1)
    lines = text[start:end].splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == MARK:
            fence = i + 1
            assert lines[fence].strip() == "```sh", f"{MARK} must be followed by a ```sh block: {lines[fence]!r}"
            indent = len(lines[fence]) - len(lines[fence].lstrip())
            body = []
            i = fence + 1
            while lines[i].strip() != "```":
                body.append(lines[i][indent:])
                i += 1
            blocks.append("\n".join(body))
        i += 1
    return blocks


class Walkthrough(unittest.TestCase):

    def test_the_operators_walkthrough_runs_as_written(self):
        blocks = walkthrough_blocks(ARGS.readme)
        self.assertGreaterEqual(len(blocks), 8, "the walkthrough's blocks")
        home = os.path.join(ARGS.work, "home")
        dist = os.path.join(home, "quorvane-dist")
        os.makedirs(dist)
        # What the operator brings: the server's certificate and key, and
        # the root of the authority that issued them.
        for source, target in (("localhost.pem", "server.pem"), ("localhost.key", "server.key"), ("ca.pem", "ca.pem")):
            shutil.copyfile(os.path.join(ARGS.material, source), os.path.join(dist, target))
        script = "set -euo pipefail\n" + "\n".join(blocks) + "\n"
        repo = os.path.dirname(os.path.abspath(ARGS.readme))
        # One build job: the other tests run beside this one.
        env = dict(os.environ, HOME=home, JOBS="1")
        result = subprocess.run(["bash", "-c", script], cwd=repo, env=env, capture_output=True, text=True,
                                timeout=1500)
        # nginx is stopped by the walkthrough's last block; a failure before
        # it leaves it running.
        if result.returncode != 0:
            Server(os.path.join(repo, "tools", "serve"), os.path.join(dist, "serve")).stop_if_running()
        self.assertEqual(result.returncode, 0, f"the walkthrough failed:\n{result.stdout[-3000:]}\n"
                                               f"{result.stderr[-3000:]}")
        site = os.path.join(dist, "site")
        self.assertTrue(os.path.isfile(os.path.join(site, "launcher.v1", "manifest.json")))
        for jvm in ("jre-17", "jre-17b"):
            runtime = os.path.join(site, "jvm.v1", jvm, "linux")
            for name in ("manifest.json.gz", "manifest.sig.json", "version.txt"):
                self.assertTrue(os.path.isfile(os.path.join(runtime, name)), f"{jvm}: {name}")
        with open(os.path.join(site, "jvm.v1", "jre-17", "linux", "version.txt")) as f:
            self.assertEqual(f.read(), "2\n", "the release published the runtime's version 2")
        # Every check said so: verify on disk, the release's own, and verify
        # over HTTPS.
        self.assertEqual(len(re.findall(r": no faults;", result.stdout)), 3, result.stdout[-3000:])
        with open(os.path.join(dist, "serve", "access.log"), encoding="utf-8", errors="replace") as f:
            self.assertRegex(f.read(), r'"GET /launcher\.v1/manifest\.json HTTP/[\d.]+" 200 ')


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--material", required=True, help="the build tree's e2e directory (a localhost certificate)")
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    fresh_work(ARGS.work)
    finish(ARGS.work, run_test_cases(rest))


if __name__ == "__main__":
    main()
