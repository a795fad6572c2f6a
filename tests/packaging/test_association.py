"""The packagers' guide's file association recipe for their own installer tools, run under Wine as it
stands in the guide: its .reg file, with the install folder written by the guide's rules (every \\ as
\\\\, every % as %%), for a folder whose name holds what breaks a `reg add` typed into cmd (&, ^, %, !, ;)
and a letter outside ASCII; the file saved as Unicode, as the guide says, and imported by regedit.

Documents are opened with `wine start`, which goes through the shell's association. The shell starts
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
FOLDER = "Dervo & Co ^1 100% ; x! \u00c9dition"
INSTALL = os.path.join(os.environ["WINEPREFIX"], "drive_c", "Program Files", FOLDER)
INSTALL_WINDOWS = "C:\\Program Files\\" + FOLDER
# The guide's example folder, as its .reg file writes it.
GUIDE_FOLDER = "C:\\\\Program Files\\\\Dervo"
# Run with an extension and a class of this test's own, as the guide tells packagers to: other suites
# register associations in the same Wine prefix at the same time.
EXTENSION = ".dervoguide"
CLASS = "DervoGuide.Document"


def guide_reg_file():
    """The .reg file of the guide: from its first line to the end of its block."""
    guide = read(support.source("docs", "packaging.md")).decode("utf-8")
    start = guide.index("    Windows Registry Editor Version 5.00")
    block = guide[start:guide.index("\n\n", guide.index("shell\\open\\command]", start))]
    return "".join(line[4:] + "\r\n" for line in block.split("\n"))


def reg_text(folder):
    """The guide's .reg file for this test's extension, class and folder, by the guide's rules."""
    written = folder.replace("\\", "\\\\").replace("%", "%%")
    return (guide_reg_file().replace("\\.dervo]", "\\" + EXTENSION + "]").replace("Dervo.Document", CLASS)
            .replace(GUIDE_FOLDER, written))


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
        registration = os.path.join(WORK, "dervo association.reg")
        # Saved as Unicode (UTF-16 with its byte-order mark), as the guide says: the folder's name holds
        # a letter outside ASCII.
        with open(registration, "wb") as handle:
            handle.write(b"\xff\xfe" + reg_text(INSTALL_WINDOWS).encode("utf-16-le"))
        code, output = wine("regedit", "/s", windows_path(registration))
        if code != 0:
            raise AssertionError("regedit failed:\n" + output)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(INSTALL, ignore_errors=True)
        wine("reg", "delete", "HKCR\\" + EXTENSION, "/f")
        wine("reg", "delete", "HKCR\\" + CLASS, "/f")

    def test_the_guide_gives_this_file(self):
        self.assertEqual(guide_reg_file(), "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.dervo]\r\n@=\"Dervo.Document\"\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Dervo.Document\\shell\\open\\command]\r\n"
                         '@="\\"C:\\\\Program Files\\\\Dervo\\\\dervo.exe\\" \\"%1\\""\r\n')
        text = reg_text(INSTALL_WINDOWS)
        self.assertIn(EXTENSION + "]", text)
        self.assertIn(CLASS + "\\shell", text)

    def test_the_command_is_quoted(self):
        # Exported by regedit as Unicode: reg query shows the folder's É in the console's code page.
        exported = os.path.join(WORK, "exported command.reg")
        code, output = wine("regedit", "/e", windows_path(exported), "HKEY_CLASSES_ROOT\\%s\\shell\\open\\command" % CLASS)
        self.assertEqual(code, 0, output)
        text = read(exported).decode("utf-16")
        self.assertIn('@="\\"%s\\\\dervo.exe\\" \\"%%1\\""' % INSTALL_WINDOWS.replace("\\", "\\\\").replace("%", "%%"),
                      text)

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
        self.assertEqual(record["module"].lower(), (INSTALL_WINDOWS + "\\runtime\\bin\\javaw.exe").lower())
        self.assertEqual(record["cwd"].lower(), INSTALL_WINDOWS.lower())
        argv = record["argv"]
        self.assertEqual(argv, ["javaw", "-cp", "lib\\install.jar", "-Djava.library.path=.\\lib\\Win32",
                                "-Dfrom=install", "-Xmx256m", "com.morvel.editor.Editor", windows_path(document)])
        self.assertEqual(sorted(os.listdir(folder)), ["dervoeditorclasspath", "javaw.exe", "my notes" + EXTENSION])


if __name__ == "__main__":
    unittest.main()
