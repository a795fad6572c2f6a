#!/usr/bin/python3
"""make demo's hand-over under Wine: a document opened while the editor runs goes to that editor.

The packaged build with the hand-over (the tests' packaged-running-editor, DERVO_RUNNING_EDITOR=ON) is
installed with the stand-in editor in C as its runtime's javaw.exe (a real Windows program that speaks
the protocol of docs/running-editor.md and records the documents it receives). A first document starts
the editor; a second one, whose name the code page cannot hold, goes to that editor whole: no second
editor, the report's first line running:<pid>. Both are started as the shell starts them, so the editor's
folder lies in the Wine prefix's user folder; the demo removes it again at its end. Prints what happened
and how long the hand-over took; the exit status is 1 when it did not go so.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import time
from typing import Callable, Dict, List

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOP)
from tools import wine_folders  # noqa: E402
FIRST = "Welcome to Dervo.txt"
# Code page 1252, Wine's here, holds the first two words but not the rest.
SECOND = "A\u00f1o \u7de8\u96c6 \u0394.txt"


def windows_path(path: str) -> str:
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def records(install: str) -> Dict[str, List[str]]:
    found: Dict[str, List[str]] = {}
    for path in glob.glob(os.path.join(install, "stand-in-record.*.txt")):
        with open(path, encoding="utf-8") as handle:
            found[path] = handle.read().splitlines()
    return found


def wait_for(condition: Callable[[], object], seconds: float) -> bool:
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def launch(install: str, document: str, environment: Dict[str, str]) -> float:
    """Starts the installed launcher with document, as an association does; its wall time in seconds."""
    started = time.monotonic()
    subprocess.run(["wine", os.path.join(install, "dervo.exe"), windows_path(document)], env=environment,
                   cwd=os.path.dirname(document), check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("windows_build", help="the windows preset's build folder (build/windows)")
    parser.add_argument("folder", help="the demo's folder; this part goes into running-editor-wine/ in it")
    arguments = parser.parse_args()
    programs = os.path.join(os.path.abspath(arguments.windows_build), "test-programs")
    root = os.path.join(os.path.abspath(arguments.folder), "running-editor-wine")
    shutil.rmtree(root, ignore_errors=True)
    install = os.path.join(root, "Program Files", "Dervo")
    os.makedirs(os.path.join(install, "runtime", "bin"))
    shutil.copy(os.path.join(programs, "packaged-running-editor", "dervo.exe"), install)
    shutil.copy(os.path.join(programs, "stand_in_editor.exe"), os.path.join(install, "runtime", "bin", "javaw.exe"))
    with open(os.path.join(install, "dervoeditorclasspath"), "w") as handle:
        handle.write("classes -Ddervo.demo=yes -Xmx64m\n")
    documents = os.path.join(root, "My Documents")
    os.makedirs(documents)
    for name in (FIRST, SECOND):
        with open(os.path.join(documents, name), "w") as handle:
            handle.write("a document\n")
    environment = dict(os.environ, DERVO_STAND_IN_LIFETIME_MS="30000")
    environment.setdefault("WINEPREFIX", os.path.join(TOP, "build", "wineprefix"))
    environment.setdefault("WINEDEBUG", "-all")
    # The user's own folder that Wine gives its programs, as the shell starts them.
    users = wine_folders.unix_path(wine_folders.local_app_data(["wine"], environment, 60), environment["WINEPREFIX"])

    print("== Windows (Wine): a document for the editor that runs already (DERVO_RUNNING_EDITOR=ON)")
    since = time.time()

    def new_editors() -> List[str]:
        """The process-id files of editors that came up since the demo began: this install's."""
        return [path for path in glob.glob(os.path.join(users, "Dervo", "editor-*", "pid"))
                if os.path.getmtime(path) >= since - 1]
    try:
        launch(install, os.path.join(documents, FIRST), environment)
        if not wait_for(lambda: records(install) and new_editors(), 20):
            print("  !! the first launch started no editor")
            return 1
        editor = new_editors()[0]
        with open(editor) as handle:
            pid = handle.read().strip()
        print("  %s started the editor (process %s), which listens in %s" % (FIRST, pid, os.path.dirname(editor)))
        seconds = launch(install, os.path.join(documents, SECOND), environment)
        with open(os.path.join(users, "Dervo", "dervo.out"), encoding="utf-8", newline="") as handle:
            report = handle.read().split("\r\n")
        lines = list(records(install).values())
        print("  %s: the launcher ended after %.0f ms (a whole Wine process, start to end), its report says %r "
              "and %r" % (SECOND, seconds * 1000, report[0], report[6]))
        print("  the editor's record: %r" % (lines,))
        expected = [["open " + windows_path(os.path.join(documents, FIRST)),
                     "open " + windows_path(os.path.join(documents, SECOND))]]
        # The first document reached the editor on the VM's command line, by its short name.
        whole = len(lines) == 1 and len(lines[0]) == 2 and lines[0][1] == expected[0][1]
        if not whole or report[0] != "running:" + pid:
            print("  !! the second document did not reach the running editor whole, once")
            return 1
        print("  one editor, and the second document's whole name, which no code page stood between")
        return 0
    finally:
        with open(os.path.join(install, "stand-in-quit"), "w"):
            pass
        # The editor's folder is left in the prefix's user folder: once the editor has ended, it goes, so
        # that the prefix is as it was.
        time.sleep(0.2)
        for editor_folder in {os.path.dirname(path) for path in new_editors()}:
            shutil.rmtree(editor_folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
