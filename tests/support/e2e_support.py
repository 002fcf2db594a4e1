"""Pieces shared by the end-to-end tests that run the real executables
(tests/e2e: settle_e2e.py, and the other scripts through e2e_harness.py) and
by the benchmarks (bench/run.py): waiting, trees of files, running
processes, a throwaway Wine prefix for the Windows edition, UTF-16 text for
its runner e2e_run.exe, and readers of shell links and desktop entries.
"""

import os
import re
import shutil
import struct
import subprocess
import time


def wait_for(condition, timeout, interval=0.05):
    """Polls until condition() is true; False when the time runs out."""
    end = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() > end:
            return False
        time.sleep(interval)


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# ----------------------------------------------------------------------------
# Trees of files


def tree_of(root, leave_out=()):
    """{relative path with "/": bytes} of every file under root; directories
    without files appear as {path + "/": None}. Files named in `leave_out`
    (relative paths with "/") are neither listed nor read: files that a
    running program may create or remove while the tree is read."""
    result = {}
    for directory, dirs, files in os.walk(root):
        rel = os.path.relpath(directory, root)
        if rel != "." and not dirs and not files:
            result[rel.replace(os.sep, "/") + "/"] = None
        for name in files:
            path = os.path.join(directory, name)
            key = os.path.relpath(path, root).replace(os.sep, "/")
            if key not in leave_out:
                result[key] = file_bytes(path)
    return result


def stamps_of(root):
    """(inode, mtime) of every file: equal before and after means nothing was rewritten."""
    return {path: (os.stat(os.path.join(root, path)).st_ino, os.stat(os.path.join(root, path)).st_mtime_ns)
            for path, content in tree_of(root).items() if content is not None}


def write_tree(root, files):
    """Lays out {relative path: bytes} under a fresh root."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for path, content in files.items():
        target = os.path.join(root, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(content)


# ----------------------------------------------------------------------------
# Running processes


def process_ids():
    """The ids of the processes running now (from /proc)."""
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def process_file(pid, name):
    """The bytes of /proc/PID/NAME, or None once the process is gone or
    when it may not be read."""
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:
        return None


# ----------------------------------------------------------------------------
# The throwaway Wine prefix


def parse_stub_record(data):
    """The stand-in's record: [(tag, text)], "<tag> <byte count>\\n<text>\\n" each."""
    items, pos = [], 0
    while pos < len(data):
        end = data.index(b"\n", pos)
        tag, count = data[pos:end].decode().split(" ")
        text = data[end + 1:end + 1 + int(count)].decode("utf-8")
        pos = end + 1 + int(count) + 1
        if tag == "end":
            break
        items.append((tag, text))
    return items


