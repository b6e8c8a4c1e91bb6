#!/usr/bin/env python3
"""Writes Tarnwick's icon, a Windows .ico file with 16, 32 and 48 pixel
images: a sample's waveform in white across a dark blue tile, drawn here
pixel by pixel, so the icon is the same bytes on every machine.

    makeIcon.py OUT.ico"""
import math
import struct
import sys


def waveAt(size, x):
    """The waveform's height at x: a sine that dies away."""
    t = x / (size - 1)
    wave = math.sin(t * math.pi * 4) * math.exp(-2.2 * t)
    return (size - 1) / 2 - wave * size * 0.36


def pixel(size, x, y):
    """The colour (B, G, R, A) at pixel x, y of a size x size image."""
    # A tile with rounded corners: transparent outside.
    radius = size * 0.2
    inner = size - 1 - radius
    cx = min(max(x, radius), inner)
    cy = min(max(y, radius), inner)
    if math.hypot(x - cx, y - cy) > radius + 0.5:
        return (0, 0, 0, 0)
    # A decaying sine across the tile, drawn with a line of about a twelfth
    # of the size.
    # The line's height at x grows with its slope, so that it keeps its width.
    curve = waveAt(size, x)
    slope = (waveAt(size, x + 0.5) - waveAt(size, x - 0.5))
    if abs(y - curve) <= max(0.8, size / 16) * math.sqrt(1 + slope * slope):
        return (255, 255, 255, 255)
    # The tile: dark blue, lighter at the top.
    shade = int(40 * (1 - y / size))
    return (120 + shade, 50 + shade // 2, 20, 255)


def image(size):
    """A 32-bit image as an .ico holds it: a bitmap header, the rows
    bottom up, then the AND mask (all zero: the alpha channel decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(c for x in range(size) for c in pixel(size, x, y)) for y in reversed(range(size)))
    maskRow = ((size + 31) // 32) * 4
    return header + rows + bytes(maskRow * size)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sizes = (16, 32, 48)
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as file:
        file.write(out)


if __name__ == "__main__":
    main()
