"""The packaged build's options files, end to end under Wine with the stand-in VM: the exact command
line the VM receives with none, one or both of them, with a user's folder whose name the code page
cannot hold, and the report lines that name them.

The install folder (with blanks, as under Program Files) holds the launcher, its classpath file, the
stand-in VM as its bundled runtime and, in some cases, the packager's dervo.jvmargs; the user's folder
(LOCALAPPDATA, a folder of each case's own) holds the product's folder and, in some cases, the user's
dervo.jvmargs. The VM receives each file as one argument, "@" and its path, which the Java launcher
replaces by the options in the file: the stand-in VM records its command line and its arguments as
Windows split them.

Environment: DERVO_PACKAGED_EXE (the packaged dervo.exe), DERVO_PACKAGED_BUILD_HEADER (its settings),
DERVO_TEST_PROGRAMS (run_exact.exe, vm_recorder.exe), DERVO_E2E_WORK, WINEPREFIX.
"""

import os
import re
import shutil
import unittest

from tests import support
from tests.e2e import harness, wintools

INSTALL = os.path.join("Program Files", "Dervo")
USER = os.path.join("AppData", "Local")
OPTIONS_FILE = "dervo.jvmargs"
# A folder name with a character that code page 1252, the prefix's, cannot hold.
FOREIGN = "\u0416urnal"


class OptionsFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runtime_directory, cls.product = harness.packaged_build_settings("windows")
        if not cls.runtime_directory:
            raise unittest.SkipTest("this build bundles no runtime (DERVO_RUNTIME_DIRECTORY is empty)")
        cls.launcher = wintools.launchers()["packaged"]
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e"), "options-files")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        os.environ.pop("DISPLAY", None)
        wintools.keep_server_running()

    def launch(self, name, packager=None, user=None, user_folder=USER):
        """Starts the packaged launcher of a case of its own with the given contents of the packager's and
        the user's options files (None: no file); returns the exit code, the install folder, the user's
        folder and the VM's record (None when none ran)."""
        root = os.path.join(self.work, name)
        install = support.make_install_folder(os.path.join(root, INSTALL), self.launcher, vm=self.recorder,
                                              runtime=self.runtime_directory.replace("\\", "/"))
        user = harness.UserFolder(os.path.join(root, user_folder), self.product) if user is None else \
            self.user_with_file(root, user_folder, user)
        if packager is not None:
            support.write(os.path.join(install, OPTIONS_FILE), packager)
        exe = os.path.join(install, "dervo.exe")
        code = wintools.run_exact(self.driver, exe, '"%s"' % wintools.to_windows_path(exe), install,
                                  set_env=wintools.user_environment(user.folder), unset_env=("PATH",))
        return code, install, user, harness.read_record(install, wintools.UNIT_DIGITS, timeout=10)

    def user_with_file(self, root, user_folder, content):
        user = harness.UserFolder(os.path.join(root, user_folder), self.product)
        os.makedirs(os.path.join(user.folder, self.product), exist_ok=True)
        support.write(os.path.join(user.folder, self.product, OPTIONS_FILE), content)
        return user

    def report(self, user, install):
        """The report in the user's folder, which holds the user's options file beside it: none in the
        install folder."""
        self.assertFalse(os.path.exists(os.path.join(install, harness.REPORT_NAME)), "a report in " + install)
        return user.report()

    def options_arguments(self, record):
        """The VM's arguments between the classpath file's options and the main class."""
        argv = record["argv"]
        return argv[6:argv.index("com.morvel.editor.Editor")]

    def test_exact_command_lines(self):
        install_file = "%s\\" + OPTIONS_FILE
        cases = [
            ("no files", None, None, []),
            ("the packager's", b"-Xmx1g\r\n", None, ["install"]),
            ("the user's", None, b"-Xmx2g\r\n", ["user"]),
            ("both, the user's last", b"-Xmx1g\r\n", b"-Xmx2g\r\n", ["install", "user"]),
        ]
        for name, packager, user_content, expected in cases:
            with self.subTest(name):
                code, install, user, record = self.launch(name.replace(" ", "-").replace(",", "").replace("'", ""),
                                                          packager, user_content)
                self.assertIsNotNone(record, "no VM ran")
                places = {"install": install_file % wintools.to_windows_path(install),
                          "user": install_file % wintools.to_windows_path(os.path.join(user.folder, self.product))}
                paths = [places[which] for which in expected]
                self.assertEqual(self.options_arguments(record), ["@" + path for path in paths])
                # Quoted on the command line, since the install folder's name has blanks.
                options = "".join(' "@%s"' % path for path in paths)
                self.assertTrue(record["cmdline"].endswith(
                    "-Dfrom=install -Xmx256m%s com.morvel.editor.Editor " % options), record["cmdline"])
                lines = b"".join(b"options-file: %s\r\n" % path.encode("ascii") for path in paths)
                self.assertEqual(self.report(user, install),
                                 b"%d\r\ndervoeditorclasspath\r\n-Dfrom=install\r\n-Xmx256m\r\n\r\njavaw\r\n%s"
                                 % (code, lines))

    def test_a_users_folder_outside_the_code_page_goes_by_its_short_name(self):
        code, install, user, record = self.launch("foreign-user-folder", None, b"-Xmx2g\r\n",
                                                  user_folder=os.path.join(FOREIGN, USER))
        self.assertIsNotNone(record, "no VM ran")
        [argument] = self.options_arguments(record)
        self.assertTrue(argument.startswith("@"), argument)
        # The short name holds only what the code page holds, and names the same file.
        self.assertTrue(argument.isascii() and "?" not in argument and "~" in argument, argument)
        long_name = wintools.to_windows_path(os.path.join(user.folder, self.product, OPTIONS_FILE))
        # The folders up to the first whose name is no 8.3 name are kept as they are, wherever the build lies.
        drive, *parts = long_name.split("\\")
        kept = [drive]
        for part in parts:
            if not re.fullmatch(r"[A-Za-z0-9_$!#&'()@^{}~-]{1,8}(\.[A-Za-z0-9_$!#&'()@^{}~-]{1,3})?", part):
                break
            kept.append(part)
        self.assertTrue(argument[1:].lower().startswith("\\".join(kept).lower() + "\\"), (argument, long_name))
        self.assertEqual(argument.count("\\"), long_name.count("\\"), (argument, long_name))
        self.assertIn(b"options-file: " + argument[1:].encode("ascii") + b"\r\n", self.report(user, install))

    def test_a_file_with_a_byte_order_mark_starts_nothing(self):
        code, install, user, record = self.launch("byte-order-mark", b"\xef\xbb\xbf-Xmx1g\r\n", None)
        self.assertIsNone(record, "a VM ran with a file it would misread")
        self.assertEqual(code, 0xFFFFFFFF)
        self.assertTrue(self.report(user, install).startswith(b"-1\r\n"))


if __name__ == "__main__":
    unittest.main()
