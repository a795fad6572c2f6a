"""The POSIX launcher starts a real JVM: the machine's java, offered under a candidate name, runs a
small com.morvel.editor.Editor that records what it received.

Environment, set by ctest; by hand the defaults are the POSIX preset's build (build/posix): DERVO_EXE
(the POSIX launcher), DERVO_E2E_WORK (a scratch directory).
"""

import os
import shutil
import subprocess
import unittest

from tests import support
from tests.e2e import posixtools

EDITOR_SOURCE = support.source("tests", "e2e", "editor")


def machine_java():
    """The real java binary (not a wrapper or alternatives link)."""
    java = shutil.which("java")
    if java is None:
        raise AssertionError("no java on PATH: the JDK is a dependency of the tests")
    return os.path.realpath(java)


def read_editor_record(directory, timeout=60):
    """The editor's record (plain key=value lines, written whole) once it exists; None after timeout."""
    path = os.path.join(directory, "editor-record.txt")
    if not support.wait_for(path, timeout):
        return None
    with open(path, encoding="utf-8") as handle:
        return dict(line.split("=", 1) for line in handle.read().splitlines())


class RealJvmTest(unittest.TestCase):
    def test_editor_receives_one_document_argument(self):
        work = os.path.join(support.setting("DERVO_E2E_WORK", "posix", "e2e-jvm"), "jvm")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        classes = os.path.join(work, "classes")
        subprocess.run(["javac", "-d", classes, os.path.join(EDITOR_SOURCE, "com", "morvel", "editor", "Editor.java")],
                       check=True)
        with open(os.path.join(work, "dervoeditorclasspath"), "wb") as handle:
            handle.write(b"classes\r\n-Ddervo.demo=yes\r\n-Xmx64m\r\n")
        os.symlink(machine_java(), os.path.join(work, "javaw.exe"))

        code = posixtools.run(support.setting("DERVO_EXE", "posix", "dervo"), ["dervo", "my document.txt"], work)
        record = read_editor_record(work)
        self.assertIsNotNone(record, "the editor did not run")
        with open(os.path.join(work, "dervo.out"), "rb") as handle:
            report = handle.read()

        pid = int(record["pid"])
        self.assertEqual(report, b"%d\r\ndervoeditorclasspath\r\n-Ddervo.demo=yes\r\n-Xmx64m\r\n"
                                 b"\"my document.txt\"\r\njavaw\r\n" % pid)
        self.assertEqual(code, pid & 0xFF)
        self.assertEqual(record["argc"], "1")
        self.assertEqual(record["arg0"], "my document.txt")
        self.assertEqual(record["java.library.path"], ".\\lib\\Win32")
        self.assertEqual(record["dervo.demo"], "yes")
        self.assertEqual(os.path.realpath(record["user.dir"]), os.path.realpath(work))


if __name__ == "__main__":
    unittest.main()
