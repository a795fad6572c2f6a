"""The packagers' guide's file association recipe, run under Wine as it stands in the guide.

The registry commands are run by cmd from a batch file, into C:\\Program Files\\Dervo of the Wine prefix,
and documents are opened with `wine start`, which goes through the shell's association. The shell starts
the program in the document's folder, which holds a planted classpath file and javaw.exe:
- the default build uses them (why the guide says not to associate it), or, without them, writes
  "Error opening =classpath" there;
- the packaged build uses only the install folder's files and its bundled runtime (runtime\\bin), hands
  over the absolute document and writes its report into the user's own folder for the product: as `wine
  start` gives the launcher the prefix's environment, that is the prefix's LocalAppData\\<product>.

Environment: DERVO_EXE (the exact dervo.exe), DERVO_PACKAGED_EXE (the packaged one),
DERVO_PACKAGED_BUILD_HEADER (its product name), DERVO_SOURCE_DIR,
DERVO_TEST_PROGRAMS (vm_recorder.exe), DERVO_PACKAGING_WORK, WINEPREFIX.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from tests import support
from tests.packaging import packaging_support
from tests.support import read

WORK = os.path.join(support.setting("DERVO_PACKAGING_WORK", "windows", "packaging"), "association")
INSTALL = os.path.join(os.environ["WINEPREFIX"], "drive_c", "Program Files", "Dervo")
# The guide's commands, as a batch file writes them (%%1 there is %1 at a prompt).
GUIDE_COMMANDS = [
    r'reg add "HKCR\.dervo" /ve /d "Dervo.Document" /f',
    r'reg add "HKCR\Dervo.Document\shell\open\command" /ve /d "\"C:\Program Files\Dervo\dervo.exe\" \"%%1\"" /f',
]
# Run with an extension and a class of this test's own, as the guide tells packagers to: other suites
# register associations in the same Wine prefix at the same time.
EXTENSION = ".dervoguide"
CLASS = "DervoGuide.Document"
REGISTER = [line.replace(".dervo\"", EXTENSION + '"').replace("Dervo.Document", CLASS) for line in GUIDE_COMMANDS]


windows_path = packaging_support.wintools.to_windows_path


def wine(*arguments):
    """Runs a wine command; its output goes through files, since a wineserver it starts may keep pipes
    open long after."""
    with tempfile.TemporaryFile() as out:
        done = subprocess.run(["wine"] + list(arguments), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                              env=dict(os.environ, WINEDEBUG="-all"), timeout=120)
        out.seek(0)
        return done.returncode, out.read().decode("utf-8", "replace")


def wait_for_report(path, timeout=15):
    """Whether a whole report appears at path: the launcher may still be writing it when it first shows.
    Every report ends with a line end, one line after an open error and six after a start."""
    def whole():
        try:
            report = read(path)
        except FileNotFoundError:
            return False
        return report.endswith(b"\r\n") and report.count(b"\r\n") in (1, 6)
    return support.wait_for(whole, timeout)


class AssociationRecipeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.exact_launcher = support.setting("DERVO_EXE", "windows", "dervo.exe")
        cls.packaged_launcher = support.setting("DERVO_PACKAGED_EXE", "windows", os.path.join("packaged", "dervo.exe"))
        batch = os.path.join(WORK, "register association.bat")
        with open(batch, "wb") as handle:
            handle.write(("@echo off\r\n" + "\r\n".join(REGISTER) + "\r\n").encode("ascii"))
        code, output = wine("cmd", "/c", windows_path(batch))
        if code != 0:
            raise AssertionError("the registry commands failed:\n" + output)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(INSTALL, ignore_errors=True)
        wine("reg", "delete", "HKCR\\" + EXTENSION, "/f")
        wine("reg", "delete", "HKCR\\" + CLASS, "/f")

    def test_the_guide_gives_these_commands(self):
        guide = read(support.source("docs", "packaging.md")).decode("utf-8")
        for line in GUIDE_COMMANDS:
            self.assertIn(line.replace("%%1", "%1"), guide)
        self.assertTrue(all(EXTENSION in line or CLASS in line for line in REGISTER), REGISTER)

    def test_the_command_is_quoted(self):
        code, output = wine("reg", "query", "HKCR\\%s\\shell\\open\\command" % CLASS, "/ve")
        self.assertEqual(code, 0, output)
        self.assertIn('REG_SZ    "C:\\Program Files\\Dervo\\dervo.exe" "%1"', output)

    def install(self, launcher):
        """The install folder: the launcher, its classpath file, and the stand-in VM both in the folder
        itself (where the exact build finds it) and in the bundled runtime (where the packaged build does)."""
        shutil.rmtree(INSTALL, ignore_errors=True)
        support.make_install_folder(INSTALL, launcher, vm=packaging_support.program("vm_recorder.exe"), beside=True)

    def documents(self, name, planted):
        folder = os.path.join(WORK, name, "My Documents")
        os.makedirs(folder)
        if planted:
            support.plant(folder, vm=packaging_support.program("vm_recorder.exe"))
        document = os.path.join(folder, "my notes" + EXTENSION)
        support.write(document, b"a document\r\n")
        return folder, document

    def open_document(self, document):
        code, output = wine("start", "/unix", document)
        self.assertEqual(code, 0, output)

    def test_default_build_uses_a_planted_program(self):
        self.install(self.exact_launcher)
        folder, document = self.documents("default-planted", planted=True)
        self.open_document(document)
        self.assertTrue(wait_for_report(os.path.join(folder, "dervo.out")), "no report in the document folder")
        report = read(os.path.join(folder, "dervo.out")).split(b"\r\n")
        self.assertEqual(report[1:], [b"dervoeditorclasspath", b"-Dfrom=planted", b"-Xmx1m",
                                      b'"' + windows_path(document).encode() + b'"', b"javaw", b""])
        argv = packaging_support.read_vm_arguments(folder)
        self.assertIsNotNone(argv, "the planted javaw.exe did not run")
        self.assertEqual(argv[2], "planted.jar")
        self.assertFalse(os.path.exists(os.path.join(INSTALL, "dervo.out")))

    def test_default_build_without_planted_files_starts_nothing(self):
        self.install(self.exact_launcher)
        folder, document = self.documents("default-plain", planted=False)
        self.open_document(document)
        self.assertTrue(wait_for_report(os.path.join(folder, "dervo.out")), "no report in the document folder")
        self.assertEqual(read(os.path.join(folder, "dervo.out")), b"Error opening =classpath\r\n")
        self.assertIsNone(packaging_support.read_vm_arguments(INSTALL, timeout=1))

    def test_packaged_build_uses_only_the_install_folder(self):
        self.install(self.packaged_launcher)
        folder, document = self.documents("own-folder", planted=True)
        product = packaging_support.harness.packaged_build_settings("windows")[1]
        user = packaging_support.wintools.prefix_user_folder(product)
        if os.path.exists(user.report_path):
            os.remove(user.report_path)
        self.open_document(document)
        self.assertTrue(wait_for_report(user.report_path), "no report in the user's folder")
        self.assertEqual(user.leftovers(), [])
        self.assertFalse(os.path.exists(os.path.join(INSTALL, "dervo.out")), "a report in the install folder")
        report = read(user.report_path).split(b"\r\n")
        self.assertEqual(report[1:], [b"dervoeditorclasspath", b"-Dfrom=install", b"-Xmx256m",
                                      b'"' + windows_path(document).encode() + b'"', b"javaw", b""])
        record = packaging_support.harness.read_record(INSTALL, 4)
        self.assertIsNotNone(record, "the bundled runtime's javaw.exe did not run")
        self.assertEqual(record["module"].lower(), "c:\\program files\\dervo\\runtime\\bin\\javaw.exe")
        argv = record["argv"]
        self.assertEqual(argv, ["javaw", "-cp", "lib\\install.jar", "-Djava.library.path=.\\lib\\Win32",
                                "-Dfrom=install", "-Xmx256m", "com.morvel.editor.Editor", windows_path(document)])
        self.assertEqual(sorted(os.listdir(folder)), ["dervoeditorclasspath", "javaw.exe", "my notes" + EXTENSION])


if __name__ == "__main__":
    unittest.main()
