#!/usr/bin/python3
"""Checks a file of the packaged build's messages and writes them as a C++ header.

TEXTS is the file the build uses (resources/messages.txt, or a packager's DERVO_MESSAGES), DEFAULTS our own
English file, which says which keys exist and which values each text uses. HEADER receives one constant a
key (document_invalid becomes kMessageDocumentInvalid), and is written only when it changes.

Prints why the file cannot be used, on one line, and exits 1; exits 0 when it can. CMake
(cmake/packaged_build.cmake) runs it at configure time and turns the line into the configuration's error.

What the checks prevent:
- text that is not UTF-8: the message box shows UTF-8, and a translation saved in another code page would
  come out as other letters;
- a missing or unknown key: a message that is never shown, or one shown empty;
- a value missing from a text, or one the message has no value for: the user would not learn which file
  is concerned, or would see a stray letter;
- a % that no letter follows (at the end of a text, or before a line break): the launcher takes the
  character after a % for a value's letter, so the percent sign would vanish from the message;
- control characters, which a message box shows as boxes, and texts so long that a message with its
  names would not fit the launcher's buffer for it.
"""

import argparse
import os
import re
import sys
from typing import Sequence

# The longest text, in bytes: a message with its names at their longest still fits the launcher's room
# for it (kFailureMessageCapacity).
TEXT_LIMIT = 1024
# Keys whose text may be empty, and is by default.
OPTIONAL_KEYS = ("support",)

# {key: (text, line number)}
Texts = dict[str, tuple[str, int]]


class Refused(Exception):
    pass


def unescape(name: str, number: int, key: str, text: str) -> str:
    """The text that the escapes \\n and \\\\ stand for; any other backslash is refused."""
    out = []
    index = 0
    while index < len(text):
        c = text[index]
        if c == "\\":
            following = text[index + 1:index + 2]
            if following == "n":
                out.append("\n")
            elif following == "\\":
                out.append("\\")
            else:
                raise Refused("%s, line %d (%s): a backslash must be followed by n (a new line) or another "
                              "backslash, not %r" % (name, number, key, following or "the line's end"))
            index += 2
            continue
        out.append(c)
        index += 1
    return "".join(out)


def placeholders(name: str, number: int, key: str, text: str) -> set[str]:
    """The letters of the values that text uses (%% is a percent sign), read from the left as the launcher
    reads them: a % and the character after it are one value."""
    used = set()
    index = text.find("%")
    while index >= 0:
        following = text[index + 1:index + 2]
        if following == "":
            raise Refused("%s, line %d (%s): a text ends with a lone %%; write %%%% for a percent sign"
                          % (name, number, key))
        if following == "\n":
            raise Refused("%s, line %d (%s): a %% stands right before a line break (\\n), where it would vanish "
                          "from the message; write %%%% for a percent sign" % (name, number, key))
        if following != "%":
            used.add(following)
        index = text.find("%", index + 2)
    return used


def read_texts(path: str) -> Texts:
    """{key: (text, line number)} of a messages file."""
    name = os.path.basename(path)
    with open(path, "rb") as handle:
        raw = handle.read()
    try:
        content = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        bad_line = raw[:error.start].count(b"\n") + 1
        raise Refused("%s is not UTF-8 text: byte 0x%02X on line %d does not begin a UTF-8 character (save the "
                      "file as UTF-8)" % (name, raw[error.start], bad_line)) from None
    if content.startswith("\ufeff"):
        content = content[1:]
    texts: Texts = {}
    for number, line in enumerate(content.split("\n"), 1):
        line = line.rstrip("\r")
        if not line.strip() or line.startswith("#"):
            continue
        key, colon, text = line.partition(":")
        key = key.strip()
        if not colon or not re.fullmatch(r"[a-z0-9_]+", key):
            raise Refused("%s, line %d: expected a key, a colon and a text, as in 'report: The launch report "
                          "is in \"%%R\".'" % (name, number))
        if key in texts:
            raise Refused("%s, line %d: %s is given twice (first on line %d)" % (name, number, key, texts[key][1]))
        text = text[1:] if text.startswith(" ") else text
        for c in text:
            if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0:
                raise Refused("%s, line %d (%s): holds a control character (U+%04X); write \\n for a new line"
                              % (name, number, key, ord(c)))
        texts[key] = (unescape(name, number, key, text), number)
    return texts


