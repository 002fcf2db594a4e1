#!/usr/bin/env python3
"""End-to-end server faults: the real program against a distribution whose
server misbehaves.

    fault_test.py (the same arguments as e2e_test.py) --testserver PATH

The distribution, the editions and the way the program is run are the
harness's (tests/support/e2e_harness.py). The publisher's site check
(zundel-publish verify) passes the site, from its tree and through nginx,
before any run. A first run installs version 1 into the profile "user"; then
nginx is restarted with faults (a missing file, a location answering 500, one
redirecting to itself, a document of exactly 1 MiB, a certificate from an
authority the program does not trust or for another host name) and the program
is run against each:

  - a fault on a launcher object fails the run with the exact message after
    three attempts; the launcher files, the stored envelope and the runtime
    stay as they were and nothing is started;
  - a fault on the launcher channel's document is no server: with the stored
    envelope the installed copy starts what it has and logs nothing; in a
    fresh profile the first run fails with the exact message and leaves
    nothing behind.

Last, a proxy from the environment (the CONNECT proxy of the test server,
tools/testserver, given by --testserver) carries the program's requests,
NO_PROXY bypasses it, and a proxy that cannot be reached is no server.
"""

import http.client
import os
import socket
import ssl
import subprocess
import sys
import unittest

import e2e_harness as base
from distribution import launcher_files
from e2e_editions import make_edition
from e2e_runs import ProgramRuns, step, timed
from e2e_support import file_bytes, tree_of

DOCUMENT_LIMIT = 1024 * 1024

# What the TLS stack of each edition says when the server's certificate does
# not hold up (the HTTP client's own wording; OpenSSL natively, Schannel under
# Wine).
TLS_FAILURES = {
    ("linux", "stranger"): "SSL certificate problem: unable to get local issuer certificate",
    ("linux", "wronghost"): "SSL: no alternative certificate subject name matches target host name 'localhost'",
}


class TestServerProxy:
    """The CONNECT proxy of the test server (tools/testserver), an instance
    of its own in the work directory: it tunnels to localhost only and writes
    down each tunnel's target, which its HTTPS listener lists (/tunnels/)."""

    def __init__(self, context):
        self.testserver = context.args.testserver
        self.dir = os.path.join(context.work, "testserver")
        subprocess.run([self.testserver, "start", "--dir", self.dir], check=True, timeout=90,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(self.dir, "ports")) as f:
            self.ports = {name: int(port) for name, port in (line.split() for line in f if line.strip())}
        self.port = self.ports["proxy"]

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    @property
    def tunnels(self):
        """The targets ("host:port") of the tunnels so far, in order."""
        context = ssl.create_default_context(cafile=os.path.join(self.dir, "ca.pem"))
        connection = http.client.HTTPSConnection("localhost", self.ports["main"], context=context, timeout=30)
        try:
            connection.request("GET", "/tunnels/")
            response = connection.getresponse()
            body = response.read().decode()
        finally:
            connection.close()
        assert response.status == 200, f"the test server's list of tunnels: {response.status} {body}"
        return body.splitlines()

    def stop(self):
        subprocess.run([self.testserver, "stop", "--dir", self.dir], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)


class ProxyEnvironment:
    """Sets proxy variables for the program's next runs (both editions read
    them from the environment they are started with)."""

    NAMES = ("ALL_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY",
             "all_proxy", "https_proxy", "http_proxy", "no_proxy")

    def __init__(self, context, **values):
        self.wine = context.wine
        self.values = values

    def __enter__(self):
        self.envs = [os.environ] + ([self.wine.env] if self.wine is not None else [])
        self.saved = [{n: env.get(n) for n in self.NAMES} for env in self.envs]
        for env in self.envs:
            for name in self.NAMES:
                env.pop(name, None)
            env.update(self.values)

    def __exit__(self, *exc):
        for env, saved in zip(self.envs, self.saved):
            for name, value in saved.items():
                if value is None:
                    env.pop(name, None)
                else:
                    env[name] = value
        return False


