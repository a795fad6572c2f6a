#!/usr/bin/python3
"""make demo, POSIX: a second document goes to the editor that is already running, and how long it took.

The demonstration editor (tests/programs/java/instance-editor) runs on the machine's real JVM with
dervo-instance.jar and the hand-over folder's system property, as the packaged build starts it with the
running editor turned on. A second start of it, by plain java, hands its document over and ends: the
library's own hand-over, which an editor started without the launcher uses. Then the steps the launcher
takes (test the lock, post a request, wait for the claim) hand over a third document, played here by
tests/e2e/handover.py as the packaged build plays them in C. The editor's record
(-Ddervo.demo.record) shows what it received; without a display it runs headless.

Exit status 1 when a document did not reach the running editor exactly once.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
from typing import Callable, List

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOP)
from tests.e2e import handover  # noqa: E402

EDITOR_CLASS = "com.morvel.editor.Editor"


def fnv1a_64(text: str) -> str:
    """The install's hash that names its folder: FNV-1a, 64 bits, over the path's UTF-8."""
    value = 0xcbf29ce484222325
    for byte in text.encode("utf-8"):
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


def wait(condition: Callable[[], bool], timeout: float = 60.0) -> bool:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.001)
    return True


def record_lines(record: str) -> List[str]:
    try:
        with open(record, encoding="utf-8") as handle:
            return handle.read().splitlines()
    except FileNotFoundError:
        return []


def shown(path: str) -> str:
    relative = os.path.relpath(path, TOP)
    return path if relative.startswith("..") else relative


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(TOP, "build", "posix"), help="the POSIX build folder")
    demo_folder = os.environ.get("DERVO_DEMO_DIR") or os.path.join(TOP, "build", "demo")
    parser.add_argument("--work", default=os.path.join(demo_folder, "running-editor"),
                        help="the demo's folder, made afresh (running-editor/ of DERVO_DEMO_DIR, as make demo's)")
    arguments = parser.parse_args()
    jar = os.path.join(arguments.build, "java", "dervo-instance.jar")
    classes = os.path.join(arguments.build, "java", "instance-editor")
    if not os.path.isfile(jar) or not os.path.isdir(classes):
        print("demo: not built: %s, %s (make demo builds them)" % (shown(jar), shown(classes)), file=sys.stderr)
        return 1
    work = os.path.abspath(arguments.work)
    shutil.rmtree(work, ignore_errors=True)
    documents = os.path.join(work, "Documents")
    os.makedirs(documents)
    folder = os.path.join(work, "state", "Dervo", "editor-" + fnv1a_64(classes))
    record = os.path.join(work, "editor-record.txt")
    headless = not os.environ.get("DISPLAY")
    command = ["java", "-Ddervo.instance.folder=" + folder, "-Ddervo.demo.record=" + record,
               "-Ddervo.demo.headless=%s" % ("true" if headless else "false"), "-cp",
               os.pathsep.join([classes, jar]), EDITOR_CLASS]
    print("== The running editor, POSIX (real JVM, dervo-instance.jar, the demonstration editor%s)"
          % (", headless: no display" if headless else ""))
    print("hand-over folder: %s" % shown(folder))
    problems = []

    started = time.monotonic()
    first = subprocess.Popen(command + ["first.dvt"], cwd=documents, stdin=subprocess.DEVNULL)
    try:
        if not wait(lambda: handover.running_editor(folder) == first.pid):
            print("  !! the first start did not become the editor", file=sys.stderr)
            return 1
        ready = time.monotonic() - started
        wait(lambda: len(record_lines(record)) >= 1)
        print("first start (java ... %s first.dvt): pid %d, the editor; it holds the lock %.0f ms after its start"
              % (EDITOR_CLASS, first.pid, ready * 1000))

        second_document = "Año 2026 編集.dvt"
        started = time.monotonic()
        second = subprocess.Popen(command + [second_document], cwd=documents, stdin=subprocess.DEVNULL)
        arrived = wait(lambda: len(record_lines(record)) >= 2)
        arrival = time.monotonic() - started
        code = second.wait(60)
        ended = time.monotonic() - started
        print("second start (java ... \"%s\"): its document reached the running editor %.0f ms after the "
              "second VM started; that VM ended with status %d after %.0f ms, opening no window"
              % (second_document, arrival * 1000, code, ended * 1000))
        print("  (the client here is plain java, the library's own hand-over: most of that time is the second "
              "VM's start)")
        if not arrived or code != 0:
            problems.append("the second start's document did not reach the running editor")

        third_document = os.path.join(documents, "third.dvt")
        taken, seconds = handover.hand_over(folder, third_document)
        wait(lambda: len(record_lines(record)) >= 3, 5)
        print("the launcher's steps (lock test, request, claim), from Python: %s in %.2f ms"
              % ("claimed" if taken else "NOT claimed", seconds * 1000))
        if not taken:
            problems.append("the running editor did not claim the launcher's request")

        time.sleep(0.2)
        lines = record_lines(record)
        print("the editor's record (%s):" % shown(record))
        for line in lines:
            print("  | " + line)
        expected = ["open " + os.path.join(documents, name) for name in ("first.dvt", second_document, "third.dvt")]
        if lines != expected:
            problems.append("the editor's record is not each document once, in order")
        print("the editor (pid %d) %s" % (first.pid, "is still running: ended by the demo now"
                                          if first.poll() is None else "ended"))
    finally:
        first.kill()
        first.wait()
    for problem in problems:
        print("  !! " + problem)
    print()
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
