"""The packaged build's class-data sharing under Wine: the exact command line the VM receives for a bundled
runtime of JDK 17 and of JDK 21, with and without its base archive (bin\\server\\classes.jsa), on the first
start and on the one after a training start, with a user's folder that the code page cannot hold, and after
the options files, one of which may turn the launcher's options off.

The runtime is the stand-in VM (tests/programs/windows/vm_recorder.cpp) as runtime\\bin\\javaw.exe, with
a release file; the launcher is started through run_exact with a user's folder (LOCALAPPDATA) of its own.

Environment: DERVO_PACKAGED_EXE, DERVO_PACKAGED_BUILD_HEADER, DERVO_TEST_PROGRAMS (run_exact.exe,
vm_recorder.exe), DERVO_E2E_WORK, WINEPREFIX.
"""

import os
import re
import shutil
import unittest

from tests import support
from tests.e2e import harness, wintools

START_SECONDS = 10
TOKENS = b"editor.jar -Xmx256m -Dfrom=install\r\n"
BASE = "javaw -cp editor.jar -Djava.library.path=.\\lib\\Win32 -Xmx256m -Dfrom=install "
# Started with no document: the empty document adds its blank.
EDITOR = " com.morvel.editor.Editor "
MAGIC = b"\xa8\xab\x0b\xf0"
OPTIONS_FILE = "dervo.jvmargs"
# A folder name that code page 1252 cannot hold, which then goes to the VM by its short name.
OUTSIDE_CODE_PAGE = "\u05e9\u05dc\u05d5\u05dd Local"


class ClassDataSharingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runtime_directory, cls.product = harness.packaged_build_settings("windows")
        if not cls.runtime_directory:
            raise unittest.SkipTest("this build bundles no runtime (DERVO_RUNTIME_DIRECTORY is empty)")
        cls.launcher = wintools.launchers()["packaged"]
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e"), "class-data-sharing")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        os.environ.pop("DISPLAY", None)
        wintools.keep_server_running()

    def lay_out(self, name, version, base_archive, user_name="Local"):
        root = os.path.join(self.work, name.replace(" ", "-"))
        install = os.path.join(root, "Program Files", "Dervo")
        runtime_bin = os.path.join(install, *self.runtime_directory.replace("/", "\\").split("\\"))
        runtime = os.path.dirname(runtime_bin)
        support.write(os.path.join(runtime, "release"), b'JAVA_VERSION="%s"\nMODULES="java.base"\n' % version.encode())
        if base_archive:
            support.write(os.path.join(runtime_bin, "server", "classes.jsa"), b"base archive")
        support.write(os.path.join(runtime_bin, "server", "jvm.dll"), b"vm")
        support.write(os.path.join(runtime, "lib", "modules"), b"modules")
        shutil.copyfile(self.recorder, os.path.join(runtime_bin, "javaw.exe"))
        support.write(os.path.join(install, "editor.jar"), b"classes")
        support.write(os.path.join(install, "dervoeditorclasspath"), TOKENS)
        shutil.copyfile(self.launcher, os.path.join(install, "dervo.exe"))
        user = harness.UserFolder(os.path.join(root, "AppData", user_name), self.product)
        return install, user

    def start(self, install, user):
        """One start: the VM's command line and the report's class-data line (None when there is none)."""
        record_path = os.path.join(install, harness.RECORD_NAME)
        if os.path.exists(record_path):
            os.remove(record_path)
        exe = os.path.join(install, "dervo.exe")
        code = wintools.run_exact(self.driver, exe, '"%s"' % wintools.to_windows_path(exe), install,
                                  set_env=wintools.user_environment(user.folder), unset_env=("PATH",))
        record = harness.read_record(install, wintools.UNIT_DIGITS, timeout=START_SECONDS)
        self.assertIsNotNone(record, "the VM did not start")
        self.assertLess(code, 0x80000000)
        lines = user.report().decode("cp1252").split("\r\n")
        self.assertEqual(lines[0], str(code))
        self.assertEqual(lines[-1], "")
        # After the six, the packaged build's "<key>: <value>" lines: the options files' first.
        keys = [line.split(": ", 1)[0] for line in lines[6:-1]]
        self.assertLessEqual(set(keys), {"options-file", "class-data-archive"}, lines)
        self.assertLessEqual(keys.count("class-data-archive"), 1, lines)
        return record["cmdline"], (lines[-2] if keys[-1:] == ["class-data-archive"] else None)

    def folder(self, user):
        return re.escape(wintools.to_windows_path(user.report_folder))

    def test_the_exact_command_line_by_version_and_base_archive(self):
        cases = [
            ("JDK 17", "17.0.15", True, "-XX:ArchiveClassesAtExit={folder}\\\\dervo-[0-9a-f]{{16}}\\.jsa\\.\\d+\\.training",
             "no archive yet: a later start puts this one in place"),
            ("JDK 17 without a base archive", "17.0.15", False, None,
             "none \\(the runtime has no base archive: runtime\\\\bin\\\\server\\\\classes\\.jsa\\)"),
            ("JDK 21", "21.0.5", True,
             "-XX:SharedArchiveFile={folder}\\\\dervo-[0-9a-f]{{16}}\\.jsa -XX:\\+AutoCreateSharedArchive",
             "the VM makes and renews it"),
            ("JDK 21 without a base archive", "21.0.5", False, None, "none \\(the runtime has no base archive"),
            ("JDK 11", "11.0.2", True, None, "none \\(the runtime's JAVA_VERSION is before 13"),
        ]
        for name, version, base_archive, options, why in cases:
            with self.subTest(name):
                install, user = self.lay_out(name, version, base_archive)
                command_line, line = self.start(install, user)
                if options is None:
                    self.assertEqual(command_line, BASE.rstrip() + EDITOR)
                    self.assertRegex(line, "^class-data-archive: " + why)
                    continue
                options = options.format(folder=self.folder(user))
                self.assertRegex(command_line, "^" + re.escape(BASE) + options + re.escape(EDITOR) + "$")
                passed = command_line[len(BASE):-len(EDITOR)]
                self.assertEqual(line, "class-data-archive: %s (%s)" % (passed, why))

    def test_the_second_start_maps_what_the_first_made(self):
        install, user = self.lay_out("second start", "17.0.15", True)
        command_line, _ = self.start(install, user)
        training = command_line[len(BASE) + len("-XX:ArchiveClassesAtExit="):-len(EDITOR)]
        # What the training VM writes at its exit, its magic last.
        name = training.rsplit("\\", 1)[1]
        support.write(os.path.join(user.report_folder, name), MAGIC + b"\0" * 60)
        command_line, line = self.start(install, user)
        archive = training[:training.index(".jsa") + 4]
        self.maxDiff = None
        self.assertEqual(command_line, BASE + "-XX:SharedArchiveFile=" + archive + EDITOR)
        self.assertEqual(line, "class-data-archive: -XX:SharedArchiveFile=%s (whole, and as it was put in place)"
                         % archive)
        self.assertEqual(sorted(os.listdir(user.report_folder)),
                         sorted([name[:name.index(".jsa") + 4], name[:name.index(".jsa") + 4] + ".record",
                                 harness.REPORT_NAME]))

    def test_a_user_folder_outside_the_code_page_goes_by_its_short_name(self):
        install, user = self.lay_out("outside the code page", "17.0.15", True, OUTSIDE_CODE_PAGE)
        command_line, line = self.start(install, user)
        match = re.match("^" + re.escape(BASE) + r"-XX:ArchiveClassesAtExit=(\S+)" + re.escape(EDITOR)
                         + "$", command_line)
        self.assertIsNotNone(match, command_line)
        training = match.group(1)
        # Every character ASCII, and the folder it names is the user's.
        self.assertTrue(all(ord(character) < 128 for character in training), training)
        self.assertNotIn(OUTSIDE_CODE_PAGE, training)
        self.assertTrue(training.endswith(".training"))
        name = training.rsplit("\\", 1)[1]
        self.assertTrue(os.path.exists(os.path.join(user.report_folder, name)), os.listdir(user.report_folder))
        self.assertIn(training, line)

    def test_after_the_options_files_which_may_turn_them_off(self):
        cases = [("packager's options", None), ("user's -Xshare:off", b"-Xshare:off\r\n")]
        for name, users in cases:
            with self.subTest(name):
                install, user = self.lay_out(name, "21.0.5", True)
                files = [os.path.join(install, OPTIONS_FILE)]
                support.write(files[0], b"-Xmx300m\r\n")
                if users is not None:
                    files.append(os.path.join(user.report_folder, OPTIONS_FILE))
                    support.write(files[1], users)
                arguments = "".join('"@%s" ' % wintools.to_windows_path(path) for path in files)
                command_line, line = self.start(install, user)
                if users is not None:
                    self.assertEqual(command_line, BASE + arguments.rstrip() + EDITOR)
                    self.assertEqual(line, "class-data-archive: none (the VM options choose the class-data sharing "
                                     "themselves)")
                    continue
                options = ("-XX:SharedArchiveFile=%s\\\\dervo-[0-9a-f]{16}\\.jsa -XX:\\+AutoCreateSharedArchive"
                           % self.folder(user))
                self.assertRegex(command_line, "^" + re.escape(BASE + arguments) + options + re.escape(EDITOR) + "$")
                self.assertEqual(line, "class-data-archive: %s (the VM makes and renews it)"
                                 % command_line[len(BASE + arguments):-len(EDITOR)])


if __name__ == "__main__":
    unittest.main()
