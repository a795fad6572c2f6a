#!/usr/bin/python3
"""Checks one branding setting of the Windows build before anything is generated from it.

Usage: check_branding.py KIND NAME [--] VALUE, KIND one of (see KINDS):
       text    a text of the version information (and the manifest)
       folder  a text that also names a folder of its own (the product name)
       path    a file name that the build files and the build record carry
       icon    an .ico file (VALUE its path): its directory and the images it points to
A VALUE that begins with - follows --.

Prints why the setting cannot be used, on one line, and exits 1; exits 0 silently when it can. CMake
(cmake/branding.cmake) runs it at configure time and turns the line into the configuration's error.

What each check prevents:
- text that is not UTF-8: windres cuts a string at the first bad byte, and the byte lands as it is in
  the manifest, which is then not well-formed XML (Windows refuses to start such a program; Wine starts
  it anyway, so no run would show it);
- control characters: a line break ends the string in the generated files; the C1 controls are what
  text in code page 1252 turns into when it is read as Latin-1;
- U+FFFE and U+FFFF, which XML does not allow;
- text longer than TEXT_LIMIT characters: the version information's length fields are 16-bit;
- a folder's name that Windows or POSIX does not allow (a separator, < > : " | ? *, a name that ends in a
  dot or a blank, a device name such as CON or COM1, more than FOLDER_LIMIT characters): the packaged
  build's report goes into the user's folder of that name, which could not be made;
- an icon whose directory is cut short, that holds no image, whose images lie outside the file or do
  not match their entries, or that lacks a size Explorer needs.
"""

import argparse
import os
import struct
import sys
import unicodedata
from typing import Callable, Sequence

# Four texts of this many characters, each of them outside the Basic Multilingual Plane (two UTF-16
# units), and the longest version (65535.65535.65535.65535) give a version resource of 64,644 bytes,
# within the 65,535 its 16-bit lengths can count; 4,055 would be the most. A round limit that holds
# whatever the characters are, rather than a total that depends on the other texts.
TEXT_LIMIT = 4000

# The longest folder name, in characters: well within the 255 of a component on Windows and POSIX, so
# that the report's path stays short.
FOLDER_LIMIT = 100

# Names that Windows keeps for devices, whatever follows a dot after them.
DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL"} | {"COM%d" % n for n in range(1, 10)} | {"LPT%d" % n for n in range(1, 10)}

# What Explorer and the Start menu ask for at normal DPI.
REQUIRED_ICON_SIZES = ((16, 16), (32, 32))

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Refused(Exception):
    pass


def shown(text: str, limit: int = 40) -> str:
    """Text for a message: its end only, when long."""
    return repr(text if len(text) <= limit else "..." + text[-limit:])


def utf8(name: str, raw: bytes) -> str:
    """raw decoded as UTF-8, or Refused naming the first bad byte and the text before it."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as error:
        before = raw[:error.start].decode("utf-8")
        bad = raw[error.start:error.end]
        raise Refused("%s is not UTF-8 text: the %s %s after %s %s not form a UTF-8 character (text in "
                      "another code page, such as 1252, must be converted to UTF-8 first)"
                      % (name, "byte" if len(bad) == 1 else "bytes", " ".join("0x%02X" % b for b in bad),
                         shown(before), "does" if len(bad) == 1 else "do")) from None


def control_character(name: str, text: str) -> str | None:
    for c in text:
        if unicodedata.category(c) == "Cc":
            return "%s holds a control character (code %d, U+%04X)" % (name, ord(c), ord(c))
    return None


def check_text(name: str, raw: bytes) -> None:
    text = utf8(name, raw)
    problem = control_character(name, text)
    if problem:
        raise Refused(problem + "; give it as one line of text")
    for c in text:
        if c in "\ufffe\uffff":
            raise Refused("%s holds U+%04X, a character XML does not allow (the description is also "
                          "written into the manifest, which must be XML)" % (name, ord(c)))
    if len(text) > TEXT_LIMIT:
        raise Refused("%s is %d characters long; at most %d fit, since the version information holds "
                      "at most 65535 bytes (its lengths are 16-bit)" % (name, len(text), TEXT_LIMIT))


def check_path(name: str, raw: bytes) -> None:
    # build.ninja names the file as an input of the configuration, and a line break would end it there;
    # the build record is UTF-8 JSON. No shell sees the name.
    text = utf8(name, raw)
    for c in text:
        if c in "\r\n":
            raise Refused("%s holds a line break (U+%04X); rename the file" % (name, ord(c)))


def check_folder(name: str, raw: bytes) -> None:
    text = utf8(name, raw)
    problem = None
    forbidden = [c for c in text if c in '<>:"/\\|?*' or ord(c) < 0x20]
    if not text.strip():
        problem = "it is empty"
    elif forbidden:
        problem = "it holds %r, which a folder's name cannot hold (none of < > : \" / \\ | ? *)" % forbidden[0]
    elif text[-1] in ". ":
        problem = "it ends in a %s, which Windows drops from a folder's name (so . and .. too)" % ("dot" if text[-1] == "." else "blank")
    elif text.split(".")[0].strip().upper() in DEVICE_NAMES:
        problem = "it is a name that Windows keeps for a device"
    elif len(text) > FOLDER_LIMIT:
        problem = "it is %d characters long; at most %d are allowed" % (len(text), FOLDER_LIMIT)
    if problem:
        raise Refused("%s is %s: it also names the user's folder for the packaged build's report, and %s"
                      % (name, shown(text), problem))


def image_size(data: bytes) -> tuple[float, float] | None:
    """(width, height) an icon image gives itself: a PNG's header, or a DIB's header (whose height
    covers the colour image and the mask), or None for anything else."""
    if data.startswith(PNG_SIGNATURE):
        if len(data) < 24 or data[12:16] != b"IHDR":
            return None
        width, height = struct.unpack_from(">II", data, 16)
        return width, height
    if len(data) >= 40:
        header_size, width, height = struct.unpack_from("<Iii", data, 0)
        if header_size >= 40:
            return width, height / 2
    return None


def icon_entries(data: bytes) -> tuple[list[tuple[int, int, int, int]], int]:
    """[(width, height, offset, size)] of an .ico file's directory, and where the directory ends."""
    if len(data) < 6 or struct.unpack_from("<HH", data, 0) != (0, 1):
        raise Refused("which is not an .ico file")
    count = struct.unpack_from("<H", data, 4)[0]
    if count == 0:
        raise Refused("an .ico file that holds no image")
    end = 6 + 16 * count
    if end > len(data):
        raise Refused("an .ico file cut short: its directory of %d entries takes %d bytes, the file has %d"
                      % (count, end, len(data)))
    entries = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        entries.append((width or 256, height or 256, offset, size))
    return entries, end


