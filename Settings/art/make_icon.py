#!/usr/bin/env python3
"""Draws the settings program's icon and writes it as Tamrisk.ico beside this script.

The icon is one 96x96 image at 32 bits per pixel: a white Bluetooth rune on a blue disc, crossed
out in red, on a transparent ground. The file is committed; run this again only to change the
picture. Its output is byte-for-byte the same on every run.
"""

import math
import os
import struct

SIZE = 96
SAMPLES = 4  # per axis: each pixel's coverage is the mean of SAMPLES x SAMPLES points

DISC = (0x1E, 0x6F, 0xD9)
RUNE = (0xFF, 0xFF, 0xFF)
CROSS = (0xE0, 0x30, 0x30)

CENTRE = SIZE / 2
RADIUS = 45.0
RUNE_HALF_WIDTH = 3.2
CROSS_HALF_WIDTH = 4.0

# The rune's strokes, in pixel coordinates with y downwards: the stem, and the two arrowheads
# that cross it.
RUNE_STROKES = [
    ((48, 18), (48, 78)),
    ((48, 18), (64, 34)),
    ((64, 34), (32, 62)),
    ((48, 78), (64, 62)),
    ((64, 62), (32, 34)),
]
CROSS_STROKES = [((20, 76), (76, 20))]


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def on_strokes(px, py, strokes, half_width):
    return any(distance_to_segment(px, py, a, b) <= half_width for a, b in strokes)


def sample(px, py):
    """The colour and opacity (0 or 1) of one point of the picture."""
    if on_strokes(px, py, CROSS_STROKES, CROSS_HALF_WIDTH):
        return CROSS, 1.0
    if math.hypot(px - CENTRE, py - CENTRE) > RADIUS:
        return (0, 0, 0), 0.0
    if on_strokes(px, py, RUNE_STROKES, RUNE_HALF_WIDTH):
        return RUNE, 1.0
    return DISC, 1.0


def pixel(x, y):
    """The pixel at column x, row y (from the top) as straight (not premultiplied) BGRA."""
    red = green = blue = coverage = 0.0
    for i in range(SAMPLES):
        for j in range(SAMPLES):
            colour, alpha = sample(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
            red += colour[0] * alpha
            green += colour[1] * alpha
            blue += colour[2] * alpha
            coverage += alpha
    if coverage == 0:
        return (0, 0, 0, 0)
    count = SAMPLES * SAMPLES
    return (round(blue / coverage), round(green / coverage), round(red / coverage), round(255 * coverage / count))


def image():
    """The icon image: BITMAPINFOHEADER, colour rows bottom-up, then the AND mask."""
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    colour = b"".join(struct.pack("<4B", *p) for row in reversed(rows) for p in row)
    # The mask marks the fully transparent pixels, one bit each, a row padded to 32 bits.
    mask_row_bytes = (SIZE + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    # The header's height counts the colour rows and the mask rows together.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + bytes(mask)


def icon_file():
    data = image()
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(data), len(directory) + 16)
    return directory + entry + data


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Tamrisk.ico")
    with open(path, "wb") as out:
        out.write(icon_file())


if __name__ == "__main__":
    main()
