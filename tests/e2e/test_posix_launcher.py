"""End-to-end tests of the POSIX launcher: the same scenarios as the Windows launcher, with an exact
argv (element 0 included), a controlled PATH and current directory, and a stand-in VM that records
how it was started. The cases of a table run side by side, each in its own directory.

Environment, all set by ctest; by hand the defaults are the POSIX preset's build (build/posix):
DERVO_EXE (the POSIX launcher), DERVO_TEST_PROGRAMS (vm_recorder), DERVO_E2E_WORK (a scratch directory).
"""

import os
import stat
import time
import unittest

from tests import support
from tests.e2e import harness, posixtools, program_search, scenarios

# Time a VM launcher started by mistake gets to leave its record before the test says none ran.
SETTLE_SECONDS = 0.3


class PosixLauncherTest(harness.SharedCases, scenarios.CaseDirectories, unittest.TestCase):
    LAUNCHER_NAME = "dervo"
    NO_PROCESS = posixtools.NO_PROCESS
    UNIT_DIGITS = posixtools.UNIT_DIGITS

    @classmethod
    def setUpClass(cls):
        cls.launcher = support.setting("DERVO_EXE", "posix", "dervo")
        cls.recorder = os.path.join(support.setting("DERVO_TEST_PROGRAMS", "posix", "test-programs"), "vm_recorder")
        cls.reset_work(support.setting("DERVO_E2E_WORK", "posix", "e2e"))

    @staticmethod
    def path_form(directory):
        return directory

    def launch(self, cwd, argv, path=None, launcher=None, extra_env=None, timeout=30):
        """Runs the launcher with exactly this argv, PATH removed unless given. Returns the exit status
        once a VM started by mistake had SETTLE_SECONDS to leave its record."""
        code = posixtools.run(launcher or self.launcher, argv, cwd, path=path, extra_env=extra_env, timeout=timeout)
        support.wait_for(os.path.join(cwd, harness.RECORD_NAME), SETTLE_SECONDS)
        return code

    def check_started(self, cwd, code, outcome, program):
        """Line 1 of the report is the VM's process id, the exit status its low byte; program ran
        with the VM's argv in cwd."""
        record = harness.read_record(cwd, self.UNIT_DIGITS)
        self.assertIsNotNone(record, "the VM launcher was not started")
        self.assertEqual(self.report(cwd), outcome.report(record["pid"]))
        self.assertEqual(code, record["pid"] & 0xFF)
        self.assertEqual(record["module"], os.path.realpath(os.path.join(cwd, program)).encode())
        self.assertEqual(record["argv"], [a.encode("latin-1") for a in outcome.vm_argv()])
        self.assertEqual(record["cwd"], os.path.realpath(cwd).encode())
        return record

    def test_arguments_pass_as_bytes(self):
        # UTF-8 and other bytes above 0x7F reach the report and the VM unchanged.
        for name, raw in (("UTF-8 document", "\u00e9t\u00e9 \u2603.txt".encode()), ("invalid UTF-8", b"\xff\xfe")):
            with self.subTest(name):
                cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": program_search.VM})
                code = self.launch(cwd, [b"dervo", raw])
                text = raw.decode("latin-1")  # one character per byte, as the launcher narrows
                self.check_started(cwd, code, scenarios.Launch('"' + text + '"', editor_args=[text]), "javaw.exe")

    def test_special_files_never_hang_the_launcher(self):
        # A FIFO as the classpath file or as the report: the launcher neither blocks nor reads it.
        cwd = self.directory({}, {"javaw.exe": program_search.VM})
        os.mkfifo(os.path.join(cwd, "dervoeditorclasspath"))
        began = time.monotonic()
        code = self.launch(cwd, ["dervo"], timeout=10)
        self.assertLess(time.monotonic() - began, 5)
        self.check_not_started(cwd, code, scenarios.OpenError("dervoeditorclasspath"))

        cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": program_search.VM})
        os.mkfifo(os.path.join(cwd, "dervo.out"))
        code = self.launch(cwd, ["dervo"], timeout=10)
        record = harness.read_record(cwd, self.UNIT_DIGITS)
        self.assertIsNotNone(record)
        self.assertEqual(code, record["pid"] & 0xFF)
        self.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(cwd, "dervo.out")).st_mode))

    def test_the_vm_outlives_the_launcher(self):
        cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": program_search.VM})
        began = time.monotonic()
        code = self.launch(cwd, ["dervo", "d"], extra_env={"DERVO_RECORDER_SLEEP_MS": "3000"})
        self.assertLess(time.monotonic() - began, 3.0, "the launcher waited for the VM")
        record = self.check_started(cwd, code, scenarios.Launch('"d"', editor_args=["d"]), "javaw.exe")
        self.assertTrue(os.path.exists("/proc/%d" % record["pid"]), "the VM ended with the launcher")


if __name__ == "__main__":
    unittest.main()
