#!/usr/bin/env python3
"""Draws the application's pictures: the icon and the logo of Quorvane.

    python3 assets/make_pictures.py [output-directory]

Writes, by default next to this script:
    icon.png       256 x 256, 8-bit RGBA: window and taskbar icon
    logo.png       270 x 79, 8-bit RGBA: the picture at the top of the window
    logo2x.png    540 x 158, the same drawn at twice the size, as an 8-bit palette
                   with transparency (the window takes it from 1.5 physical
                   pixels per logical pixel up)
    quorvane.ico   the icon at 256 (PNG), 48, 32 and 16 pixels for the executable

Only the standard library is used (zlib for PNG). Every shape is described by a
signed distance function, in pixels, and each picture is rendered at its own
size, so the small icons are drawn sharp rather than scaled down. The output is
deterministic: running the script again gives the same bytes.

The mark is a ring, the "Q", crossed by a weather vane whose arrow leaves the
ring at the lower right: the product's name read as a picture.
"""

import math
import os
import struct
import sys
import zlib

# The window's colours (sRGB).
BACKGROUND = (14, 18, 18)
ACCENT = (25, 162, 208)
TITLE = (255, 238, 213)
DEEP = (12, 58, 74)


# ---------------------------------------------------------------- distances --

def clamp(x, lo, hi):
    return lo if x < lo else hi if x > hi else x


