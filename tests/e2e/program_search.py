"""The search for the VM launcher where only a real platform can answer, for both end-to-end suites.

The order of names and extensions, the splitting of PATH, quotes, separators, entries too long and
the rule for network shares are the unit tests' (tests/unit/vm_start_test.cpp, over a scripted
platform). What stays here needs real files: a script that the system itself starts, the errors that
the system gives for a file that is no program, for a directory and for a PATH directory that does not
exist, and a launcher whose own folder holds a VM launcher.
"""

import os
import re

from tests.e2e.scenarios import DIRECTORY

# Kinds of program each suite knows how to place.
VM = "vm"            # the stand-in VM
SCRIPT = "script"    # a script the system starts by itself (a batch file on Windows); it records its
                     # name and arguments in script-record.txt
CORRUPT = "corrupt"  # a file that is no program at all

SCRIPT_RECORD = "script-record.txt"


class Search:
    def __init__(self, name, here, path, started, on_path=None, beside_launcher=None):
        self.name = name
        self.here = here                              # programs in the current directory: name -> kind
        self.path = path                              # PATH; {X} is the case's directory X; None: no PATH
        self.started = started                        # the program that runs, relative to the case's
                                                      # directory, or None
        self.on_path = on_path or {}                  # directories made for PATH: X -> {name: kind}; an {X}
                                                      # not listed here does not exist
        self.beside_launcher = beside_launcher or {}  # when given, the launcher runs from a copy in a
                                                      # folder of its own that holds these programs


ROWS = [
    Search("a real .bat starts before a .cmd", {"javaw.bat": SCRIPT, "javaw.cmd": SCRIPT}, "", "javaw.bat"),
    Search("a real .cmd here starts before an .exe on PATH", {"javaw.cmd": SCRIPT}, "{A}", "javaw.cmd",
           on_path={"A": {"javaw.exe": VM}}),
    Search("corrupt program here: PATH not searched", {"javaw.exe": CORRUPT}, "{A}", None,
           on_path={"A": {"javaw.exe": VM}}),
    Search("directory named javaw.com here: PATH not searched", {"javaw.com": DIRECTORY}, "{A}", None,
           on_path={"A": {"javaw.exe": VM}}),
    Search("missing directory on PATH is skipped", {}, "{missing};{B}", "B/javaw.exe",
           on_path={"B": {"javaw.exe": VM}}),
    Search("the launcher's own folder is not searched", {}, "{A}", None, on_path={"A": {}},
           beside_launcher={"javaw.exe": VM}),
]


def prepare(row, cwd, place_program, path_form):
    """Makes the row's PATH directories under cwd and places the programs in them (those of the current
    directory are the caller's). Returns the value for PATH, each {X} replaced by path_form of the
    directory cwd/X, or None for no PATH."""
    for directory, programs in row.on_path.items():
        os.makedirs(os.path.join(cwd, directory))
        for name, kind in programs.items():
            place_program(os.path.join(cwd, directory), name, kind)
    if row.path is None:
        return None
    return re.sub(r"\{([^}]+)\}", lambda match: path_form(os.path.join(cwd, match.group(1))), row.path)
