#!/usr/bin/python3
"""Draws the Dervo application icon and writes it as a .ico file.

Usage: make_icon.py OUTPUT.ico

The icon is a blue page with a folded top-right corner and a white "d".
It is drawn from geometry rather than kept as a binary in the repository,
so the artwork can be reviewed and changed as text. Only the standard
library is used, and the output is byte-identical on every run, so the
built executable stays reproducible.
"""

import struct
import sys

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


def in_rounded_rect(x, y, l, t, r, b, rad):
    if x < l or x > r or y < t or y > b:
        return False
    cx = min(max(x, l + rad), r - rad)
    cy = min(max(y, t + rad), b - rad)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def in_page(x, y, inset=0.0):
    """The page outline: a rounded rectangle with the top-right corner cut off."""
    if not in_rounded_rect(x, y, PAGE_L + inset, PAGE_T + inset,
                           PAGE_R - inset, PAGE_B - inset, max(PAGE_RADIUS - inset, 0.0)):
        return False
    # The fold line runs from (R - F, T) to (R, T + F); the cut is above it.
    # Its distance to the point, scaled by sqrt(2), gives the inset.
    return (x - (PAGE_R - FOLD_SIZE)) - (y - PAGE_T) <= -inset * 1.41421356


def in_fold(x, y):
    """The turned-down flap: the triangle under the cut, mirrored into the page."""
    fx, fy = PAGE_R - FOLD_SIZE, PAGE_T + FOLD_SIZE
    return x >= fx and y <= fy and (x - fx) + (fy - y) <= FOLD_SIZE


def in_glyph(x, y):
    d2 = (x - BOWL_X) ** 2 + (y - BOWL_Y) ** 2
    if BOWL_INNER ** 2 <= d2 <= BOWL_OUTER ** 2 and x <= STEM_R:
        return True
    return STEM_L <= x <= STEM_R and STEM_T <= y <= STEM_B


def sample(x, y, edge):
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


def render(size):
    """Returns rows top to bottom, each a list of (r, g, b, a)."""
    n = SUPERSAMPLE
    rows = []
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


def dib(size, rows):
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


def build_ico():
    images = [(size, dib(size, render(size))) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_icon.py OUTPUT.ico\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(build_ico())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
