"""End-to-end tests of build/posix/dervo: the same scenarios as the Windows launcher, with an exact
argv (element 0 included), a controlled PATH and current directory, and a stand-in VM that records
how it was started.

Environment: DERVO_EXE (the POSIX launcher), DERVO_POSIX_TOOLS (vm_recorder), DERVO_E2E_WORK.
"""

import os
import shutil
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import posixtools  # noqa: E402
import scenarios  # noqa: E402

NO_PROCESS = 255  # -1 as the shell sees it
OLD_REPORT = b"123\r\nold\r\nsix\r\nline\r\nreport\r\njavaw\r\n" + b"x" * 4000 + b"\r\n"


class PosixLauncherTest(scenarios.CaseDirectories, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.launcher = os.environ["DERVO_EXE"]
        cls.recorder = os.path.join(os.environ["DERVO_POSIX_TOOLS"], "vm_recorder")
        cls.reset_work()

    def place_program(self, directory, name, kind):
        """Puts a program of this kind into directory: 'vm', 'corrupt', 'script' or DIRECTORY."""
        target = os.path.join(directory, name)
        if kind == "vm":
            shutil.copyfile(self.recorder, target)
        elif kind == "corrupt":
            with open(target, "wb") as handle:
                handle.write(b"\x7fELF but not really a program" * 10)
        elif kind == "script":
            with open(target, "wb") as handle:
                handle.write(b'#!/bin/sh\nprintf "%s\\n" "' + name.encode() + b' $*" > script-record.txt\n')
        elif kind is scenarios.DIRECTORY:
            os.makedirs(target)
            return
        else:
            raise ValueError(kind)
        os.chmod(target, 0o755)

    def check_started(self, cwd, code, outcome, program):
        """Line 1 of the report is the VM's process id, the exit status its low byte; program ran
        with the VM's argv in cwd."""
        record = posixtools.read_record(cwd)
        self.assertIsNotNone(record, "the VM launcher was not started")
        self.assertEqual(self.report(cwd), outcome.report(record["pid"]))
        self.assertEqual(code, record["pid"] & 0xFF)
        self.assertEqual(record["module"], os.path.realpath(os.path.join(cwd, program)).encode())
        self.assertEqual(record["argv"], [a.encode("latin-1") for a in outcome.vm_argv()])
        self.assertEqual(record["cwd"], os.path.realpath(cwd).encode())
        return record

    def check_not_started(self, cwd, code, outcome):
        self.assertEqual(code, NO_PROCESS)
        self.assertEqual(self.report(cwd), outcome.report(-1))
        self.assertIsNone(posixtools.read_record(cwd, timeout=0.3), "a VM launcher was started")

    def test_shared_scenarios(self):
        for scenario in scenarios.SHARED:
            with self.subTest(scenario.name):
                cwd = self.directory(scenario.files, {name + ".exe": "vm" for name in scenario.vm})
                scenarios.place(cwd, "dervo.out", OLD_REPORT)
                code = posixtools.run(self.launcher, scenario.argv, cwd)
                if scenario.outcome.starts:
                    self.check_started(cwd, code, scenario.outcome, scenario.outcome.launcher + ".exe")
                else:
                    self.check_not_started(cwd, code, scenario.outcome)

    def test_arguments_pass_as_bytes(self):
        # UTF-8 and other bytes above 0x7F reach the report and the VM unchanged.
        for name, raw in (("UTF-8 document", "\u00e9t\u00e9 \u2603.txt".encode()), ("invalid UTF-8", b"\xff\xfe")):
            with self.subTest(name):
                cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": "vm"})
                code = posixtools.run(self.launcher, [b"dervo", raw], cwd)
                text = raw.decode("latin-1")  # one character per byte, as the launcher narrows
                self.check_started(cwd, code, scenarios.Launch('"' + text + '"', editor_args=[text]), "javaw.exe")

    def test_program_search(self):
        vm, script, corrupt = "vm", "script", "corrupt"
        cases = [
            ("current directory before PATH", {"javaw.exe": vm}, {"A": {"javaw.com": vm}}, "{A}", ["dervo", "d"],
             "javaw.exe"),
            (".com first", {"javaw.com": vm, "javaw.exe": vm, "javaw.bat": script, "javaw.cmd": script}, {}, "",
             ["dervo", "d"], "javaw.com"),
            (".exe before .bat and .cmd", {"javaw.exe": vm, "javaw.bat": script, "javaw.cmd": script}, {}, "",
             ["dervo", "d"], "javaw.exe"),
            (".bat before .cmd", {"javaw.bat": script, "javaw.cmd": script}, {}, "", ["dervo", "d"], "javaw.bat"),
            (".cmd here before .exe on PATH", {"javaw.cmd": script}, {"A": {"javaw.exe": vm}}, "{A}", ["dervo", "d"],
             "javaw.cmd"),
            ("PATH in order", {}, {"A": {"javaw.exe": vm}, "B": {"javaw.com": vm}}, "{A};{B}", ["dervo", "d"],
             "A/javaw.exe"),
            ("no extension is never started", {"javaw": vm}, {"A": {"javaw": vm}, "B": {"javaw.exe": vm}},
             "{A};{B}", ["dervo", "d"], "B/javaw.exe"),
            ("separators skipped, trailing slash kept", {}, {"A": {"javaw.exe": vm}}, ";;{A}/;;", ["dervo", "d"],
             "A/javaw.exe"),
            ("quoted directory with ';'", {}, {"a;b": {"javaw.exe": vm}}, '"{a;b}";', ["dervo", "d"],
             "a;b/javaw.exe"),
            ("java selects java.exe", {"javaw.exe": vm}, {"A": {"java.exe": vm}}, "{A}", ["dervo", "d", "x", "java"],
             "A/java.exe"),
            ("corrupt program here: PATH not searched", {"javaw.exe": corrupt}, {"A": {"javaw.exe": vm}}, "{A}",
             ["dervo", "d"], None),
            ("directory named javaw.com here", {"javaw.com": scenarios.DIRECTORY}, {"A": {"javaw.exe": vm}}, "{A}",
             ["dervo", "d"], None),
            ("corrupt program on PATH ends the search", {}, {"A": {"javaw.exe": corrupt}, "B": {"javaw.exe": vm}},
             "{A};{B}", ["dervo", "d"], None),
            ("missing directory on PATH is skipped", {}, {"B": {"javaw.exe": vm}}, "/no/such;{B}", ["dervo", "d"],
             "B/javaw.exe"),
            ("quotes alone end the search", {}, {"A": {"javaw.exe": vm}}, '"";{A}', ["dervo", "d"], None),
            ("too long an entry ends the search", {}, {"A": {"javaw.exe": vm}}, "/" + "x" * 300 + ";{A}",
             ["dervo", "d"], None),
            ("nothing here and no PATH", {}, {}, None, ["dervo", "d"], None),
        ]
        for name, here, directories, pattern, argv, expected in cases:
            with self.subTest(name):
                cwd = self.directory(scenarios.DEFAULT, here)
                path = pattern
                for directory, programs in directories.items():
                    os.makedirs(os.path.join(cwd, directory))
                    for program, kind in programs.items():
                        self.place_program(os.path.join(cwd, directory), program, kind)
                    path = path.replace("{" + directory + "}", os.path.join(cwd, directory))
                code = posixtools.run(self.launcher, argv, cwd, path=path)
                launcher = "java" if argv[-1] == "java" else "javaw"
                outcome = scenarios.Launch('"d"', launcher=launcher, editor_args=["d"], starts=expected is not None)
                if expected is None:
                    self.check_not_started(cwd, code, outcome)
                elif expected.endswith((".bat", ".cmd")):
                    script_record = os.path.join(cwd, "script-record.txt")
                    deadline = time.monotonic() + 10
                    while not os.path.exists(script_record) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    with open(script_record, "rb") as handle:
                        recorded = handle.read().decode().rstrip("\n")
                    self.assertEqual(recorded, expected + " " + " ".join(outcome.vm_argv()[1:]))
                    first = self.report(cwd).split(b"\r\n")[0]
                    self.assertGreater(int(first), 0)
                    self.assertEqual(code, int(first) & 0xFF)
                    self.assertEqual(self.report(cwd), outcome.report(int(first)))
                else:
                    self.check_started(cwd, code, outcome, expected)

    def test_own_directory_is_not_searched(self):
        home = self.directory({}, {"javaw.exe": "vm"})
        shutil.copyfile(self.launcher, os.path.join(home, "dervo"))
        os.chmod(os.path.join(home, "dervo"), 0o755)
        cwd = self.directory(scenarios.DEFAULT)
        code = posixtools.run(os.path.join(home, "dervo"), ["dervo", "d"], cwd, path=self.directory())
        self.check_not_started(cwd, code, scenarios.Launch('"d"', starts=False))

    def test_special_files_never_hang_the_launcher(self):
        # A FIFO as the classpath file or as the report: the launcher neither blocks nor reads it.
        cwd = self.directory({}, {"javaw.exe": "vm"})
        os.mkfifo(os.path.join(cwd, "dervoeditorclasspath"))
        began = time.monotonic()
        code = posixtools.run(self.launcher, ["dervo"], cwd, timeout=10)
        self.assertLess(time.monotonic() - began, 5)
        self.check_not_started(cwd, code, scenarios.OpenError("dervoeditorclasspath"))

        cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": "vm"})
        os.mkfifo(os.path.join(cwd, "dervo.out"))
        code = posixtools.run(self.launcher, ["dervo"], cwd, timeout=10)
        record = posixtools.read_record(cwd)
        self.assertIsNotNone(record)
        self.assertEqual(code, record["pid"] & 0xFF)
        self.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(cwd, "dervo.out")).st_mode))

    def test_the_vm_outlives_the_launcher(self):
        cwd = self.directory(scenarios.DEFAULT, {"javaw.exe": "vm"})
        began = time.monotonic()
        code = posixtools.run(self.launcher, ["dervo", "d"], cwd, extra_env={"DERVO_RECORDER_SLEEP_MS": "3000"})
        self.assertLess(time.monotonic() - began, 3.0, "the launcher waited for the VM")
        record = self.check_started(cwd, code, scenarios.Launch('"d"', editor_args=["d"]), "javaw.exe")
        self.assertTrue(os.path.exists("/proc/%d" % record["pid"]), "the VM ended with the launcher")


if __name__ == "__main__":
    unittest.main()
