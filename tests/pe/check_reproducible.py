"""Builds the launcher a second time, in another build folder, and checks that it is the same file.

    check_reproducible.py CMAKE SOURCE_DIR BUILD_DIR EXECUTABLE SECOND_BUILD_DIR

BUILD_DIR is the build that made EXECUTABLE; its toolchain, build type and DERVO_* settings are given to a
fresh configuration in SECOND_BUILD_DIR (another absolute path), without the tests, and its executable is
compared byte for byte with EXECUTABLE. On a difference, the first differing byte is named by the PE
section (or header) that holds it. Prints the SHA-256 of both files either way.
"""

import hashlib
import os
import shutil
import subprocess
import sys

import pefile

# Settings of the first build that are not the second build's to copy.
NOT_COPIED = {"DERVO_BUILD_TESTS", "DERVO_WINEPREFIX"}


def cache_settings(build_dir):
    """The -D options that make a configuration like the one in build_dir."""
    options = []
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            line = line.rstrip("\n")
            if not line or line.startswith(("#", "//")) or "=" not in line or ":" not in line.split("=")[0]:
                continue
            name_type, value = line.split("=", 1)
            name, kind = name_type.split(":", 1)
            wanted = name in ("CMAKE_TOOLCHAIN_FILE", "CMAKE_BUILD_TYPE") or name.startswith("DERVO_")
            if wanted and name not in NOT_COPIED and kind not in ("INTERNAL", "STATIC"):
                options.append(f"-D{name}:{kind}={value}")
    return options


def where(image, offset):
    """The part of a PE file that holds the byte at offset."""
    pe = pefile.PE(data=image, fast_load=True)
    # Sections without file data (.bss) have no place in the file.
    stored = [section for section in pe.sections if section.SizeOfRawData > 0]
    for section in stored:
        start = section.PointerToRawData
        if start <= offset < start + section.SizeOfRawData:
            name = section.Name.rstrip(b"\0").decode("latin-1")
            return f"section {name} (offset {offset - start:#x} in it)"
    if not stored or offset < min(section.PointerToRawData for section in stored):
        return "the headers"
    return "the data after the last section"


def first_difference(left, right):
    for offset, (a, b) in enumerate(zip(left, right)):
        if a != b:
            return offset
    return min(len(left), len(right))


def main():
    cmake, source_dir, build_dir, executable, second_dir = sys.argv[1:6]
    second_dir = os.path.abspath(second_dir)
    if os.path.abspath(build_dir) == second_dir:
        sys.exit("the second build needs a folder of its own")
    shutil.rmtree(second_dir, ignore_errors=True)
    configure = [cmake, "-S", source_dir, "-B", second_dir, "-G", "Ninja", "-DDERVO_BUILD_TESTS=OFF"]
    subprocess.run(configure + cache_settings(build_dir), check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", second_dir, "--target", "dervo"], check=True, stdout=subprocess.DEVNULL)

    with open(executable, "rb") as handle:
        first = handle.read()
    with open(os.path.join(second_dir, os.path.basename(executable)), "rb") as handle:
        second = handle.read()
    print(f"{hashlib.sha256(first).hexdigest()}  {executable}")
    print(f"{hashlib.sha256(second).hexdigest()}  {os.path.join(second_dir, os.path.basename(executable))}")
    if first == second:
        print(f"the same {len(first)} bytes from {os.path.dirname(os.path.abspath(executable))} and {second_dir}")
        return 0
    offset = first_difference(first, second)
    print(f"DIFFERENT: {len(first)} and {len(second)} bytes; the first difference is at {offset:#x}, "
          f"in {where(first, offset)}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
