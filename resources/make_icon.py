#!/usr/bin/python3
"""Draws the Dervo application icon and writes it as a .ico file.

Usage: make_icon.py [--dib] OUTPUT.ico

The icon is a blue page with a folded top-right corner and a white "d".
It is drawn from geometry rather than kept as a binary in the repository,
so the artwork can be reviewed and changed as text. Only the standard
library is used, and the output is byte-identical on every run, so the
built executable stays reproducible.

Each image is stored as a PNG, which Windows reads inside icons from Vista
on: the same straight-alpha pixels take about a tenth of the bytes of a
32-bpp DIB, and the icon is most of what the launcher's image holds besides
code. --dib writes the same pixels as 32-bpp DIBs instead (with an AND mask
for renderers that ignore alpha); the tests decode both forms with the
Windows icon calls and compare them pixel for pixel.
"""

import argparse
import struct
import sys
import zlib
from typing import Callable, Sequence

Colour = tuple[int, int, int]
# Rows top to bottom, each a list of (r, g, b, a).
Pixels = list[list[tuple[int, int, int, int]]]
Encoder = Callable[[int, Pixels], bytes]

SIZES = (32, 16)   # the sizes Explorer and the Start menu ask for at normal DPI
SUPERSAMPLE = 6    # samples per pixel side, for smooth edges

# Straight (not premultiplied) RGB colours.
PAGE = (0x1F, 0x63, 0xD1)
PAGE_EDGE = (0x12, 0x3E, 0x8A)
FOLD = (0xA9, 0xC9, 0xF5)
FOLD_EDGE = (0x5B, 0x8C, 0xD8)
GLYPH = (0xFF, 0xFF, 0xFF)

# Geometry in units of the icon's side (0..1, y pointing down).
# Most edges sit on whole pixels of the 16x16 image, so it stays sharp.
PAGE_L, PAGE_T, PAGE_R, PAGE_B = 0.125, 0.0, 0.875, 1.0
PAGE_RADIUS = 0.09
FOLD_SIZE = 0.3125
BOWL_X, BOWL_Y = 0.4375, 0.6875
BOWL_OUTER, BOWL_INNER = 0.1875, 0.07
STEM_L, STEM_R, STEM_T, STEM_B = 0.5625, 0.6875, 0.375, 0.875


def in_rounded_rect(x: float, y: float, l: float, t: float, r: float, b: float, rad: float) -> bool:
    if x < l or x > r or y < t or y > b:
        return False
    cx = min(max(x, l + rad), r - rad)
    cy = min(max(y, t + rad), b - rad)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def in_page(x: float, y: float, inset: float = 0.0) -> bool:
    """The page outline: a rounded rectangle with the top-right corner cut off."""
    if not in_rounded_rect(x, y, PAGE_L + inset, PAGE_T + inset,
                           PAGE_R - inset, PAGE_B - inset, max(PAGE_RADIUS - inset, 0.0)):
        return False
    # The fold line runs from (R - F, T) to (R, T + F); the cut is above it.
    # Its distance to the point, scaled by sqrt(2), gives the inset.
    return (x - (PAGE_R - FOLD_SIZE)) - (y - PAGE_T) <= -inset * 1.41421356


def in_fold(x: float, y: float) -> bool:
    """The turned-down flap: the triangle under the cut, mirrored into the page."""
    fx, fy = PAGE_R - FOLD_SIZE, PAGE_T + FOLD_SIZE
    return x >= fx and y <= fy and (x - fx) + (fy - y) <= FOLD_SIZE


def in_glyph(x: float, y: float) -> bool:
    d2 = (x - BOWL_X) ** 2 + (y - BOWL_Y) ** 2
    if BOWL_INNER ** 2 <= d2 <= BOWL_OUTER ** 2 and x <= STEM_R:
        return True
    return STEM_L <= x <= STEM_R and STEM_T <= y <= STEM_B


def sample(x: float, y: float, edge: float) -> Colour | None:
    """Colour of one point, or None where the icon is transparent.

    edge is the outline width, one pixel at every size, so small icons keep a
    visible border on light backgrounds without large ones looking heavy.
    """
    if in_fold(x, y):
        # The flap's long side is the page's outer edge there.
        fx, fy = PAGE_R - FOLD_SIZE, PAGE_T + FOLD_SIZE
        if (x - fx) + (fy - y) > FOLD_SIZE - edge * 1.41421356:
            return FOLD_EDGE
        return FOLD
    if not in_page(x, y):
        return None
    if in_glyph(x, y):
        return GLYPH
    if not in_page(x, y, edge):
        return PAGE_EDGE
    return PAGE


def render(size: int) -> Pixels:
    """Returns rows top to bottom, each a list of (r, g, b, a)."""
    n = SUPERSAMPLE
    rows: Pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(n):
                y = (py + (sy + 0.5) / n) / size
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    c = sample(x, y, 1.0 / size)
                    if c is not None:
                        hits += 1
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
            if hits:
                # Average only the covered samples: colours stay straight, alpha is coverage.
                rgb = [(v + hits // 2) // hits for v in acc]
                alpha = (hits * 255 + (n * n) // 2) // (n * n)
                row.append((rgb[0], rgb[1], rgb[2], alpha))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(size: int, rows: Pixels) -> bytes:
    """One icon image: BITMAPINFOHEADER, BGRA pixels and AND mask, both bottom-up."""
    mask_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for px, (_, _, _, a) in enumerate(row):
            if a == 0:  # set bits are transparent to renderers that ignore alpha
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII",
                         40,              # biSize
                         size, size * 2,  # the height counts the XOR image and the mask
                         1, 32,           # planes, bits per pixel
                         0,               # BI_RGB
                         len(xor) + len(mask),
                         0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind: int, row: bytes, prev: bytes) -> bytes:
    """One scanline under PNG filter type kind (0 to 4), 4 bytes per pixel."""
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[i] = (x - predictor) & 0xFF
    return bytes([kind]) + bytes(out)


def png(size: int, rows: Pixels) -> bytes:
    """One icon image as a PNG: 8-bit RGBA, top-down, IHDR, IDAT and IEND only.

    No ancillary chunks (no time, gamma or text), so the bytes depend on the
    pixels alone. Each scanline takes the filter that gives the smallest
    compressed image so far, tried in a fixed order, and zlib runs at level 9
    with the default window and memory settings: the same pixels always give
    the same file.
    """
    raw_rows = [bytes(v for px in row for v in px) for row in rows]
    prev = bytes(4 * size)
    data = b""
    for raw in raw_rows:
        candidates = [data + filter_row(kind, raw, prev) for kind in range(5)]
        data = min(candidates, key=lambda d: (len(zlib.compress(d, 9)), candidates.index(d)))
        prev = raw
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (PNG_SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(data, 9))
            + png_chunk(b"IEND", b""))


def build_ico(encode: Encoder = png) -> bytes:
    images = [(size, encode(size, render(size))) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description="Draws the Dervo application icon and writes it as a .ico file.")
    parser.add_argument("--dib", action="store_true",
                        help="store the images as 32-bpp DIBs with an AND mask instead of PNGs (for the tests)")
    parser.add_argument("output", metavar="OUTPUT.ico", help="the icon file to write")
    return parser.parse_args(argv)


def main(argv: Sequence[str]) -> int:
    arguments = parse_arguments(argv)
    encode: Encoder = dib if arguments.dib else png
    with open(arguments.output, "wb") as f:
        f.write(build_ico(encode))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
