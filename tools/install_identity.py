#!/usr/bin/python3
"""Writes dervo.identity into an install folder: a digest of every file of the install, which the packaged
launcher makes part of the key of the editor's class-data archive.

The VM checks the jars an archive was made from only by their sizes and their times in whole seconds, and a
reproducible installer gives every file the same time: a new jar of the same size would run the archive's
old classes. The digest changes whenever any file's name or content does, so the launcher drops the old
archive.

The file's format, in UTF-8 text with LF line ends:

    dervo-identity 1
    sha256 <64 lowercase hex digits>

The digest is SHA-256 over the install's regular files (dervo.identity itself left out), in the order of
their paths relative to the folder with '/' between components, compared as UTF-8 bytes; for each file, its
path in UTF-8, a NUL byte, its size as 8 bytes little-endian, and the SHA-256 of its content. A symbolic link
counts as the file it names; a folder adds nothing of its own.
"""

import argparse
import hashlib
import os
import sys
from typing import List, Optional, Tuple

IDENTITY_NAME = "dervo.identity"
FORMAT_LINE = "dervo-identity 1"
CHUNK = 1 << 20


def install_files(folder: str) -> List[Tuple[bytes, str]]:
    """The install's files: each relative path in UTF-8 with '/' separators, and its path on disk, in order."""
    found: List[Tuple[bytes, str]] = []
    for directory, folders, names in os.walk(folder, followlinks=True):
        folders.sort()
        for name in names:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, folder).replace(os.sep, "/")
            if relative == IDENTITY_NAME or not os.path.isfile(path):
                continue
            found.append((relative.encode("utf-8", "surrogateescape"), path))
    return sorted(found)


def file_digest(path: str) -> Tuple[int, bytes]:
    digest = hashlib.sha256()
    size = 0
    with open(path, "rb") as handle:
        for chunk in iter(lambda: handle.read(CHUNK), b""):
            digest.update(chunk)
            size += len(chunk)
    return size, digest.digest()


def install_digest(folder: str) -> str:
    """The hex digest of the install at folder."""
    digest = hashlib.sha256()
    for relative, path in install_files(folder):
        size, content = file_digest(path)
        digest.update(relative + b"\0" + size.to_bytes(8, "little") + content)
    return digest.hexdigest()


def identity_text(folder: str) -> str:
    return "%s\nsha256 %s\n" % (FORMAT_LINE, install_digest(folder))


def write_identity(folder: str, output: Optional[str] = None) -> str:
    """Writes the identity of the install at folder into output (default: folder/dervo.identity), whole:
    first into a file of its own, then renamed into place. Returns the path written."""
    target = output if output is not None else os.path.join(folder, IDENTITY_NAME)
    text = identity_text(folder)
    partial = target + ".partial"
    with open(partial, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(text)
    os.replace(partial, target)
    return target


def parse_arguments(arguments: Optional[List[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0],
                                     epilog="The format of the file is described at the top of this script.")
    parser.add_argument("folder", help="the install folder: the editor's files as they are installed")
    parser.add_argument("--output", help="where to write the identity (default: FOLDER/%s)" % IDENTITY_NAME)
    parser.add_argument("--print", action="store_true", dest="print_only",
                        help="print the identity instead of writing it")
    return parser.parse_args(arguments)


def main(arguments: Optional[List[str]] = None) -> int:
    options = parse_arguments(arguments)
    if not os.path.isdir(options.folder):
        print("install_identity.py: %s is not a folder" % options.folder, file=sys.stderr)
        return 1
    if options.print_only:
        sys.stdout.write(identity_text(options.folder))
    else:
        write_identity(options.folder, options.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
