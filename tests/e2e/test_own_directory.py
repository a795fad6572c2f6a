"""The packaged build's own folder, end to end under Wine.

The shell starts the program of a file association in the document's folder. That folder holds a
planted classpath file and a planted javaw.exe; the install folder holds the real ones, and the bundled
runtime its javaw.exe in runtime\\bin. The packaged build uses only the install folder's files and its
runtime, writes its report there and gives the VM the install folder as its directory and the document
as an absolute path; the exact build, started the same way, still uses the folder it was started in.

Here the launcher is given the command line of an association through run_exact, with a relative and an
absolute document; tests/packaging/test_association.py opens documents through a registered association.

Environment: DERVO_EXE (the exact dervo.exe), DERVO_PACKAGED_EXE (the packaged one), DERVO_TEST_PROGRAMS
(run_exact.exe, vm_recorder.exe),
DERVO_E2E_WORK, WINEPREFIX.
"""

import os
import shutil
import unittest

from tests import support
from tests.e2e import harness, wintools

NO_PROCESS = 0xFFFFFFFF


class OwnDirectoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        launchers = wintools.launchers()
        cls.default_launcher = launchers["exact"]
        cls.packaged_launcher = launchers["packaged"]
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e-own-directory"), "own-directory")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)

    def layout(self, name, launcher):
        """An install folder with the launcher, its classpath file and javaw.exe both in its runtime and
        beside it; a document folder with a document and a planted classpath file and javaw.exe. Both names
        hold blanks."""
        case = os.path.join(self.work, name)
        install = support.make_install_folder(os.path.join(case, "Program Files", "Dervo"), launcher,
                                              vm=self.recorder, beside=True)
        documents = support.plant(os.path.join(case, "My Documents"), vm=self.recorder)
        support.write(os.path.join(documents, "my notes.dervodoc"), b"a document\r\n")
        return install, documents

    def start_as_the_shell_does(self, install, documents, document, exe=None):
        """"<install>\\dervo.exe" "<document>", in the document folder: the command of an association.
        exe, when given, is the file started in the launcher's place (a link to it)."""
        exe = exe or os.path.join(install, "dervo.exe")
        line = '"%s" "%s"' % (wintools.to_windows_path(exe), document)
        return wintools.run_exact(self.driver, exe, line, documents, unset_env=("PATH",))

    def check_install_folder_used(self, install, documents, code, document_path):
        quoted = '"%s"' % document_path
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        self.assertEqual(support.read(os.path.join(install, "dervo.out")),
                         b"%d\r\ndervoeditorclasspath\r\n-Dfrom=install\r\n-Xmx256m\r\n%s\r\njavaw\r\n"
                         % (code, quoted.encode("latin-1")))
        record = harness.read_record(install, 4)
        self.assertIsNotNone(record, "the bundled runtime's javaw.exe was not started")
        self.assertEqual(record["module"].lower(),
                         wintools.to_windows_path(os.path.join(install, "runtime", "bin", "javaw.exe")).lower())
        self.assertEqual(record["cwd"].rstrip("\\").lower(), wintools.to_windows_path(install).lower())
        self.assertEqual(record["argv"][1:6], ["-cp"] + support.INSTALL_ARGUMENTS)
        self.assertEqual(record["argv"][-1], document_path)
        # Nothing planted was used, and nothing was written beside the document.
        self.assertFalse(os.path.exists(os.path.join(documents, "dervo.out")))
        self.assertIsNone(harness.read_record(documents, 4, timeout=0.5))

    def test_the_packaged_build_uses_only_the_install_folder(self):
        cases = [
            ("absolute document", True),
            ("relative document", False),
        ]
        for name, absolute in cases:
            with self.subTest(name):
                install, documents = self.layout(name.replace(" ", "-"), self.packaged_launcher)
                full = wintools.to_windows_path(os.path.join(documents, "my notes.dervodoc"))
                code = self.start_as_the_shell_does(install, documents, full if absolute else "my notes.dervodoc")
                self.check_install_folder_used(install, documents, code, full)

    def test_a_link_to_the_launcher_works_in_the_folder_of_the_launcher_itself(self):
        # The install folder is where the launcher's file lies, wherever a link to it was made: the link's
        # folder holds no classpath file and no runtime of its own.
        install, documents = self.layout("linked", self.packaged_launcher)
        links = os.path.join(self.work, "linked", "Links")
        os.makedirs(links)
        link = os.path.join(links, "dervo.exe")
        os.symlink(os.path.join(install, "dervo.exe"), link)
        full = wintools.to_windows_path(os.path.join(documents, "my notes.dervodoc"))
        code = self.start_as_the_shell_does(install, documents, "my notes.dervodoc", exe=link)
        self.check_install_folder_used(install, documents, code, full)
        self.assertEqual(os.listdir(links), ["dervo.exe"])

    def test_the_exact_build_still_uses_the_folder_it_was_started_in(self):
        install, documents = self.layout("default", self.default_launcher)
        code = self.start_as_the_shell_does(install, documents, "my notes.dervodoc")
        self.assertGreater(code, 0)
        self.assertEqual(support.read(os.path.join(documents, "dervo.out")),
                         b'%d\r\ndervoeditorclasspath\r\n-Dfrom=planted\r\n-Xmx1m\r\n"my notes.dervodoc"\r\njavaw\r\n'
                         % code)
        record = harness.read_record(documents, 4)
        self.assertIsNotNone(record)
        self.assertEqual(record["module"].lower(),
                         wintools.to_windows_path(os.path.join(documents, "javaw.exe")).lower())
        self.assertFalse(os.path.exists(os.path.join(install, "dervo.out")))


if __name__ == "__main__":
    unittest.main()
