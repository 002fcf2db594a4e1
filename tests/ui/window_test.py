#!/usr/bin/env python3
"""Screenshot tests of the window, for either edition.

    window_test.py --driver PATH --edition linux|windows [--runner WINE_RUN]
                   --screenshots DIR SCENARIO

Runs the window tests' program (ui_driver: the real run mode with a scripted
update worker fed through standard input) on the X display in DISPLAY, takes
screenshots of its window with ImageMagick's `import`, reads their pixels
through `convert`, and checks sizes, places and colours against the window's
own geometry (`xwininfo`). Clicks go through `xdotool`; the clipboard is read
back with `xclip`. The Windows edition runs under Wine through `--runner`.

Every wait polls with a deadline; nothing sleeps for a fixed long time.
Exit status 0 when the scenario passes, 77 when it does not apply.
"""

import argparse
import faulthandler
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"

BACKGROUND = (14, 18, 18)
TEXT = (170, 170, 170)
TITLE = (255, 238, 213)
ACCENT = (25, 162, 208)
TRACK = (19, 23, 24)
MUTED = (134, 138, 138)
ERROR = (209, 107, 94)
LINK = (90, 170, 255)
BUTTON = (60, 60, 60)

SCREEN = (1280, 1024)
def header_re(options):
    """The failure view's header line, with the build's version."""
    return ("Zundel " + re.escape(options.version_text) +
            r" \u00b7 (linux|windows) x64 \u00b7 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def deadline_loop(seconds, what, step=0.05):
    """Yields until the deadline, then fails."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        yield
        time.sleep(step)
    raise Failed("timed out waiting for " + what)


# ------------------------------------------------------------------ pixels --

class Image:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def load(path):
        ppm = subprocess.run([CONVERT, path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
        # P6 <width> <height> <max> <bytes>
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        check(fields[0] == b"P6" and fields[3] == b"255", "unexpected PPM from convert")
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, ppm[pos + 1:pos + 1 + width * height * 3])

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.data[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + w)] for r in range(h)]
        return Image(w, h, b"".join(rows))


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def points(image, region, colour, tolerance=0):
    """The (x, y) of pixels in region (x0, y0, x1, y1), exclusive, near colour."""
    x0, y0, x1, y1 = region
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if near(image.at(x, y), colour, tolerance)]


def differing(image, region, colour):
    x0, y0, x1, y1 = region
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if image.at(x, y) != colour]


def bounds(found):
    xs = [p[0] for p in found]
    ys = [p[1] for p in found]
    return min(xs), min(ys), max(xs), max(ys)


def runs(row_pixels, colour):
    """Runs (start, length) of exactly `colour` in a list of pixels."""
    result, start = [], None
    for x, p in enumerate(row_pixels + [None]):
        if p == colour and start is None:
            start = x
        elif p != colour and start is not None:
            result.append((start, x - start))
            start = None
    return result


# ------------------------------------------------------------------ the X side --

def x_tool(*args, check_status=True):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    result = subprocess.run(list(args), capture_output=True, text=True, env=env)
    if check_status and result.returncode != 0:
        raise Failed("%s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


def search(*criteria):
    out = x_tool("xdotool", "search", "--onlyvisible", *criteria, check_status=False)
    return [int(line) for line in out.split()]


def geometry(window):
    out = x_tool("xwininfo", "-id", str(window))
    value = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
    return {"x": value("Absolute upper-left X"), "y": value("Absolute upper-left Y"),
            "width": value("Width"), "height": value("Height"), "viewable": "IsViewable" in out}


def grab(window, path):
    x_tool(IMPORT, "-window", str(window), path)
    return Image.load(path)


def click(x, y, button=1):
    # One command: the server takes the move before the click. (No --sync:
    # it waits for a move that never comes when the pointer is there already.)
    x_tool("xdotool", "mousemove", str(x), str(y), "click", str(button))


def clipboard():
    try:
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        return None
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None


# ------------------------------------------------------------------ the driver --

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
    def __init__(self, options, home, arguments=(), env=None):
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
        threading.Thread(target=self._read, args=(self.process.stderr, err_queue), daemon=True).start()
        self.err_queue = err_queue

    @staticmethod
    def _read(stream, into):
        for raw in stream:
            into.put(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def send(self, line):
        self.process.stdin.write((line + "\n").encode("utf-8"))
        self.process.stdin.flush()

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
        text = []
        while not self.err_queue.empty():
            text.append(self.err_queue.get())
        return "\n".join(text)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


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


# ------------------------------------------------------------------ the views --

def bar_row(shot, width=420):
    """The middle row of the progress bar: where the track's colour runs."""
    column = width - 40
    rows = [y for y in range(100, 175) if shot.at(column, y) == TRACK or shot.at(column, y) == ACCENT]
    check(rows, "no progress bar found")
    check(len(rows) == 5, "the progress bar is %d rows high, expected 5" % len(rows))
    return rows[2], rows[0]


def fill_end(shot, row):
    """One past the last accent pixel of the bar's middle row."""
    xs = [x for x in range(0, 420) if near(shot.at(x, row), ACCENT, 40)]
    check(xs, "the bar has no fill")
    return xs[0], xs[-1] + 1


def check_progress_view(shot, status_present, spinner):
    check_size(shot, 420, 188)
    # The padding is the background, exactly.
    for x, y in [(1, 1), (418, 1), (1, 186), (418, 186), (14, 94), (405, 94), (210, 10)]:
        check(shot.at(x, y) == BACKGROUND, "padding pixel (%d,%d) is %r" % (x, y, shot.at(x, y)))
    # The logo: 190 wide, centred, 24 from the top.
    logo = shot.points((0, 0, 420, 90), TITLE, 24)
    check(len(logo) > 150, "logo lettering missing")
    lx0, ly0, lx1, ly1 = bounds(shot.points((0, 0, 420, 90), TITLE, 120) + shot.points((0, 0, 420, 90), ACCENT, 60))
    check(115 - 1 <= lx0 and lx1 <= 305 + 1 and ly0 >= 24 and ly1 <= 80, "logo outside its place: %r" %
          ((lx0, ly0, lx1, ly1),))
    check(len(shot.points((0, 0, 420, 90), ACCENT, 30)) > 50, "logo ring missing")
    # The bar: 5 high, from the left padding to the right one.
    middle, top = bar_row(shot)
    check(abs(top - 133) <= 1, "bar at row %d, expected 133" % top)
    check(shot.at(27, middle) == BACKGROUND and shot.at(392, middle) == BACKGROUND, "bar wider than the region")
    check(shot.at(100, middle) in (TRACK, ACCENT), "bar not continuous")
    # The status row between logo and bar.
    text = shot.points((0, 95, 420, 125), TEXT, 60)
    check(bool(text) == status_present, "status text %s" % ("missing" if status_present else "unexpected"))
    spin = shot.points((0, 95, 420, 125), ACCENT, 60)
    check(bool(spin) == spinner, "spinner %s" % ("missing" if spinner else "unexpected"))
    row = text + spin
    if row:
        x0, _, x1, _ = bounds(row)
        if spinner:
            # The arc turns within its 13 x 13 square: the row starts at the
            # square, 13 + 6 before the text.
            x0 = (bounds(text)[0] - 19) if text else x0
        check(abs((x0 + x1 + 1) / 2 - 210) <= 3, "status row not centred: %d..%d" % (x0, x1))
    if spinner:
        check(max(p[0] for p in spin) < min([p[0] for p in text] or [999]), "spinner not left of the text")
    return middle


def percent_label(shot, middle):
    region = (200, middle + 5, 420, middle + 25)
    found = shot.points(region, MUTED, 45)
    return found, region


# ------------------------------------------------------------------ scenarios --

def scenario_working(options, home):
    driver = Driver(options, home, ["один", "two words", ""])
    try:
        driver.send("status Проверяем обновления")
        window = wait_window(driver, options)
        # The spinner's arc sweeps 240 degrees times the sine of the time, so
        # for a moment around every half turn of the sine (the very first
        # frames among them) it is too short to see: wait for a frame with it.
        shot = capture_until(options, window, "working",
                             lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [] and
                             s.points((0, 95, 420, 125), ACCENT, 60) != [])
        middle = check_progress_view(shot, status_present=True, spinner=True)
        check_centred(shot, outer=False)
        # Before any fraction: the 5-pixel stub and no percentage.
        start, end = fill_end(shot, middle)
        check(start == 28 and end - start == 5, "stub %d..%d, expected 28..33" % (start, end))
        check(shot.at(30, middle) == ACCENT, "fill colour %r" % (shot.at(30, middle),))
        check(shot.at(200, middle) == TRACK, "track colour %r" % (shot.at(200, middle),))
        check(shot.points((0, 95, 420, 125), TEXT, 0), "no status text pixel of exactly the text colour")
        found, region = percent_label(shot, middle)
        check(not shot.differing(region), "a percentage without a fraction")
        # The arguments reached the worker unchanged.
        for expected in ["argument: один", "argument: two words"]:
            driver.wait_line(expected)
        check("argument: " in driver.seen or driver.wait_line("argument: ") is not None, "empty argument")
        # An empty status line while busy puts the spinner alone in the middle.
        driver.send("status ")
        shot = capture_until(options, window, "working-empty",
                             lambda s: not s.points((0, 95, 420, 125), TEXT, 60) and
                             s.points((0, 95, 420, 125), ACCENT, 60) != [])
        # Its 13 x 13 square starts at 28 + (364 - 19) / 2 = 200.5.
        spin = shot.points((0, 95, 420, 125), ACCENT, 60)
        x0, _, x1, _ = bounds(spin)
        check(x0 >= 200 and x1 <= 213, "lone spinner at %d..%d, expected within 200.5..213.5" % (x0, x1))
    finally:
        driver.stop()


def scenario_progress(options, home):
    driver = Driver(options, home)
    try:
        driver.send("progress 0.426 Загружается лаунчер")
        window = wait_window(driver, options)

        def filled(fraction):
            expected = 364 * fraction

            def condition(shot):
                try:
                    middle, _ = bar_row(shot)
                    start, end = fill_end(shot, middle)
                except Failed:
                    return False
                return start == 28 and abs((end - start) - expected) <= 1.5
            return condition

        shot = capture_until(options, window, "progress", filled(0.426))
        middle = check_progress_view(shot, status_present=True, spinner=False)
        label_a, region = percent_label(shot, middle)
        check(label_a, "no percentage")
        x0, _, x1, _ = bounds(label_a)
        check(x1 >= 389 and x1 <= 392, "percentage not at the bar's right end: %d" % x1)
        crop_a = shot.crop(region)

        # 0.4349 is 43% as well; 0.414 is 41%.
        driver.send("progress 0.4349 Загружается лаунчер")
        same = capture_until(options, window, "progress-43b", filled(0.4349))
        check(same.crop(region) == crop_a, "0.426 and 0.4349 do not show the same percentage")
        driver.send("progress 0.414 Загружается лаунчер")
        other = capture_until(options, window, "progress-41", filled(0.414))
        check(other.crop(region) != crop_a, "0.414 shows the same percentage as 0.426")

        # Above 1: a full bar and a wider label ("103%").
        driver.send("progress 1.034 Загружается лаунчер")
        full = capture_until(options, window, "progress-103", filled(1.0))
        wide, _ = percent_label(full, middle)
        check(bounds(wide)[0] < x0 - 3, "103% is not wider than 43%")
        # A very small fraction: the 5-pixel minimum fill.
        driver.send("progress 0.001 Загружается лаунчер")
        capture_until(options, window, "progress-0", filled(5 / 364))
        # Back to a line without a fraction: the percentage goes, the spinner comes back.
        driver.send("status Проверяем files/lib/a.jar")
        shot = capture_until(options, window, "progress-checking",
                             lambda s: s.points((0, 95, 420, 125), ACCENT, 60) != [])
        check(not shot.differing(region), "the percentage stayed without a fraction")
    finally:
        driver.stop()


DETAILS = "Сервер обновлений вернул ошибку\nfetching https://dist.quorvane.invalid/launcher.v1/manifest.json: HTTP 503"


def find_buttons(shot):
    """The top row of the button row and the buttons' (left, width): found by
    their fill, measured across their middle, where no rounded corner and no
    background lies inside a button."""
    fills = (BUTTON, (70, 70, 70), (55, 55, 55))  # at rest, hovered, pressed
    for y in range(150, 300):
        row = [shot.at(x, y) in fills for x in range(shot.client[2])]
        if len([r for r in runs(row, True) if r[1] >= 40]) == 2:
            middle = [shot.at(x, y + 8) != BACKGROUND for x in range(shot.client[2])]
            return y, [r for r in runs(middle, True) if r[1] >= 40]
    raise Failed("no row with two buttons")


def check_failure_view(shot):
    check_size(shot, 480, 350)
    check_centred(shot, outer=True)
    for x, y in [(1, 1), (478, 1), (1, 348), (478, 348), (14, 175), (465, 175)]:
        check(shot.at(x, y) == BACKGROUND, "padding pixel (%d,%d) is %r" % (x, y, shot.at(x, y)))
    logo = shot.points((0, 0, 480, 80), TITLE, 120) + shot.points((0, 0, 480, 80), ACCENT, 60)
    lx0, ly0, lx1, _ = bounds(logo)
    check(145 - 1 <= lx0 and lx1 <= 335 + 1 and ly0 >= 22, "logo outside its place")
    headline = shot.points((0, 90, 480, 115), TITLE, 60)
    check(len(headline) > 100, "headline missing")
    hx0, _, hx1, _ = bounds(headline)
    check(abs((hx0 + hx1 + 1) / 2 - 240) <= 3, "headline not centred")
    details = shot.points((0, 115, 480, 160), ERROR, 60)
    check(len(details) > 100, "details missing")
    dx0, dy0, _, dy1 = bounds(details)
    check(dx0 >= 28 and dx0 <= 31, "details do not start at the left padding")
    header = shot.points((0, dy1 + 1, 480, dy1 + 30), MUTED, 45)
    check(header, "header line missing")
    button_row, buttons = find_buttons(shot)
    # 8 apart, give or take the pixel that a fractional edge shares.
    check(len(buttons) == 2 and buttons[0][0] == 28 and 7 <= buttons[1][0] - (buttons[0][0] + buttons[0][1]) <= 9,
          "buttons not at the left, 8 apart: %r" % buttons)
    link = shot.points((0, button_row, 480, 300), LINK, 30)
    check(link, "support link missing")
    request = shot.points((0, button_row + 18, 480, 300), TEXT, 60)
    check(request, "support request missing")
    check(bounds(link)[1] > bounds(request)[3] - 2, "the link did not continue on the next line")
    return button_row, buttons, link


def failure_home(home):
    """A recorder named xdg-open first on PATH: the desktop's opener."""
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    record = os.path.join(home, "opened.txt")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % record)
    os.chmod(opener, 0o755)
    return bin_dir, record


