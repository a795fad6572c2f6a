"""The packaged build's bundled runtime, end to end under Wine.

The packaged build looks for its VM launcher in one folder only, the runtime folder of the build
(DERVO_RUNTIME_DIRECTORY, runtime\\bin unless configured otherwise) in its install folder: javaw, or java
when an argument is exactly "java", with .com, .exe, .bat and .cmd in that order. A VM launcher in the
install folder itself, in the folder the launcher was started in or along PATH never runs, whether the
runtime is there or not. tests/e2e/test_own_directory.py shows the install folder's classpath file and
report and the absolute document; here each case starts the launcher through run_exact with an exact
command line, from a document folder, with a PATH and a user's folder (LOCALAPPDATA, where the packaged
build writes its report) of its own, and checks which program ran with which command line, or that none
did.

Environment: DERVO_EXE (the exact dervo.exe), DERVO_PACKAGED_EXE (the packaged one),
DERVO_PACKAGED_BUILD_HEADER (the settings it was built with), DERVO_TEST_PROGRAMS (run_exact.exe,
vm_recorder.exe), DERVO_E2E_WORK, WINEPREFIX.
"""

import collections
import os
import shutil
import unittest

from tests import support
from tests.e2e import harness, scenarios, wintools

# Time a VM launcher started by mistake gets to leave its record before a case says none ran.
SETTLE_SECONDS = 1.5
# Time a VM launcher, or cmd with a batch file, gets to leave its record when one should run.
START_SECONDS = 10

INSTALL_TOKENS = ("install.jar", "-Dfrom=install", "-Xmx256m")
DOCUMENT = "my notes.dervodoc"
SCRIPT_RECORD = "script-record.txt"

# Kinds of program a case places.
VM = "vm"          # the stand-in VM, which records how it was started in its current directory
SCRIPT = "script"  # a batch file, which cmd runs; it records its own place and its arguments

# Where a case's folders lie, below the case's own folder; the blanks are those of a real install.
INSTALL = os.path.join("Program Files", "Dervo")
DOCUMENTS = "My Documents"
ON_PATH = "On Path"
USER = os.path.join("AppData", "Local")

# A case: the launcher ("packaged" or "exact") copied into the install folder as exe_name and started in
# the folder start_in ("documents" or "install") with the command line argv0 + " " + tail, where {exe} is
# the launcher's full Windows path and {documents} the document folder's; the programs placed in the
# runtime folder, the install folder, the document folder and a folder on PATH (name -> kind; None for
# the runtime: no runtime folder at all); what runs (its path relative to the install folder, None for
# nothing), the VM launcher word of the report and the document the VM receives.
Case = collections.namedtuple(
    "Case", "name launcher exe_name start_in argv0 tail runtime install documents on_path started word document")

JAVAW = {"javaw.exe": VM}
BOTH = {"javaw.exe": VM, "java.exe": VM}
ABSOLUTE_DOCUMENT = "{documents}\\" + DOCUMENT


def case(name, runtime, started, launcher="packaged", exe_name="dervo.exe", start_in="documents", argv0='"{exe}"',
         tail='"%s"' % DOCUMENT, install=None, documents=None, on_path=None, word="javaw",
         document=ABSOLUTE_DOCUMENT):
    return Case(name, launcher, exe_name, start_in, argv0, tail, runtime, install or {}, documents or {},
                on_path or {}, started, word, document)


def is_batch_file(program):
    return program is not None and os.path.splitext(program)[1] in (".bat", ".cmd")


