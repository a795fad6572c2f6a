#!/usr/bin/python3
"""The compile commands that lint's clang-tidy step runs: taken from the compile databases that the CMake
presets write, so that every source is checked with the flags its build really compiles it with.

Usage: lint_commands.py TOP OUTPUT < tracked .cpp files, one a line, relative to TOP

Writes OUTPUT/<build>/compile_commands.json for each build and OUTPUT/jobs: pairs of a database folder
and a source, each ended by a NUL, one clang-tidy run each (xargs -0 -n 2). Exits with status 1, after
naming them, when some tracked sources are in no database: those would otherwise go unchecked.

Which commands are checked:
- A source is checked once per platform that compiles it. The launcher's logic is the same source on
  every platform but not the same program: wchar_t is 16 bits wide on Windows and 32 elsewhere, long is
  32 bits on Windows, and the Windows headers declare what the POSIX headers do not, so a check can
  hold on one platform and fail on the other. The fuzz build compiles for POSIX again (clang instead of
  g++, with the sanitizers): it adds nothing for what the POSIX build compiles, and is read only for the
  sources it alone compiles, the fuzz targets.
- Within one build, a source compiled twice with the same preprocessor flags (the POSIX build's logic in
  the launcher's library and again with the sanitizers, for the tests) is checked once; compiled with
  different ones (each entry, once for the exact and once for the packaged build) it is checked in each.
- The Windows build's mingw-w64 g++ commands are read as clang for the same target, with mingw-w64's
  own C++ library and Windows headers (clang would otherwise take the host's: Debian's mingw-w64 GCC
  folder, 12-posix, is no version number to clang), clang's builtin headers in place of GCC's, and
  without the flags of GCC's code generation that clang rejects.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from typing import Any, Sequence

# (source relative to the top, argument list, directory)
Command = tuple[str, list[str], str]

# (name, build folder, platform, whether its compiler is a cross g++), in the order a source's platform is
# looked for: the POSIX build before the fuzz build.
BUILDS = (
    ("posix", "build/posix", "posix", False),
    ("windows", "build/windows", "windows", True),
    ("fuzz", "build/fuzz", "posix", False),
)

# Flags that change only the generated code, never what the checks see: two commands that differ only
# in these are one to clang-tidy.
CODE_GENERATION_ONLY = re.compile(
    r"-O.*|-g.*|-flto(=.*)?|-f(no-)?fat-lto-objects|-f(no-)?sanitize(-recover)?=.*|-f(no-)?omit-frame-pointer"
    r"|-ffile-prefix-map=.*|-malign-data=.*"
)

# GCC's flags that clang rejects or warns about (and -Werror makes that an error).
GCC_ONLY = re.compile(r"-f(no-)?fat-lto-objects|-malign-data=.*")


def load_database(top: str, folder: str) -> list[Command]:
    """The database's commands as (source relative to top, argument list, directory)."""
    path = os.path.join(top, folder, "compile_commands.json")
    with open(path, encoding="utf-8") as stream:
        entries = json.load(stream)
    commands = []
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        source = os.path.relpath(os.path.join(entry["directory"], entry["file"]), top)
        commands.append((source, arguments, entry["directory"]))
    return commands


def without_output(arguments: list[str]) -> list[str]:
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument == "-o":
            skip = True
        else:
            kept.append(argument)
    return kept


def preprocessor_key(arguments: list[str]) -> tuple[str, ...]:
    return tuple(argument for argument in without_output(arguments) if not CODE_GENERATION_ONLY.fullmatch(argument))


