"""A signed test distribution: published with the publisher (zundel-publish)
and the build tree's own keys, served by nginx over HTTPS on localhost
(tools/serve) with a certificate from the build's own authority.

- Server: tools/serve with a state directory of its own (configuration, pid,
  access log): starting and stopping nginx on a tree, and the requests it
  logged. The end-to-end scripts, the cache rules' test and the benchmarks
  use it.
- The scenarios' file sets: the launcher's files and the Java runtime's in
  each published version (the runtime's Java program is the stand-in of
  tests/stubs), and the command lines of each generation.
- Distribution: those published into a tree of the server's and served by a
  Server. It takes the run's Context (e2e_context.py) and, from a script
  that grows them, file sets of its own.
"""

import base64
import json
import os
import random
import re
import subprocess

from e2e_support import file_bytes, write_tree

JVM = "quorvane-jre-21"
ACCESS_LINE = re.compile(r'"(\w+) (\S+) HTTP/[\d.]+" (\d{3}) ')
RUNTIME_MANIFEST_FILES = ("manifest.json.gz", "manifest.sig.json", "manifest.json.sig")


class Server:
    """nginx as tools/serve runs it, its state in the directory `state`."""

    def __init__(self, serve, state):
        self.serve = serve
        self.state = state
        self.access_offset = 0

    def start(self, root, port, material, cert="localhost", directives=None):
        """Serves `root` on `port` with the certificate `cert` (.pem and .key)
        of the directory `material`; `directives`: nginx directives for the
        server block (a rate limit, locations that answer with faults)."""
        args = [self.serve, "start", "--state", self.state, "--root", root, "--port", str(port),
                "--cert", os.path.join(material, cert + ".pem"), "--key", os.path.join(material, cert + ".key")]
        if directives is not None:
            path = self.state + "-directives.conf"
            with open(path, "w") as f:
                f.write(directives)
            args += ["--include", path]
        subprocess.run(args, check=True, timeout=60)

    def stop(self):
        subprocess.run([self.serve, "stop", "--state", self.state], check=True, timeout=60)

    def stop_if_running(self):
        """Stops a server that is running (one an interrupted earlier run left behind, say)."""
        if os.path.exists(os.path.join(self.state, "nginx.pid")):
            subprocess.run([self.serve, "stop", "--state", self.state], timeout=60)

    def requests(self):
        """The requests nginx logged since the last call: [(method, path, status)]."""
        path = os.path.join(self.state, "access.log")
        data = file_bytes(path) if os.path.exists(path) else b""
        if len(data) < self.access_offset:  # a new log after a restart
            self.access_offset = 0
        fresh = data[self.access_offset:]
        self.access_offset = len(data)
        found = []
        for line in fresh.decode("utf-8", "replace").splitlines():
            m = ACCESS_LINE.search(line)
            assert m, f"unexpected access log line: {line}"
            found.append((m.group(1), m.group(2), int(m.group(3))))
        return found


# ----------------------------------------------------------------------------
# The scenarios' file sets


def random_bytes(seed, size):
    return random.Random(seed).randbytes(size)


def launcher_files(version):
    """The launcher's files in each published version."""
    files = {
        "client.jar": b"client v1\n" + random_bytes(1, 200_000),
        "lib/a.jar": b"library a\n" + random_bytes(2, 30_000),
        "lib/b.jar": b"library b\n" + random_bytes(3, 20_000),
        "lib/copy-of-a.jar": b"library a\n" + random_bytes(2, 30_000),  # one object, two places
        "config/empty.cfg": b"",
        "config/launcher.properties": b"channel=stable\n",
    }
    if version >= 2:
        files["client.jar"] = b"client v2\n" + random_bytes(4, 210_000)
        del files["lib/b.jar"]
        files["lib/c.jar"] = b"library c\n" + random_bytes(5, 25_000)
        files["plugins/maps/terrain.jar"] = b"terrain\n" + random_bytes(6, 15_000)
    if version >= 3:
        files["client.jar"] = b"client v3\n" + random_bytes(7, 190_000)
    if version >= 4:
        files["client.jar"] = b"client v4\n" + random_bytes(8, 180_000)
        files["lib/d.jar"] = b"library d\n"
    return files


