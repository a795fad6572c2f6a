"""The POSIX packaged build's hand-over to the running editor with a real runtime and the demonstration
editor, whose class path holds dervo-instance.jar: the launcher and the editor's library speak the
protocol of docs/running-editor.md to each other, nothing standing in for either.

The runtime is made by jlink from the installed JDK (as for test_bundled_runtime_jvm, with the modules
the library and the editor need) and offered in the install folder under the launcher's candidate name.
The install folder's options file, dervo.jvmargs, gives the editor its record (one line a document, as
the demonstration editor writes them) and each VM a log file named by its process id, from which the
cases count the VMs the launchers started: a VM that handed its document over would leave one too.

Environment, set by ctest; by hand the defaults are the POSIX preset's build (build/posix):
DERVO_RUNNING_EDITOR_EXE (the packaged build with the hand-over), DERVO_PACKAGED_BUILD_HEADER (its runtime
folder and product name), DERVO_INSTANCE_JAR, DERVO_INSTANCE_EDITOR (the demonstration editor's classes),
DERVO_E2E_WORK (a scratch directory), DERVO_JLINK_RUNTIME (where the runtime is kept).
"""

import fcntl
import glob
import os
import re
import shutil
import signal
import time
import unittest

from tests import support
from tests.e2e import harness, posixtools, running_editor_cases
from tests.e2e.test_bundled_runtime_jvm import bundled_runtime

# The editor's library calls on the event queue of java.desktop.
MODULES = "java.base,java.desktop"
# A quick start matters more here than the code's speed; the record and the log of each VM.
JVM_OPTIONS = ["-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-XX:-UsePerfData", "-Xshare:auto",
               "-Ddervo.demo.headless=true"]
# A VM's start on a busy machine may take seconds.
START_TIMEOUT = 30
# Rounds of the burst: each makes a new editor from fifteen launchers at once.
BURST_ROUNDS = 10


class RunningEditorJvmTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        runtime_directory, cls.product = harness.packaged_build_settings("posix")
        if os.path.basename(runtime_directory.rstrip("/")) != "bin":
            raise unittest.SkipTest("DERVO_RUNTIME_DIRECTORY %r does not end in a bin folder, where a runtime "
                                    "image keeps its java" % runtime_directory)
        cls.runtime_directory = runtime_directory
        cls.launcher = support.setting("DERVO_RUNNING_EDITOR_EXE", "posix",
                                       os.path.join("test-programs", "packaged-running-editor", "dervo"))
        cls.jar = support.setting("DERVO_INSTANCE_JAR", "posix", os.path.join("java", "dervo-instance.jar"))
        cls.editor_classes = support.setting("DERVO_INSTANCE_EDITOR", "posix", os.path.join("java", "instance-editor"))
        cls.image = bundled_runtime(support.setting("DERVO_JLINK_RUNTIME", "posix", "jlink-runtime-desktop"), MODULES)
        cls.work = os.path.realpath(os.path.join(support.setting("DERVO_E2E_WORK", "posix", "e2e-running-editor-jvm"),
                                                 "running-editor-jvm"))
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)

    def make_case(self, name):
        """An install folder as a packager lays it out, with the runtime, the editor, its library and the
        options file; a user folder and a document folder of its own."""
        case = os.path.join(self.work, name)
        install, documents, logs = (os.path.join(case, part) for part in ("install", "documents \u00e9", "vms"))
        for folder in (documents, logs):
            os.makedirs(folder)
        support.make_install_folder(install, self.launcher, launcher_name="dervo", runtime=None,
                                    tokens=b"classes:lib/dervo-instance.jar -Xmx64m -Ddervo.demo=running-editor\n")
        shutil.copytree(self.editor_classes, os.path.join(install, "classes"))
        os.makedirs(os.path.join(install, "lib"))
        shutil.copyfile(self.jar, os.path.join(install, "lib", "dervo-instance.jar"))
        runtime_root = os.path.join(install, os.path.dirname(self.runtime_directory.rstrip("/")))
        shutil.copytree(self.image, runtime_root, copy_function=os.link)
        os.link(os.path.join(runtime_root, "bin", "java"), os.path.join(runtime_root, "bin", "javaw.exe"))
        options = JVM_OPTIONS + ["-Ddervo.demo.record=" + os.path.join(case, "record.txt"),
                                 "-Xlog:gc:file=" + os.path.join(logs, "vm-%p.log")]
        support.write(os.path.join(install, "dervo.jvmargs"), "".join('"%s"\n' % o for o in options).encode())
        user = harness.UserFolder(os.path.join(case, "state"), self.product)
        self.addCleanup(self.end_vms, logs)
        return {"install": install, "documents": documents, "logs": logs, "user": user,
                "record": os.path.join(case, "record.txt"), "config": os.path.join(case, "config")}

    def end_vms(self, logs):
        """Ends every VM of the case that still runs: the editor would otherwise outlive the suite."""
        for pid in self.vms(logs):
            if self.is_editor(pid):
                os.kill(pid, signal.SIGKILL)

    @staticmethod
    def vms(logs):
        """The process ids of the VMs started in the case, by their log files."""
        return sorted(int(re.search(r"vm-(\d+)\.log$", path).group(1))
                      for path in glob.glob(os.path.join(logs, "vm-*.log")))

    @staticmethod
    def is_editor(pid):
        """Whether pid runs the demonstration editor (a process id of an ended VM may be another's now)."""
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as handle:
                return b"com.morvel.editor.Editor" in handle.read()
        except OSError:
            return False

    @staticmethod
    def lock_is_free(path):
        """Whether nobody holds the lock file at path locked. A killed VM's threads end one by one, and its
        files, and the lock with them, go only with the last: its main thread may be a zombie before."""
        with open(path, "rb+") as handle:
            try:
                fcntl.lockf(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                return False
            fcntl.lockf(handle, fcntl.LOCK_UN)
            return True

    def document(self, case, name):
        path = os.path.join(case["documents"], name)
        support.write(path, b"a document\n")
        return path

    def environment(self, case):
        return {"XDG_STATE_HOME": case["user"].folder, "XDG_CONFIG_HOME": case["config"]}

    def launch(self, case, document):
        argv = [b"dervo"] + ([] if document is None else [document.encode()])
        return posixtools.run(os.path.join(case["install"], "dervo"), argv, case["install"],
                              extra_env=self.environment(case))

    def launch_together(self, case, documents):
        return posixtools.run_together(os.path.join(case["install"], "dervo"),
                                       [[b"dervo", document.encode()] for document in documents], case["install"],
                                       extra_env=self.environment(case))

    def record(self, case):
        data = support.read_or_none(case["record"])
        return [] if data is None else data.decode("utf-8").splitlines()

    def editor_folder(self, case):
        user = case["user"]
        folders = [name for name in os.listdir(user.report_folder) if name.startswith("editor-")]
        self.assertEqual(len(folders), 1, folders)
        return os.path.join(user.report_folder, folders[0])

    def running_editor(self, case):
        """The process id in the editor's pid file, once an editor serves the folder; None before."""
        data = support.read_or_none(os.path.join(self.editor_folder(case), "pid"))
        return int(data) if data and data.endswith(b"\n") else None

    def wait_for_editor(self, case):
        ready = support.wait_for(lambda: os.path.isdir(case["user"].report_folder) and
                                 self.running_editor(case) is not None, START_TIMEOUT)
        self.assertTrue(ready, "no editor came to serve the folder")
        return self.running_editor(case)

    def report_lines(self, case):
        return support.read(case["user"].report_path).decode("utf-8").split("\r\n")

    def requests_left(self, case):
        folder = self.editor_folder(case)
        return [os.path.join(part, name) for part in ("inbox", "outbox", "claimed")
                for name in sorted(os.listdir(os.path.join(folder, part)))]

    def test_a_second_document_reaches_the_running_editor_once(self):
        case = self.make_case("second")
        first, second = self.document(case, "first.dvt"), self.document(case, "Año 2026 編集.dvt")
        self.launch(case, first)
        editor = self.wait_for_editor(case)
        self.assertTrue(support.wait_for(lambda: self.record(case) == ["open " + first], START_TIMEOUT))
        started = time.monotonic()
        self.assertEqual(self.launch(case, second), 0)
        elapsed = time.monotonic() - started
        self.assertTrue(support.wait_for(lambda: len(self.record(case)) >= 2, START_TIMEOUT))
        # A moment for a second opening, which must not come.
        time.sleep(0.3)
        self.assertEqual(self.record(case), ["open " + first, "open " + second])
        self.assertEqual(self.vms(case["logs"]), [editor], "the second launch started no VM")
        report = self.report_lines(case)
        self.assertEqual(report[0], "running:%d" % editor)
        self.assertIn("running-editor: taken by %d" % editor, report[6:])
        self.assertEqual(self.requests_left(case), [])
        self.assertLess(elapsed, 2.0, "the hand-over waits for no VM")

    def test_fifteen_launchers_at_once_leave_one_editor_with_every_document_once(self):
        for round_number in range(BURST_ROUNDS):
            with self.subTest(round=round_number):
                case = self.make_case("burst-%d" % round_number)
                names = [self.document(case, "doc %02d.dvt" % index) for index in range(running_editor_cases.BURST)]
                statuses = self.launch_together(case, names)
                # Every launcher but the one that started the editor ends with 0; that one's status is the
                # low byte of its VM's start result, which may be 0 too.
                self.assertGreaterEqual(statuses.count(0), running_editor_cases.BURST - 1, statuses)
                editor = self.wait_for_editor(case)
                self.assertTrue(support.wait_for(lambda: len(self.record(case)) >= len(names), START_TIMEOUT))
                time.sleep(0.3)
                self.assertEqual(sorted(self.record(case)), sorted("open " + name for name in names))
                self.assertEqual(self.vms(case["logs"]), [editor], "one VM, the editor's")
                self.assertEqual(self.requests_left(case), [])

    def test_after_an_editor_crashed_the_next_launcher_starts_a_new_editor_at_once(self):
        case = self.make_case("crash")
        first, second = self.document(case, "first.dvt"), self.document(case, "second.dvt")
        self.launch(case, first)
        crashed = self.wait_for_editor(case)
        self.assertTrue(support.wait_for(lambda: self.record(case) == ["open " + first], START_TIMEOUT))
        os.kill(crashed, signal.SIGKILL)
        folder = self.editor_folder(case)
        # What it leaves: its lock file and its process id, the lock itself gone with the process.
        self.assertTrue(support.wait_for(lambda: self.lock_is_free(os.path.join(folder, "lock")), 5))
        self.assertEqual(self.running_editor(case), crashed)
        started = time.monotonic()
        self.launch(case, second)
        self.assertLess(time.monotonic() - started, 1.5, "no wait for the crashed editor")
        self.assertIn("running-editor: starting a new editor", self.report_lines(case)[6:])
        self.assertTrue(support.wait_for(lambda: self.running_editor(case) not in (None, crashed), START_TIMEOUT))
        self.assertTrue(support.wait_for(lambda: len(self.record(case)) >= 2, START_TIMEOUT))
        self.assertEqual(self.record(case), ["open " + first, "open " + second])
        self.assertEqual(len(self.vms(case["logs"])), 2)


if __name__ == "__main__":
    unittest.main()