def scenario_failure(options, home):
    bin_dir, record = failure_home(home)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    driver = Driver(options, home, env=env)
    try:
        driver.send("status Проверяем обновления")
        window = wait_window(driver, options)
        driver.send("fail " + DETAILS.replace("\n", "\\n"))
        shot = capture_until(options, window, "failure",
                             lambda s: s.client[2:] == (480, 350) and geometry(window)["x"] != 430 or
                             s.options.edition == "windows" and s.client[2:] == (480, 350))
        shot = capture_until(options, window, "failure", lambda s: s.points((0, 90, 480, 115), TITLE, 60))
        button_row, buttons, link = check_failure_view(shot)

        # The copy button puts the exact text on the clipboard.
        copy_label = shot.crop((buttons[0][0], button_row, buttons[0][0] + buttons[0][1], button_row + 16))
        shot.click(buttons[0][0] + buttons[0][1] // 2, button_row + 8)
        expected_start = "Не удалось запустить лаунчер\n" + DETAILS + "\n"
        text = None
        try:
            for _ in deadline_loop(20, "the clipboard", step=0.2):
                text = clipboard()
                if text and text.startswith(expected_start):
                    break
        except Failed:
            raise Failed("clipboard: %r" % text)
        check(text.startswith(expected_start), "clipboard: %r" % text)
        header = text[len(expected_start):]
        check(re.fullmatch(header_re(options), header) is not None, "header on the clipboard: %r" % header)
        check(("linux" in header) == (options.edition == "linux"), "wrong platform word: %r" % header)
        # The button now reads "Скопировано".
        def relabelled(s):
            try:
                row, found = find_buttons(s)
            except Failed:
                return False
            return s.crop((found[0][0], row, found[0][0] + found[0][1], row + 16)) != copy_label
        capture_until(options, window, "failure-copied", relabelled)

        if options.edition == "linux":
            # The log folder goes to the desktop's opener, the link to the browser.
            shot.click(buttons[1][0] + buttons[1][1] // 2, button_row + 8)
            for _ in deadline_loop(20, "the opener to be started for the folder", step=0.1):
                if os.path.exists(record) and open(record).read().strip():
                    break
            folder = open(record).read().splitlines()[0]
            check(os.path.realpath(folder) == os.path.realpath(os.path.join(home, ".tolvar", "common")),
                  "opened %r" % folder)
            lx0, ly0, lx1, ly1 = bounds(link)
            shot.click((lx0 + lx1) // 2, (ly0 + ly1) // 2)
            for _ in deadline_loop(20, "the opener to be started for the link", step=0.1):
                if len(open(record).read().splitlines()) >= 2:
                    break
            check(open(record).read().splitlines()[1] == "https://quorvane.invalid/support/info",
                  "opened %r" % open(record).read())
        # Later frames change neither size nor place.
        again = Window(options, window, "failure-later")
        check(again.geometry == shot.geometry, "the window moved or changed its size")
    finally:
        driver.stop()


def scenario_long_details(options, home):
    driver = Driver(options, home)
    try:
        lines = ["line %02d of a long error chain" % i for i in range(1, 21)]
        driver.send("fail " + "\\n".join(lines))
        window = wait_window(driver, options)
        shot = capture_until(options, window, "failure-long", lambda s: s.client[2:] == (480, 350) and
                             s.points((0, 90, 480, 115), TITLE, 60))
        details = shot.points((0, 115, 480, 260), ERROR, 60)
        _, dy0, _, dy1 = bounds(details)
        check(dy1 - dy0 <= 96, "details area taller than 96: %d..%d" % (dy0, dy1))
        # The scroll bar at the area's right edge.
        bar = shot.differing((440, dy0, 452, dy0 + 90))
        check(bar, "no scroll bar")
        button_row, _ = find_buttons(shot)
        below = shot.crop((0, dy1 + 4, 480, 350))
        area = shot.crop((28, dy0, 440, dy0 + 90))
        # The mouse wheel scrolls the details; nothing below them moves.
        for _ in range(3):
            shot.click(200, dy0 + 40, button=5)
        scrolled = capture_until(options, window, "failure-long-scrolled",
                                 lambda s: s.crop((28, dy0, 440, dy0 + 90)) != area)
        check(scrolled.crop((0, dy1 + 4, 480, 350)) == below, "the header or the buttons moved")
        check(find_buttons(scrolled)[0] == button_row, "the buttons moved")
    finally:
        driver.stop()


def scenario_success(options, home):
    driver = Driver(options, home)
    try:
        driver.send("status Запускаем лаунчер")
        window = wait_window(driver, options)
        capture_until(options, window, "success", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        driver.send("succeed")
        status = driver.wait_exit(60)
        check(status == 0, "exit status %r" % status)
        driver.wait_line("exit: 0")
        for _ in deadline_loop(20, "the window to go"):
            if not search("--name", "^Quorvane$"):
                break
        log = driver.log_path(options)
        check(not os.path.exists(log) or "panic" not in open(log, encoding="utf-8").read(), "a panic was logged")
    finally:
        driver.stop()


def box_windows(options):
    if options.edition == "linux":
        return search("--classname", "^zundel-message-box$")
    return search("--name", "^Zundel")


def dismiss_box(options, box):
    g = geometry(box)
    if options.edition == "linux":
        # Our own box: its OK button sits 12 from the lower right corner, 88 x 26.
        click(g["x"] + g["width"] - 12 - 44, g["y"] + g["height"] - 12 - 13)
    else:
        # The system's message box: a click into it, then Return for its
        # default button.
        click(g["x"] + g["width"] // 2, g["y"] + 30)
        x_tool("xdotool", "key", "Return")


def run_fatal(options, home, driver, expected_message, name):
    log = driver.log_path(options)
    for _ in deadline_loop(60, "the error box", step=0.1):
        check(driver.process.poll() is None, "the driver ended before the box: %r" % driver.seen)
        boxes = box_windows(options)
        if boxes:
            break
    time.sleep(0.5)  # a second box, if any, would show up by now
    boxes = box_windows(options)
    check(len(boxes) == 1, "%d error boxes" % len(boxes))
    try:
        x_tool(IMPORT, "-window", str(boxes[0]), os.path.join(options.screenshots, "%s-%s-box.png" % (
            options.edition, name)))
    except Failed:
        pass
    check(driver.process.poll() is None, "the process ended before the box was dismissed")
    text = open(log, encoding="utf-8").read()
    check(text.count("panic: ") == 1, "log: %r" % text)
    check(expected_message in text, "log: %r" % text)
    dismiss_box(options, boxes[0])
    status = driver.wait_exit(60)
    check(status != 0, "exit status 0 after a fatal error")
    check(not any(line.startswith("exit:") for line in driver.seen), "run mode returned after a fatal error")
    if options.edition == "linux":
        check(status == -6, "not aborted: %r" % status)
    return status


def scenario_fatal(options, home):
    driver = Driver(options, home)
    try:
        driver.send("status Проверяем обновления")
        window = wait_window(driver, options)
        before = capture_until(options, window, "fatal-before",
                               lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        driver.send("fatal boom on the worker thread")
        log = driver.log_path(options)
        for _ in deadline_loop(60, "the error box", step=0.1):
            if box_windows(options):
                break
        # The window keeps its last status line, and keeps drawing (the
        # spinner turns), while the box is open. The box comes up centred,
        # over the window: it is moved aside to look.
        box = box_windows(options)[0]
        x_tool("xdotool", "windowmove", "--sync", str(box), "0", "0", check_status=False)
        during = capture_until(options, window, "fatal-during",
                               lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [],
                               what="the window's last status line while the box is open")
        spinner = during.crop((100, 95, 220, 125))
        capture_until(options, window, "fatal-during", lambda s: s.crop((100, 95, 220, 125)) != spinner,
                      what="the window to keep drawing while the box is open")
        run_fatal(options, home, driver, "boom on the worker thread", "fatal")
        text = open(log, encoding="utf-8").read()
        check("ui_driver.cpp:" in text, "no source location in %r" % text)
    finally:
        driver.stop()


def fatal_on_worker(options, home, command, expected_message, name):
    driver = Driver(options, home)
    try:
        driver.send("status Проверяем обновления")
        window = wait_window(driver, options)
        capture_until(options, window, name + "-before", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        driver.send(command)
        run_fatal(options, home, driver, expected_message, name)
    finally:
        driver.stop()


def scenario_terminate(options, home):
    # An exception that leaves the worker thread ends in std::terminate.
    fatal_on_worker(options, home, "throw escaped from the worker",
                    "std::terminate called after an uncaught exception: escaped from the worker", "terminate")


def scenario_crash(options, home):
    if options.edition != "windows":
        return 77  # structured exceptions are Windows'; Linux crashes are signals
    fatal_on_worker(options, home, "crash", "unhandled structured exception 0xC0000005 (access violation)", "crash")


def scenario_window_failure(options, home):
    env = dict(os.environ, DISPLAY=":59")  # no server there
    if options.edition == "windows":
        # The Wine session stays on the real display (wine-run would restart
        # it for another one, ending every other Wine program of the prefix):
        # it is brought up by wine-run, and the driver then started by wine
        # itself, whose X11 driver finds no display for this one program.
        subprocess.run([options.runner, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        env.update(wine_environment(), DISPLAY=":59")
        options = argparse.Namespace(**dict(vars(options), runner="wine"))
    driver = Driver(options, home, env=env)
    try:
        status = driver.wait_exit(120)
        err = driver.stderr()
        check(status == 1, "exit status %r, stderr %r" % (status, err))
        print("the window failed as expected: %s" % " | ".join(line for line in err.splitlines() if line))
        check(not any(line.startswith("renderer:") for line in driver.seen), "the window opened")
        log = driver.log_path(options)
        text = open(log, encoding="utf-8").read()
        check(text.count("the window did not open: ") == 1, "log: %r" % text)
        if options.edition == "linux":
            check(re.search(r"^Error: .+", err, re.M), "no Error line on stderr: %r" % err)
            # Without a display the box's text goes to stderr.
            check("Не удалось открыть окно лаунчера" in err, "stderr: %r" % err)
            check("Пришлите снимок этого окна в поддержку: quorvane.invalid/support/info" in err, err)
    finally:
        driver.stop()


def scenario_renderers(options, home):
    """The default renderer (OpenGL 2) and the one on request (OpenGL 3) draw
    the same window."""
    crops = {}
    for name, arguments in [("OpenGL 2", []), ("OpenGL 3", ["--modern-renderer"])]:
        driver = Driver(options, home, arguments)
        try:
            driver.send("progress 0.426 Загружается лаунчер")
            window = wait_window(driver, options)
            check(driver.wait_line("renderer: ") == "renderer: " + name, "renderer %r" % driver.seen)
            shot = capture_until(options, window, "renderer-" + name.replace(" ", ""),
                                 lambda s: bar_row(s) and fill_end(s, bar_row(s)[0])[1] > 150)
            check_progress_view(shot, status_present=True, spinner=False)
            crops[name] = shot.crop((0, 0, 420, 188))
        finally:
            driver.stop()
    a, b = crops["OpenGL 3"], crops["OpenGL 2"]
    differences = sum(1 for i in range(0, len(a), 3) if not near(a[i:i + 3], b[i:i + 3], 3))
    check(differences <= len(a) // 3 // 200, "%d pixels differ between the renderers" % differences)


def scenario_invalid_argument(options, home):
    if options.edition != "linux":
        return 77  # Wine's command line is UTF-16 from UTF-8: no way to hand over an unpaired surrogate
    command_arg = b"ok\xff\xfebad"
    options_copy = argparse.Namespace(**vars(options))
    driver = Driver(options_copy, home, [os.fsdecode(command_arg)])
    try:
        run_fatal(options, home, driver, "argument 1 of the command line is not valid Unicode", "invalid-argument")
    finally:
        driver.stop()


# ------------------------------------------------------------------ the window's own behaviour --

def wait_done(driver, command, seconds=60):
    line = driver.wait_line("done: " + command, seconds)
    check(not any(l == "unsupported: " + command for l in driver.seen), "%s unsupported" % command)
    return line


def overlap(a, b):
    """Whether two rectangles (x, y, width, height) share a pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def outer_of(window):
    g = geometry(window)
    return g["x"], g["y"], g["width"], g["height"]


def centred(shot):
    try:
        check_centred(shot, outer=True)
        return True
    except Failed:
        return False


def settled(window, seconds=20):
    """Waits until the window has stopped moving; returns its outer rectangle."""
    last = None
    for _ in deadline_loop(seconds, "the window to settle", step=0.3):
        now = outer_of(window)
        if now == last:
            return now
        last = now


def failure_view_shown(s):
    return s.client[2:] == (480, 350) and len(s.points((0, 90, 480, 115), TITLE, 60)) > 100


def scenario_minimised_failure(options, home):
    # A failure that arrives while the window is minimised (unmapped on
    # Linux, where no window manager can minimise it): once restored, the
    # window has the failure view's size, is centred, and shows all of it.
    driver = Driver(options, home)
    try:
        driver.send("status Проверяем обновления")
        window = wait_window(driver, options)
        capture_until(options, window, "minimised-before", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        if options.edition == "linux":
            x_tool("xdotool", "windowunmap", "--sync", str(window))
        else:
            driver.send("minimise")
            wait_done(driver, "minimise")
        # Unmapped, or (Wine without a window manager) shrunk to a title bar
        # in the screen's corner.
        for _ in deadline_loop(20, "the window to be minimised"):
            g = geometry(window)
            if not g["viewable"] or g["height"] < 60:
                break
        driver.send("fail " + DETAILS.replace("\n", "\\n"))
        wait_done(driver, "fail")
        # Frames come while it is minimised: the failure's size and place go
        # to the restored window.
        time.sleep(1.0)
        if options.edition == "linux":
            x_tool("xdotool", "windowmap", "--sync", str(window))
        else:
            driver.send("restore")
            wait_done(driver, "restore")
        shot = capture_until(options, window, "minimised-failure",
                             lambda s: failure_view_shown(s) and centred(s))
        check_failure_view(shot)
    finally:
        driver.stop()


def scenario_first_frame(options, home):
    # The window appears with its first frame: the very first capture of it
    # is the background colour with the view on it, never an empty (black)
    # window.
    if options.edition == "windows":
        # In about one start in fifteen the first capture under Wine is all
        # black, Wine's own title bar included: the X window is mapped before
        # Wine has painted anything into it, which no order of the host's
        # calls changes. The host shows the window after its first frame and
        # has a class brush of the background colour; Wine cannot prove it.
        return 77
    driver = Driver(options, home)
    try:
        driver.send("status Проверяем обновления")
        window = None
        for _ in deadline_loop(90, "the window", step=0.005):
            check(driver.process.poll() is None, "the driver ended early: %r" % driver.seen)
            found = search("--name", "^Quorvane$")
            if found:
                window = found[-1]
                break
        path = os.path.join(options.screenshots, "%s-first-frame.png" % options.edition)
        image = grab(window, path)
        background = sum(1 for i in range(0, len(image.data), 3) if tuple(image.data[i:i + 3]) == BACKGROUND)
        share = background / (image.width * image.height)
        print("first capture: %dx%d, %.0f%% background" % (image.width, image.height, 100 * share))
        check(share >= 0.6, "the first capture is %.0f%% background colour (%s)" % (100 * share, path))
        # And it is the view itself, complete, soon after.
        shot = capture_until(options, window, "first-frame-view",
                             lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        check_progress_view(shot, status_present=True, spinner=bool(shot.points((0, 95, 420, 125), ACCENT, 60)))
    finally:
        driver.stop()


def scenario_two_copies(options, home):
    # A second copy that waits for the first moves its window so that both
    # can be seen; when both fail, neither hides the other's failure view.
    first = Driver(options, home)
    second = None
    try:
        first.send("status Проверяем обновления")
        a = wait_window(first, options)
        capture_until(options, a, "two-copies-first", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        second_home = os.path.join(home, "second")
        os.makedirs(second_home)
        second = Driver(options, second_home)
        second.send("status Ждём, пока другая копия программы закончит обновление")
        b = None
        for _ in deadline_loop(90, "the second window"):
            found = [w for w in search("--name", "^Quorvane$") if w != a]
            if found:
                b = found[-1]
                break
        for _ in deadline_loop(30, "the waiting copy's window to move"):
            if not overlap(outer_of(b), outer_of(a)):
                break
        print("working copy at %r, waiting copy at %r" % (outer_of(a), outer_of(b)))
        capture_until(options, b, "two-copies-waiting", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])

        # The first copy fails: its failure view, recentred, stays uncovered.
        first.send("fail " + DETAILS.replace("\n", "\\n"))
        # (Grown in place before it is recentred, it lay partly under the
        # waiting window for a moment: that part is drawn again after the move.)
        shot = capture_until(options, a, "two-copies-first-failure",
                             lambda s: failure_view_shown(s) and centred(s) and check_failure_view(s))
        check(not overlap(outer_of(b), outer_of(a)), "the waiting copy covers the first copy's failure view: %r, %r" %
              (outer_of(b), outer_of(a)))

        # The second copy fails as well: it does not recentre onto the
        # first, and the first one's buttons and link stay visible.
        second.send("fail " + DETAILS.replace("\n", "\\n"))
        capture_until(options, b, "two-copies-second-failure", failure_view_shown)
        settled(b)
        print("first copy at %r, second copy at %r" % (outer_of(a), outer_of(b)))
        check(outer_of(b)[:2] != outer_of(a)[:2], "two failure windows stacked")
        # The second window may cover the first one's lower-right corner,
        # where its failure view has nothing; the rest shows.
        again = Window(options, a, "two-copies-first-after")
        check(len(again.points((0, 90, 480, 115), TITLE, 60)) > 100, "the first copy's headline is hidden")
        button_row, buttons = find_buttons(again)
        link = again.points((0, button_row, 480, 300), LINK, 30)
        check(link, "the first copy's support link is hidden")
        ox, oy = again.origin
        items = [(ox + x, oy + button_row, w, 18) for x, w in buttons]
        lx0, ly0, lx1, ly1 = bounds(link)
        items.append((ox + lx0, oy + ly0, lx1 - lx0 + 1, ly1 - ly0 + 1))
        for item in items:
            check(not overlap(item, outer_of(b)), "the second window covers %r of the first" % (item,))
        second_view = Window(options, b, "two-copies-second-failure")
        find_buttons(second_view)
        check(second_view.points((0, 90, 480, 115), TITLE, 60), "the second copy's headline is hidden")
    finally:
        first.stop()
        if second:
            second.stop()


def focused_item(shot, button_row, buttons, link):
    """Which of the failure view's stops has the accent outline: "copy",
    "open", "link" or None."""
    found = set()
    boxes = {"copy": (buttons[0][0], button_row, buttons[0][0] + buttons[0][1], button_row + 18),
             "open": (buttons[1][0], button_row, buttons[1][0] + buttons[1][1], button_row + 18)}
    lx0, ly0, lx1, ly1 = bounds(link)
    boxes["link"] = (lx0, ly0, lx1 + 1, ly1 + 1)
    for name, (x0, y0, x1, y1) in boxes.items():
        if shot.points((max(0, x0 - 4), y0 - 4, min(480, x1 + 4), y1 + 4), ACCENT, 20):
            found.add(name)
    check(len(found) <= 1, "more than one focus outline: %r" % found)
    return found.pop() if found else None


def key(*names):
    x_tool("xdotool", "key", "--clearmodifiers", *names)


def scenario_keyboard(options, home):
    bin_dir, record = failure_home(home)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    driver = Driver(options, home, env=env)
    try:
        driver.send("fail " + DETAILS.replace("\n", "\\n"))
        window = wait_window(driver, options)
        shot = capture_until(options, window, "keyboard", failure_view_shown)
        button_row, buttons, link = check_failure_view(shot)
        check(focused_item(shot, button_row, buttons, link) is None, "a stop has the focus before the first Tab")
        # The keyboard goes to the window after a click on its padding.
        shot.click(470, 6)

        def focus_on(name):
            return lambda s: failure_view_shown(s) and focused_item(s, button_row, buttons, link) == name

        key("Tab")
        capture_until(options, window, "keyboard-copy", focus_on("copy"), what="the focus on the copy button")
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        key("Return")
        expected_start = "Не удалось запустить лаунчер\n" + DETAILS + "\n"
        text = None
        try:
            for _ in deadline_loop(20, "the clipboard", step=0.2):
                text = clipboard()
                if text and text.startswith(expected_start):
                    break
        except Failed:
            raise Failed("Enter on the copy button: clipboard %r" % text)
        key("Tab")
        capture_until(options, window, "keyboard-open", focus_on("open"), what="the focus on the folder button")
        if options.edition == "linux":
            key("space")
            for _ in deadline_loop(20, "Space to open the folder", step=0.1):
                if os.path.exists(record) and open(record).read().strip():
                    break
        key("Tab")
        capture_until(options, window, "keyboard-link", focus_on("link"), what="the focus on the link")
        if options.edition == "linux":
            key("Return")
            for _ in deadline_loop(20, "Enter to open the link", step=0.1):
                if len(open(record).read().splitlines()) >= 2:
                    break
            check(open(record).read().splitlines()[1] == "https://quorvane.invalid/support/info",
                  "opened %r" % open(record).read())
        # Tab wraps to the first stop, Shift+Tab back to the last.
        key("Tab")
        capture_until(options, window, "keyboard-wrap", focus_on("copy"), what="Tab to wrap to the copy button")
        key("shift+Tab")
        capture_until(options, window, "keyboard-back", focus_on("link"), what="Shift+Tab to wrap to the link")

        # A quick Ctrl+C (pressed and released between two frames) copies the
        # selected part of the details.
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        details = shot.points((0, 115, 480, 160), ERROR, 60)
        dx0, dy0, dx1, _ = bounds(details)
        ox, oy = shot.origin
        y = oy + dy0 + 6
        x_tool("xdotool", "mousemove", str(ox + dx0 - 1), str(y), "mousedown", "1")
        for x in range(ox + dx0 + 20, ox + dx0 + 121, 20):
            time.sleep(0.05)
            x_tool("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.2)
        x_tool("xdotool", "mouseup", "1")
        capture_until(options, window, "keyboard-selected",
                      lambda s: s.points((dx0, dy0, dx0 + 100, dy0 + 12), ACCENT, 10) != [],
                      what="the selection")
        first_line = DETAILS.split("\n")[0]
        key("ctrl+c")
        try:
            for _ in deadline_loop(20, "Ctrl+C", step=0.2):
                text = clipboard()
                if text and text != "before":
                    break
        except Failed:
            raise Failed("a quick Ctrl+C copied nothing: clipboard %r" % text)
        check(len(text) >= 3 and first_line.startswith(text), "Ctrl+C copied %r" % text)

        # Esc closes the window as its close box does.
        key("Escape")
        status = driver.wait_exit(60)
        check(status == 0, "exit status %r after Esc" % status)
        driver.wait_line("exit: 0")
    finally:
        driver.stop()


def scenario_dpi_change(options, home):
    # The system says the window now lies on a monitor of 144 dots per inch:
    # it takes the new scale, keeps its logical size, and draws its text at
    # the new size.
    if options.edition != "windows":
        return 77  # one pixel density for the whole X display
    driver = Driver(options, home)
    try:
        driver.send("progress 0.426 Загружается лаунчер")
        window = wait_window(driver, options)
        before = capture_until(options, window, "dpi-96", lambda s: s.points((0, 95, 420, 125), TEXT, 60) != [])
        check_size(before, 420, 188)
        text_before = bounds(before.points((0, 95, 420, 125), TEXT, 60))
        driver.send("dpi 144")
        wait_done(driver, "dpi")

        def scaled(s):
            return abs(s.client[2] - 630) <= 2 and abs(s.client[3] - 282) <= 2 and \
                s.points((0, 140, 630, 190), TEXT, 60) != []
        after = capture_until(options, window, "dpi-144", scaled, what="the window at 144 dpi")
        print("client area %r at 96 dpi, %r at 144 dpi; outer %r" % (before.client[2:], after.client[2:],
                                                                      after.geometry))
        text_after = bounds(after.points((0, 140, 630, 190), TEXT, 60))
        height_before = text_before[3] - text_before[1] + 1
        height_after = text_after[3] - text_after[1] + 1
        width_before = text_before[2] - text_before[0] + 1
        width_after = text_after[2] - text_after[0] + 1
        print("status text %dx%d at 96 dpi, %dx%d at 144 dpi" % (width_before, height_before, width_after,
                                                                 height_after))
        check(1.35 <= width_after / width_before <= 1.65, "text width %d -> %d" % (width_before, width_after))
        check(1.25 <= height_after / height_before <= 1.75, "text height %d -> %d" % (height_before, height_after))
        column = 630 - 60
        rows = [y for y in range(150, 262) if after.at(column, y) in (TRACK, ACCENT)]
        check(7 <= len(rows) <= 8, "the bar is %d rows high at 144 dpi" % len(rows))
        # A failure afterwards grows it to the failure view's size at 144 dpi.
        driver.send("fail " + DETAILS.replace("\n", "\\n"))
        capture_until(options, window, "dpi-144-failure",
                      lambda s: abs(s.client[2] - 720) <= 2 and abs(s.client[3] - 525) <= 2 and
                      s.points((0, 135, 720, 175), TITLE, 60) != [], what="the failure view at 144 dpi")
    finally:
        driver.stop()


SCENARIOS = {
    "working": scenario_working,
    "progress": scenario_progress,
    "failure": scenario_failure,
    "long-details": scenario_long_details,
    "success": scenario_success,
    "fatal": scenario_fatal,
    "window-failure": scenario_window_failure,
    "renderers": scenario_renderers,
    "invalid-argument": scenario_invalid_argument,
    "terminate": scenario_terminate,
    "crash": scenario_crash,
    "minimised-failure": scenario_minimised_failure,
    "first-frame": scenario_first_frame,
    "two-copies": scenario_two_copies,
    "keyboard": scenario_keyboard,
    "dpi-change": scenario_dpi_change,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--edition", choices=["linux", "windows"], required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--version-text", required=True, help="the build's version text (ZUNDEL_VERSION_TEXT)")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("window_test: no DISPLAY (./x test starts Xvfb)", file=sys.stderr)
        return 1
    os.makedirs(options.screenshots, exist_ok=True)
    # Every wait has its own deadline; should anything hang all the same, say
    # where, before the test runner's time-out ends the test without a word.
    faulthandler.dump_traceback_later(240, exit=True)
    home = tempfile.mkdtemp(prefix="zundel-window-")
    try:
        result = SCENARIOS[options.scenario](options, home)
    except Failed as failure:
        print("FAILED %s (%s): %s" % (options.scenario, options.edition, failure), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if result == 77:
        print("skipped: %s does not apply to the %s edition" % (options.scenario, options.edition))
        return 77
    print("passed: %s (%s)" % (options.scenario, options.edition))
    return 0


if __name__ == "__main__":
    sys.exit(main())