def runtime_files(version, stub, java_name):
    """The Java runtime's files in each published version; its Java program is the stand-in."""
    files = {
        f"bin/{java_name}": file_bytes(stub),
        "lib/modules": b"modules v1\n" + random_bytes(11, 300_000),
        "conf/security/java.security": b"jdk.tls.disabledAlgorithms=SSLv3\n",
        "release": b'JAVA_VERSION="21.0.1"\n',
        "lib/empty.properties": b"",
        "legal/java.base/LICENSE": b"license text\n" * 100,
        "legal/java.desktop/LICENSE": b"license text\n" * 100,  # one object, two places
    }
    if version >= 2:
        files["lib/modules"] = b"modules v2\n" + random_bytes(12, 310_000)
        del files["conf/security/java.security"]
        files["lib/server/libjvm.so"] = b"jvm\n" + random_bytes(13, 40_000)
        files["release"] = b'JAVA_VERSION="21.0.2"\n'
    return files


def command_lines(edition, generation):
    """The "commandLines" array: entries for other systems first, then the
    one this system takes, then one that is never reached."""
    own = "windows" if edition == "windows" else "linux"
    # Windows compares environment names without regard to case: the
    # manifest's lower-case name replaces the inherited upper-case one.
    override = "quorvane_override" if edition == "windows" else "QUORVANE_OVERRIDE"
    chosen = {
        "commandLine": [
            "-Xmx512m",
            "-Dquorvane.common=${commonDir}",
            "-Djava.home.seen=${javaHome}",
            "-Dquorvane.java=${javaExecutable}",
            "-cp",
            "${launcherFiles}/client.jar${sep}${launcherFiles}/lib/a.jar",
            '-Dquote=say "hi"',
            "-Dtrail=dir with space\\",
            "-Dplain=$}{ $",
            "",
            "com.tolvar.quorvane.Launcher",
        ],
        "os": ["macos", own],
        "arch": "x64",
        "environment": {
            "QUORVANE_COMMON": "${commonDir}",
            "QUORVANE_CLASSPATH": "${launcherFiles}${sep}${javaHome}",
            "TOLVAR_ZUNDEL_VERSION": "the manifest loses to the program",
            override: "from the manifest",
        },
    }
    if generation >= 2:
        chosen["commandLine"].insert(1, f"-Dquorvane.generation={generation}")
    return [
        {"commandLine": ["-XstartOnFirstThread", "mac"], "os": "macos"},
        {"commandLine": ["arm"], "os": own, "arch": ["arm64"]},
        {"commandLine": ["nothing"], "os": []},
        chosen,
        {"commandLine": ["never", "reached"]},
    ]


# ----------------------------------------------------------------------------
# The distribution


