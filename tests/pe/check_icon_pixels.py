#!/usr/bin/python3
"""Shows that the PNG images of dervo.exe's icon give Windows the same pixels as 32-bpp DIBs.

Usage: /usr/bin/python3 tests/pe/check_icon_pixels.py DERVO_EXE ICON_PIXELS_EXE MAKE_ICON_PY

make_icon.py stores the icon's images as PNG to keep the executable small. Windows decodes them
itself, so the question is what its icon calls make of them. icon_pixels.exe (run under Wine, in
the prefix that WINEPREFIX names) prints what LoadImage at 16 and 32 pixels and ExtractIconEx give
for the executable's icon and for the same drawing written as 32-bpp DIBs (make_icon.py --dib), the
form the icon had before. The colour and alpha of every pixel must be the same for every call.

The AND mask is not stored in a PNG: Windows derives it from alpha. It has to agree with the DIB's
mask wherever a pixel is fully transparent or fully opaque; on the partly transparent edge pixels
only renderers that ignore alpha look at it, and there it may differ.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import pefile
except ImportError:
    sys.stderr.write("check_icon_pixels.py: the pefile module is missing; "
                     "run this with /usr/bin/python3 (Debian's python3-pefile)\n")
    sys.exit(2)

RT_ICON = 3
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CALLS = ("loadimage-16", "loadimage-32", "extract-large", "extract-small")
SIDES = {"loadimage-16": 16, "loadimage-32": 32}

DERVO_EXE = ICON_PIXELS_EXE = MAKE_ICON = None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Image:
    """One icon as a Windows call gave it: BGRA bytes top row first, mask digits '1' = set."""

    def __init__(self, width, height, colour, mask):
        self.width, self.height, self.colour, self.mask = width, height, colour, mask

    def alpha(self, index):
        return self.colour[4 * index + 3]


def parse_output(text):
    images = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 5:
            images[fields[0]] = Image(int(fields[1]), int(fields[2]), bytes.fromhex(fields[3]), fields[4])
        else:
            images[fields[0]] = None
    return images


def dib_images(ico):
    """{side: Image} of the 32-bpp DIB images of an .ico file, as stored (rows flipped to top first)."""
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    assert kind == 1, "not an icon file"
    found = {}
    for i in range(count):
        width, _, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        data = ico[offset:offset + size]
        header, w, h, _, bpp = struct.unpack_from("<IiiHH", data, 0)
        assert data[:8] != PNG_SIGNATURE and bpp == 32 and h == 2 * w, "not a 32-bpp DIB image"
        colour_stride, mask_stride = 4 * w, ((w + 31) // 32) * 4
        colour_rows = [data[header + y * colour_stride:header + (y + 1) * colour_stride] for y in range(w)]
        mask_start = header + w * colour_stride
        mask_rows = []
        for y in range(w):
            row = data[mask_start + y * mask_stride:mask_start + (y + 1) * mask_stride]
            mask_rows.append("".join("1" if row[x // 8] & (0x80 >> (x % 8)) else "0" for x in range(w)))
        found[w] = Image(w, w, b"".join(reversed(colour_rows)), "".join(reversed(mask_rows)))
    return found


class IconPixelsTest(unittest.TestCase):
    longMessage = False  # the messages below say what differs; the index lists would drown them

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="dervo-icon-")
        cls.reference = os.path.join(cls.work.name, "dib.ico")
        subprocess.run([sys.executable, MAKE_ICON, "--dib", cls.reference], check=True)
        environment = dict(os.environ)
        environment.setdefault("WINEDEBUG", "-all")
        run = subprocess.run(["wine", ICON_PIXELS_EXE, windows_path(DERVO_EXE), windows_path(cls.reference)],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=environment, timeout=120, text=True)
        cls.output, cls.errors, cls.status = run.stdout, run.stderr, run.returncode
        cls.images = parse_output(run.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def image(self, name):
        self.assertEqual(self.status, 0, "icon_pixels.exe ended with %d; its output:\n%s\n%s"
                         % (self.status, self.output[:2000], self.errors[-2000:]))
        image = self.images.get(name)
        self.assertIsNotNone(image, "icon_pixels.exe gave no image for %s" % name)
        return image

    def test_executable_stores_png_images(self):
        # Otherwise the comparison below would only compare DIBs with DIBs.
        pe = pefile.PE(DERVO_EXE, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        heads = []
        for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if rtype.id == RT_ICON:
                for name in rtype.directory.entries:
                    for lang in name.directory.entries:
                        heads.append(pe.get_data(lang.data.struct.OffsetToData, 8))
        self.assertEqual(len(heads), 2, "expected two icon images, found %d" % len(heads))
        for head in heads:
            self.assertEqual(head, PNG_SIGNATURE, "an icon image begins with %r, not a PNG signature" % head)

    def test_reference_is_the_dib_pixels_as_stored(self):
        # LoadImage of the DIB icon must hand back the stored pixels unchanged, so that the reference of
        # the comparison is the DIB images themselves.
        with open(self.reference, "rb") as f:
            stored = dib_images(f.read())
        for call, side in SIDES.items():
            with self.subTest(call=call):
                loaded = self.image("ico-" + call)
                self.assertEqual((loaded.width, loaded.height), (side, side))
                self.assertEqual(loaded.colour, stored[side].colour, "colours of the %d px DIB changed" % side)
                self.assertEqual(loaded.mask, stored[side].mask, "mask of the %d px DIB changed" % side)

    def test_every_icon_call_gives_the_dib_pixels(self):
        for call in CALLS:
            with self.subTest(call=call):
                png, dib = self.image("exe-" + call), self.image("ico-" + call)
                self.assertEqual((png.width, png.height), (dib.width, dib.height))
                differing = [i for i in range(png.width * png.height)
                             if png.colour[4 * i:4 * i + 4] != dib.colour[4 * i:4 * i + 4]]
                self.assertFalse(differing, "%d pixels differ, the first at (%d, %d): BGRA %s, DIB %s"
                                 % (len(differing), differing[0] % png.width, differing[0] // png.width,
                                    png.colour[4 * differing[0]:4 * differing[0] + 4].hex(),
                                    dib.colour[4 * differing[0]:4 * differing[0] + 4].hex())
                                 if differing else "")
                # Where alpha says fully transparent or fully opaque, the masks must say the same.
                opaque_or_clear = [i for i in range(png.width * png.height) if dib.alpha(i) in (0, 255)]
                self.assertTrue(opaque_or_clear)
                mismatched = [i for i in opaque_or_clear if png.mask[i] != dib.mask[i]]
                self.assertFalse(mismatched, "masks differ at %d fully transparent or opaque pixels, the "
                                 "first at (%d, %d)" % (len(mismatched), mismatched[0] % png.width,
                                                        mismatched[0] // png.width) if mismatched else "")


def main(argv):
    global DERVO_EXE, ICON_PIXELS_EXE, MAKE_ICON
    if len(argv) < 4:
        sys.stderr.write("usage: %s DERVO_EXE ICON_PIXELS_EXE MAKE_ICON_PY [unittest options]\n" % argv[0])
        return 2
    DERVO_EXE, ICON_PIXELS_EXE, MAKE_ICON = argv[1:4]
    program = unittest.main(argv=[argv[0]] + argv[4:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