def segment(px, py, ax, ay, bx, by):
    """Distance from p to the segment a-b."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0)
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def capsule(ax, ay, bx, by, half):
    return lambda px, py: segment(px, py, ax, ay, bx, by) - half


def ring(cx, cy, radius, half):
    return lambda px, py: abs(math.hypot(px - cx, py - cy) - radius) - half


def arc(cx, cy, radius, start, sweep, half):
    """An open stroke along the circle from angle `start` over `sweep` (radians,
    y pointing down, so positive sweeps run clockwise on screen)."""
    a0 = start if sweep >= 0 else start + sweep
    span = abs(sweep)
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (start, start + sweep)]

    def distance(px, py):
        angle = (math.atan2(py - cy, px - cx) - a0) % (2 * math.pi)
        if angle <= span:
            return abs(math.hypot(px - cx, py - cy) - radius) - half
        return min(math.hypot(px - ex, py - ey) for ex, ey in ends) - half

    return distance


def disc(cx, cy, radius):
    return lambda px, py: math.hypot(px - cx, py - cy) - radius


def rounded_box(cx, cy, half_w, half_h, radius):
    def distance(px, py):
        qx = abs(px - cx) - half_w + radius
        qy = abs(py - cy) - half_h + radius
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return distance


def triangle(a, b, c):
    """Filled triangle (points in any order)."""
    pts = [a, b, c]

    def distance(px, py):
        d = min(segment(px, py, *pts[i], *pts[(i + 1) % 3]) for i in range(3))
        # Inside when p lies on the same side of all three edges.
        signs = []
        for i in range(3):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % 3]
            signs.append((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0) >= 0)
        return -d if all(signs) or not any(signs) else d

    return distance


def union(*shapes):
    return lambda px, py: min(s(px, py) for s in shapes)


def subtract(shape, cut):
    return lambda px, py: max(shape(px, py), -cut(px, py))


def coverage(distance):
    """Antialiased coverage of a pixel whose centre lies `distance` from the edge."""
    return clamp(0.5 - distance, 0.0, 1.0)


# ------------------------------------------------------------------ canvas --

class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        # Premultiplied RGBA as floats 0..1.
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, shape, colour, alpha=1.0, shade=None, bounds=None):
        """Composites `colour` over the picture where `shape` covers it.
        `shade(x, y)` may return a colour per pixel instead."""
        x0, y0, x1, y1 = bounds or (0, 0, self.width, self.height)
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                cover = coverage(shape(x + 0.5, y + 0.5)) * alpha
                if cover <= 0.0:
                    continue
                r, g, b = shade(x + 0.5, y + 0.5) if shade else colour
                p = self.pixels[y * self.width + x]
                keep = 1.0 - cover
                p[0] = r / 255.0 * cover + p[0] * keep
                p[1] = g / 255.0 * cover + p[1] * keep
                p[2] = b / 255.0 * cover + p[2] * keep
                p[3] = cover + p[3] * keep

    def rgba_rows(self):
        rows = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                r, g, b, a = self.pixels[y * self.width + x]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                    continue
                row += bytes(int(round(clamp(c / a, 0.0, 1.0) * 255)) for c in (r, g, b))
                row.append(int(round(clamp(a, 0.0, 1.0) * 255)))
            rows.append(bytes(row))
        return rows


# ------------------------------------------------------------------- files --

def png_bytes(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def palette_png_bytes(width, height, rows):
    """An 8-bit palette PNG of RGBA rows (colour type 3, alpha in tRNS), for
    pictures of few colours: the logo is its two colours at many coverages.
    Where that gives more than 256 entries, the coverage of the edges is
    rounded to steps of 2, 3, ... out of 255 until the palette fits (an
    error of a step's half, invisible at these sizes)."""
    for step in range(1, 16):
        palette, index_rows = {}, []
        for row in rows:
            indices = []
            for x in range(width):
                r, g, b, a = row[4 * x:4 * x + 4]
                if 0 < a < 255 and step > 1:
                    a = min(255, step * round(a / step))
                rgba = bytes((r, g, b, a)) if a else b"\0\0\0\0"
                if rgba not in palette:
                    palette[rgba] = len(palette)
                indices.append(palette[rgba])
            index_rows.append(indices)
        if len(palette) <= 256:
            break
    else:
        raise SystemExit(f"palette PNG: {len(palette)} colours, at most 256")
    index_rows = [bytes(row) for row in index_rows]
    # Opaque entries last, so that tRNS can stop before them.
    order = sorted(palette, key=lambda c: (c[3] == 255, palette[c]))
    remap = bytes(order.index(c) for c in sorted(palette, key=palette.get))
    index_rows = [row.translate(remap.ljust(256, b"\0")) for row in index_rows]
    translucent = [c for c in order if c[3] != 255]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in index_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", b"".join(c[:3] for c in order))
            + chunk(b"tRNS", bytes(c[3] for c in translucent)) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bmp_icon_bytes(width, height, rows):
    """An icon image in the classic form: BITMAPINFOHEADER, 32-bit BGRA rows
    bottom-up, then an all-zero AND mask (the alpha channel decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask_row = ((width + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * height)


def ico_bytes(images):
    """`images`: list of (size, bytes) in the order they go into the file."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + entries + b"".join(data for _, data in images)


# ----------------------------------------------------------------- drawing --

def mark_shapes(cx, cy, r):
    """The ring and the vane of the mark, centred at (cx, cy), ring radius r.
    Returns (ring, vane, arrow head)."""
    stroke = r * 0.24
    the_ring = ring(cx, cy, r, stroke / 2)
    # The vane runs from the upper left inside the ring to beyond its lower right.
    angle = math.radians(42)
    ux, uy = math.cos(angle), math.sin(angle)
    tail_x, tail_y = cx - ux * r * 0.55, cy - uy * r * 0.55
    tip_x, tip_y = cx + ux * r * 1.42, cy + uy * r * 1.42
    shaft = capsule(tail_x, tail_y, tip_x - ux * r * 0.30, tip_y - uy * r * 0.30, stroke * 0.36)
    # The feathers at the tail: two short strokes swept back.
    feather = []
    for side in (-1, 1):
        fx = -uy * side
        fy = ux * side
        feather.append(capsule(tail_x + ux * r * 0.05, tail_y + uy * r * 0.05,
                               tail_x - ux * r * 0.22 + fx * r * 0.28, tail_y - uy * r * 0.22 + fy * r * 0.28,
                               stroke * 0.22))
    head_len = r * 0.46
    head_half = r * 0.27
    base_x, base_y = tip_x - ux * head_len, tip_y - uy * head_len
    head = triangle((tip_x, tip_y), (base_x - uy * head_half, base_y + ux * head_half),
                    (base_x + uy * head_half, base_y - ux * head_half))
    return the_ring, union(shaft, *feather), head


def draw_icon(size):
    canvas = Canvas(size, size)
    s = size / 256.0
    tile = rounded_box(128 * s, 128 * s, 118 * s, 118 * s, 46 * s)
    top, bottom = (22, 50, 58), BACKGROUND

    def tile_shade(x, y):
        t = clamp((y / s - 10) / 236, 0.0, 1.0)
        return tuple(top[i] * (1 - t) + bottom[i] * t for i in range(3))

    canvas.paint(tile, None, shade=tile_shade)
    # A soft inner rim so the tile reads on dark task bars as well.
    rim = subtract(tile, rounded_box(128 * s, 128 * s, 114 * s, 114 * s, 43 * s))
    canvas.paint(rim, ACCENT, alpha=0.35)
    the_ring, vane, head = mark_shapes(118 * s, 116 * s, 70 * s)
    canvas.paint(the_ring, ACCENT)
    canvas.paint(vane, TITLE)
    canvas.paint(head, TITLE)
    return canvas


# A stroke alphabet for the letters of the product name, on a box of height 1
# with the baseline at y = 1. Each letter: (advance width, strokes), a stroke
# being ("line", x0, y0, x1, y1) or ("arc", cx, cy, r, start_deg, sweep_deg).
LETTERS = {
    "Q": (1.0, [("arc", 0.5, 0.5, 0.5, 0, 360), ("line", 0.62, 0.68, 0.98, 1.02)]),
    "U": (0.80, [("line", 0.0, 0.0, 0.0, 0.6), ("line", 0.8, 0.0, 0.8, 0.6), ("arc", 0.4, 0.6, 0.4, 0, 180)]),
    "O": (1.0, [("arc", 0.5, 0.5, 0.5, 0, 360)]),
    "R": (0.78, [("line", 0.0, 0.0, 0.0, 1.0), ("line", 0.0, 0.0, 0.5, 0.0), ("line", 0.0, 0.56, 0.5, 0.56),
                 ("arc", 0.5, 0.28, 0.28, -90, 180), ("line", 0.42, 0.56, 0.78, 1.0)]),
    "V": (0.86, [("line", 0.0, 0.0, 0.43, 1.0), ("line", 0.86, 0.0, 0.43, 1.0)]),
    "A": (0.86, [("line", 0.0, 1.0, 0.43, 0.0), ("line", 0.86, 1.0, 0.43, 0.0), ("line", 0.18, 0.64, 0.68, 0.64)]),
    "N": (0.80, [("line", 0.0, 1.0, 0.0, 0.0), ("line", 0.0, 0.0, 0.8, 1.0), ("line", 0.8, 1.0, 0.8, 0.0)]),
    "E": (0.66, [("line", 0.0, 0.0, 0.0, 1.0), ("line", 0.0, 0.0, 0.66, 0.0), ("line", 0.0, 0.5, 0.56, 0.5),
                 ("line", 0.0, 1.0, 0.66, 1.0)]),
}


def word_shapes(text, x, baseline, height, stroke, spacing):
    """The strokes of `text`, its left edge at x; returns (shapes, right edge)."""
    shapes = []
    half = stroke / 2
    # Strokes are centred on the letter outlines; inset them so that the
    # outer edges meet the letter box.
    inner = height - stroke
    top = baseline - height + half
    for ch in text:
        advance, strokes = LETTERS[ch]
        for s in strokes:
            if s[0] == "line":
                _, x0, y0, x1, y1 = s
                shapes.append(capsule(x + half + x0 * inner, top + y0 * inner, x + half + x1 * inner,
                                      top + y1 * inner, half))
            else:
                _, cx, cy, r, start, sweep = s
                shapes.append(arc(x + half + cx * inner, top + cy * inner, r * inner, math.radians(start),
                                  math.radians(sweep), half))
        x += advance * inner + stroke + spacing
    return shapes, x - spacing


def draw_logo(scale=1):
    """The logo at `scale` times its 270 x 79 size: the same shapes, drawn at
    the larger size rather than scaled up."""
    width, height = 270 * scale, 79 * scale
    canvas = Canvas(width, height)
    the_ring, vane, head = mark_shapes(33.5 * scale, 37.5 * scale, 22.0 * scale)
    canvas.paint(the_ring, ACCENT)
    canvas.paint(vane, TITLE)
    canvas.paint(head, TITLE)
    letter_height, stroke, spacing = 25.0 * scale, 4.2 * scale, 4.4 * scale
    # Measure first, then place the word so that it ends 8 pixels from the right.
    _, right = word_shapes("QUORVANE", 0.0, 0.0, letter_height, stroke, spacing)
    left = width - 8 * scale - right
    baseline = 37.5 * scale + letter_height / 2
    shapes, _ = word_shapes("QUORVANE", left, baseline, letter_height, stroke, spacing)
    word = union(*shapes)
    canvas.paint(word, TITLE, bounds=(int(left) - 2 * scale, int(baseline - letter_height) - 2 * scale, width,
                                      int(baseline) + 6 * scale))
    # An accent rule under the word, as long as the word.
    rule = capsule(left + 1.5 * scale, baseline + 9.5 * scale, width - 9.5 * scale, baseline + 9.5 * scale,
                   1.2 * scale)
    canvas.paint(rule, ACCENT, alpha=0.8)
    return canvas


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    icon = draw_icon(256)
    icon_png = png_bytes(256, 256, icon.rgba_rows())
    with open(os.path.join(out, "icon.png"), "wb") as f:
        f.write(icon_png)
    logo = draw_logo()
    with open(os.path.join(out, "logo.png"), "wb") as f:
        f.write(png_bytes(270, 79, logo.rgba_rows()))
    logo2x = draw_logo(2)
    with open(os.path.join(out, "logo2x.png"), "wb") as f:
        f.write(palette_png_bytes(540, 158, logo2x.rgba_rows()))
    images = [(256, icon_png)]
    for size in (48, 32, 16):
        small = draw_icon(size)
        images.append((size, bmp_icon_bytes(size, size, small.rgba_rows())))
    with open(os.path.join(out, "quorvane.ico"), "wb") as f:
        f.write(ico_bytes(images))


if __name__ == "__main__":
    main()
