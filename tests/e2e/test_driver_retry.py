"""The harness's one rule for a driver whose start of the program under test Wine refused: that run is tried
again, a bounded number of times and saying so, and a run in which the program under test ran is never
tried again, whatever it did.

ScriptedDriverTest needs no Wine: the driver's runs are scripted. RealDriverTest runs the real run_exact.exe
under Wine (DERVO_TEST_PROGRAMS, WINEPREFIX) and is skipped unless DERVO_REAL_DRIVER is set, as the Windows
preset's ctest entry sets it.
"""

import contextlib
import io
import os
import tempfile
import unittest

from tests.e2e import wintools

READY = wintools.READY_LINE + "\n"
REFUSED = wintools.DriverRun(1, READY + "error=create 1359\n", "")


class ScriptedDriver:
    """A driver whose runs give the DriverRuns of script in turn; it counts the runs and what was said."""

    def __init__(self, *script):
        self.script = list(script)
        self.runs = 0
        self.said = []

    def run_once(self, arguments, environment, timeout):
        self.runs += 1
        return self.script.pop(0)

    def drive(self, cmdlines=("dervo",)):
        """The exit codes and standard error of _drive for cmdlines, over this script; what the harness
        said on standard error meanwhile goes to said, a line each."""
        output = io.StringIO()
        try:
            with contextlib.redirect_stderr(output):
                return wintools._drive("run_exact.exe", None, list(cmdlines), None, None, (), 5, {}, None,
                                       wintools.to_windows_path, self.run_once)
        finally:
            self.said = output.getvalue().splitlines()


class ScriptedDriverTest(unittest.TestCase):

    def test_a_refused_start_is_tried_again_and_the_case_passes(self):
        driver = ScriptedDriver(REFUSED, wintools.DriverRun(0, READY + "exit=7\n", "the second run"))
        self.assertEqual(driver.drive(), ([7], "the second run"))
        self.assertEqual(driver.runs, 2)
        self.assertEqual(len(driver.said), 1)
        self.assertIn("error=create 1359", driver.said[0])
        self.assertIn("try 2 of %d" % wintools.DRIVER_ATTEMPTS, driver.said[0])

    def test_refused_every_time_fails_after_the_bound(self):
        driver = ScriptedDriver(*[REFUSED] * (wintools.DRIVER_ATTEMPTS + 1))
        with self.assertRaisesRegex(AssertionError, "error=create 1359"):
            driver.drive()
        self.assertEqual(driver.runs, wintools.DRIVER_ATTEMPTS)
        self.assertEqual(len(driver.said), wintools.DRIVER_ATTEMPTS - 1)

    def test_a_run_in_which_the_program_under_test_ran_is_never_tried_again(self):
        cases = [
            ("the program failed", wintools.DriverRun(0, READY + "exit=4294967295\n", ""), [0xFFFFFFFF]),
            ("the program did not end in time", wintools.DriverRun(3, READY + "error=timeout\n", ""), None),
            ("its wait failed", wintools.DriverRun(4, READY + "error=wait 6\n", ""), None),
            # One of the same moment ran: the others' refusals do not make the run one to try again.
            ("one of two refused, the other ran", wintools.DriverRun(1, READY + "exit=0\nerror=create 1359\n", ""), None),
            # A create that failed for a reason of the request's own is the case's failure.
            ("a program that is not there", wintools.DriverRun(1, READY + "error=create 2\n", ""), None),
            ("a usage error", wintools.DriverRun(2, READY + "error=usage\n", ""), None),
        ]
        for name, run, codes in cases:
            with self.subTest(name):
                driver = ScriptedDriver(run, wintools.DriverRun(0, READY + "exit=0\nexit=0\n", ""))
                lines = len([line for line in run.stdout.splitlines()[1:] if line]) or 1
                if codes is None:
                    with self.assertRaises(AssertionError):
                        driver.drive(["dervo"] * lines)
                else:
                    self.assertEqual(driver.drive(["dervo"] * lines)[0], codes)
                self.assertEqual(driver.runs, 1)
                self.assertEqual(driver.said, [])

    def test_a_driver_that_never_started_is_tried_again(self):
        # Its first line, written before it does anything, is missing: Wine ran nothing of it, so no program
        # under test can have run.
        never = wintools.DriverRun(1, "", "")
        driver = ScriptedDriver(never, wintools.DriverRun(0, READY + "exit=3\n", ""))
        self.assertEqual(driver.drive()[0], [3])
        self.assertEqual(driver.runs, 2)
        self.assertIn("the driver itself did not start", driver.said[0])

    def test_runs_of_the_same_moment_are_tried_again_only_when_none_ran(self):
        withheld = wintools.DriverRun(1, READY + "error=withheld\nerror=create 1359\nerror=withheld\n", "")
        driver = ScriptedDriver(withheld, wintools.DriverRun(0, READY + "exit=1\nexit=2\nexit=3\n", ""))
        self.assertEqual(driver.drive(["a", "b", "c"])[0], [1, 2, 3])
        self.assertEqual(driver.runs, 2)

    def test_which_output_is_a_refusal(self):
        cases = [
            (READY + "error=create 1359\n", "error=create 1359"),
            (READY.replace("\n", "\r\n") + "error=withheld\r\nerror=create 1359\r\n", "error=create 1359"),
            (READY + "error=withheld\n", None),
            (READY + "error=create 5\n", None),
            (READY + "error=create 13590\n", None),
            (READY + "exit=1359\n", None),
            (READY, None),
            # Without the driver's first line the driver never ran, whatever else the output holds.
            ("", "the driver itself did not start"),
            ("exit=0\n", "the driver itself did not start"),
        ]
        for stdout, refusal in cases:
            with self.subTest(stdout):
                self.assertEqual(wintools.wine_refusal(stdout), refusal)

    def test_a_driver_runs_at_least_once(self):
        with self.assertRaises(ValueError):
            wintools.run_refused_again(lambda: REFUSED, attempts=0)


@unittest.skipUnless(os.environ.get("DERVO_REAL_DRIVER"), "DERVO_REAL_DRIVER is not set: no real driver under Wine")
class RealDriverTest(unittest.TestCase):
    """run_exact.exe under Wine: a program under test that fails, and one that is not there, each run once."""

    def setUp(self):
        self.runs = 0
        self.folder = tempfile.mkdtemp(prefix="dervo-driver-")
        self.addCleanup(os.rmdir, self.folder)

    def run_once(self, arguments, environment, timeout):
        self.runs += 1
        return wintools._run_wine(arguments, environment, timeout)

    def drive(self, exe, cmdline):
        return wintools._drive(wintools.test_program("run_exact.exe"), exe, [cmdline], self.folder, None, (), 20,
                               None, None, wintools.to_windows_path, self.run_once)

    def test_a_failing_program_under_test_is_run_once(self):
        self.assertEqual(self.drive(None, "cmd /c exit 7")[0], [7])
        self.assertEqual(self.runs, 1)

    def test_a_program_that_is_not_there_is_run_once_and_fails(self):
        with self.assertRaisesRegex(AssertionError, "error=create 2"):
            self.drive(os.path.join(self.folder, "missing.exe"), "missing")
        self.assertEqual(self.runs, 1)


if __name__ == "__main__":
    unittest.main()
