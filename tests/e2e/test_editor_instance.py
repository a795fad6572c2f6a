"""The editor's library for the running editor (dervo-instance.jar) with the machine's real JVM and the
demonstration editor, without the launcher: each start is plain java with the folder's system property,
so the library's own hand-over (an editor started while another runs) is the client; the steps a launcher
takes are played by tests/e2e/handover.py.

Environment, set by ctest; by hand the defaults are the POSIX preset's build: DERVO_INSTANCE_JAR,
DERVO_INSTANCE_EDITOR (the demonstration editor's classes), DERVO_E2E_WORK (a scratch folder).
"""

import os
import shutil
import signal
import subprocess
import time
import unittest

from tests import support
from tests.e2e import handover

JAR = support.setting("DERVO_INSTANCE_JAR", "posix", "java/dervo-instance.jar")
EDITOR = support.setting("DERVO_INSTANCE_EDITOR", "posix", "java/instance-editor")
WORK = support.setting("DERVO_E2E_WORK", "posix", "e2e-editor-instance")
# A quick start matters more here than the code's speed: the burst starts 150 VMs.
JVM_OPTIONS = ["-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-XX:-UsePerfData", "-Xshare:auto", "-Xmx64m"]
# A VM's start on a busy machine may take seconds; the hand-over's own bound is 2 s.
START_TIMEOUT = 60


