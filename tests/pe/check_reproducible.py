"""Builds the launcher a second time, in another build folder, and checks that it is the same file.

    check_reproducible.py CMAKE SOURCE_DIR PRESET BUILD_DIR EXECUTABLE SECOND_BUILD_DIR [PROGRAM...]

BUILD_DIR is the build that made EXECUTABLE, a build of the configure preset PRESET. SECOND_BUILD_DIR
(another absolute path) is configured afresh from the same preset, with BUILD_DIR's DERVO_* settings and
without the tests, and its executable is compared byte for byte with EXECUTABLE. On a difference, the
first differing byte is named by the PE section (or header) that holds it. Prints the SHA-256 of both
files either way.

Each PROGRAM is a test program of BUILD_DIR (test-programs/NAME.exe). The stand-in VM, vm_recorder,
which the demonstration's installer carries, is built a second time as well (the build makes it without
the tests too) and compared the same way; every PROGRAM must carry no time stamp in its PE header and no
symbol table, the parts of a Windows program that differ from one build to the next.

The second build is also given a packager's messages file (DERVO_MESSAGES) whose every text differs from
the first build's: the exact build shows no message, so no word of one may be in it, and its bytes must
not change with them.
"""

import hashlib
import os
import shutil
import subprocess
import sys

import pefile

# The test programs that a build without the tests makes too (cmake/installer.cmake).
SECOND_BUILT = ("vm_recorder",)

# Settings of the first build that are not the second build's to copy.
NOT_COPIED = {"DERVO_BUILD_TESTS", "DERVO_WINEPREFIX"}

# What the preset gives both builds; the first must not have been configured otherwise.
FROM_THE_PRESET = ("CMAKE_TOOLCHAIN_FILE", "CMAKE_BUILD_TYPE", "CMAKE_GENERATOR")


def cache_entries(build_dir):
    """{name: (type, value)} of a build's CMakeCache.txt. The values are bytes: a branding text is
    UTF-8, but the cache holds whatever it was given."""
    entries = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), "rb") as cache:
        for line in cache:
            line = line.rstrip(b"\n")
            if not line or line.startswith((b"#", b"//")) or b"=" not in line:
                continue
            name_type, value = line.split(b"=", 1)
            if b":" not in name_type:
                continue
            name, kind = name_type.decode("ascii").split(":", 1)
            entries[name] = (kind, value)
    return entries


def dervo_settings(entries):
    """The -D options that give a second build the DERVO_* settings of the first."""
    return [b"-D%s:%s=%s" % (name.encode(), kind.encode(), value)
            for name, (kind, value) in sorted(entries.items())
            if name.startswith("DERVO_") and name not in NOT_COPIED and kind not in ("INTERNAL", "STATIC")]


def preset_mismatch(first, second):
    """Why the first build is not the preset's, or None."""
    for name in FROM_THE_PRESET:
        ours, theirs = (build.get(name, ("", b"(not set)"))[1].decode("utf-8", "replace")
                        for build in (first, second))
        if ours != theirs:
            return f"{name} is {ours} in the first build and {theirs} from the preset"
    return None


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


def write_other_messages(defaults, path):
    """A messages file in the form of DEFAULTS with other words in every text that has any: each keeps
    its values (%o and the like), so that the configuration takes it."""
    with open(defaults, encoding="utf-8") as source, open(path, "w", encoding="utf-8") as target:
        for line in source:
            key, colon, text = line.partition(":")
            if line.startswith("#") or not colon or not text.strip():
                target.write(line)
            else:
                target.write(f"{key}: Other words. {text.strip()}\n")


def main():
    cmake, source_dir, preset, build_dir, executable, second_dir = sys.argv[1:7]
    second_dir = os.path.abspath(second_dir)
    if os.path.abspath(build_dir) == second_dir:
        sys.exit("the second build needs a folder of its own")
    shutil.rmtree(second_dir, ignore_errors=True)
    first = cache_entries(build_dir)
    os.makedirs(second_dir)
    messages = os.path.join(second_dir, "other-messages.txt")
    write_other_messages(os.path.join(source_dir, "resources", "messages.txt"), messages)
    configure = [cmake, "-S", source_dir, "--preset", preset, "-B", second_dir, "-DDERVO_BUILD_TESTS=OFF"]
    settings = [setting for setting in dervo_settings(first) if not setting.startswith(b"-DDERVO_MESSAGES:")]
    subprocess.run(configure + settings + [f"-DDERVO_MESSAGES:STRING={messages}".encode()], check=True,
                   stdout=subprocess.DEVNULL)
    mismatch = preset_mismatch(first, cache_entries(second_dir))
    if mismatch:
        sys.exit(f"{build_dir} is not a build of the preset {preset}: {mismatch}")
    programs = sys.argv[7:]
    targets = ["dervo"] + [name for name in SECOND_BUILT if any(program_name(path) == name for path in programs)]
    subprocess.run([cmake, "--build", second_dir, "--target"] + targets, check=True, stdout=subprocess.DEVNULL)
    status = compare(executable, os.path.join(second_dir, os.path.basename(executable)), second_dir)
    for path in programs:
        problem = build_dependent_parts(path)
        if problem:
            print(f"NOT REPRODUCIBLE: {path} {problem}")
            status = 1
        if program_name(path) in SECOND_BUILT:
            status |= compare(path, os.path.join(second_dir, "test-programs", os.path.basename(path)), second_dir)
    return status


def program_name(path):
    return os.path.splitext(os.path.basename(path))[0]


def build_dependent_parts(path):
    """What a Windows program holds that changes from one build to the next, in words, or None."""
    with open(path, "rb") as handle:
        header = pefile.PE(data=handle.read(), fast_load=True).FILE_HEADER
    if header.TimeDateStamp != 0:
        return f"carries the time stamp {header.TimeDateStamp:#x} in its PE header"
    if header.PointerToSymbolTable != 0 or header.NumberOfSymbols != 0:
        return f"carries a symbol table of {header.NumberOfSymbols} symbols"
    return None


def compare(executable, other, second_dir):
    """0 when both files hold the same bytes, else 1; prints what it found."""
    with open(executable, "rb") as handle:
        first = handle.read()
    with open(other, "rb") as handle:
        second = handle.read()
    print(f"{hashlib.sha256(first).hexdigest()}  {executable}")
    print(f"{hashlib.sha256(second).hexdigest()}  {other}")
    if first == second:
        print(f"the same {len(first)} bytes from {os.path.dirname(os.path.abspath(executable))} and {second_dir}")
        return 0
    offset = first_difference(first, second)
    print(f"DIFFERENT: {len(first)} and {len(second)} bytes; the first difference is at {offset:#x}, "
          f"in {where(first, offset)}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