class WinePrefix:
    """A copy of the shared prefix under `work`. msiexec_stub: a program put
    in place of msiexec.exe (it writes a record next to itself). display: the
    X display for the prefix's windows; without one, Wine programs get none."""

    def __init__(self, work, msiexec_stub, display=None):
        source = os.environ.get("ZUNDEL_WINEPREFIX") or os.path.expanduser("~/.cache/zundel/wine-prefix")
        if not os.path.isfile(os.path.join(source, "system.reg")):
            raise RuntimeError(f"no Wine prefix at {source} (run ./x setup)")
        self.path = os.path.join(work, "wine-prefix")
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)
        self._copy(source, self.path)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # msiexec.exe=n: run the stand-in put in place of msiexec.exe below,
        # not Wine's built-in one (the variable reaches every Wine process
        # started, through the Windows environment too).
        self.env.update(WINEPREFIX=self.path, WINEDEBUG="-all", WINEDLLOVERRIDES="msiexec.exe=n")
        if display:
            self.env["DISPLAY"] = display
        self.user = self._user_name()
        profile = os.path.join(self.path, "drive_c", "users", self.user)
        # The shared prefix's desktop is a folder of its own (never the
        # Linux home directory's, tools/setup/wine-prefix.sh).
        self.desktop = os.path.join(profile, "Desktop")
        if os.path.islink(self.desktop):
            raise RuntimeError(f"{self.desktop} is a link: make the prefix again (./x setup)")
        self.programs = os.path.join(profile, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs")
        os.makedirs(self.programs, exist_ok=True)
        # msiexec.exe: the stand-in that writes down its command line. The
        # prefix's system files are links to the shared prefix's, so the
        # link is removed first and a new file put in its place.
        msiexec = os.path.join(self.path, "drive_c", "windows", "system32", "msiexec.exe")
        os.unlink(msiexec)
        shutil.copyfile(msiexec_stub, msiexec)
        self.msiexec_record = msiexec + ".record"
        self._start_session()

    @staticmethod
    def _copy(source, target):
        """Copies the prefix; the large system directory as hard links."""
        os.makedirs(target)
        for entry in os.listdir(source):
            if entry in ("drive_c",) or entry.startswith(".wine-run"):
                continue
            src = os.path.join(source, entry)
            subprocess.run(["cp", "-a", src, target], check=True)
        os.makedirs(os.path.join(target, "drive_c"))
        for entry in os.listdir(os.path.join(source, "drive_c")):
            src = os.path.join(source, "drive_c", entry)
            if entry == "windows":
                os.makedirs(os.path.join(target, "drive_c", "windows"))
                for sub in os.listdir(src):
                    into = os.path.join(target, "drive_c", "windows")
                    if sub == "system32":
                        # Hard links need one file system; otherwise copy.
                        if subprocess.run(["cp", "-al", os.path.join(src, sub), into],
                                          stderr=subprocess.DEVNULL).returncode == 0:
                            continue
                        shutil.rmtree(os.path.join(into, sub), ignore_errors=True)
                    subprocess.run(["cp", "-a", os.path.join(src, sub), into], check=True)
            else:
                subprocess.run(["cp", "-a", src, os.path.join(target, "drive_c")], check=True)

    def _user_name(self):
        users = os.path.join(self.path, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        assert len(names) == 1, names
        return names[0]

    def _start_session(self):
        # A persistent server and the session's own processes, all with their
        # streams away from any pipe of ours.
        devnull = subprocess.DEVNULL
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=devnull, stdout=devnull, stderr=devnull,
                       start_new_session=True)
        subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=self.env, stdin=devnull, stdout=devnull,
                       stderr=devnull, start_new_session=True, timeout=120)

    def stop(self):
        """Ends every Wine process of the prefix, its server included."""
        if os.path.isdir(self.path):
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.path),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: not self._server_running(), 10)

    def _server_running(self):
        return bool(self.process_ids())

    def process_ids(self):
        """The processes that run in the prefix (WINEPREFIX in their
        environment names it)."""
        marker = f"WINEPREFIX={self.path}".encode()
        return [pid for pid in process_ids() if marker in (process_file(pid, "environ") or b"").split(b"\0")]

    def msiexec_calls(self):
        """The command lines the stand-in put in place of msiexec.exe was
        started with: [[argument, ...]], empty when it was not started."""
        if not os.path.exists(self.msiexec_record):
            return []
        items = parse_stub_record(file_bytes(self.msiexec_record))
        return [[text for tag, text in items if tag == "arg"]]

    def clear_msiexec_calls(self):
        if os.path.exists(self.msiexec_record):
            os.unlink(self.msiexec_record)

    def windows_path(self, path):
        path = os.path.abspath(path)
        drive_c = os.path.join(self.path, "drive_c")
        if path == drive_c or path.startswith(drive_c + os.sep):
            rest = os.path.relpath(path, drive_c)
            return "C:\\" + ("" if rest == "." else rest.replace("/", "\\"))
        return "Z:" + path.replace("/", "\\")

    def wine(self, args, log):
        """Runs a Windows program; its output goes to the file `log`."""
        with open(log, "ab") as out:
            return subprocess.run(["wine"] + args, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=out, timeout=120).returncode

    def reg_query(self, key, log):
        """The values of a key as {name: (type, data)}, or None without the key."""
        output = os.path.join(os.path.dirname(log), "reg-query.txt")
        if os.path.exists(output):
            os.unlink(output)
        status = self.wine(["reg", "query", key], output)
        text = file_bytes(output).decode("utf-8", "replace")
        if status != 0:
            return None
        values = {}
        for line in text.splitlines():
            m = re.match(r"^    (\S+)    (REG_\w+)    ?(.*)$", line)
            if m:
                values[m.group(1)] = (m.group(2), m.group(3).rstrip("\r"))
        return values

    def reg_delete(self, key, log):
        self.wine(["reg", "delete", key, "/f"], log)


def escape_units(units):
    """Text for e2e_run.exe: every code unit outside plain ASCII letters and
    digits as \\uXXXX, so nothing depends on how Wine quotes arguments."""
    out = []
    for u in units:
        c = chr(u) if u < 0xD800 or u > 0xDFFF else None
        if c is not None and (c.isascii() and c.isalnum()):
            out.append(c)
        else:
            out.append("\\u%04x" % u)
    return "".join(out)


def units(text):
    """UTF-16 code units of a str (no unpaired surrogates in it)."""
    data = text.encode("utf-16-le")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


# ----------------------------------------------------------------------------
# Shortcuts


def parse_lnk(path):
    """Target, working directory and flags of a shell link file."""
    data = file_bytes(path)
    assert struct.unpack_from("<I", data, 0)[0] == 0x4C, "not a shell link"
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x01:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x02:  # HasLinkInfo
        size, header_size, info_flags, _volume, local_base = struct.unpack_from("<IIIII", data, pos)
        suffix_offset = struct.unpack_from("<I", data, pos + 24)[0]
        if info_flags & 1:
            if header_size >= 0x24:
                local_unicode, suffix_unicode = struct.unpack_from("<II", data, pos + 28)
                target = read_utf16z(data, pos + local_unicode) + read_utf16z(data, pos + suffix_unicode)
            else:
                target = read_z(data, pos + local_base) + read_z(data, pos + suffix_offset)
        pos += size
    unicode = bool(flags & 0x80)
    strings = {}
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            if unicode:
                # (Wine counts the terminating zero in.)
                strings[name] = data[pos:pos + 2 * count].decode("utf-16-le").rstrip("\0")
                pos += 2 * count
            else:
                strings[name] = data[pos:pos + count].decode("latin-1").rstrip("\0")
                pos += count
    return {"target": target, "flags": flags, **strings}


def read_z(data, pos):
    return data[pos:data.index(b"\0", pos)].decode("latin-1")


def read_utf16z(data, pos):
    end = pos
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[pos:end].decode("utf-16-le")


def parse_desktop_entry(path):
    lines = file_bytes(path).decode("utf-8").splitlines()
    assert lines[0] == "[Desktop Entry]", lines
    return dict(line.split("=", 1) for line in lines[1:])
