"""The packaged build's own folder and its report, end to end under Wine.

The shell starts the program of a file association in the document's folder. That folder holds a
planted classpath file and a planted javaw.exe; the install folder holds the real ones, and the bundled
runtime its javaw.exe in runtime\\bin. The packaged build uses only the install folder's files and its
runtime, gives the VM the install folder as its directory and the document as an absolute path, and
writes its report into the user's own folder for the product (each case gives its runs a user folder of
their own through LOCALAPPDATA), never into the install folder or beside the document; the exact build,
started the same way, still uses the folder it was started in and writes its report there.

Here the launcher is given the command line of an association through run_exact, with a relative and an
absolute document; tests/packaging/test_association.py opens documents through a registered association.
Runs started at the same moment by the same user replace the report whole, each with its own.

Environment: DERVO_EXE (the exact dervo.exe), DERVO_PACKAGED_EXE (the packaged one),
DERVO_PACKAGED_BUILD_HEADER (its product name), DERVO_TEST_PROGRAMS (run_exact.exe, vm_recorder.exe),
DERVO_E2E_WORK, WINEPREFIX.
"""

import os
import shutil
import unittest

from tests import support
from tests.e2e import harness, wintools

# Launches started at once, and how many times: enough for their reports to cross, over a few seconds.
SIMULTANEOUS_LAUNCHES = 8
ROUNDS = 5


