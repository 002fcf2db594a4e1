"""The window tests' program (ui_driver: the real run mode with a scripted
update worker fed through standard input) run natively or under Wine, its
window found, captured and measured."""

import os
import queue
import subprocess
import threading
import time

from window_screen import (BACKGROUND, SCREEN, Failed, check, click, deadline_loop, differing, geometry, grab, points,
                           runs, search, x_tool)


def wine_environment():
    prefix = os.environ.get("ZUNDEL_WINEPREFIX") or os.path.expanduser("~/.cache/zundel/wine-prefix")
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")


def expected_log(options, home):
    """Where the driver's log file lies: under HOME on Linux; under the Wine
    prefix's own profile on Windows (Wine keeps APPDATA its own)."""
    if options.edition == "linux":
        return os.path.join(home, ".tolvar", "common", "zundel.log")
    import getpass
    roaming = "C:\\users\\%s\\AppData\\Roaming" % getpass.getuser()
    unix = subprocess.run(["winepath", "-u", roaming], capture_output=True, text=True,
                          env=wine_environment()).stdout.strip()
    return os.path.join(unix, ".tolvar", "common", "zundel.log")


class Driver:
    """The program run with its scripted worker; stopped when its `with`
    block ends."""

    def __init__(self, options, home, arguments=(), env=None):
        self.options = options
        # Each run starts with no log file.
        self.expected_log = expected_log(options, home)
        if os.path.exists(self.expected_log):
            os.remove(self.expected_log)
        command = ([options.runner] if options.runner else []) + [options.driver] + list(arguments)
        environment = dict(os.environ if env is None else env)
        environment.update({"HOME": home, "APPDATA": home, "USERPROFILE": home})
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment)
        self.lines = queue.Queue()
        self.seen = []
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True).start()
        err_queue = queue.Queue()
        self.err_reader = threading.Thread(target=self._read, args=(self.process.stderr, err_queue), daemon=True)
        self.err_reader.start()
        self.err_queue = err_queue

    @staticmethod
    def _read(stream, into):
        for raw in stream:
            into.put(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def send(self, line):
        self.process.stdin.write((line + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def show(self, line):
        """Sends the first line and waits for the window (wait_window): its X window."""
        self.send(line)
        return wait_window(self, self.options)

    def wait_line(self, prefix, seconds=60):
        for line in self.seen:
            if line.startswith(prefix):
                return line
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            self.seen.append(line)
            if line.startswith(prefix):
                return line
        raise Failed("the driver did not print %r; it printed %r" % (prefix, self.seen))

    def log_path(self, options):
        path = self.wait_line("log: ")[len("log: "):]
        if options.edition == "windows":
            path = subprocess.run(["winepath", "-u", path], capture_output=True, text=True,
                                  env=wine_environment()).stdout.strip()
        check(os.path.realpath(path) == os.path.realpath(self.expected_log),
              "log file at %r, expected %r" % (path, self.expected_log))
        return path

    def wait_exit(self, seconds=60):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failed("the driver did not end")

    def stderr(self):
        # Once the driver has ended, its stderr is read to the end before it
        # is taken: the reader may still be behind the exit.
        if self.process.poll() is not None:
            self.err_reader.join(10)
        text = []
        while not self.err_queue.empty():
            text.append(self.err_queue.get())
        return "\n".join(text)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def failure_home(home):
    """A recorder named xdg-open first on PATH: the desktop's opener. Returns
    the driver's environment with it and the file it writes to."""
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    record = os.path.join(home, "opened.txt")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % record)
    os.chmod(opener, 0o755)
    return dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", "")), record


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError as error:
        return "(%s)" % error


def wait_window(driver, options, seconds=90):
    """The status window's X window. An error box instead of it ends the wait
    at once, with the log file (which holds the box's text) in the report."""
    try:
        for _ in deadline_loop(seconds, "the window"):
            check(driver.process.poll() is None, "the driver ended early: %r %s" % (driver.seen, driver.stderr()))
            found = search("--name", "^Quorvane$")
            if found:
                return found[-1]
            if box_windows(options):
                raise Failed("an error box instead of the window")
    except Failed as failure:
        windows = x_tool("xwininfo", "-root", "-tree", check_status=False)
        raise Failed("%s; the driver printed %r; stderr: %s; log: %s; windows: %s" %
                     (failure, driver.seen, driver.stderr(), read_text(driver.expected_log), windows))


def client_area(image):
    """Finds the window's client area in a capture of its X window: the first
    row that holds a long run of the background (the top padding), and the
    background run down its left padding. Returns (x, y, width, height)."""
    for y in range(image.height):
        row = [image.at(x, y) for x in range(image.width)]
        long_runs = [r for r in runs(row, BACKGROUND) if r[1] >= 300]
        if long_runs:
            x0, width = long_runs[0]
            height = 0
            while y + height < image.height and image.at(x0 + 2, y + height) == BACKGROUND:
                height += 1
            # The left padding may meet a widget lower down; the full height is
            # where the right padding ends too.
            right = 0
            while y + right < image.height and image.at(x0 + width - 3, y + right) == BACKGROUND:
                right += 1
            return x0, y, width, max(height, right)
    raise Failed("no client area of the background colour in the capture")


class Window:
    """The current capture of the window and its client area."""

    def __init__(self, options, window, name):
        self.options = options
        self.id = window
        self.path = os.path.join(options.screenshots, "%s-%s.png" % (options.edition, name))
        self.image = grab(window, self.path)
        self.geometry = geometry(window)
        cx, cy, cw, ch = client_area(self.image)
        self.client = (cx, cy, cw, ch)
        self.origin = (self.geometry["x"] + cx, self.geometry["y"] + cy)

    def at(self, x, y):
        return self.image.at(self.client[0] + x, self.client[1] + y)

    def points(self, region, colour, tolerance=0):
        x0, y0, x1, y1 = region
        cx, cy = self.client[:2]
        return [(x - cx, y - cy) for x, y in points(self.image, (x0 + cx, y0 + cy, x1 + cx, y1 + cy), colour,
                                                        tolerance)]

    def differing(self, region, colour=BACKGROUND):
        x0, y0, x1, y1 = region
        cx, cy = self.client[:2]
        return differing(self.image, (x0 + cx, y0 + cy, x1 + cx, y1 + cy), colour)

    def crop(self, region):
        x0, y0, x1, y1 = region
        return self.image.crop(self.client[0] + x0, self.client[1] + y0, x1 - x0, y1 - y0).data

    def click(self, x, y, button=1):
        click(self.origin[0] + x, self.origin[1] + y, button)


def capture_until(options, window, name, condition, seconds=30, what="the window to show the new state"):
    """Captures the window until `condition` holds for a capture (a window
    that has not drawn yet, or a state half-way, simply does not hold)."""
    last = None
    try:
        for _ in deadline_loop(seconds, what, step=0.1):
            try:
                shot = Window(options, window, name)
                if condition(shot):
                    return shot
            except Failed as failure:
                last = failure
    except Failed as timeout:
        raise Failed("%s%s" % (timeout, " (last: %s)" % last if last else ""))


def check_size(shot, width, height):
    check(shot.client[2:] == (width, height), "client area %r, expected %dx%d" % (shot.client[2:], width, height))
    if shot.options.edition == "linux":
        # Without a window manager the X window is the client area itself.
        g = shot.geometry
        check((g["width"], g["height"]) == (width, height), "X window %r" % g)


def check_centred(shot, outer):
    """The window opens with its inner area centred on the screen; after a
    failure it is re-centred by its outer rectangle."""
    if outer:
        x, y, w, h = shot.geometry["x"], shot.geometry["y"], shot.geometry["width"], shot.geometry["height"]
    else:
        (x, y), (w, h) = shot.origin, shot.client[2:]
    check(abs(x - (SCREEN[0] - w) / 2) <= 1 and abs(y - (SCREEN[1] - h) / 2) <= 1,
          "window not centred on the screen: %r, client %r" % (shot.geometry, shot.client))




def box_windows(options):
    if options.edition == "linux":
        return search("--classname", "^zundel-message-box$")
    return search("--name", "^Zundel")
