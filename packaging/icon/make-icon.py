#!/usr/bin/env python3
"""Draws the program's icon, a thermometer over a network of three nodes, and writes
pelvan.png (256 px, the Linux window, tray and menu entry) and pelvan.ico (16, 24, 32, 48 and
256 px, the Windows program, window, tray, shortcut and installer) beside this script. Standard
library only; run it again after changing the drawing: python3 packaging/icon/make-icon.py"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per pixel and axis: edges are smoothed

BLUE = (0x1F, 0x5F, 0xAF)
DARK = (0x2B, 0x2B, 0x2B)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xD0, 0x20, 0x20)


def capsule(px, py, x, y0, y1, r):
    """Distance beyond the vertical capsule from (x, y0) to (x, y1) of radius r (< 0 inside)."""
    cy = min(max(py, y0), y1)
    return math.hypot(px - x, py - cy) - r


def segment(px, py, ax, ay, bx, by, r):
    t = max(0.0, min(1.0, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
    return math.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay))) - r


def circle(px, py, x, y, r):
    return math.hypot(px - x, py - y) - r


def shapes(size):
    """The layers, bottom first: (inside(x, y), colour), in coordinates 0..1."""
    line = max(0.035, 1.2 / size)  # no thinner than about a pixel
    nodes = [(0.16, 0.86), (0.5, 0.86), (0.84, 0.86)]
    return [
        # The network: a line through three nodes, the thermometer standing on the middle one.
        (lambda x, y: segment(x, y, 0.16, 0.86, 0.84, 0.86, line) < 0, BLUE),
        (lambda x, y: segment(x, y, 0.5, 0.7, 0.5, 0.86, line) < 0, BLUE),
        (lambda x, y: min(circle(x, y, nx, ny, 0.09) for nx, ny in nodes) < 0, BLUE),
        # The thermometer: a dark outline, a white tube, a red bulb and column.
        (lambda x, y: min(capsule(x, y, 0.5, 0.1, 0.55, 0.12), circle(x, y, 0.5, 0.6, 0.17)) < 0, DARK),
        (lambda x, y: capsule(x, y, 0.5, 0.1, 0.55, 0.12 - line * 1.4) < 0, WHITE),
        (lambda x, y: circle(x, y, 0.5, 0.6, 0.17 - line * 1.4) < 0, RED),
        (lambda x, y: capsule(x, y, 0.5, 0.3, 0.6, 0.05) < 0, RED),
    ]


def render(size):
    """RGBA rows of the icon at `size` pixels."""
    layers = shapes(size)
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            r = g = b = a = 0.0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) / size
                    y = (j + (sj + 0.5) / SAMPLES) / size
                    colour = None
                    for inside, c in layers:
                        if inside(x, y):
                            colour = c
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in render(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    """An icon file whose images are PNGs (read by Windows since Vista, and by wine)."""
    images = [png(s) for s in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for s, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


if __name__ == "__main__":
    with open(os.path.join(HERE, "pelvan.png"), "wb") as out:
        out.write(png(256))
    with open(os.path.join(HERE, "pelvan.ico"), "wb") as out:
        out.write(ico([16, 24, 32, 48, 256]))
