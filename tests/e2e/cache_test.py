#!/usr/bin/env python3
"""The cache rules of the site server (tools/serve): what a CDN in front of a
site may keep, read from the answers of nginx itself.

    cache_test.py --serve PATH --material DIR --work DIR

A small site is laid out by hand and served over HTTPS on a free port with the
build's own certificate authority. Objects by digest ("jvm.v1/.../files/xx/
<64 hex digits>") are the only answers a cache may keep as they are; the
signed documents, version.txt and the launcher's files by path change in place
with each publication, so a cache must revalidate them, and nginx must answer
a revalidation with 304 while the file is unchanged and with the new bytes
once it has been replaced. An error answer is never kept as an object.
"""

import argparse
import http.client
import os
import socket
import ssl
import unittest

from distribution import Server
from suite_runner import finish, fresh_work, run_test_cases

ARGS = None

IMMUTABLE = "public, max-age=31536000, immutable"
REVALIDATE = "no-cache"
DIGEST = "ab" + "0123456789abcdef" * 3 + "0123456789abcd"
assert len(DIGEST) == 64

# path below the base URL, its content (None: not there), expected status, expected Cache-Control
CASES = [
    ("launcher.v1/manifest.json", b'{"manifest": ""}', 200, REVALIDATE),
    ("launcher.v1/files/client.jar", b"client", 200, REVALIDATE),
    ("launcher.v1/files/lib/a.jar", b"library", 200, REVALIDATE),
    # A launcher file whose path looks like an object's is still a file by path.
    (f"launcher.v1/files/ab/{DIGEST}", b"by path", 200, REVALIDATE),
    ("jvm.v1/jre-21/linux/manifest.json.gz", b"\x1f\x8b gzip", 200, REVALIDATE),
    ("jvm.v1/jre-21/linux/manifest.sig.json", b'{"ed25519": {}}', 200, REVALIDATE),
    ("jvm.v1/jre-21/linux/manifest.json.sig", b"signature", 200, REVALIDATE),
    ("jvm.v1/jre-21/linux/version.txt", b"21\n", 200, REVALIDATE),
    (f"jvm.v1/jre-21/linux/files/ab/{DIGEST}", b"object", 200, IMMUTABLE),
    # A runtime identifier of two components.
    (f"jvm.v1/vendor/jre-21/windows/files/ab/{DIGEST}", b"object", 200, IMMUTABLE),
    # Not an object's name: revalidated.
    ("jvm.v1/jre-21/linux/files/ab/abc", b"short", 200, REVALIDATE),
    (f"jvm.v1/jre-21/linux/files/{DIGEST}", b"no fan-out", 200, REVALIDATE),
    # An object that is not there yet must not be kept as missing for a year.
    (f"jvm.v1/jre-21/linux/files/cd/cd{DIGEST[2:]}", None, 404, REVALIDATE),
    ("launcher.v1/files/missing.jar", None, 404, REVALIDATE),
]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CacheRules(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = os.path.join(ARGS.work, "www")
        cls.server = Server(ARGS.serve, os.path.join(ARGS.work, "nginx"))
        for path, content, _, _ in CASES:
            if content is not None:
                cls.write(path, content)
        cls.port = free_port()
        cls.server.start(cls.root, cls.port, ARGS.material)
        cls.context = ssl.create_default_context(cafile=os.path.join(ARGS.material, "ca.pem"))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    @classmethod
    def write(cls, path, content):
        target = os.path.join(cls.root, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target + ".new", "wb") as f:
            f.write(content)
        os.replace(target + ".new", target)

    def get(self, path, headers=None):
        connection = http.client.HTTPSConnection("localhost", self.port, context=self.context, timeout=30)
        try:
            connection.request("GET", "/" + path, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def test_each_answer_carries_its_cache_rule(self):
        for path, content, status, cache_control in CASES:
            with self.subTest(path):
                got_status, headers, body = self.get(path)
                self.assertEqual(got_status, status)
                self.assertEqual(headers.get("Cache-Control"), cache_control)
                if content is not None:
                    self.assertEqual(body, content)

    def test_revalidation_answers_304_until_the_file_is_replaced(self):
        for path in ("launcher.v1/manifest.json", "launcher.v1/files/client.jar",
                     "jvm.v1/jre-21/linux/version.txt"):
            with self.subTest(path):
                status, headers, old = self.get(path)
                self.assertEqual(status, 200)
                self.assertIn("ETag", headers)
                self.assertIn("Last-Modified", headers)
                status, again, body = self.get(path, {"If-None-Match": headers["ETag"]})
                self.assertEqual((status, body), (304, b""))
                self.assertEqual(again.get("Cache-Control"), REVALIDATE)
                # A new publication: other bytes under the same name.
                self.write(path, old + b" and more, as published later")
                status, fresh, body = self.get(path, {"If-None-Match": headers["ETag"],
                                                      "If-Modified-Since": headers["Last-Modified"]})
                self.assertEqual(status, 200)
                self.assertEqual(body, old + b" and more, as published later")
                self.assertNotEqual(fresh["ETag"], headers["ETag"])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    parser.add_argument("--material", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    Server(ARGS.serve, os.path.join(ARGS.work, "nginx")).stop_if_running()
    fresh_work(ARGS.work)
    finish(ARGS.work, run_test_cases(rest))


if __name__ == "__main__":
    main()