class OwnDirectoryTest(harness.PackagedReports, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        launchers = wintools.launchers()
        cls.default_launcher = launchers["exact"]
        cls.packaged_launcher = launchers["packaged"]
        cls.product = harness.packaged_build_settings("windows")[1]
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e-own-directory"), "own-directory")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        wintools.keep_server_running()

    def layout(self, name, launcher):
        """An install folder with the launcher, its classpath file and javaw.exe both in its runtime and
        beside it; a document folder with a document and a planted classpath file and javaw.exe; the
        user's own folder. The names hold blanks."""
        case = os.path.join(self.work, name)
        install = support.make_install_folder(os.path.join(case, "Program Files", "Dervo"), launcher,
                                              vm=self.recorder, beside=True)
        documents = support.plant(os.path.join(case, "My Documents"), vm=self.recorder)
        support.write(os.path.join(documents, "my notes.dervodoc"), b"a document\r\n")
        return install, documents, harness.UserFolder(os.path.join(case, "AppData", "Local"), self.product)

    def association_line(self, exe, document):
        """"<install>\\dervo.exe" "<document>": the command of an association."""
        return '"%s" "%s"' % (wintools.to_windows_path(exe), document)

    def start_as_the_shell_does(self, install, documents, user, document, exe=None):
        """The command of an association, in the document folder. exe, when given, is the file started in
        the launcher's place (a link to it)."""
        exe = exe or os.path.join(install, "dervo.exe")
        return wintools.run_exact(self.driver, exe, self.association_line(exe, document), documents,
                                  set_env=wintools.user_environment(user.folder), unset_env=("PATH",))

    def check_install_folder_used(self, install, documents, user, code, document_path):
        quoted = '"%s"' % document_path
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        self.assertEqual(self.packaged_report(user, install, documents),
                         b"%d\r\ndervoeditorclasspath\r\n-Dfrom=install\r\n-Xmx256m\r\n%s\r\njavaw\r\n"
                         % (code, quoted.encode("latin-1")))
        record = harness.read_record(install, wintools.UNIT_DIGITS)
        self.assertIsNotNone(record, "the bundled runtime's javaw.exe was not started")
        self.assertEqual(record["module"].lower(),
                         wintools.to_windows_path(os.path.join(install, "runtime", "bin", "javaw.exe")).lower())
        self.assertEqual(record["cwd"].rstrip("\\").lower(), wintools.to_windows_path(install).lower())
        self.assertEqual(record["argv"][1:6], ["-cp"] + support.INSTALL_ARGUMENTS)
        self.assertEqual(record["argv"][-1], document_path)
        # Nothing planted was used.
        self.assertIsNone(harness.read_record(documents, wintools.UNIT_DIGITS, timeout=0.5))

    def test_the_packaged_build_uses_only_the_install_folder(self):
        cases = [
            ("absolute document", True),
            ("relative document", False),
        ]
        for name, absolute in cases:
            with self.subTest(name):
                install, documents, user = self.layout(name.replace(" ", "-"), self.packaged_launcher)
                full = wintools.to_windows_path(os.path.join(documents, "my notes.dervodoc"))
                code = self.start_as_the_shell_does(install, documents, user,
                                                    full if absolute else "my notes.dervodoc")
                self.check_install_folder_used(install, documents, user, code, full)

    def test_a_link_to_the_launcher_works_in_the_folder_of_the_launcher_itself(self):
        # The install folder is where the launcher's file lies, wherever a link to it was made: the link's
        # folder holds no classpath file and no runtime of its own.
        install, documents, user = self.layout("linked", self.packaged_launcher)
        links = os.path.join(self.work, "linked", "Links")
        os.makedirs(links)
        link = os.path.join(links, "dervo.exe")
        os.symlink(os.path.join(install, "dervo.exe"), link)
        full = wintools.to_windows_path(os.path.join(documents, "my notes.dervodoc"))
        code = self.start_as_the_shell_does(install, documents, user, "my notes.dervodoc", exe=link)
        self.check_install_folder_used(install, documents, user, code, full)
        self.assertEqual(os.listdir(links), ["dervo.exe"])

    def test_the_exact_build_still_uses_the_folder_it_was_started_in(self):
        install, documents, user = self.layout("default", self.default_launcher)
        code = self.start_as_the_shell_does(install, documents, user, "my notes.dervodoc")
        self.assertGreater(code, 0)
        self.assertEqual(support.read(os.path.join(documents, harness.REPORT_NAME)),
                         b'%d\r\ndervoeditorclasspath\r\n-Dfrom=planted\r\n-Xmx1m\r\n"my notes.dervodoc"\r\njavaw\r\n'
                         % code)
        record = harness.read_record(documents, wintools.UNIT_DIGITS)
        self.assertIsNotNone(record)
        self.assertEqual(record["module"].lower(),
                         wintools.to_windows_path(os.path.join(documents, "javaw.exe")).lower())
        self.assertFalse(os.path.exists(os.path.join(install, harness.REPORT_NAME)))
        self.assertEqual(os.listdir(user.folder), [], "the exact build wrote into the user's folder")

    def test_launches_at_the_same_moment_leave_one_whole_report(self):
        # Each launch opens a document of its own, which its report's line 5 names: the report that is left
        # is one launch's six lines, never lines of two, and no launch's file of its own is left behind.
        install, documents, user = self.layout("simultaneous", self.packaged_launcher)
        exe = os.path.join(install, "dervo.exe")
        names = ["document %d.dervodoc" % number for number in range(SIMULTANEOUS_LAUNCHES)]
        for name in names:
            support.write(os.path.join(documents, name), b"a document\r\n")
        lines = [self.association_line(exe, name) for name in names]
        for round_number in range(ROUNDS):
            with self.subTest(round=round_number):
                codes = wintools.run_exact_together(self.driver, exe, lines, documents,
                                                    set_env=wintools.user_environment(user.folder),
                                                    unset_env=("PATH",))
                self.assertTrue(all(0 < code < 0x80000000 for code in codes), codes)
                expected = [(code, b'dervoeditorclasspath\r\n-Dfrom=install\r\n-Xmx256m\r\n"%s"\r\njavaw\r\n'
                             % wintools.to_windows_path(os.path.join(documents, name)).encode("ascii"))
                            for code, name in zip(codes, names)]
                self.check_one_whole_report(user, expected, lambda line, code: line == b"%d" % code,
                                            (install, documents))


if __name__ == "__main__":
    unittest.main()