def compiler_output(arguments: list[str]) -> subprocess.CompletedProcess[str]:
    return subprocess.run(arguments, check=True, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


def clang_resource_include() -> str:
    """The builtin headers of the clang that clang-tidy is part of."""
    found = shutil.which("clang-tidy")
    if found is None:
        sys.exit("lint: no clang-tidy along PATH")
    tidy = os.path.realpath(found)
    clang = os.path.join(os.path.dirname(tidy), "clang")
    resource = compiler_output([clang, "-print-resource-dir"]).stdout.strip()
    return os.path.join(resource, "include")


def cross_flags(compiler: str) -> list[str]:
    """Target and include flags that make clang read a command of the cross g++ `compiler` as it does."""
    target = compiler_output([compiler, "-dumpmachine"]).stdout.strip()
    builtin = os.path.normpath(compiler_output([compiler, "-print-file-name=include"]).stdout.strip())
    listing = compiler_output([compiler, "-E", "-x", "c++", "-", "-v"]).stderr.splitlines()
    start = listing.index("#include <...> search starts here:")
    end = listing.index("End of search list.")
    flags = ["--target=" + target, "-nostdinc"]
    clang_builtin_added = False
    for line in listing[start + 1:end]:
        directory = os.path.normpath(line.strip())
        if directory in (builtin, builtin + "-fixed"):
            # GCC's own builtin headers (stddef.h, the intrinsics) are GCC's; clang's take their place.
            if not clang_builtin_added:
                flags += ["-isystem", clang_resource_include()]
                clang_builtin_added = True
        else:
            flags += ["-isystem", directory]
    if not clang_builtin_added:
        sys.exit(f"lint: {compiler} lists no builtin headers of its own ({builtin}); cannot read its commands")
    return flags


def as_clang(arguments: list[str], flags_of: dict[str, list[str]]) -> list[str]:
    """A cross g++ command rewritten for clang-tidy: clang for the same target and headers."""
    compiler = arguments[0]
    if compiler not in flags_of:
        flags_of[compiler] = cross_flags(compiler)
    rest = [argument for argument in arguments[1:] if not GCC_ONLY.fullmatch(argument)]
    # The compiler's own headers last, as g++ searches them after the command's -isystem folders.
    return ["clang++"] + rest + flags_of[compiler]


def select(top: str, folder: str, platform: str, cross: bool, checked: dict[str, set[str]],
           cross_flags_of: dict[str, list[str]]) -> tuple[list[dict[str, Any]], list[str]]:
    """The commands of one build to check, and the sources they compile, in the database's order."""
    selected = []
    keys = set()
    sources = []
    for source, arguments, directory in load_database(top, folder):
        if source not in checked or platform in checked[source]:
            continue
        key = (source, preprocessor_key(arguments))
        if key in keys:
            continue
        keys.add(key)
        if cross:
            arguments = as_clang(arguments, cross_flags_of)
        selected.append({"directory": directory, "file": os.path.join(top, source), "arguments": arguments})
        if source not in sources:
            sources.append(source)
    return selected, sources


def parse_arguments(argv: Sequence[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Writes the compile commands that lint's clang-tidy step runs, for the tracked .cpp files "
                    "read from standard input (one a line, relative to TOP).")
    parser.add_argument("top", metavar="TOP", help="the top of the source tree")
    parser.add_argument("output", metavar="OUTPUT",
                        help="where OUTPUT/<build>/compile_commands.json and OUTPUT/jobs are written")
    return parser.parse_args(argv)


def main(argv: Sequence[str]) -> int:
    arguments = parse_arguments(argv)
    top, output = arguments.top, arguments.output
    tracked = [line.strip() for line in sys.stdin if line.strip()]
    # The platforms each tracked source is checked for so far.
    checked: dict[str, set[str]] = {source: set() for source in tracked}
    cross_flags_of: dict[str, list[str]] = {}
    jobs: list[tuple[str, str]] = []
    for name, folder, _, _ in BUILDS:
        if not os.path.isfile(os.path.join(top, folder, "compile_commands.json")):
            print(f"no compile database in {folder}: configure it first with cmake --preset {name} (make lint does)",
                  file=sys.stderr)
            return 1
    for name, folder, platform, cross in BUILDS:
        selected, sources = select(top, folder, platform, cross, checked, cross_flags_of)
        for source in sources:
            checked[source].add(platform)
        database = os.path.join(output, name)
        os.makedirs(database, exist_ok=True)
        with open(os.path.join(database, "compile_commands.json"), "w", encoding="utf-8") as stream:
            json.dump(selected, stream, indent=1)
        jobs += [(database, source) for source in sources]
    # The longest runs first, so that the parallel runs end close together; a source's size is the guess
    # (the tests, Google Test's macros and all, take longest).
    jobs.sort(key=lambda job: os.path.getsize(os.path.join(top, job[1])), reverse=True)
    with open(os.path.join(output, "jobs"), "w", encoding="utf-8") as stream:
        for database, source in jobs:
            stream.write(f"{database}\0{source}\0")
    unchecked = [source for source in tracked if not checked[source]]
    for source in unchecked:
        print(f"{source}: no compile database names it, so clang-tidy cannot check it", file=sys.stderr)
    return 1 if unchecked else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
