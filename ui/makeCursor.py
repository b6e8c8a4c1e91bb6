#!/usr/bin/env python3
"""Turns a 32 x 32 pixel map (X black, o white, - transparent, with a
"hotspot X Y" line) into a monochrome Windows .cur file.

    makeCursor.py MAP.txt OUT.cur
"""
import struct
import sys

SIZE = 32


def read_map(path):
    hotspot = None
    rows = []
    for line in open(path, encoding="ascii"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        if line.startswith("hotspot"):
            _, x, y = line.split()
            hotspot = (int(x), int(y))
            continue
        if len(line) != SIZE or set(line) - set("Xo-"):
            sys.exit(f"{path}: every row is {SIZE} of X, o and -: {line!r}")
        rows.append(line)
    if len(rows) != SIZE or hotspot is None:
        sys.exit(f"{path}: needs {SIZE} rows and a hotspot line")
    return rows, hotspot


def bit_rows(rows, lit):
    """One bit per pixel, set where lit(pixel); rows bottom-up as a DIB."""
    data = bytearray()
    for row in reversed(rows):
        value = 0
        for pixel in row:
            value = (value << 1) | (1 if lit(pixel) else 0)
        data += struct.pack(">I", value)
    return bytes(data)


def cursor_file(rows, hotspot):
    # The colour plane: white pixels are 1. The mask: transparent pixels are 1.
    xor_bits = bit_rows(rows, lambda p: p == "o")
    and_bits = bit_rows(rows, lambda p: p == "-")
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + palette + xor_bits + and_bits
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows, hotspot = read_map(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        out.write(cursor_file(rows, hotspot))


if __name__ == "__main__":
    main()