class BundledRuntimeTest(harness.PackagedReports, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runtime_directory, cls.product = harness.packaged_build_settings("windows")
        if not cls.runtime_directory:
            raise unittest.SkipTest("this build bundles no runtime (DERVO_RUNTIME_DIRECTORY is empty)")
        cls.launchers = wintools.launchers()
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e"), "bundled-runtime")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        # A failure's message box must fail at once, as it does without a display, not wait for a click.
        os.environ.pop("DISPLAY", None)
        wintools.keep_server_running()

    def runtime_folder(self, install):
        return os.path.join(install, *self.runtime_directory.replace("/", "\\").split("\\"))

    def place(self, folder, programs, install):
        os.makedirs(folder, exist_ok=True)
        for name, kind in programs.items():
            target = os.path.join(folder, name)
            if kind is scenarios.DIRECTORY:
                os.makedirs(target)
            elif kind == VM:
                shutil.copyfile(self.recorder, target)
            else:
                # Its record names where it lies, relative to the install folder, and what it received.
                where = os.path.relpath(target, install).replace("/", "\\")
                with open(target, "wb") as handle:
                    handle.write(b"@echo off\r\necho %s %%*> %s\r\n" % (where.encode("ascii"), SCRIPT_RECORD.encode()))

    def folders(self, row):
        root = os.path.join(self.work, row.name.replace(" ", "-"))
        return (os.path.join(root, INSTALL), os.path.join(root, DOCUMENTS), os.path.join(root, ON_PATH),
                harness.UserFolder(os.path.join(root, USER), self.product))

    def run_case(self, row):
        install, documents, on_path, user = self.folders(row)
        self.place(install, row.install, install)
        self.place(documents, row.documents, install)
        if row.runtime is not None:
            self.place(self.runtime_folder(install), row.runtime, install)
        with open(os.path.join(install, "dervoeditorclasspath"), "wb") as handle:
            handle.write(" ".join(INSTALL_TOKENS).encode("ascii") + b"\r\n")
        with open(os.path.join(documents, DOCUMENT), "wb") as handle:
            handle.write(b"a document\r\n")
        exe = os.path.join(install, row.exe_name)
        shutil.copyfile(self.launchers[row.launcher], exe)

        values = {"exe": wintools.to_windows_path(exe), "documents": wintools.to_windows_path(documents)}
        line = (row.argv0 + " " + row.tail).format(**values)
        set_env, unset_env = wintools.user_environment(user.folder), ("PATH",)
        if row.on_path:
            self.place(on_path, row.on_path, install)
            set_env, unset_env = dict(set_env, PATH=wintools.to_windows_path(on_path)), ()
        cwd = documents if row.start_in == "documents" else install
        code = wintools.run_exact(self.driver, exe, line, cwd, set_env=set_env, unset_env=unset_env)
        # Whatever the launcher starts works in the folder the launcher works in: the install folder.
        support.wait_for(lambda: any(os.path.exists(os.path.join(install, name))
                                     for name in (harness.RECORD_NAME, SCRIPT_RECORD)),
                         SETTLE_SECONDS if row.started is None else START_SECONDS)
        return code, line, install, documents, on_path, user, values

    def check_case(self, row, code, line, install, documents, on_path, user, values):
        launch = scenarios.Launch('"%s"' % row.document.format(**values), launcher=row.word,
                                  tokens=INSTALL_TOKENS, editor_args=[row.document.format(**values)])
        # Nothing is ever written or started in the document folder or the one on PATH.
        for folder in (documents, on_path):
            self.assertFalse(os.path.exists(os.path.join(folder, harness.RECORD_NAME)), "a VM ran in " + folder)
        if row.launcher == "exact":
            self.assertEqual(os.listdir(user.folder), [], "the exact build wrote into the user's folder")
            report = support.read(os.path.join(install, harness.REPORT_NAME))
        else:
            report = self.packaged_report(user, install, documents)
        record = harness.read_record(install, wintools.UNIT_DIGITS, timeout=0)
        script = os.path.join(install, SCRIPT_RECORD)
        if row.started is None:
            self.assertEqual(code, wintools.NO_PROCESS, line)
            self.assertEqual(report, launch.report(-1))
            self.assertIsNone(record, "a VM launcher was started")
            self.assertFalse(os.path.exists(script), "a batch file was run")
            return
        self.assertGreater(code, 0, line)
        self.assertLess(code, 0x80000000)
        self.assertEqual(report, launch.report(code))
        if is_batch_file(row.started):
            if record is not None:
                self.fail("%s ran instead of the batch file %s" % (record["module"], row.started))
            self.assertTrue(os.path.exists(script), "the batch file %s did not run" % row.started)
            # echo ends the line with a blank when the command line does.
            self.assertEqual(support.read(script).decode("ascii").rstrip("\r\n "),
                             row.started + launch.command_line()[len(row.word):].rstrip())
            return
        self.assertIsNotNone(record, "the VM launcher was not started")
        self.assertFalse(os.path.exists(script), "a batch file was run")
        self.assertEqual(record["module"].lower(), wintools.to_windows_path(os.path.join(install, row.started)).lower())
        self.assertEqual(record["cmdline"], launch.command_line())
        self.assertEqual(record["argv"], launch.vm_argv())
        self.assertIn("-Djava.library.path=.\\lib\\Win32", record["argv"])
        self.assertEqual(record["cwd"].rstrip("\\").lower(), wintools.to_windows_path(install).lower())

    def check_table(self, rows):
        for row, future in zip(rows, harness.run_side_by_side(self.run_case, rows)):
            with self.subTest(row.name):
                self.check_case(row, *future.result())

    def test_only_the_runtime_folder_is_searched(self):
        self.check_table([
            case("runtime javaw.exe, planted everywhere", {"javaw.exe": VM}, self.in_runtime("javaw.exe"),
                 install=JAVAW, documents=JAVAW, on_path=JAVAW),
            # The reference: the exact build started in the install folder gives the VM the same command line
            # and folder, and writes the same report.
            case("exact build in the install folder", None, "javaw.exe", launcher="exact", start_in="install",
                 tail='"%s"' % ABSOLUTE_DOCUMENT, install=JAVAW),
            case("no runtime folder, javaw.exe in the install folder", None, None, install=JAVAW),
            case("no runtime folder, javaw.exe in the document folder", None, None, documents=JAVAW),
            case("no runtime folder, javaw.exe on PATH", None, None, on_path=JAVAW),
            case("empty runtime folder, planted everywhere", {}, None, install=JAVAW, documents=JAVAW, on_path=JAVAW),
            case("java.exe does not stand in for javaw", {"java.exe": VM}, None, install=JAVAW, on_path=JAVAW),
            # A directory of the name counts as the program found; its start fails and ends the search.
            case("a folder named javaw.exe in the runtime", {"javaw.exe": scenarios.DIRECTORY}, None,
                 install=JAVAW, on_path=JAVAW),
        ])

    def test_java_is_taken_from_the_runtime_when_an_argument_is_java(self):
        self.check_table([
            case("document then java", BOTH, self.in_runtime("java.exe"), tail='"%s" java' % DOCUMENT,
                 install=BOTH, documents=BOTH, on_path=BOTH, word="java"),
            case("launcher called java", BOTH, self.in_runtime("java.exe"), exe_name="java.exe", argv0="java",
                 install=JAVAW, on_path=BOTH, word="java"),
            # The choice goes by the arguments as given, not by the launcher's file name.
            case("launcher file java.exe called by its path", BOTH, self.in_runtime("javaw.exe"),
                 exe_name="java.exe", word="javaw"),
            # The word is looked for in the arguments as given: java is the document too, made absolute.
            case("java alone", BOTH, self.in_runtime("java.exe"), tail="java", install=BOTH, word="java",
                 document="{documents}\\java"),
            case("java, no java.exe in the runtime", {"javaw.exe": VM}, None, tail='"%s" java' % DOCUMENT,
                 install=BOTH, documents=BOTH, on_path=BOTH, word="java"),
        ])

    def test_extension_order_in_the_runtime(self):
        self.check_table([
            case(".com before .exe", {"javaw.com": VM, "javaw.exe": VM, "javaw.bat": SCRIPT, "javaw.cmd": SCRIPT},
                 self.in_runtime("javaw.com")),
            case(".exe before .bat", {"javaw.exe": VM, "javaw.bat": SCRIPT, "javaw.cmd": SCRIPT},
                 self.in_runtime("javaw.exe"), install=JAVAW),
        ])

    # CreateProcess runs a batch file as cmd /s/c "<command line>", and the command line's first word is
    # the bare VM launcher name, not the batch file that was found: cmd would look for "javaw" in the
    # current directory (the install folder) and along PATH, and run a javaw planted there. So the
    # runtime's VM launcher is a program or nothing: batch files there are not even looked for.
    def test_a_batch_file_in_the_runtime_is_never_started(self):
        self.check_table([
            case(".bat and .cmd alone", {"javaw.bat": SCRIPT, "javaw.cmd": SCRIPT}, None),
            case(".cmd alone, planted javaw.exe", {"javaw.cmd": SCRIPT}, None, install=JAVAW, on_path=JAVAW),
            case(".bat, planted javaw.exe", {"javaw.bat": SCRIPT}, None, install=JAVAW, on_path=JAVAW),
        ])

    def in_runtime(self, name):
        """A program in the runtime folder, relative to the install folder."""
        return self.runtime_directory.replace("/", "\\") + "\\" + name


if __name__ == "__main__":
    unittest.main()