def check(texts_path: str, defaults_path: str) -> dict[str, str]:
    defaults = read_texts(defaults_path)
    texts = read_texts(texts_path)
    name = os.path.basename(texts_path)
    unknown = sorted(set(texts) - set(defaults))
    if unknown:
        raise Refused("%s, line %d: %s is no message of the launcher (the keys are those of "
                      "resources/messages.txt)" % (name, texts[unknown[0]][1], unknown[0]))
    missing = [key for key in defaults if key not in texts and key not in OPTIONAL_KEYS]
    if missing:
        raise Refused("%s lacks %s: every message needs a text (see resources/messages.txt)"
                      % (name, ", ".join(missing)))
    result = {}
    for key, (default, _) in defaults.items():
        text, number = texts.get(key, ("", 0))
        if key not in OPTIONAL_KEYS and not text.strip():
            raise Refused("%s, line %d: the text of %s is empty" % (name, number, key))
        expected = placeholders(os.path.basename(defaults_path), defaults[key][1], key, default)
        used = placeholders(name, number, key, text)
        if used != expected:
            lacking = sorted(expected - used)
            extra = sorted(used - expected)
            parts = []
            if lacking:
                parts.append("lacks " + ", ".join("%" + letter for letter in lacking))
            if extra:
                parts.append("uses " + ", ".join("%" + letter for letter in extra) + ", which it has no value for")
            raise Refused("%s, line %d: the text of %s %s (it uses exactly %s; write %%%% for a percent sign)"
                          % (name, number, key, " and ".join(parts),
                             ", ".join("%" + letter for letter in sorted(expected)) or "no value"))
        if len(text.encode("utf-8")) > TEXT_LIMIT:
            raise Refused("%s, line %d: the text of %s is %d bytes long; at most %d fit"
                          % (name, number, key, len(text.encode("utf-8")), TEXT_LIMIT))
        result[key] = text
    return result


def constant_name(key: str) -> str:
    return "kMessage" + "".join(part[:1].upper() + part[1:] for part in key.split("_"))


def cpp_literal(text: str) -> str:
    """A C++ string literal of text's UTF-8 bytes: printable ASCII as it is, every other byte in octal,
    which, unlike a hexadecimal escape, never runs on into the next character."""
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in "\\\"":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif 0x20 <= byte < 0x7F and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def header(texts: dict[str, str], source: str) -> str:
    lines = ["// The packaged build's messages, from %s. Generated by resources/make_message_texts.py when the"
             % source,
             "// build is configured: change the texts file, not this one.",
             "#pragma once",
             ""]
    for key, text in texts.items():
        # Not inline: each file that uses a text has its own, and the linker keeps only the texts in use.
        lines.append("constexpr char %s[] = %s;" % (constant_name(key), cpp_literal(text)))
    return "\n".join(lines) + "\n"


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Checks a file of the packaged build's messages and writes them as a C++ header. Prints "
                    "why the file cannot be used, on one line, and exits 1; exits 0 when it can.")
    parser.add_argument("texts", metavar="TEXTS",
                        help="the messages the build uses: resources/messages.txt, or a packager's DERVO_MESSAGES")
    parser.add_argument("defaults", metavar="DEFAULTS",
                        help="our own English file, which says which keys exist and which values each text uses")
    parser.add_argument("output", metavar="HEADER", help="the header to write; written only when it changes")
    return parser.parse_args(argv)


def main(argv: Sequence[str]) -> int:
    arguments = parse_arguments(argv)
    try:
        texts = check(arguments.texts, arguments.defaults)
    except Refused as refused:
        print(refused)
        return 1
    content = header(texts, os.path.basename(arguments.texts))
    old = None
    if os.path.exists(arguments.output):
        with open(arguments.output, encoding="utf-8") as handle:
            old = handle.read()
    if old != content:
        os.makedirs(os.path.dirname(arguments.output), exist_ok=True)
        with open(arguments.output, "w", encoding="utf-8") as handle:
            handle.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
