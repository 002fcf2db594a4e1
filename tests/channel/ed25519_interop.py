#!/usr/bin/env python3
"""Ed25519 against an independent implementation: OpenSSL's command line.

  ed25519_interop.py prepare DIR   messages, an OpenSSL key and OpenSSL's
                                   signatures of the messages
  ed25519_interop.py check DIR     OpenSSL verifies the signatures that the
                                   test program left in DIR (ours.<name>.sig,
                                   under the key in ours.pub.hex)

Between the two, the test program (either edition) verifies OpenSSL's
signatures with the program's own check, signs the same messages with its own
signing code and writes those signatures.

The messages: pseudo-random bytes at the lengths around the 16-bit limits and
at the largest fetched document, an envelope of exactly 1,048,575 bytes
signed by OpenSSL, and a tree manifest text of 40 MB.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys

SIZES = [65_471, 65_472, 65_535, 65_536, 1_048_575]
LARGEST_DOCUMENT = 1_048_575
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for the check
TREE_MANIFEST_SIZE = 40_000_000

# DER prefix of an Ed25519 SubjectPublicKeyInfo; the raw 32-byte key follows.
SPKI_PREFIX = bytes.fromhex("302a300506032b6570032100")


def pseudo_random(size, label):
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{label} {counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def tree_manifest_text(size):
    """A tree manifest of exactly `size` bytes: files until it is nearly that
    long, then a padding member that fills the rest."""
    parts = ['{"version":7,"files":{']
    length = len(parts[0])
    i = 0
    while length < size - 400:
        digest = hashlib.sha256(str(i).encode()).hexdigest()
        entry = ('' if i == 0 else ',') + f'"lib/modules/m{i // 1000:04d}/file-{i:07d}.class":{{"s":{i % 100_000},"h":"{digest}"}}'
        parts.append(entry)
        length += len(entry)
        i += 1
    tail_open = '},"padding":"'
    tail_close = '"}'
    parts.append(tail_open + "x" * (size - length - len(tail_open) - len(tail_close)) + tail_close)
    text = "".join(parts).encode()
    assert len(text) == size, len(text)
    return text


def openssl(*args, **kwargs):
    return subprocess.run(["openssl", *args], check=True, capture_output=True, **kwargs)


def sign(directory, message_path, signature_path):
    openssl("pkeyutl", "-sign", "-inkey", os.path.join(directory, "openssl.pem"), "-rawin",
            "-in", message_path, "-out", signature_path)


def envelope_of_size(manifest_signature, manifest, size):
    """{"ed25519": {"zundel.v1": ...}, "manifest": ..., "padding": "..."} of
    exactly `size` bytes (members besides those two do not count)."""
    envelope = {"ed25519": {"zundel.v1": base64.b64encode(manifest_signature).decode()},
                "manifest": base64.b64encode(manifest).decode(), "padding": ""}
    bare = len(json.dumps(envelope, separators=(",", ":")))
    envelope["padding"] = "p" * (size - bare)
    text = json.dumps(envelope, separators=(",", ":")).encode()
    assert len(text) == size, len(text)
    return text


def prepare(directory):
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    key = os.path.join(directory, "openssl.pem")
    openssl("genpkey", "-algorithm", "ed25519", "-out", key)
    public = openssl("pkey", "-in", key, "-pubout", "-outform", "DER").stdout
    assert public.startswith(SPKI_PREFIX) and len(public) == 44
    with open(os.path.join(directory, "openssl.pub.hex"), "w") as f:
        f.write(public[len(SPKI_PREFIX):].hex())

    names = []
    for size in SIZES:
        name = f"bytes-{size}"
        with open(os.path.join(directory, name + ".msg"), "wb") as f:
            f.write(pseudo_random(size, name))
        names.append(name)
    with open(os.path.join(directory, "tree-manifest.msg"), "wb") as f:
        f.write(tree_manifest_text(TREE_MANIFEST_SIZE))
    names.append("tree-manifest")
    for name in names:
        path = os.path.join(directory, name + ".msg")
        sign(directory, path, os.path.join(directory, name + ".openssl.sig"))

    # The largest envelope the program fetches, its manifest signed by OpenSSL.
    manifest = pseudo_random(786_000, "envelope")
    manifest_path = os.path.join(directory, "envelope-manifest.bin")
    with open(manifest_path, "wb") as f:
        f.write(manifest)
    sign(directory, manifest_path, manifest_path + ".sig")
    with open(manifest_path + ".sig", "rb") as f:
        signature = f.read()
    with open(os.path.join(directory, "envelope.json"), "wb") as f:
        f.write(envelope_of_size(signature, manifest, LARGEST_DOCUMENT))
    with open(os.path.join(directory, "names.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


def check(directory):
    if not os.path.exists(os.path.join(directory, "ours.pub.hex")):
        # Only a run that left out the signing test gets here (ctest -R ...):
        # reported as skipped, not passed.
        print("nothing to check: the test that signs did not run")
        return SKIPPED
    with open(os.path.join(directory, "ours.pub.hex")) as f:
        raw = bytes.fromhex(f.read().strip())
    public = os.path.join(directory, "ours.pub.pem")
    der = SPKI_PREFIX + raw
    pem = "-----BEGIN PUBLIC KEY-----\n" + base64.b64encode(der).decode() + "\n-----END PUBLIC KEY-----\n"
    with open(public, "w") as f:
        f.write(pem)
    with open(os.path.join(directory, "names.txt")) as f:
        names = f.read().split()
    failures = 0
    for name in names:
        message = os.path.join(directory, name + ".msg")
        signature = os.path.join(directory, "ours." + name + ".sig")
        result = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", public, "-rawin",
                                 "-in", message, "-sigfile", signature], capture_output=True, text=True)
        verified = result.returncode == 0 and "Signature Verified Successfully" in result.stdout
        print(f"{name}: {'verified by OpenSSL' if verified else 'NOT VERIFIED: ' + (result.stdout + result.stderr).strip()}")
        failures += not verified
    # A signature of one message must not pass for another.
    result = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", public, "-rawin",
                             "-in", os.path.join(directory, names[0] + ".msg"),
                             "-sigfile", os.path.join(directory, "ours." + names[1] + ".sig")],
                            capture_output=True, text=True)
    if result.returncode == 0:
        print("OpenSSL accepted a signature of another message")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("prepare", "check"):
        sys.exit(__doc__)
    sys.exit(prepare(sys.argv[2]) if sys.argv[1] == "prepare" else check(sys.argv[2]))
