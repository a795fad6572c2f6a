"""The packaged POSIX launcher's options files with the machine's real JVM: the Java launcher itself
reads each "@file" the launcher hands it, in the order given, so the user's options win over the
packager's and both over the classpath file's; a file that the JVM would misread, and a classpath file
token that names an argument file which is not there, start nothing and say why.

Each case has an install folder with the packaged launcher, the editor's classes (tests/e2e/editor, which
records its largest heap and the properties it was given), its classpath file and the machine's java as
its runtime's VM launcher (a link to it: java finds its home from its own path), and a user's folder of
its own: XDG_CONFIG_HOME for the user's options file, XDG_STATE_HOME for the report.

Environment, set by ctest; by hand the defaults are the POSIX preset's build (build/posix):
DERVO_PACKAGED_EXE, DERVO_PACKAGED_BUILD_HEADER, DERVO_E2E_WORK.
"""

import os
import shutil
import subprocess
import unittest

from tests import support
from tests.e2e import harness, posixtools
from tests.e2e.test_real_jvm import EDITOR_SOURCE, machine_java, read_editor_record

CLASSPATH_TEXT = b"classes\n-Ddervo.demo=classpath-file\n-Xmx64m\n"
OPTIONS_FILE = "dervo.jvmargs"
MIB = 1024 * 1024
# Time a VM started by mistake gets to write its record before a case says none ran.
SETTLE_SECONDS = 1.5


class OptionsFilesJvmTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runtime_directory, cls.product = harness.packaged_build_settings("posix")
        if not cls.runtime_directory:
            raise unittest.SkipTest("this build bundles no runtime (DERVO_RUNTIME_DIRECTORY is empty)")
        cls.launcher = support.setting("DERVO_PACKAGED_EXE", "posix", os.path.join("packaged", "dervo"))
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "posix", "e2e-options-files"), "options-files")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.classes = os.path.join(cls.work, "classes")
        subprocess.run(["javac", "-d", cls.classes, os.path.join(EDITOR_SOURCE, "com", "morvel", "editor", "Editor.java")],
                       check=True)

    def launch(self, name, packager=None, user=None, classpath_text=CLASSPATH_TEXT, install_files=None):
        """Starts a case's packaged launcher with these options files (bytes; None: none). Returns its exit
        status, what it wrote to standard error, the editor's record (None when none ran) and the report."""
        root = os.path.realpath(os.path.join(self.work, name))
        install = os.path.join(root, "Dervo Editor")
        runtime = os.path.join(install, *self.runtime_directory.replace("\\", "/").split("/"))
        os.makedirs(runtime)
        shutil.copyfile(self.launcher, os.path.join(install, "dervo"))
        os.chmod(os.path.join(install, "dervo"), 0o755)
        shutil.copytree(self.classes, os.path.join(install, "classes"))
        support.write(os.path.join(install, "dervoeditorclasspath"), classpath_text)
        for file_name, content in (install_files or {}).items():
            support.write(os.path.join(install, file_name), content)
        os.symlink(machine_java(), os.path.join(runtime, "javaw.exe"))
        config, state = os.path.join(root, "config"), os.path.join(root, "state")
        os.makedirs(os.path.join(config, self.product))
        if packager is not None:
            support.write(os.path.join(install, OPTIONS_FILE), packager)
        if user is not None:
            support.write(os.path.join(config, self.product, OPTIONS_FILE), user)
        environment = dict(posixtools.user_environment(state), XDG_CONFIG_HOME=config)
        code, errors = posixtools.run_capturing_errors(os.path.join(install, "dervo"), ["dervo"], root,
                                                       extra_env=environment)
        record = read_editor_record(install, timeout=60 if code != 255 else SETTLE_SECONDS)
        report = harness.UserFolder(state, self.product).report()
        return code, errors.decode("utf-8", "replace"), record, report, install, config

    def test_both_files_reach_the_vm_in_order_and_the_users_heap_wins(self):
        code, errors, record, report, install, config = self.launch(
            "both", packager=b"# the packager's\n-Xmx128m -Ddervo.options=packager\n",
            user=b"-Xmx256m\n-Ddervo.options=\"the user's, with a blank\"\n")
        self.assertIsNotNone(record, "the editor did not run: " + errors)
        self.assertEqual(record["dervo.options"], "the user's, with a blank")
        # The VM takes the last of two -Xmx: the user's 256 MiB, more than the packager's 128 MiB.
        self.assertGreater(int(record["max.heap"]), 128 * MIB)
        self.assertLessEqual(int(record["max.heap"]), 256 * MIB)
        self.assertEqual(record["dervo.demo"], "classpath-file")
        self.assertTrue(report.endswith(b"javaw\r\noptions-file: %s\r\noptions-file: %s\r\n" % (
            os.path.join(install, OPTIONS_FILE).encode(), os.path.join(config, self.product, OPTIONS_FILE).encode())),
            report)

    def test_the_packagers_file_beats_the_classpath_files_options(self):
        code, errors, record, report, install, config = self.launch("packager", packager=b"-Xmx192m\n")
        self.assertIsNotNone(record, "the editor did not run: " + errors)
        self.assertGreater(int(record["max.heap"]), 128 * MIB)
        self.assertEqual(record["dervo.options"], "null")

    def test_a_file_with_a_byte_order_mark_starts_nothing_and_says_how_to_save_it(self):
        code, errors, record, report, install, config = self.launch("bom", user=b"\xef\xbb\xbf-Xmx256m\n")
        self.assertEqual(code, 255)
        self.assertIsNone(record, "the editor ran")
        self.assertIn("its options file \"%s\" begins with a byte-order mark" %
                      os.path.join(config, self.product, OPTIONS_FILE), errors)
        self.assertIn("UTF-8 without a byte-order mark", errors)

    def test_a_classpath_file_token_naming_no_file_starts_nothing(self):
        code, errors, record, report, install, config = self.launch(
            "missing-token", classpath_text=b"classes\n@missing.args\n-Xmx64m\n")
        self.assertEqual(code, 255)
        self.assertIsNone(record, "the editor ran")
        self.assertIn("names the options file \"missing.args\", which is missing or cannot be read", errors)
        self.assertTrue(report.startswith(b"-1\r\n"), report)

    def test_a_classpath_file_token_naming_a_file_is_read_by_the_vm(self):
        code, errors, record, report, install, config = self.launch(
            "token-file", classpath_text=b"classes\n@vm.args\n-Xmx64m\n",
            install_files={"vm.args": b"-Ddervo.options=from-the-token\n"})
        self.assertIsNotNone(record, "the editor did not run: " + errors)
        self.assertEqual(record["dervo.options"], "from-the-token")

if __name__ == "__main__":
    unittest.main()
