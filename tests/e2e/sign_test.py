#!/usr/bin/env python3
"""The operators' Authenticode signing step (tools/sign/sign.sh, `x sign`).

    sign_test.py --program PATH --sign tools/sign/sign.sh --signed PATH --work DIR
                 --product NAME --publisher NAME --version-text TEXT --file-version A.B.C.D

A throwaway certificate authority issues a code-signing certificate (its key
behind a password in a file) and, for the refusals, a web server's
certificate; a small RFC 3161 time-stamping server answers with `openssl ts`.
Copies of the built Windows program are signed with the script, and
osslsigncode checks the results against that authority: the signed copy
verifies, an unsigned one and ones with a single byte changed after signing
do not; signing added the signature and changed nothing else (the version
resource reads the same before and after); the password never appears in a
command line, an environment or the output. Every refusal leaves the program
as it was, with nothing beside it.

The signed copy is left at --signed, where the settling and end-to-end
scenarios run it under Wine (tests/e2e/CMakeLists.txt).
"""

import argparse
import http.server
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import threading
import unittest

from e2e_support import file_bytes
from suite_runner import finish, fresh_work, run_test_cases

ARGS = None
PASSWORD = "correct horse, battery staple"  # with blanks: it must arrive whole


# ----------------------------------------------------------------------------
# A small reader of PE files: the places signing may change, the sections,
# and the version resource.


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        coff = pe + 4
        self.time_stamp_offset = coff + 4
        count = struct.unpack_from("<H", data, coff + 2)[0]
        optional_size = struct.unpack_from("<H", data, coff + 16)[0]
        optional = coff + 20
        assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not a 64-bit program"
        self.checksum_offset = optional + 64
        directories = optional + 112
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.security_entry_offset = directories + 4 * 8
        self.security = struct.unpack_from("<II", data, self.security_entry_offset)  # (file offset, size)
        self.sections = {}
        for i in range(count):
            header = optional + optional_size + 40 * i
            name = data[header:header + 8].rstrip(b"\0").decode()
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, header + 8)
            self.sections[name] = (rva, max(virtual_size, raw_size), raw_offset, raw_size)

    def offset_of(self, rva):
        for section_rva, size, raw_offset, _ in self.sections.values():
            if section_rva <= rva < section_rva + size:
                return raw_offset + rva - section_rva
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def version_resource(self):
        """(file offset, bytes) of the first RT_VERSION resource."""
        base = self.offset_of(self.resource_rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, directory + 12)
            return [struct.unpack_from("<II", self.data, directory + 16 + 8 * i) for i in range(named + ids)]

        target = next(t for name, t in entries(base) if name == 16)  # RT_VERSION
        while target & 0x80000000:  # name, then language: take the first
            target = entries(base + (target & 0x7FFFFFFF))[0][1]
        rva, size = struct.unpack_from("<II", self.data, base + target)
        offset = self.offset_of(rva)
        return offset, self.data[offset:offset + size]

    def version_info(self):
        """The fixed versions and every string of the version resource."""
        _, blob = self.version_resource()
        key, value, children = parse_version_block(blob, 0)[0]
        assert key == "VS_VERSION_INFO", key
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
        assert signature == 0xFEEF04BD
        info = {"fixed file version": f"{file_ms >> 16}.{file_ms & 0xFFFF}.{file_ls >> 16}.{file_ls & 0xFFFF}",
                "fixed product version": f"{product_ms >> 16}.{product_ms & 0xFFFF}.{product_ls >> 16}.{product_ls & 0xFFFF}"}
        for child_key, _, tables in children:
            if child_key == "StringFileInfo":
                for table_key, _, strings in tables:
                    for name, text, _ in strings:
                        info[f"{table_key}/{name}"] = text
        return info


def align4(n):
    return (n + 3) & ~3


