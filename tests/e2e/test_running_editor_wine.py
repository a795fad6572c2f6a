"""The Windows packaged build's hand-over to the running editor, end to end under Wine, with the stand-in
editor in C (the cases of running_editor_cases.py), and names that the code page cannot hold: they reach
the running editor whole, where a VM's command line gets only their short names.

Environment, all set by ctest: DERVO_RUNNING_EDITOR_EXE (the packaged build with the hand-over),
DERVO_TEST_PROGRAMS (run_exact.exe, stand_in_editor.exe), DERVO_E2E_WORK, WINEPREFIX.
"""

import os
import shutil
import unittest

from tests import support
from tests.e2e import harness, running_editor_cases, wintools

PRODUCT = "Dervo"
# Names that code page 1252, Wine's here, cannot hold, and one that it can.
OUTSIDE_THE_CODE_PAGE = ["\u7de8\u96c6 %02d \u0394.txt" % index for index in range(running_editor_cases.BURST)]


class RunningEditorWineTest(running_editor_cases.Cases, unittest.TestCase):
    BURST_ROUNDS = 2

    @classmethod
    def setUpClass(cls):
        programs = support.setting("DERVO_TEST_PROGRAMS", "windows", "test-programs")
        cls.launcher = support.setting("DERVO_RUNNING_EDITOR_EXE", "windows",
                                       os.path.join("test-programs", "packaged-running-editor", "dervo.exe"))
        cls.driver = os.path.join(programs, "run_exact.exe")
        cls.editor = os.path.join(programs, "stand_in_editor.exe")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e-running-editor"), "running-editor")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        wintools.keep_server_running()

    def make_case(self, name):
        case = os.path.join(self.work, name)
        install = support.make_install_folder(os.path.join(case, "Program Files", "Dervo"), self.launcher,
                                              vm=self.editor)
        documents = os.path.join(case, "My Documents")
        os.makedirs(documents)
        self.addCleanup(self.end_editors, install)
        return install, harness.UserFolder(os.path.join(case, "AppData", "Local"), PRODUCT), documents

    def document(self, folder, name):
        path = os.path.join(folder, name)
        support.write(path, b"a document\r\n")
        return wintools.to_windows_path(path)

    def line(self, install, document):
        """The command of an association: the launcher, then the document."""
        exe = '"%s"' % wintools.to_windows_path(os.path.join(install, "dervo.exe"))
        return exe if document is None else '%s "%s"' % (exe, document)

    def environment(self, user, mode):
        environment = wintools.user_environment(user.folder)
        environment.update({"DERVO_STAND_IN_MODE": mode,
                            "DERVO_STAND_IN_LIFETIME_MS": str(running_editor_cases.LIFETIME_MS)})
        return environment

    def launch(self, install, user, document, mode="take"):
        return wintools.run_exact(self.driver, os.path.join(install, "dervo.exe"), self.line(install, document),
                                  install, set_env=self.environment(user, mode), unset_env=("PATH",))

    def launch_together(self, install, user, documents, mode="take"):
        return wintools.run_exact_together(self.driver, os.path.join(install, "dervo.exe"),
                                           [self.line(install, d) for d in documents], install,
                                           set_env=self.environment(user, mode), unset_env=("PATH",))

    def editor_folder(self, user):
        folders = [name for name in os.listdir(user.report_folder) if name.startswith("editor-")]
        self.assertEqual(len(folders), 1, folders)
        return os.path.join(user.report_folder, folders[0])

    def test_names_outside_the_code_page_reach_the_running_editor_whole(self):
        install, user, documents = self.make_case("outside-the-code-page")
        first = self.document(documents, "first.txt")
        self.launch(install, user, first)
        self.wait_for_editor(user)
        names = [self.document(documents, name) for name in OUTSIDE_THE_CODE_PAGE]
        self.assertEqual(self.launch_together(install, user, names), [0] * len(names))
        editors = running_editor_cases.records(install)
        self.assertEqual(len(editors), 1, editors)
        lines = next(iter(editors.values()))
        self.assertEqual(lines[0], "open " + first)
        self.assertEqual(sorted(lines[1:]), sorted("open " + name for name in names))
        self.assertEqual(self.requests_left(user), [])

    def test_user32_comes_only_with_a_running_editor(self):
        # USER32 is loaded from the system folder only to let a running editor come to the front; a first
        # start loads what today's packaged build loads.
        install, user, documents = self.make_case("user32")

        def loaded(document):
            settings = dict(self.environment(user, "take"), WINEDEBUG=wintools.LOADDLL)
            log = wintools.run_exact_logged(self.driver, os.path.join(install, "dervo.exe"),
                                            self.line(install, document), install, set_env=settings,
                                            unset_env=("PATH",))[1]
            return wintools.loaded_dlls(log, "dervo.exe")
        self.assertNotIn("user32.dll", loaded(self.document(documents, "first.txt")))
        self.wait_for_editor(user)
        self.assertIn("user32.dll", loaded(self.document(documents, "second.txt")))
        self.assertEqual(len(running_editor_cases.received(install)), 2)

    def test_imports_only_kernel32_and_the_c_runtime(self):
        import pefile  # Debian's python3-pefile, as for tests/pe
        image = pefile.PE(self.launcher, fast_load=True)
        image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        imported = {entry.dll.decode().lower() for entry in image.DIRECTORY_ENTRY_IMPORT}
        self.assertEqual(imported, {"kernel32.dll", "msvcrt.dll"})


if __name__ == "__main__":
    unittest.main()
