"""The packaged build's hand-over to the running editor, end to end: the cases both platforms share.

The launcher is the packaged build made with the hand-over (test-programs/packaged-running-editor), its
VM the stand-in editor of tests/programs (stand_in_editor), which speaks the protocol of
docs/running-editor.md and writes one record per editor process, stand-in-record.<pid>.txt in the install
folder: a line "open <path>" (UTF-8) for every document it received, its command line's first. A suite
mixes Cases in and gives: launch(install, user, document, mode) and launch_together(...) (exit statuses),
document(folder, name) (the document's name as the editor receives it), make_case(name) (an install
folder and a user folder of its own) and editor_folder(user). A hand-over ends with status 0; a start's status is the
start result, which on POSIX (its low byte) can be 0 too: the records tell the starts apart.
"""

import glob
import os
import re
import time

from tests import support

RECORD_PATTERN = "stand-in-record.*.txt"
# How long a stand-in editor runs: longer than any case that uses it.
LIFETIME_MS = 20000
# Launchers started at once, as Explorer starts them for a selection of documents.
BURST = 15


def records(install):
    """Each editor's record: its process id and the lines it wrote."""
    found = {}
    for path in glob.glob(os.path.join(install, RECORD_PATTERN)):
        pid = int(re.search(r"\.(\d+)\.txt$", path).group(1))
        with open(path, "rb") as handle:
            found[pid] = handle.read().decode("utf-8").splitlines()
    return found


def received(install):
    """Every line of every record, in one list."""
    return [line for lines in records(install).values() for line in lines]


class Cases:
    """The cases; see the module's text for what a suite gives."""

    def end_editors(self, install):
        """Asks every stand-in editor of install to end, and waits a moment for them."""
        support.write(os.path.join(install, "stand-in-quit"), b"")
        time.sleep(0.05)

    def wait_for_editor(self, user):
        """Until an editor holds its lock and has written its process id: it takes requests from then on."""
        editor = os.path.join(self.editor_folder(user), "pid")
        self.assertTrue(support.wait_for(editor, 10), "no editor came up")

    def requests_left(self, user):
        """The files left in the inbox, the outbox and claimed/: none once every launcher has ended."""
        folder = self.editor_folder(user)
        return [os.path.join(part, name) for part in ("inbox", "outbox", "claimed")
                for name in sorted(os.listdir(os.path.join(folder, part)))]

    def report_lines(self, user):
        return support.read(os.path.join(user.report_folder, "dervo.out")).decode("utf-8").split("\r\n")

    def test_a_second_document_goes_to_the_running_editor(self):
        install, user, documents = self.make_case("second")
        first, second = self.document(documents, "first.txt"), self.document(documents, "second.txt")
        self.launch(install, user, first)
        self.wait_for_editor(user)
        started = time.monotonic()
        self.assertEqual(self.launch(install, user, second), 0)
        elapsed = time.monotonic() - started
        editors = records(install)
        self.assertEqual(len(editors), 1, editors)
        pid, lines = next(iter(editors.items()))
        self.assertEqual(lines, ["open " + first, "open " + second])
        report = self.report_lines(user)
        self.assertEqual(report[0], "running:%d" % pid)
        self.assertEqual(report[6], "running-editor: taken by %d" % pid)
        self.assertEqual(self.requests_left(user), [])
        self.assertLess(elapsed, 1.5)

    def test_a_start_without_a_document_brings_the_editor_to_the_front(self):
        install, user, documents = self.make_case("front")
        self.launch(install, user, self.document(documents, "first.txt"))
        self.wait_for_editor(user)
        self.assertEqual(self.launch(install, user, None), 0)
        self.assertEqual(received(install)[1:], ["front"])

    def test_a_burst_with_no_editor_running_leaves_one_editor_with_every_document(self):
        for round_number in range(self.BURST_ROUNDS):
            with self.subTest(round=round_number):
                install, user, documents = self.make_case("burst-%d" % round_number)
                names = [self.document(documents, "doc %02d.txt" % index) for index in range(BURST)]
                statuses = self.launch_together(install, user, names)
                self.assertGreaterEqual(statuses.count(0), BURST - 1, statuses)
                editors = records(install)
                self.assertEqual(len(editors), 1, editors)
                lines = next(iter(editors.values()))
                self.assertEqual(sorted(lines), sorted("open " + name for name in names))
                self.assertEqual(self.requests_left(user), [])

    def test_an_editor_that_never_claims_costs_every_launcher_the_bounded_wait_once(self):
        install, user, documents = self.make_case("hold")
        first = self.document(documents, "first.txt")
        self.launch(install, user, first, mode="hold")
        self.wait_for_editor(user)
        holder = next(iter(records(install)))
        names = [self.document(documents, "later %d.txt" % index) for index in range(3)]
        started = time.monotonic()
        self.launch_together(install, user, names, mode="hold")
        elapsed = time.monotonic() - started
        self.assertGreaterEqual(elapsed, 2.0)
        self.assertLess(elapsed, 6.0)
        # Each document reached a VM of its own, once; none is left behind.
        self.assertTrue(support.wait_for(lambda: len(records(install)) == 4, 5), records(install))
        self.assertEqual(sorted(received(install)), sorted(["open " + first] + ["open " + name for name in names]))
        self.assertEqual(self.requests_left(user), [])
        self.assertEqual(self.report_lines(user)[6], "running-editor: not taken from %d" % holder)

    def test_after_an_editor_crashed_the_next_launcher_starts_a_new_editor_at_once(self):
        install, user, documents = self.make_case("crash")
        first, second = self.document(documents, "first.txt"), self.document(documents, "second.txt")
        self.launch(install, user, first, mode="crash")
        self.wait_for_editor(user)
        folder = self.editor_folder(user)
        # The crashed editor's lock file and its process id stay; its lock went with it.
        self.assertTrue(os.path.exists(os.path.join(folder, "lock")))
        time.sleep(0.3)
        started = time.monotonic()
        self.launch(install, user, second)
        self.assertLess(time.monotonic() - started, 1.5)
        self.assertEqual(self.report_lines(user)[6], "running-editor: starting a new editor")
        self.assertTrue(support.wait_for(lambda: len(records(install)) == 2, 5))
        self.assertEqual(sorted(received(install)), sorted(["open " + first, "open " + second]))