def parse_version_block(blob, pos):
    """One node of VS_VERSIONINFO: ((key, value, children), end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", blob, pos)
    end = pos + length
    key_end = pos + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[pos + 6:key_end].decode("utf-16-le")
    value_pos = align4(key_end + 2)
    if value_type == 1:  # text: the length counts UTF-16 units
        value_end = min(value_pos + 2 * value_length, end)
        value = blob[value_pos:value_end].decode("utf-16-le").rstrip("\0")
    else:
        value_end = value_pos + value_length
        value = blob[value_pos:value_end]
    children, child = [], align4(value_end)
    while child < end:
        node, child_end = parse_version_block(blob, child)
        children.append(node)
        child = align4(child_end)
    return (key, value, children), end


# ----------------------------------------------------------------------------
# Certificates and a time-stamping server


EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"]


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{args} failed: {result.stderr}")
    return result


class Material:
    """The authorities, certificates and keys, made in `d`."""

    def __init__(self, d):
        self.d = d
        os.makedirs(d)
        self.password_file = self.path("password.txt")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")  # as an editor leaves it
        self.wrong_password_file = self.path("wrong-password.txt")
        with open(self.wrong_password_file, "w") as f:
            f.write("not the password\n")
        self.authority("ca", "Sign Test Root CA")
        self.authority("stranger-ca", "Sign Test Stranger CA")
        # RSA for the signer, as code-signing certificates mostly are; the
        # rest P-256, which is quicker to make.
        self.issue("signer", "ca", "Tolvar Code Signing Test", "codeSigning", password=True, key="rsa:2048")
        self.issue("web", "ca", "localhost", "serverAuth")
        run(["openssl", "genpkey", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", self.path("other.key")])
        # The time-stamping authority: a self-signed certificate for time stamping only.
        run(["openssl", "req", "-x509", *EC, "-nodes", "-keyout", self.path("tsa.key"),
             "-out", self.path("tsa.pem"), "-days", "2", "-subj", "/CN=Sign Test TSA",
             "-addext", "basicConstraints=critical,CA:FALSE", "-addext", "keyUsage=critical,digitalSignature",
             "-addext", "extendedKeyUsage=critical,timeStamping"])
        with open(self.path("tsa.serial"), "w") as f:
            f.write("01\n")
        with open(self.path("tsa.cnf"), "w") as f:
            f.write("[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\n"
                    f"serial = {self.path('tsa.serial')}\nsigner_cert = {self.path('tsa.pem')}\n"
                    f"signer_key = {self.path('tsa.key')}\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                    "digests = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n")

    def path(self, name):
        return os.path.join(self.d, name)

    def authority(self, name, subject):
        run(["openssl", "req", "-x509", *EC, "-nodes", "-keyout", self.path(name + ".key"),
             "-out", self.path(name + ".pem"), "-days", "2", "-subj", f"/CN={subject}",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])

    def issue(self, name, ca, subject, usage, password=False, key=None):
        key_protection = ["-passout", f"file:{self.password_file}"] if password else ["-nodes"]
        run(["openssl", "req", *(["-newkey", key] if key else EC), *key_protection, "-keyout", self.path(name + ".key"),
             "-out", self.path(name + ".csr"), "-subj", f"/CN={subject}"])
        with open(self.path(name + ".ext"), "w") as f:
            f.write(f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage={usage}\n")
        run(["openssl", "x509", "-req", "-in", self.path(name + ".csr"), "-CA", self.path(ca + ".pem"),
             "-CAkey", self.path(ca + ".key"), "-CAcreateserial", "-days", "2",
             "-extfile", self.path(name + ".ext"), "-out", self.path(name + ".pem")])


class TimeStampingServer:
    """RFC 3161 over HTTP on localhost: each query answered by `openssl ts -reply`."""

    def __init__(self, material):
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                server.requests += 1
                with tempfile.TemporaryDirectory(dir=material.d) as d:
                    with open(os.path.join(d, "query.tsq"), "wb") as f:
                        f.write(query)
                    result = subprocess.run(["openssl", "ts", "-reply", "-config", material.path("tsa.cnf"),
                                             "-queryfile", os.path.join(d, "query.tsq"),
                                             "-out", os.path.join(d, "reply.tsr")], capture_output=True, timeout=60)
                    if result.returncode != 0:
                        self.send_error(500)
                        return
                    reply = file_bytes(os.path.join(d, "reply.tsr"))
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ----------------------------------------------------------------------------
# Running the script and osslsigncode


class Tools:
    """The script with osslsigncode and openssl behind recording stand-ins:
    each call's arguments and environment land in `calls.log`."""

    def __init__(self, d):
        self.log = os.path.join(d, "calls.log")
        self.shims = os.path.join(d, "shims")
        os.makedirs(self.shims)
        for tool in ("osslsigncode", "openssl"):
            real = shutil.which(tool)
            if real is None:
                raise RuntimeError(f"{tool} is not installed (./x setup installs it)")
            shim = os.path.join(self.shims, tool)
            with open(shim, "w") as f:
                f.write("#!/bin/sh\n"
                        f"{{ printf 'call'; printf ' [%s]' \"$0\" \"$@\"; echo; env; }} >> '{self.log}'\n"
                        f"exec '{real}' \"$@\"\n")
            os.chmod(shim, 0o755)
        self.env = dict(os.environ, PATH=self.shims + os.pathsep + os.environ["PATH"])

    def sign(self, program, *options, script=None):
        return subprocess.run(["bash", script or ARGS.sign, *options, program], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


def verify(program, ca, *options):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, *options, "-in", program],
                          capture_output=True, text=True, timeout=120)


