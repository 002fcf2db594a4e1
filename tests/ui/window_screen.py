"""What the window tests see of the screen: the colours the window draws
with, failures and deadlines, the pixels of captures (read through
ImageMagick's `convert`), and the X tools (`import`, `xdotool`, `xwininfo`,
`xclip`)."""

import os
import re
import subprocess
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


def wait_clipboard(accept, failure):
    """The clipboard's text once accept(text) holds for it, within 20 s; else
    fails with `failure` % the text last read."""
    text = None
    try:
        for _ in deadline_loop(20, "the clipboard", step=0.2):
            text = clipboard()
            if text and accept(text):
                return text
    except Failed:
        raise Failed(failure % text)