class ServerFaults(ProgramRuns, unittest.TestCase):
    """In order: the first install, then the faults against it."""

    @classmethod
    def setUpClass(cls):
        cls.serve_version_1(base.context(), verify=True)
        cls.e = make_edition(cls.context, "user")
        cls.fresh_count = 0

    def setUp(self):
        if self.broken:
            self.skipTest(f"needs the state that {self.broken} should have left")
        self.dist.requests()

    # -- helpers

    def url(self, path):
        return self.dist.base_url + path

    def state(self):
        e = self.e
        return (tree_of(e.files), file_bytes(e.stored_manifest), tree_of(e.runtime))

    def assert_intact(self, before):
        files, stored, runtime = before
        e = self.e
        self.assertEqual(tree_of(e.files), files, "the launcher's files changed")
        self.check_stored_envelope(stored)
        self.assertEqual(tree_of(e.runtime), runtime, "the runtime changed")

    def logged(self, run):
        self.assertEqual(len(run.log), 1, run.log)
        return self.context.log_line.match(run.log[0]).group(2)

    def assert_no_stored_manifest_tail(self, tail):
        if not self.context.windows:
            self.assertEqual(tail, "No such file or directory (os error 2)")
        else:
            self.assertRegex(tail, r"^\S.* \(os error 2\)$")

    def serve(self, cert="localhost", include=None):
        self.dist.start(cert=cert, directives=include)
        self.dist.requests()

    def tls_failure(self, cert):
        return TLS_FAILURES.get((self.context.edition, cert))

    # -- 0

    @step
    def test_0_first_install(self):
        with timed("first install"):
            run = self.run_program(self.e.download(), expect_success=True)
        self.check_started(run, 1, settled=True)
        self.check_launcher_files(1)
        self.check_runtime(1)

    # -- 1: faults on an object of a newer launcher

    @step
    def test_1_object_faults_fail_the_run_and_keep_the_earlier_state(self):
        e = self.e
        # Version 1 and one new file: only that file is to be fetched, and
        # nothing of version 1 is pruned, so the tree stays exactly as it was.
        path = "launcher.v1/files/lib/extra.jar"
        self.dist.publish_launcher("custom", 2, files=dict(launcher_files(1), **{"lib/extra.jar": b"extra\n" * 5000}))
        self.dist.assert_sound()
        server_copy = os.path.join(self.dist.root, *path.split("/"))
        kept = server_copy + ".kept"
        cases = [
            # name, nginx directives, remove the server's copy, cause, requests per attempt
            ("404", None, True, "HTTP status 404", 1),
            ("500", f"location = /{path} {{ return 500; }}\n", False, "HTTP status 500", 1),
            ("redirect loop", f"location = /{path} {{ return 302 /{path}; }}\n", False, "more than 10 redirects", 11),
        ]
        try:
            for name, include, remove, cause, per_attempt in cases:
                with self.subTest(name):
                    if remove:
                        os.rename(server_copy, kept)
                    try:
                        self.serve(include=include)
                        # The site check names the fault before any client meets
                        # it: from the tree when the file is missing there, and
                        # over HTTPS with the client's own words either way.
                        if remove:
                            self.assertEqual(self.dist.verify(), (1, [f"{path}: missing"]))
                        self.assertEqual(self.dist.verify(url=True), (1, [f"{path}: fetching {self.url(path)}: {cause}"]))
                        self.dist.requests()
                        before = self.state()
                        with timed(f"object {name}"):
                            run = self.run_program(e.installed, expect_success=False)
                    finally:
                        if remove:
                            os.rename(kept, server_copy)
                    self.assertEqual(self.logged(run), f"fetching {self.url(path)}: {cause}")
                    self.assertIsNone(run.started)
                    self.assert_intact(before)
                    self.check_launcher_files(1)
                    got = self.dist.requests()
                    self.assertEqual(sum(1 for _, p, _ in got if p == "/" + path), 3 * per_attempt, got)
                    self.assertNotIn(True, [p.startswith("/jvm.v1/") for _, p, _ in got], "the runtime was not looked at")
        finally:
            self.dist.publish_launcher(1, 1)
            self.serve()

    # -- 2: faults on the launcher channel's document

    def document_cases(self):
        path = "launcher.v1/manifest.json"
        return path, [
            # name, certificate, nginx directives, the server's document (None: none), cause
            ("404", "localhost", None, None, f"fetching {self.url(path)}: HTTP status 404"),
            ("500", "localhost", f"location = /{path} {{ return 500; }}\n", b"", f"fetching {self.url(path)}: HTTP status 500"),
            ("redirect loop", "localhost", f"location = /{path} {{ return 302 /{path}; }}\n", b"",
             f"fetching {self.url(path)}: more than 10 redirects"),
            ("exactly 1 MiB", "localhost", None, b"{" + b" " * (DOCUMENT_LIMIT - 2) + b"}",
             f"{self.url(path)} is too large to be a manifest"),
            ("untrusted CA", "stranger", None, b"", None),
            ("wrong host name", "wronghost", None, b"", None),
        ]

    def with_document_fault(self, cert, include, document, body):
        """Runs body() with the fault in place; the good document comes back after."""
        path = os.path.join(self.dist.launcher_dir(), "manifest.json")
        good = file_bytes(path)
        try:
            if document is None:
                os.unlink(path)
            elif document:
                with open(path, "wb") as f:
                    f.write(document)
            self.serve(cert=cert, include=include)
            return body()
        finally:
            with open(path, "wb") as f:
                f.write(good)

    @step
    def test_2_document_faults_with_a_stored_envelope_start_what_is_there(self):
        e = self.e
        try:
            for name, cert, include, document, _ in self.document_cases()[1]:
                with self.subTest(name):
                    before = self.state()
                    with timed(f"document {name}, stored envelope"):
                        run = self.with_document_fault(
                            cert, include, document, lambda: self.run_program(e.installed, expect_success=True))
                    self.check_started(run, 1)
                    self.assert_intact(before)
                    self.check_runtime(1)
        finally:
            self.serve()

    @step
    def test_3_document_faults_on_a_first_run_fail_and_leave_nothing(self):
        path, cases = self.document_cases()
        try:
            for name, cert, include, document, cause in cases:
                with self.subTest(name):
                    ServerFaults.fresh_count += 1
                    fresh = make_edition(self.context, f"fresh-{ServerFaults.fresh_count}")
                    with timed(f"document {name}, first run"):
                        run = self.with_document_fault(
                            cert, include, document,
                            lambda: self.run_program(fresh.download(), expect_success=False, e=fresh))
                    message = self.logged(run)
                    head, sep, tail = message.partition("), а локальной копии нет: no stored manifest: ")
                    self.assertTrue(sep, message)
                    self.assertTrue(head.startswith("сервер недоступен ("), message)
                    inner = head[len("сервер недоступен ("):]
                    if cause is None:
                        prefix = f"fetching {self.url(path)}: "
                        self.assertTrue(inner.startswith(prefix), message)
                        expected = self.tls_failure(cert)
                        if expected is not None:
                            self.assertEqual(inner[len(prefix):], expected)
                        else:
                            self.assertRegex(inner[len(prefix):], r"\S", message)
                        print(f"\n  {name}: {message}", file=sys.stderr, end="")
                    else:
                        self.assertEqual(inner, cause)
                    self.assert_no_stored_manifest_tail(tail)
                    self.assertIsNone(run.started)
                    self.assertFalse(os.path.exists(fresh.files), "no launcher file arrived")
                    self.assertFalse(os.path.exists(fresh.stored_manifest))
                    self.assertFalse(os.path.exists(os.path.join(fresh.common, "jvm")))
                    got = self.dist.requests()
                    if cert == "localhost" and include is None:
                        # nginx did answer: the whole document, or a 404.
                        self.assertEqual([(p, s) for _, p, s in got],
                                         [("/" + path, 404 if document is None else 200)])
        finally:
            self.serve()

    # -- 4: a proxy from the environment

    @step
    def test_4_a_proxy_from_the_environment_carries_the_requests(self):
        e = self.e
        proxy = TestServerProxy(self.context)
        try:
            target = f"localhost:{self.context.port}"
            with ProxyEnvironment(self.context, HTTPS_PROXY=proxy.url()):
                with timed("through the proxy"):
                    run = self.run_program(e.installed, expect_success=True)
            self.check_started(run, 1)
            # One document fetch (the runtime is pinned and current), one tunnel.
            self.assertEqual(proxy.tunnels, [target])
            self.check_requests(["/launcher.v1/manifest.json"])

            with ProxyEnvironment(self.context, HTTPS_PROXY=proxy.url(), NO_PROXY="localhost"):
                with timed("NO_PROXY"):
                    run = self.run_program(e.installed, expect_success=True)
            self.check_started(run, 1)
            self.assertEqual(proxy.tunnels, [target], "NO_PROXY=localhost goes around the proxy")
            self.check_requests(["/launcher.v1/manifest.json"])
        finally:
            proxy.stop()
        # A proxy that is not there is no server: the stored envelope serves.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as unused:
            unused.bind(("127.0.0.1", 0))
            dead = unused.getsockname()[1]  # bound, never listening: connections are refused
            before = self.state()
            with ProxyEnvironment(self.context, HTTPS_PROXY=f"http://127.0.0.1:{dead}"):
                with timed("unreachable proxy"):
                    run = self.run_program(e.installed, expect_success=True)
        self.check_started(run, 1)
        self.assert_intact(before)
        self.check_requests([])


def main():
    parser = base.argument_parser()
    parser.add_argument("--testserver", required=True, help="zundel-testserver, whose CONNECT proxy the proxy case uses")
    args, rest = parser.parse_known_args()
    # A test server that an interrupted earlier run left behind.
    if os.path.exists(os.path.join(args.work, "testserver", "pid")):
        subprocess.run([args.testserver, "stop", "--dir", os.path.join(args.work, "testserver")], timeout=60,
                       stdout=subprocess.DEVNULL)
    base.run_suite("faults", args, rest)


if __name__ == "__main__":
    main()