def place_copy(directory, name=None):
    """A copy of the built program alone in a fresh directory."""
    os.makedirs(directory)
    path = os.path.join(directory, name or os.path.basename(ARGS.program))
    shutil.copyfile(ARGS.program, path)
    os.chmod(path, 0o755)
    return path


def snapshot(path):
    st = os.stat(path)
    return file_bytes(path), st.st_ino, st.st_mtime_ns, sorted(os.listdir(os.path.dirname(path)))


# ----------------------------------------------------------------------------
# The tests


class SignTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = ARGS.work
        cls.m = Material(os.path.join(cls.work, "material"))
        cls.tools = Tools(cls.work)
        cls.tsa = TimeStampingServer(cls.m)
        cls.original = file_bytes(ARGS.program)
        cls.url = "https://quorvane.invalid/about?from=signing&lang=en"
        # The program signed as an operator would, the key behind its password.
        cls.program = place_copy(os.path.join(cls.work, "signed"))
        cls.result = cls.tools.sign(cls.program, "--cert", cls.m.path("signer.pem"), "--key", cls.m.path("signer.key"),
                                    "--pass-file", cls.m.password_file, "--ca-file", cls.m.path("ca.pem"),
                                    "--name", ARGS.product, "--url", cls.url)
        cls.signed = file_bytes(cls.program) if cls.result.returncode == 0 else None

    @classmethod
    def tearDownClass(cls):
        cls.tsa.stop()

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, f"signing failed: {self.result.stderr}")

    def fresh_directory(self):
        return tempfile.mkdtemp(prefix="case-", dir=self.work)

    def outside_directory(self):
        """A fresh directory in no build tree (the work directory lies in
        the build tree that runs the tests), removed at the end."""
        directory = tempfile.mkdtemp(prefix="zundel-sign-")
        self.addCleanup(shutil.rmtree, directory, True)
        return directory

    def test_a_program_in_a_build_tree_takes_that_trees_home_page(self):
        tree = self.outside_directory()
        with open(os.path.join(tree, "CMakeCache.txt"), "w") as f:
            f.write("ZUNDEL_PRODUCT_NAME:STRING=Other\nZUNDEL_HOME_PAGE_URL:STRING=https://tree.invalid/home\n")
        program = place_copy(os.path.join(tree, "src", "main"))
        result = self.tools.sign(program, "--cert", self.m.path("signer.pem"), "--key", self.m.path("signer.key"),
                                 "--pass-file", self.m.password_file, "--ca-file", self.m.path("ca.pem"))
        self.assertEqual(result.returncode, 0, result.stderr)
        checked = verify(program, self.m.path("ca.pem"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn(f"Text description: {ARGS.product}\n", checked.stdout, "the name is the program's own")
        self.assertIn("URL description: https://tree.invalid/home\n", checked.stdout)

    # -- helpers

    def assert_only_the_signature_added(self, original, signed):
        """The signed file is the original with its checksum and certificate
        table entry set, padded to 8 bytes, and one certificate table
        (WIN_CERTIFICATE, PKCS#7 signed data) appended up to its end."""
        before, after = Pe(original), Pe(signed)
        self.assertEqual(before.security, (0, 0), "the built program carries no signature")
        offset, size = after.security
        self.assertEqual(offset, (len(original) + 7) // 8 * 8, "the signature starts at the 8-byte aligned end")
        self.assertEqual(offset + size, len(signed), "the signature runs to the end of the file")
        self.assertEqual(signed[len(original):offset], bytes(offset - len(original)), "padding is zeros")
        length, revision, kind = struct.unpack_from("<IHH", signed, offset)
        self.assertEqual((revision, kind), (0x0200, 0x0002), "WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA")
        self.assertLessEqual(length, size)

        def masked(data):
            data = bytearray(data[:len(original)])
            data[before.checksum_offset:before.checksum_offset + 4] = bytes(4)
            data[before.security_entry_offset:before.security_entry_offset + 8] = bytes(8)
            return bytes(data)

        a, b = masked(original), masked(signed)
        if a != b:
            first = next(i for i in range(len(a)) if a[i] != b[i])
            self.fail(f"signing changed the program at offset {first:#x}, outside the checksum and the "
                      f"certificate table entry")

    def assert_untouched(self, before, path, result):
        self.assertNotEqual(result.returncode, 0, "the script reports the failure")
        data, inode, mtime, listing = snapshot(path)
        self.assertTrue(data == before[0], "the program's bytes are unchanged")
        self.assertEqual((inode, mtime), before[1:3], "the program's file was not replaced or written")
        self.assertEqual(listing, before[3], "nothing is left beside the program")
        self.assertNotIn("signed ", result.stdout)

    # -- signing

    def test_signed_program_verifies_against_its_authority_and_only_gained_the_signature(self):
        self.assertIn(f"signed {self.program}", self.result.stdout)
        self.assertEqual(os.listdir(os.path.dirname(self.program)), [os.path.basename(self.program)],
                         "no temporary file is left beside the program")
        self.assertEqual(stat.S_IMODE(os.stat(self.program).st_mode), 0o755, "the program stays executable")
        good = verify(self.program, self.m.path("ca.pem"))
        self.assertEqual(good.returncode, 0, good.stdout + good.stderr)
        self.assertRegex(good.stdout, r"Message digest algorithm\s*:\s*SHA256")
        self.assertRegex(good.stdout, rf"Text description: {re.escape(ARGS.product)}\n")
        self.assertRegex(good.stdout, rf"URL description: {re.escape(self.url)}\n")
        self.assertIn("Number of verified signatures: 1", good.stdout)
        # Against an authority that did not issue the certificate, it does not.
        stranger = verify(self.program, self.m.path("stranger-ca.pem"))
        self.assertNotEqual(stranger.returncode, 0, stranger.stdout)
        self.assert_only_the_signature_added(self.original, self.signed)
        # Keep the signed copy for the scenarios run under Wine.
        os.makedirs(os.path.dirname(ARGS.signed), exist_ok=True)
        shutil.copyfile(self.program, ARGS.signed + ".new")
        os.chmod(ARGS.signed + ".new", 0o755)
        os.replace(ARGS.signed + ".new", ARGS.signed)

    def test_version_resource_reads_the_same_after_signing(self):
        before, after = Pe(self.original).version_info(), Pe(self.signed).version_info()
        self.assertEqual(after, before)
        self.assertEqual(before["fixed file version"], ARGS.file_version)
        self.assertEqual(before["fixed product version"], ARGS.file_version)
        strings = {key.split("/")[1]: value for key, value in before.items() if "/" in key}
        self.assertEqual(strings["ProductName"], ARGS.product)
        self.assertEqual(strings["CompanyName"], ARGS.publisher)
        self.assertEqual(strings["FileVersion"], ARGS.version_text)
        self.assertEqual(strings["ProductVersion"], ARGS.version_text)

    def test_password_is_never_in_a_command_line_an_environment_or_the_output(self):
        calls = file_bytes(self.tools.log).decode("utf-8", "replace")
        self.assertIn("[-readpass] [" + self.m.password_file + "]", calls, "osslsigncode reads the password file")
        self.assertIn("file:" + self.m.password_file, calls, "openssl reads the password file")
        self.assertNotIn(PASSWORD, calls)
        self.assertNotIn(PASSWORD, self.result.stdout + self.result.stderr)

    def test_unsigned_and_altered_copies_do_not_verify(self):
        d = self.fresh_directory()
        unsigned = os.path.join(d, "unsigned.exe")
        shutil.copyfile(ARGS.program, unsigned)
        result = verify(unsigned, self.m.path("ca.pem"))
        self.assertNotEqual(result.returncode, 0, "an unsigned program does not verify")
        pe = Pe(self.signed)
        text_rva, _, text_offset, text_size = pe.sections[".text"]
        version_offset, version = pe.version_resource()
        signature_offset = pe.security[0] + 8  # after the WIN_CERTIFICATE header
        der_length = self.signed[signature_offset + 1]
        header = 2
        if der_length & 0x80:
            count = der_length & 0x7F
            der_length = int.from_bytes(self.signed[signature_offset + 2:signature_offset + 2 + count], "big")
            header += count
        signature_end = signature_offset + header + der_length
        cases = [
            ("the header's time stamp", pe.time_stamp_offset),
            ("the code", text_offset + text_size // 2),
            ("the version resource", version_offset + len(version) // 2),
            ("the signature value", signature_end - 16),
        ]
        for where, offset in cases:
            with self.subTest(where=where):
                altered = bytearray(self.signed)
                altered[offset] ^= 0x01
                path = os.path.join(d, "altered.exe")
                with open(path, "wb") as f:
                    f.write(altered)
                result = verify(path, self.m.path("ca.pem"))
                self.assertNotEqual(result.returncode, 0, f"a byte changed in {where} went unnoticed")

    def test_timestamp_and_the_description_outside_a_build_tree(self):
        # The script in a source tree without a Windows release build, and a
        # program (renamed) that lies in no build tree: the name comes from
        # the program's own version resource, and without --url signing
        # refuses (below, with the other refusals); --url '' signs without one.
        tree = self.fresh_directory()
        script = os.path.join(tree, "tools", "sign", "sign.sh")
        os.makedirs(os.path.dirname(script))
        shutil.copyfile(ARGS.sign, script)
        os.makedirs(os.path.join(tree, "tools", "build"))
        shutil.copyfile(os.path.join(os.path.dirname(ARGS.sign), "..", "build", "pe_image.py"),
                        os.path.join(tree, "tools", "build", "pe_image.py"))
        program = place_copy(os.path.join(self.outside_directory(), "program"), "Renamed Build.exe")
        requests = self.tsa.requests
        result = self.tools.sign(program, "--cert", self.m.path("signer.pem"), "--key", self.m.path("signer.key"),
                                 "--pass-file", self.m.password_file, "--ca-file", self.m.path("ca.pem"),
                                 "--timestamp", self.tsa.url, "--url", "", script=script)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"timestamp:   {self.tsa.url}", result.stdout)
        self.assertEqual(self.tsa.requests, requests + 1, "one query to the time-stamping server")
        tsa_der = subprocess.run(["openssl", "x509", "-in", self.m.path("tsa.pem"), "-outform", "DER"],
                                 capture_output=True, check=True).stdout
        signed = file_bytes(program)
        self.assertIn(tsa_der, signed[Pe(signed).security[0]:], "the time stamp, with its authority's certificate, is in the signature")
        checked = verify(program, self.m.path("ca.pem"), "-TSA-CAfile", self.m.path("tsa.pem"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", checked.stdout)
        self.assertIn(f"Text description: {ARGS.product}\n", checked.stdout)
        self.assertNotIn("URL description", checked.stdout)
        self.assert_only_the_signature_added(self.original, signed)

    def test_signing_again_replaces_the_signature(self):
        program = place_copy(os.path.join(self.fresh_directory(), "program"))
        with open(program, "wb") as f:
            f.write(self.signed)
        result = self.tools.sign(program, "--cert", self.m.path("signer.pem"), "--key", self.m.path("signer.key"),
                                 "--pass-file", self.m.password_file, "--ca-file", self.m.path("ca.pem"),
                                 "--name", ARGS.product, "--url", "https://quorvane.invalid/again")
        self.assertEqual(result.returncode, 0, result.stderr)
        again = file_bytes(program)
        checked = verify(program, self.m.path("ca.pem"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("URL description: https://quorvane.invalid/again\n", checked.stdout)
        self.assertIn("Number of verified signatures: 1", checked.stdout)
        self.assert_only_the_signature_added(self.original, again)

    # -- refusals

    def test_refusals_leave_the_program_untouched(self):
        m = self.m
        signer = ["--cert", m.path("signer.pem"), "--key", m.path("signer.key")]
        cases = [
            ("a key that is not the certificate's", ["--cert", m.path("signer.pem"), "--key", m.path("other.key")],
             r"the key .*other\.key does not belong to the certificate .*signer\.pem"),
            ("a wrong password", signer + ["--pass-file", m.wrong_password_file, "--ca-file", m.path("ca.pem")],
             r"cannot read the private key .*: is the password in .*wrong-password\.txt right\?"),
            ("a key with a password and no password file", signer + ["--ca-file", m.path("ca.pem")],
             r"a key with a password needs --pass-file"),
            ("a certificate for web servers", ["--cert", m.path("web.pem"), "--key", m.path("web.key")],
             r"web\.pem is not a code-signing certificate"),
            # Signed, but the copy does not verify: it never replaces the program.
            ("a chain to a root it was not given", signer + ["--pass-file", m.password_file],
             r"the signed copy does not verify: .*--ca-file.*is unchanged"),
            ("a time-stamping server that does not answer",
             signer + ["--pass-file", m.password_file, "--ca-file", m.path("ca.pem"),
                       "--timestamp", f"http://127.0.0.1:{closed_port()}/"],
             r"osslsigncode could not sign .*time-stamping server.*is unchanged"),
        ]
        cases.append(("a program from no build tree, without --url", signer + ["--pass-file", m.password_file],
                      r"no home page URL for the signature: .* give --url URL"))
        for what, options, message in cases:
            with self.subTest(what=what):
                outside = what.startswith("a program from no build tree")
                program = place_copy(os.path.join(self.outside_directory() if outside else self.fresh_directory(),
                                                  "program"))
                before = snapshot(program)
                result = self.tools.sign(program, *options)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertRegex(result.stderr, r"(?m)^sign: .*" + message)
                self.assert_untouched(before, program, result)
                self.assertNotIn(PASSWORD, result.stdout + result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the built Windows program")
    parser.add_argument("--sign", required=True, help="tools/sign/sign.sh")
    parser.add_argument("--signed", required=True, help="where the signed copy is left for the scenarios")
    parser.add_argument("--work", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--version-text", required=True)
    parser.add_argument("--file-version", required=True)
    ARGS, rest = parser.parse_known_args()
    fresh_work(ARGS.work)
    if os.path.exists(ARGS.signed):
        os.unlink(ARGS.signed)  # only this run's signed copy reaches the scenarios
    passed = run_test_cases(rest)
    if not passed and os.path.exists(ARGS.signed):
        os.unlink(ARGS.signed)
    finish(ARGS.work, passed)


if __name__ == "__main__":
    main()