def check_icon(path: bytes) -> None:
    with open(path, "rb") as handle:
        data = handle.read()
    entries, directory_end = icon_entries(data)
    for number, (width, height, offset, size) in enumerate(entries, 1):
        which = "image %d (%dx%d)" % (number, width, height)
        if size == 0:
            raise Refused("an .ico file whose %s is empty" % which)
        if offset < directory_end or offset + size > len(data):
            raise Refused("an .ico file whose %s lies outside it: bytes %d to %d of a %d-byte file, whose "
                          "directory ends at %d" % (which, offset, offset + size, len(data), directory_end))
        own = image_size(data[offset:offset + size])
        if own is None:
            raise Refused("an .ico file whose %s is neither a PNG nor a bitmap" % which)
        if own != (width, height):
            raise Refused("an .ico file whose %s is %gx%g itself" % (which, own[0], own[1]))
    sizes = [(w, h) for w, h, _, _ in entries]
    missing = [s for s in REQUIRED_ICON_SIZES if s not in sizes]
    if missing:
        raise Refused("an .ico file without the %s image%s that Explorer and the Start menu use (it has %s)"
                      % (" and ".join("%dx%d" % s for s in missing), "s" if len(missing) > 1 else "",
                         ", ".join("%dx%d" % s for s in sizes)))


def check_icon_setting(name: str, raw: bytes) -> None:
    try:
        check_icon(raw)
    except Refused as refused:
        raise Refused("%s names '%s', %s" % (name, raw.decode("utf-8", "replace"), refused)) from None


# The kinds of setting, and the check of each.
KINDS: dict[str, Callable[[str, bytes], None]] = {
    "text": check_text,
    "folder": check_folder,
    "path": check_path,
    "icon": check_icon_setting,
}


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Checks one branding setting of the Windows build. Prints why it cannot be used, on one "
                    "line, and exits 1; exits 0 silently when it can.",
        epilog="A VALUE that begins with - follows --, as in: check_branding.py text DERVO_COPYRIGHT -- -x")
    parser.add_argument("kind", choices=KINDS, help="text: a text of the version information; folder: a text "
                        "that also names a folder (the product name); path: a file name the build files carry; "
                        "icon: an .ico file")
    parser.add_argument("name", help="the setting's name, for the message")
    parser.add_argument("value", help="the setting's value (for icon, the file's path)")
    return parser.parse_args(argv)


def main(argv: Sequence[str]) -> int:
    arguments = parse_arguments(argv)
    # The value's own bytes, whatever the locale: Python keeps undecodable bytes of argv as surrogates.
    raw = os.fsencode(arguments.value)
    try:
        KINDS[arguments.kind](arguments.name, raw)
    except Refused as refused:
        print(refused)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
