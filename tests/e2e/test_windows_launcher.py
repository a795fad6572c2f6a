"""End-to-end tests of the Windows launcher dervo.exe under Wine.

Each test makes a current directory, starts dervo.exe through run_exact.exe with an exact UTF-16
command line and environment, and checks the launch report, the full 32-bit exit code and what the
stand-in VM (vm_recorder.exe, copied under the candidate names) recorded. The cases of a table run
side by side, each in its own directory.

Environment, all set by ctest; by hand the defaults are the Windows preset's build (build/windows):
DERVO_EXE (dervo.exe), DERVO_TEST_PROGRAMS (run_exact.exe, vm_recorder.exe, hold_file.exe),
DERVO_E2E_WORK (a scratch directory), DERVO_LOCALES (the locales of code_page_locales), WINEPREFIX
(build/wineprefix).
"""

import collections
import os
import subprocess
import time
import unittest

from tests import support
from tests.e2e import code_page_locales, harness, program_search, scenarios, wintools

# Time a VM launcher started by mistake gets to leave its record before the test says none ran.
SETTLE_SECONDS = 1.0

# A case given as an exact command line.
Line = collections.namedtuple("Line", "name line files outcome")


def quote_argument(argument):
    """An argument as CommandLineToArgvW reads it back: quoted when it has blanks or quotes or is
    empty, backslashes doubled only where a quote follows them."""
    if argument and not any(c in argument for c in ' \t\n\v"'):
        return argument
    quoted = '"'
    backslashes = 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            quoted += "\\" * (2 * backslashes + 1) + '"'
        else:
            quoted += "\\" * backslashes + c
        backslashes = 0
    return quoted + "\\" * (2 * backslashes) + '"'


def command_line(argv):
    """Element 0 is taken up to the first blank (or between quotes) without escapes."""
    first = argv[0] if " " not in argv[0] else '"' + argv[0] + '"'
    return " ".join([first] + [quote_argument(argument) for argument in argv[1:]])


