#!/usr/bin/env python3
"""Draws the program's pictures as PNG files next to this script.

Only the standard library is used, so the pictures can be redrawn anywhere:
    python3 resources/draw.py
Each picture is a stack of shapes; every pixel is sampled 4 x 4 times so
that the edges come out smooth on the small sizes.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4
LIGHT_GREY = (212, 212, 212)


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def render(size, shapes, background=None):
    """shapes: (inside(x, y) -> bool, (r, g, b)) pairs, later ones on top;
    coordinates are in units of the picture, 0..size."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = background
                    for inside, fill in shapes:
                        if inside(x, y):
                            colour = fill
                    if colour is not None:
                        for i in range(3):
                            acc[i] += colour[i]
                        acc[3] += 255
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[i] * 255 / acc[3]) for i in range(3)) + (round(alpha),))
        rows.append(row)
    return rows


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_in, r_out, start=0.0, end=360.0):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not r_in * r_in <= d2 <= r_out * r_out:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return start <= angle <= end
    return inside


def bar(x0, y0, x1, y1, half_width):
    """A thick line from (x0, y0) to (x1, y1) with square ends."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length

    def inside(x, y):
        along = (x - x0) * ux + (y - y0) * uy
        across = -(x - x0) * uy + (y - y0) * ux
        return 0 <= along <= length and abs(across) <= half_width
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def tools():
    # A wrench with its open jaw at the upper right, crossed by a hammer
    # whose head sits at the upper left.
    steel, dark = (140, 140, 140), (90, 90, 90)
    jaw = minus(disc(11.8, 4.2, 3.3), bar(11.8, 4.2, 16.5, -0.5, 1.25))
    return [
        (bar(2.6, 13.4, 11.0, 5.0, 1.15), steel),
        (jaw, steel),
        (bar(13.4, 13.4, 5.2, 5.2, 0.95), dark),
        (bar(2.0, 8.2, 8.2, 2.0, 1.8), dark),
    ]


def fixing():
    black, white = (16, 16, 16), (255, 255, 255)
    return [
        (disc(8, 8, 6.6), black),
        (disc(5.6, 5.4, 1.5), white),
        (ring(8, 8, 4.3, 5.2, 95, 170), white),
        (disc(10.6, 11.0, 0.7), white),
    ]


def app_icon(size):
    s = size / 48.0

    def sc(*values):
        return [v * s for v in values]

    blue, white, green = (40, 78, 150), (245, 245, 245), (46, 160, 67)
    # A film reel (the media) with a tick (the check) over its corner.
    reel = minus(disc(*sc(22, 22, 19)), disc(*sc(22, 22, 3.5)))
    for angle in range(0, 360, 72):
        a = math.radians(angle - 90)
        reel = minus(reel, disc(*sc(22 + 10 * math.cos(a), 22 + 10 * math.sin(a), 4.5)))
    tick_back = disc(*sc(35, 35, 12))
    tick = lambda x, y: bar(*sc(28.5, 35.5, 33.5, 40.5, 2.4))(x, y) or bar(*sc(31.8, 40.5, 41.5, 29, 2.4))(x, y)
    return [
        (reel, blue),
        (tick_back, white),
        (ring(*sc(35, 35, 10.5, 12)), green),
        (tick, green),
    ]


def main():
    write_png(os.path.join(HERE, "tools.png"), 16, 16, render(16, tools(), LIGHT_GREY))
    write_png(os.path.join(HERE, "fixing.png"), 16, 16, render(16, fixing(), LIGHT_GREY))
    for size in (16, 32, 48, 128):
        name = "vornix.png" if size == 48 else "vornix-%d.png" % size
        write_png(os.path.join(HERE, name), size, size, render(size, app_icon(size)))


if __name__ == "__main__":
    main()
