"""The POSIX packaged build's hand-over to the running editor, end to end, with the stand-in editor in C
(the cases of running_editor_cases.py), and the folder the launcher refuses: one that is not the user's
alone, by its mode or its owner.

Environment, all set by ctest; by hand the defaults are the POSIX preset's build (build/posix):
DERVO_RUNNING_EDITOR_EXE (the packaged build with the hand-over), DERVO_TEST_PROGRAMS (stand_in_editor),
DERVO_E2E_WORK (a scratch directory).
"""

import os
import shutil
import unittest

from tests import support
from tests.e2e import harness, posixtools, running_editor_cases

PRODUCT = "Dervo"


class RunningEditorTest(running_editor_cases.Cases, unittest.TestCase):
    BURST_ROUNDS = 10

    @classmethod
    def setUpClass(cls):
        programs = support.setting("DERVO_TEST_PROGRAMS", "posix", "test-programs")
        cls.launcher = support.setting("DERVO_RUNNING_EDITOR_EXE", "posix",
                                       os.path.join("test-programs", "packaged-running-editor", "dervo"))
        cls.editor = os.path.join(programs, "stand_in_editor")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "posix", "e2e-running-editor"), "running-editor")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)

    def make_case(self, name):
        case = os.path.join(self.work, name)
        install = support.make_install_folder(os.path.join(case, "install"), self.launcher, launcher_name="dervo",
                                              vm=self.editor)
        documents = os.path.join(case, "documents \u00e9")
        os.makedirs(documents)
        self.addCleanup(self.end_editors, install)
        return install, harness.UserFolder(os.path.join(case, "state"), PRODUCT), documents

    def document(self, folder, name):
        path = os.path.join(folder, name)
        support.write(path, b"a document\n")
        return path

    def environment(self, user, mode):
        return {"XDG_STATE_HOME": user.folder, "DERVO_STAND_IN_MODE": mode,
                "DERVO_STAND_IN_LIFETIME_MS": str(running_editor_cases.LIFETIME_MS)}

    def argv(self, document):
        return [b"dervo"] + ([] if document is None else [document.encode()])

    def launch(self, install, user, document, mode="take"):
        return posixtools.run(os.path.join(install, "dervo"), self.argv(document), install,
                              extra_env=self.environment(user, mode))

    def launch_together(self, install, user, documents, mode="take"):
        return posixtools.run_together(os.path.join(install, "dervo"), [self.argv(d) for d in documents], install,
                                       extra_env=self.environment(user, mode))

    def editor_folder(self, user):
        folders = [name for name in os.listdir(user.report_folder) if name.startswith("editor-")]
        self.assertEqual(len(folders), 1, folders)
        return os.path.join(user.report_folder, folders[0])

    def check_refused(self, install, user, documents, reason):
        """A launcher that finds the folder not the user's alone starts its VM without the hand-over, and
        writes nothing into the folder."""
        document = self.document(documents, "refused.txt")
        before = sorted(os.listdir(self.editor_folder(user)))
        self.launch(install, user, document)
        self.assertTrue(support.wait_for(lambda: len(running_editor_cases.records(install)) == 2, 5))
        self.assertIn(["open " + document], running_editor_cases.records(install).values())
        self.assertEqual(self.report_lines(user)[6], "running-editor: " + reason)
        self.assertEqual(sorted(os.listdir(self.editor_folder(user))), before)
        self.assertEqual(self.requests_left(user), [])

    def test_a_folder_others_may_enter_is_never_used(self):
        for name, place in (("editor", lambda user: self.editor_folder(user)),
                            ("product", lambda user: user.report_folder)):
            with self.subTest(name):
                install, user, documents = self.make_case("mode-" + name)
                self.launch(install, user, self.document(documents, "first.txt"))
                self.wait_for_editor(user)
                os.chmod(place(user), 0o755)
                self.check_refused(install, user, documents, "folder not the user's alone")

    @unittest.skipUnless(os.geteuid() == 0, "giving a folder to another user takes root")
    def test_a_folder_of_another_owner_is_never_used(self):
        install, user, documents = self.make_case("owner")
        self.launch(install, user, self.document(documents, "first.txt"))
        self.wait_for_editor(user)
        os.chown(self.editor_folder(user), 65534, 65534)
        self.check_refused(install, user, documents, "folder not the user's alone")


if __name__ == "__main__":
    unittest.main()