class WindowsLauncherTest(harness.SharedCases, scenarios.CaseDirectories, unittest.TestCase):
    LAUNCHER_NAME = "dervo.exe"
    NO_PROCESS = wintools.NO_PROCESS
    UNIT_DIGITS = wintools.UNIT_DIGITS
    path_form = staticmethod(wintools.to_windows_path)

    @classmethod
    def setUpClass(cls):
        cls.launcher = support.setting("DERVO_EXE", "windows", "dervo.exe")
        programs = wintools.programs_dir()
        cls.driver = os.path.join(programs, "run_exact.exe")
        cls.recorder = os.path.join(programs, "vm_recorder.exe")
        cls.holder = os.path.join(programs, "hold_file.exe")
        cls.reset_work(support.setting("DERVO_E2E_WORK", "windows", "e2e"))
        wintools.keep_server_running()

    def launch_line(self, cwd, line, path=None, launcher=None, extra_env=None):
        """Starts the launcher with exactly this command line, PATH removed unless given. Returns the
        exit code once a VM started by mistake had SETTLE_SECONDS to leave its record."""
        set_env = dict(extra_env or {})
        if path is not None:
            set_env["PATH"] = path
        code = wintools.run_exact(self.driver, launcher or self.launcher, line, cwd, set_env=set_env,
                                  unset_env=() if path is not None else ("PATH",))
        support.wait_for(os.path.join(cwd, harness.RECORD_NAME), SETTLE_SECONDS)
        return code

    def launch(self, cwd, argv, path=None, launcher=None):
        return self.launch_line(cwd, command_line(argv), path, launcher)

    def check_started(self, cwd, code, outcome, program):
        """The report's first line is the exit code, a positive handle value, and program was run with
        the exact VM command line in cwd."""
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        self.assertEqual(self.report(cwd), outcome.report(code))
        record = harness.read_record(cwd, self.UNIT_DIGITS)
        self.assertIsNotNone(record, "the VM launcher was not started")
        self.assertEqual(record["module"].lower(), wintools.to_windows_path(os.path.join(cwd, program)).lower())
        self.assertEqual(record["cmdline"], outcome.command_line())
        self.assertEqual(record["argv"], outcome.vm_argv())
        self.assertEqual(record["cwd"].rstrip("\\").lower(), wintools.to_windows_path(cwd).lower())
        return record

    def run_line(self, case):
        cwd = self.directory(case.files, {"javaw.exe": program_search.VM, "java.exe": program_search.VM})
        return cwd, self.launch_line(cwd, case.line)

    def check_line(self, case, cwd, code):
        self.check_outcome(cwd, code, case.outcome)

    def test_exact_command_lines(self):
        # Command lines that only a Windows parent can give: literal quotes, characters above U+00FF,
        # a lone surrogate, and element 0 taken apart from the others.
        files = {"dervoeditorclasspath": scenarios.CLASSPATH_TEXT, "my.cp": scenarios.CLASSPATH_TEXT,
                 "y": scenarios.CLASSPATH_TEXT}
        cases = [
            Line("quoted document keeps its quotes", 'dervo "\\"a b\\""', files,
                 scenarios.Launch('"a b"', editor_args=["a b"])),
            Line("document cut at a wide character", "dervo ab\u4e00c", files,
                 scenarios.Launch('"ab', editor_args=["ab"])),
            Line("document starting with a wide character", "dervo \u4e00", files,
                 scenarios.Launch('"', editor_args=[""])),
            Line("lone surrogate", "dervo x\udc00y", files, scenarios.Launch('"x', editor_args=["x"])),
            Line("java then a wide character", "dervo d x java\u4e00", files,
                 scenarios.Launch('"d"', launcher="java", editor_args=["d"])),
            Line("quoted program name java", '"java" d', files,
                 scenarios.Launch('"d"', launcher="java", editor_args=["d"])),
            Line("program name with blanks", '"C:\\Program Files\\dervo.exe" "my doc"', files,
                 scenarios.Launch('"my doc"', editor_args=["my doc"])),
            Line("-cp with wide tail", "dervo -cp\u4e00 my.cp", files, scenarios.Launch(classpath_file="my.cp")),
            Line("java anywhere after the third", "dervo d x y java", files,
                 scenarios.Launch('"d"', classpath_file="y", launcher="java", editor_args=["d"])),
        ]
        self.check_each(cases, self.run_line, self.check_line)

    def test_values_longer_than_their_fields_start_nothing(self):
        long_document = "d" * 1998  # one more than fits between the quotes
        cut_name = "f" * 999
        cases = [
            Line("document", "dervo " + long_document, scenarios.DEFAULT,
                 scenarios.Launch('"' + long_document, starts=False)),
            # A token that does not fit ends the reading there: the options after it stay empty.
            Line("class path token", "dervo", {"dervoeditorclasspath": b"c" * 8192 + b" o1 o2"},
                 scenarios.Launch(tokens=("", "", ""), starts=False)),
            # A classpath file name that does not fit is not opened, even if what fits names a file.
            Line("classpath file name", "dervo -cp " + cut_name + "f", {cut_name[:200]: scenarios.CLASSPATH_TEXT},
                 scenarios.OpenError(cut_name)),
        ]
        self.check_each(cases, self.run_line, self.check_line)

    def test_the_vm_outlives_the_launcher(self):
        cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": program_search.VM})
        began = time.monotonic()
        # The VM runs on for 12 s after it recorded its start. A launcher that waited for it would take that
        # long; one that does not takes well under a second, and a few under a heavily loaded Wine.
        code = self.launch_line(cwd, "dervo d", extra_env={"DERVO_RECORDER_SLEEP_MS": "12000"})
        self.assertLess(time.monotonic() - began, 10.0, "the launcher waited for the VM")
        self.check_started(cwd, code, scenarios.Launch('"d"', editor_args=["d"]), "javaw.exe")

    def test_default_name_matches_without_regard_to_case(self):
        # The file system finds the entry whatever its letter case; the report names it exactly.
        cwd = self.directory({"DervoEditorClassPath": scenarios.CLASSPATH_TEXT, "classpath": b"x y z"},
                             {"javaw.exe": program_search.VM})
        code = self.launch_line(cwd, "dervo")
        self.check_started(cwd, code, scenarios.Launch(), "javaw.exe")

    def test_classpath_file_held_without_read_sharing(self):
        # Another process holds the preferred file open and shares nothing: it cannot be opened, and
        # "classpath" beside it is not tried instead.
        cwd = self.directory({"dervoeditorclasspath": scenarios.CLASSPATH_TEXT, "classpath": scenarios.CLASSPATH_TEXT},
                             {"javaw.exe": program_search.VM})
        holder = subprocess.Popen(["wine", self.holder, "dervoeditorclasspath", "20000"], cwd=cwd,
                                  env=wintools.wine_environment(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(support.wait_for(os.path.join(cwd, "dervoeditorclasspath.held"), 20),
                            "the file could not be held")
            code = self.launch_line(cwd, "dervo")
            self.check_not_started(cwd, code, scenarios.OpenError("dervoeditorclasspath"))
        finally:
            holder.kill()
            holder.wait()

    def test_double_byte_code_page(self):
        # In code page 932 the directory name U+8868 is the two bytes 0x95 0x5C: its second byte is no
        # separator, so a '\' must still be put between it and the program name.
        saved = dict(os.environ)
        os.environ.update(code_page_locales.environment(932))
        try:
            for name, suffix in (("without a separator", ""), ("with a separator", "\\")):
                with self.subTest(name):
                    cwd = self.directory(scenarios.DEFAULT)
                    os.makedirs(os.path.join(cwd, "\u8868"))
                    self.place_program(os.path.join(cwd, "\u8868"), "javaw.exe", program_search.VM)
                    # The value ends with ';': Wine 8 can lose the last byte of a value that ends in a
                    # double-byte character.
                    path = wintools.to_windows_path(os.path.join(cwd, "\u8868")) + suffix + ";"
                    code = self.launch_line(cwd, "dervo d", path=path)
                    record = self.check_started(cwd, code, scenarios.Launch('"d"', editor_args=["d"]),
                                                "\u8868/javaw.exe")
                    self.assertEqual(record["acp"], 932)
        finally:
            os.environ.clear()
            os.environ.update(saved)


if __name__ == "__main__":
    unittest.main()
