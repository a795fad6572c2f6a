#!/usr/bin/python3
"""Writes a packager-style .ico with the given sizes, for the branded build test.

Usage: make_test_icon.py OUTPUT.ico SIZE...

Sizes below 64 are stored as 32-bit BMP images with an AND mask, 64 and above
as PNG, as icon editors save them, so the test sees both kinds of image. Each
size is drawn differently (a diagonal band whose width depends on the size),
so an image taken for the wrong size is told apart.
"""

import struct
import sys
import zlib


def pixels(size):
    """Rows of (r, g, b, a), top row first."""
    band = max(1, size // 8)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if abs(x - y) < band:
                row.append((0xE0, 0x40 + size, 0x20, 0xFF))
            elif x + y < size:
                row.append((0x20, 0x80, 0xC0, 0xFF))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_image(size):
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


def png_image(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(sizes):
    images = [png_image(s) if s >= 64 else bmp_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: make_test_icon.py OUTPUT.ico SIZE...\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(ico([int(s) for s in argv[2:]]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