class Editor:
    """One start of the demonstration editor, headless, with a record of its own."""

    def __init__(self, work, folder, name, documents):
        self.record = os.path.join(work, "record-%s.txt" % name)
        self.stderr_path = os.path.join(work, "stderr-%s.txt" % name)
        command = ["java"] + JVM_OPTIONS + ["-Ddervo.instance.folder=" + folder, "-Ddervo.demo.headless=true",
                                            "-Ddervo.demo.record=" + self.record, "-cp",
                                            os.pathsep.join([EDITOR, JAR]), "com.morvel.editor.Editor"] + documents
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr)

    def lines(self):
        data = support.read_or_none(self.record)
        return [] if data is None else data.decode("utf-8").splitlines()

    def stderr(self):
        return support.read(self.stderr_path).decode("utf-8", "replace")

    def wait_for_lines(self, count, timeout=START_TIMEOUT):
        support.wait_for(lambda: len(self.lines()) >= count, timeout)
        return self.lines()

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class EditorInstanceTest(unittest.TestCase):
    def setUp(self):
        self.work = os.path.join(WORK, self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.folder = os.path.join(self.work, "state", "dervo", "editor-0123456789abcdef")
        self.editors = []

    def tearDown(self):
        for editor in self.editors:
            editor.end()

    def start(self, name, *documents, folder=None):
        editor = Editor(self.work, folder or self.folder, name, list(documents))
        self.editors.append(editor)
        return editor

    def document(self, name):
        return os.path.join(self.work, name)

    def wait_until_editor(self, editor):
        """Waits until the editor serves the folder: it holds the lock and wrote its process id."""
        ready = support.wait_for(lambda: handover.running_editor(self.folder) == editor.process.pid, START_TIMEOUT)
        self.assertTrue(ready, "the editor did not come to hold the lock: " + editor.stderr())

    def assert_nothing_waiting(self, folder=None):
        for part in ("inbox", "outbox", "claimed"):
            self.assertEqual(os.listdir(os.path.join(folder or self.folder, part)), [], part)

    def test_a_second_start_hands_its_document_to_the_first(self):
        first = self.start("first", "first.dvt")
        self.wait_until_editor(first)
        second = self.start("second", "Año 2026 編集.dvt")
        self.assertEqual(second.process.wait(START_TIMEOUT), 0, second.stderr())
        # A start without a document only asks the editor to come to the front.
        third = self.start("third")
        self.assertEqual(third.process.wait(START_TIMEOUT), 0, third.stderr())

        self.assertEqual(first.wait_for_lines(3), ["open " + self.document("first.dvt"),
                                                   "open " + self.document("Año 2026 編集.dvt"), "front"])
        time.sleep(0.3)
        self.assertEqual(len(first.lines()), 3, "a document arrived twice")
        self.assertEqual(second.lines() + third.lines(), [], "a start that handed over opened something itself")
        self.assertIsNone(first.process.poll(), "the editor ended")
        self.assert_nothing_waiting()

    def test_a_launcher_hands_a_document_over_within_milliseconds(self):
        editor = self.start("editor")
        self.wait_until_editor(editor)
        # What a launcher does, step by step, here from Python; the bound is the launcher's 2 s.
        taken, seconds = handover.hand_over(self.folder, self.document("by launcher.dvt"))
        self.assertTrue(taken)
        self.assertLess(seconds, handover.CLAIM_SECONDS)
        self.assertEqual(editor.wait_for_lines(1), ["open " + self.document("by launcher.dvt")])
        self.assert_nothing_waiting()

    def test_fifteen_starts_at_once_make_one_editor_that_gets_every_document_once(self):
        for burst in range(10):
            folder = os.path.join(self.work, "burst-%d" % burst, "dervo", "editor-0123456789abcdef")
            starts = [self.start("burst-%d-%02d" % (burst, i), "document %02d.dvt" % i, folder=folder)
                      for i in range(15)]
            deadline = time.monotonic() + START_TIMEOUT
            while sum(start.process.poll() is None for start in starts) > 1 and time.monotonic() < deadline:
                time.sleep(0.02)
            running = [start for start in starts if start.process.poll() is None]
            self.assertEqual(len(running), 1, "burst %d: %d editors run" % (burst, len(running)))
            editor = running[0]
            for start in starts:
                if start is not editor:
                    self.assertEqual(start.process.returncode, 0, start.stderr())
                    self.assertEqual(start.lines(), [], "a start that handed over opened something itself")
            expected = sorted("open " + self.document("document %02d.dvt" % i) for i in range(15))
            self.assertEqual(sorted(editor.wait_for_lines(15)), expected, "burst %d" % burst)
            editor.end()
            self.assert_nothing_waiting(folder)

    def test_requests_that_waited_for_a_new_editor_are_taken_before_its_window(self):
        # Launchers that found another launcher starting the editor: their requests wait in the inbox.
        os.makedirs(os.path.dirname(self.folder), mode=0o700)
        os.makedirs(self.folder, mode=0o700)
        for part in ("inbox", "outbox", "claimed"):
            os.makedirs(os.path.join(self.folder, part), mode=0o700)
        waiting = [self.document("waiting %02d.dvt" % i) for i in range(14)]
        for document in waiting:
            handover.post(self.folder, document)
            time.sleep(0.002)
        editor = self.start("editor", "own.dvt")
        lines = editor.wait_for_lines(15)
        self.assertEqual(lines, ["open " + document for document in waiting] + ["open " + self.document("own.dvt")],
                         "the waiting documents, oldest first, then the editor's own")
        self.assert_nothing_waiting()

    def test_after_an_editor_crashed_the_next_start_becomes_the_editor_at_once(self):
        crashed = self.start("crashed", "before.dvt")
        self.wait_until_editor(crashed)
        crashed.process.send_signal(signal.SIGKILL)
        crashed.process.wait()
        # Its files stay: the lock file, its process id, and a request that arrived after it ended.
        self.assertTrue(os.path.exists(os.path.join(self.folder, "lock")))
        handover.post(self.folder, self.document("while down.dvt"))

        started = time.monotonic()
        after = self.start("after", "after.dvt")
        lines = after.wait_for_lines(2)
        seconds = time.monotonic() - started
        # The waiting request is taken before start returns, so before the editor opens its own document.
        self.assertEqual(lines, ["open " + self.document("while down.dvt"), "open " + self.document("after.dvt")])
        self.assertEqual(handover.running_editor(self.folder), after.process.pid)
        # At once: no hand-over was tried, so none waited for a claim.
        self.assertNotIn("dervo.instance", after.stderr())
        print("after a crash, the next start had both documents %.0f ms after it began" % (seconds * 1000))
        self.assert_nothing_waiting()

    def test_an_editor_that_never_claims_costs_the_bound_once_and_loses_nothing(self):
        os.makedirs(os.path.dirname(self.folder), mode=0o700)
        os.makedirs(self.folder, mode=0o700)
        for part in ("inbox", "outbox", "claimed"):
            os.makedirs(os.path.join(self.folder, part), mode=0o700)
        hung = handover.HeldLock(self.folder)
        try:
            started = time.monotonic()
            second = self.start("second", "mine.dvt")
            self.assertEqual(second.wait_for_lines(1), ["open " + self.document("mine.dvt")])
            seconds = time.monotonic() - started
            self.assertGreaterEqual(seconds, handover.CLAIM_SECONDS)
            self.assertIsNone(second.process.poll(), "the start that got its request back ended")
            self.assertIn("did not take the documents in time", second.stderr())
            self.assert_nothing_waiting()
        finally:
            hung.release()

    def test_a_folder_others_could_write_to_is_not_used(self):
        os.makedirs(self.folder, mode=0o700)
        os.chmod(os.path.dirname(self.folder), 0o700)
        os.chmod(self.folder, 0o755)
        editor = self.start("editor", "mine.dvt")
        self.assertEqual(editor.wait_for_lines(1), ["open " + self.document("mine.dvt")])
        self.assertIn("not rwx------", editor.stderr())
        self.assertEqual(os.listdir(self.folder), [], "the editor made something in the folder")

    @unittest.skipUnless(os.geteuid() == 0, "giving a file to another user needs root")
    def test_a_request_of_another_user_is_never_opened(self):
        editor = self.start("editor")
        self.wait_until_editor(editor)
        foreign = os.path.join(self.folder, "outbox", "1-foreign.request")
        with open(foreign, "wb") as handle:
            handle.write(handover.request_bytes(self.document("foreign.dvt")))
        os.chown(foreign, 65534, 65534)
        os.rename(foreign, os.path.join(self.folder, "inbox", "1-foreign.request"))
        taken, _ = handover.hand_over(self.folder, self.document("own.dvt"))
        self.assertTrue(taken)
        self.assertTrue(support.wait_for(lambda: os.listdir(os.path.join(self.folder, "inbox")) == [], 5))
        time.sleep(0.2)
        self.assertEqual(editor.lines(), ["open " + self.document("own.dvt")])
        self.assert_nothing_waiting()


if __name__ == "__main__":
    unittest.main()
