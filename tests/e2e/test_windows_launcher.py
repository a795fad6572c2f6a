"""End-to-end tests of build/windows/dervo.exe under Wine.

Each test makes a current directory, starts dervo.exe through run_exact.exe with an exact UTF-16
command line and environment, and checks the launch report, the full 32-bit exit code and what the
stand-in VM (vm_recorder.exe, copied under the candidate names) recorded.

Environment: DERVO_EXE (dervo.exe), DERVO_WINDOWS_TOOLS (run_exact.exe, vm_recorder.exe),
DERVO_E2E_WORK (a scratch directory), WINEPREFIX.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import scenarios  # noqa: E402
import wintools  # noqa: E402

NO_PROCESS = 0xFFFFFFFF  # -1 as the unsigned exit code a Windows parent sees
OLD_REPORT = b"123\r\nold\r\nsix\r\nline\r\nreport\r\njavaw\r\n" + b"x" * 4000 + b"\r\n"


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


class WindowsLauncherTest(scenarios.CaseDirectories, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.launcher = os.environ["DERVO_EXE"]
        tools = wintools.build_tools_dir()
        cls.driver = os.path.join(tools, "run_exact.exe")
        cls.recorder = os.path.join(tools, "vm_recorder.exe")
        cls.reset_work()

    def place_program(self, directory, name, kind):
        """Puts a program of this kind into directory: 'vm', 'corrupt', 'batch' or DIRECTORY."""
        target = os.path.join(directory, name)
        if kind == "vm":
            shutil.copyfile(self.recorder, target)
        elif kind == "corrupt":
            with open(target, "wb") as handle:
                # Not an executable image of any kind (Wine starts some files with an MZ header anyway).
                handle.write(b"this is not a program\r\n" * 100)
        elif kind == "batch":
            # cmd runs it; it leaves its own name and arguments behind.
            with open(target, "wb") as handle:
                handle.write(b"@echo off\r\necho " + name.encode() + b" %*> script-record.txt\r\n")
        elif kind is scenarios.DIRECTORY:
            os.makedirs(target)
        else:
            raise ValueError(kind)

    def launch(self, cwd, line, path=None, exe=None, extra_env=None):
        """Starts the launcher with exactly this command line; PATH is removed unless given."""
        set_env = dict(extra_env or {})
        if path is not None:
            set_env["PATH"] = path
        return wintools.run_exact(self.driver, exe or self.launcher, line, cwd, set_env=set_env,
                                  unset_env=() if path is not None else ("PATH",))

    def check_started(self, cwd, code, outcome, program):
        """The report's first line is the exit code, a positive handle value, and program was run with
        the exact VM command line in cwd."""
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        self.assertEqual(self.report(cwd), outcome.report(code))
        record = wintools.read_record(cwd)
        self.assertIsNotNone(record, "the VM launcher was not started")
        self.assertEqual(record["module"].lower(), wintools.to_windows_path(os.path.join(cwd, program)).lower())
        self.assertEqual(record["cmdline"], outcome.command_line())
        self.assertEqual(record["argv"], outcome.vm_argv())
        self.assertEqual(record["cwd"].rstrip("\\").lower(), wintools.to_windows_path(cwd).lower())
        return record

    def check_not_started(self, cwd, code, outcome):
        self.assertEqual(code, NO_PROCESS)
        self.assertEqual(self.report(cwd), outcome.report(-1))
        self.assertIsNone(wintools.read_record(cwd, timeout=1.0), "a VM launcher was started")

    def test_shared_scenarios(self):
        for scenario in scenarios.SHARED:
            with self.subTest(scenario.name):
                cwd = self.directory(scenario.files, {name + ".exe": "vm" for name in scenario.vm})
                scenarios.place(cwd, "dervo.out", OLD_REPORT)
                code = self.launch(cwd, command_line(scenario.argv))
                outcome = scenario.outcome
                if outcome.starts:
                    self.check_started(cwd, code, outcome, outcome.launcher + ".exe")
                else:
                    self.check_not_started(cwd, code, outcome)

    def test_exact_command_lines(self):
        # Command lines that only a Windows parent can give: literal quotes, characters above U+00FF,
        # a lone surrogate, and element 0 taken apart from the others.
        cases = [
            ("quoted document keeps its quotes", 'dervo "\\"a b\\""', scenarios.Launch('"a b"', editor_args=["a b"])),
            ("document cut at a wide character", "dervo ab\u4e00c",
             scenarios.Launch('"ab', editor_args=["ab"])),
            ("document starting with a wide character", "dervo \u4e00",
             scenarios.Launch('"', editor_args=[""])),
            ("lone surrogate", "dervo x\udc00y", scenarios.Launch('"x', editor_args=["x"])),
            ("java then a wide character", "dervo d x java\u4e00",
             scenarios.Launch('"d"', launcher="java", editor_args=["d"])),
            ("quoted program name java", '"java" d', scenarios.Launch('"d"', launcher="java", editor_args=["d"])),
            ("program name with blanks", '"C:\\Program Files\\dervo.exe" "my doc"',
             scenarios.Launch('"my doc"', editor_args=["my doc"])),
            ("-cp with wide tail", "dervo -cp\u4e00 my.cp", scenarios.Launch(classpath_file="my.cp")),
            ("java anywhere after the third", "dervo d x y java",
             scenarios.Launch('"d"', classpath_file="y", launcher="java", editor_args=["d"])),
        ]
        for name, line, outcome in cases:
            with self.subTest(name):
                files = {"dervoeditorclasspath": scenarios.CLASSPATH_TEXT, "my.cp": scenarios.CLASSPATH_TEXT,
                         "y": scenarios.CLASSPATH_TEXT}
                cwd = self.directory(files, {"javaw.exe": "vm", "java.exe": "vm"})
                code = self.launch(cwd, line)
                self.check_started(cwd, code, outcome, outcome.launcher + ".exe")

    def test_values_longer_than_their_fields_start_nothing(self):
        long_document = "d" * 1998  # one more than fits between the quotes
        cases = [
            ("document", "dervo " + long_document, scenarios.DEFAULT,
             scenarios.Launch('"' + long_document, starts=False)),
            ("class path token", "dervo", {"dervoeditorclasspath": b"c" * 8192 + b" o1 o2"},
             scenarios.Launch(tokens=("", "o1", "o2"), starts=False)),
        ]
        for name, line, files, outcome in cases:
            with self.subTest(name):
                cwd = self.directory(files, {"javaw.exe": "vm"})
                code = self.launch(cwd, line)
                self.check_not_started(cwd, code, outcome)
        # A classpath file name that does not fit is not opened, even if what fits names a file.
        cut_name = "f" * 999
        cwd = self.directory({cut_name[:200]: scenarios.CLASSPATH_TEXT}, {"javaw.exe": "vm"})
        code = self.launch(cwd, "dervo -cp " + cut_name + "f")
        self.assertEqual(code, NO_PROCESS)
        self.assertEqual(self.report(cwd), b"Error opening =" + cut_name.encode() + b"\r\n")

    def test_the_vm_outlives_the_launcher(self):
        cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": "vm"})
        began = time.monotonic()
        code = self.launch(cwd, "dervo d", extra_env={"DERVO_RECORDER_SLEEP_MS": "4000"})
        self.assertLess(time.monotonic() - began, 4.0, "the launcher waited for the VM")
        self.check_started(cwd, code, scenarios.Launch('"d"', editor_args=["d"]), "javaw.exe")


    def test_program_search(self):
        # (name, programs here, PATH directories with their programs, PATH pattern, command line,
        #  the program expected to start, relative to the case directory, or None).
        # In the pattern, {A}, {B}, ... stand for the Windows paths of the directories.
        vm, batch, corrupt = "vm", "batch", "corrupt"
        cases = [
            ("current directory before PATH", {"javaw.exe": vm}, {"A": {"javaw.com": vm}}, "{A}", "dervo d",
             "javaw.exe"),
            (".com first", {"javaw.com": vm, "javaw.exe": vm, "javaw.bat": batch, "javaw.cmd": batch}, {}, "",
             "dervo d", "javaw.com"),
            (".exe before .bat and .cmd", {"javaw.exe": vm, "javaw.bat": batch, "javaw.cmd": batch}, {}, "",
             "dervo d", "javaw.exe"),
            (".bat before .cmd", {"javaw.bat": batch, "javaw.cmd": batch}, {}, "", "dervo d", "javaw.bat"),
            (".cmd here before .exe on PATH", {"javaw.cmd": batch}, {"A": {"javaw.exe": vm}}, "{A}", "dervo d",
             "javaw.cmd"),
            ("PATH in order", {}, {"A": {"javaw.exe": vm}, "B": {"javaw.com": vm}}, "{A};{B}", "dervo d",
             "A/javaw.exe"),
            ("no extension is never started", {"javaw": vm}, {"A": {"javaw": vm}, "B": {"javaw.exe": vm}},
             "{A};{B}", "dervo d", "B/javaw.exe"),
            ("separators skipped, trailing backslash kept", {}, {"A": {"javaw.exe": vm}}, ";;{A}\\;;", "dervo d",
             "A/javaw.exe"),
            ("quoted directory with ';'", {}, {"a;b": {"javaw.exe": vm}}, '"{a;b}";', "dervo d", "a;b/javaw.exe"),
            ("java selects java.exe", {"javaw.exe": vm}, {"A": {"java.exe": vm}}, "{A}", "dervo d x java",
             "A/java.exe"),
            ("corrupt program here: PATH not searched", {"javaw.exe": corrupt}, {"A": {"javaw.exe": vm}}, "{A}",
             "dervo d", None),
            ("directory named javaw.com here", {"javaw.com": scenarios.DIRECTORY}, {"A": {"javaw.exe": vm}}, "{A}",
             "dervo d", None),
            ("corrupt program on PATH ends the search", {}, {"A": {"javaw.exe": corrupt}, "B": {"javaw.exe": vm}},
             "{A};{B}", "dervo d", None),
            ("missing directory on PATH is skipped", {}, {"B": {"javaw.exe": vm}}, "Z:\\no\\such;{B}", "dervo d",
             "B/javaw.exe"),
            ("quotes alone end the search", {}, {"A": {"javaw.exe": vm}}, '"";{A}', "dervo d", None),
            ("too long an entry ends the search", {}, {"A": {"javaw.exe": vm}}, "Z:\\" + "x" * 300 + ";{A}",
             "dervo d", None),
            ("nothing here and no PATH", {}, {}, None, "dervo d", None),
        ]
        for name, here, directories, pattern, line, expected in cases:
            with self.subTest(name):
                cwd = self.directory(scenarios.DEFAULT, here)
                names = {}
                for directory, programs in directories.items():
                    os.makedirs(os.path.join(cwd, directory))
                    for program, kind in programs.items():
                        self.place_program(os.path.join(cwd, directory), program, kind)
                    names[directory] = wintools.to_windows_path(os.path.join(cwd, directory))
                path = None
                if pattern is not None:
                    path = pattern
                    for directory, windows_path in names.items():
                        path = path.replace("{" + directory + "}", windows_path)
                    path = path.replace("\\\\", "\\")
                code = self.launch(cwd, line, path=path)
                launcher = "java" if line.endswith("java") else "javaw"
                outcome = scenarios.Launch('"d"', launcher=launcher, editor_args=["d"], starts=expected is not None)
                if expected is None:
                    self.check_not_started(cwd, code, outcome)
                elif expected.endswith((".bat", ".cmd")):
                    self.assertGreater(code, 0)
                    self.assertEqual(self.report(cwd), outcome.report(code))
                    script = os.path.join(cwd, "script-record.txt")
                    deadline = time.monotonic() + 10
                    while not os.path.exists(script) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    with open(script, "rb") as handle:
                        recorded = handle.read().decode("ascii").rstrip("\r\n ")
                    self.assertEqual(recorded, expected + outcome.command_line()[len(launcher):].rstrip())
                else:
                    self.check_started(cwd, code, outcome, expected)

    def test_default_name_matches_without_regard_to_case(self):
        # The file system finds the entry whatever its letter case; the report names it exactly.
        cwd = self.directory({"DervoEditorClassPath": scenarios.CLASSPATH_TEXT, "classpath": b"x y z"},
                             {"javaw.exe": "vm"})
        code = self.launch(cwd, "dervo")
        self.check_started(cwd, code, scenarios.Launch(), "javaw.exe")

    def test_classpath_file_held_without_read_sharing(self):
        # Another process holds the preferred file open and shares nothing: it cannot be opened, and
        # "classpath" beside it is not tried instead.
        cwd = self.directory({"dervoeditorclasspath": scenarios.CLASSPATH_TEXT, "classpath": scenarios.CLASSPATH_TEXT},
                             {"javaw.exe": "vm"})
        holder = subprocess.Popen(["wine", os.path.join(wintools.build_tools_dir(), "hold_file.exe"),
                                   "dervoeditorclasspath", "20000"], cwd=cwd, env=wintools.wine_environment(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            marker = os.path.join(cwd, "dervoeditorclasspath.held")
            deadline = time.monotonic() + 20
            while not os.path.exists(marker) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(os.path.exists(marker), "the file could not be held")
            code = self.launch(cwd, "dervo")
            self.check_not_started(cwd, code, scenarios.OpenError("dervoeditorclasspath"))
        finally:
            holder.kill()
            holder.wait()

    def test_own_directory_is_not_searched(self):
        # The launcher's own program file lies beside a javaw.exe; the current directory and PATH hold none.
        home = self.directory({}, {"javaw.exe": "vm"})
        shutil.copyfile(self.launcher, os.path.join(home, "dervo.exe"))
        cwd = self.directory(scenarios.DEFAULT)
        empty = self.directory()
        code = self.launch(cwd, "dervo d", path=wintools.to_windows_path(empty), exe=os.path.join(home, "dervo.exe"))
        self.check_not_started(cwd, code, scenarios.Launch('"d"', starts=False))
        self.assertIsNone(wintools.read_record(home, timeout=0.5))

    def test_double_byte_code_page(self):
        # In code page 932 the directory name U+8868 is the two bytes 0x95 0x5C: its second byte is no
        # separator, so a '\' must still be put between it and the program name.
        locales = os.path.join(self.work, "locale")
        os.makedirs(locales, exist_ok=True)
        subprocess.run(["localedef", "--no-warnings=ascii", "-f", "SHIFT_JIS", "-i", "ja_JP",
                        os.path.join(locales, "ja_JP.SJIS")], check=True, stdin=subprocess.DEVNULL)
        saved = dict(os.environ)
        os.environ.update({"LC_ALL": "ja_JP.SJIS", "LOCPATH": locales})
        try:
            for name, suffix in (("without a separator", ""), ("with a separator", "\\")):
                with self.subTest(name):
                    cwd = self.directory(scenarios.DEFAULT)
                    os.makedirs(os.path.join(cwd, "\u8868"))
                    self.place_program(os.path.join(cwd, "\u8868"), "javaw.exe", "vm")
                    # The value ends with ';': Wine 8 can lose the last byte of a value that ends in a
                    # double-byte character.
                    path = wintools.to_windows_path(os.path.join(cwd, "\u8868")) + suffix + ";"
                    code = self.launch(cwd, "dervo d", path=path)
                    record = self.check_started(cwd, code, scenarios.Launch('"d"', editor_args=["d"]),
                                                "\u8868/javaw.exe")
                    self.assertEqual(record["acp"], 932)
        finally:
            os.environ.clear()
            os.environ.update(saved)


if __name__ == "__main__":
    unittest.main()
