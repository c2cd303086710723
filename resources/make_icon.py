#!/usr/bin/env python3
"""Draws Vocanta's icon (a white microphone on a rounded violet-to-teal tile) and writes Vocanta.ico.

Usage: python3 make_icon.py [output.ico]   (default: Vocanta.ico next to this script)

Pure Python, no imaging library: every size is drawn from distance functions with 4x4 supersampling.
Sizes up to 64 are stored as 32-bit DIBs with an AND mask, 256 as PNG, as Windows expects.
"""

import math
import os
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
SUPERSAMPLE = 4

TOP = (0x5B, 0x3C, 0xC4)      # violet
BOTTOM = (0x12, 0x9E, 0x9A)   # teal
WHITE = (0xFF, 0xFF, 0xFF)


def rounded_box(px, py, cx, cy, half_w, half_h, radius):
    """Signed distance from (px, py) to a rounded rectangle centred on (cx, cy)."""
    qx = abs(px - cx) - (half_w - radius)
    qy = abs(py - cy) - (half_h - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def arc_band(px, py, cx, cy, radius, thickness):
    """Lower half of a ring (the microphone's holder); distance to the band."""
    if py < cy:
        # Beyond the arc's ends: distance to the two end caps.
        d1 = math.hypot(px - (cx - radius), py - cy)
        d2 = math.hypot(px - (cx + radius), py - cy)
        return min(d1, d2) - thickness / 2
    return abs(math.hypot(px - cx, py - cy) - radius) - thickness / 2


def shape_at(x, y):
    """Colour and coverage of the icon at (x, y) in the unit square; None outside the tile."""
    tile = rounded_box(x, y, 0.5, 0.5, 0.47, 0.47, 0.2)
    if tile > 0:
        return None
    mic = min(
        rounded_box(x, y, 0.5, 0.38, 0.115, 0.21, 0.115),          # capsule
        arc_band(x, y, 0.5, 0.47, 0.19, 0.06),                     # holder
        rounded_box(x, y, 0.5, 0.725, 0.03, 0.065, 0.0),           # stem
        rounded_box(x, y, 0.5, 0.80, 0.15, 0.03, 0.03),            # base
    )
    if mic <= 0:
        return WHITE
    t = min(max((y - 0.03) / 0.94, 0.0), 1.0)
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(TOP, BOTTOM))


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    rows = []
    n = SUPERSAMPLE
    for j in range(size):
        row = []
        for i in range(size):
            r = g = b = covered = 0
            for sj in range(n):
                for si in range(n):
                    colour = shape_at((i + (si + 0.5) / n) / size, (j + (sj + 0.5) / n) / size)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        covered += 1
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((r // covered, g // covered, b // covered, 255 * covered // (n * n)))
        rows.append(row)
    return rows


def dib_entry(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_entry(size, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "Vocanta.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_entry(size, rows) if size >= 256 else dib_entry(size, rows)))

    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        data += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, blob in images:
        data += blob
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