class Distribution:
    """The server's tree (`work`/www), the publisher and nginx (its state in
    `work`/nginx). `launcher_files(version)` and `runtime_files(version,
    stub, java_name)` give the published file sets: the scenarios' own
    unless a script passes larger ones."""

    def __init__(self, context, work, launcher_files=launcher_files, runtime_files=runtime_files):
        self.context = context
        self.launcher_files = launcher_files
        self.runtime_files = runtime_files
        self.edition = context.edition
        self.platform = "windows" if context.windows else "linux"
        self.java_name = "javaw.exe" if context.windows else "java"
        self.root = os.path.join(work, "www")
        self.inputs = os.path.join(work, "inputs")
        self.server = Server(context.serve, os.path.join(work, "nginx"))
        self.state = self.server.state
        os.makedirs(self.root)
        os.makedirs(self.inputs)
        self.launcher_key = context.material_file("launcher.pem")
        self.runtime_key = context.material_file("runtime.pem")
        self.stranger_key = os.path.join(work, "stranger-ed25519.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.stranger_key], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base_url = f"https://localhost:{context.port}/"
        self.pins = {}

    def launcher_dir(self):
        return os.path.join(self.root, "launcher.v1")

    def runtime_dir(self):
        return os.path.join(self.root, "jvm.v1", JVM, self.platform)

    def _publish(self, args):
        result = subprocess.run([self.context.publish] + args, capture_output=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError(f"zundel-publish {' '.join(args)} failed ({result.returncode}):\n"
                                 f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}")
        return result.stdout.decode()

    def publish_runtime(self, version):
        tree = os.path.join(self.inputs, f"runtime-{version}")
        write_tree(tree, self.runtime_files(version, self.context.stub_java, self.java_name))
        os.chmod(os.path.join(tree, "bin", self.java_name), 0o755)
        extra = os.path.join(self.inputs, f"runtime-{version}.sig")
        with open(extra, "wb") as f:
            f.write(f"additional signature of runtime {version}\n".encode())
        out = self._publish(["runtime", "--java-home", tree, "--jvm", JVM, "--platform", self.platform,
                             "--version", str(version), "--out", self.root, "--key", self.runtime_key,
                             "--extra-signature", extra])
        pin = out.strip().splitlines()[-1].strip()
        self.pins[self.platform] = pin
        return tree

    def publish_launcher(self, version, generation, key=None, files=None):
        """Publishes the launcher's files of `version` (or `files`, {path:
        bytes}) with the command lines of `generation`, pinning the runtimes
        published so far."""
        tree = os.path.join(self.inputs, f"launcher-{version}")
        write_tree(tree, self.launcher_files(version) if files is None else files)
        lines = os.path.join(self.inputs, f"command-lines-{generation}.json")
        with open(lines, "w", encoding="utf-8") as f:
            json.dump(command_lines(self.edition, generation), f, ensure_ascii=False)
        args = ["launcher", "--files", tree, "--jvm", JVM, "--command-lines", lines, "--out", self.root,
                "--key", key or self.launcher_key]
        for platform, pin in self.pins.items():
            args += ["--pin", f"{platform}={pin}"]
        self._publish(args)
        return tree

    def published_runtime(self, version):
        """The runtime's directory as a client installs `version`: its files
        and the manifest files as the server holds them."""
        files = self.runtime_files(version, self.context.stub_java, self.java_name)
        for name in RUNTIME_MANIFEST_FILES:
            files[name] = file_bytes(os.path.join(self.runtime_dir(), name))
        return files

    def public_key(self, key_file):
        return self._publish(["pubkey", "--key", key_file]).strip()

    def verify(self, url=False):
        """The publisher's check of the site as clients read it, from the tree
        or over HTTPS from nginx: (exit status, the fault lines)."""
        args = ["verify", "--key-launcher", self.public_key(self.launcher_key),
                "--key-runtime", self.public_key(self.runtime_key)]
        if url:
            args += ["--url", self.base_url, "--roots", self.context.material_file("ca.pem")]
        else:
            args += ["--site", self.root]
        result = subprocess.run([self.context.publish] + args, capture_output=True, timeout=300)
        lines = result.stdout.decode(errors="replace").splitlines()
        assert result.returncode in (0, 1) and lines, \
            f"zundel-publish verify failed ({result.returncode}): {result.stderr.decode(errors='replace')}"
        return result.returncode, lines[:-1]

    def assert_sound(self, url=False):
        status, faults = self.verify(url)
        assert status == 0 and faults == [], f"the published site has faults: {faults}"

    def envelope(self):
        return file_bytes(os.path.join(self.launcher_dir(), "manifest.json"))

    def channel_manifest(self):
        return json.loads(base64.b64decode(json.loads(self.envelope())["manifest"]))

    def start(self, cert="localhost", directives=None):
        """Serves the tree (see Server.start)."""
        self.server.start(self.root, self.context.port, self.context.material, cert=cert, directives=directives)

    def stop(self):
        self.server.stop()

    def requests(self):
        return self.server.requests()
