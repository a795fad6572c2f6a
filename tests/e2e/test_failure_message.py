"""The packaged build's failure as its user sees it, end to end under Wine: one message box when it
starts nothing, none when it starts the VM, no hang without a display, and no more DLLs than the exact
build on a successful start.

The suite runs in a Wine prefix of its own (DERVO_BOX_WINEPREFIX), because it ends that prefix's server
to change what the desktop is drawn on: first no display at all, then a virtual X display (Xvfb) that the
suite starts on a free display number. The prefix shows Wine's virtual desktop of the display's size:
without a window manager on the display, Wine then draws the boxes' title bars itself, and the
screenshot shows the title. tests/programs/windows/message_box.cpp finds a launcher's box, reads its
title, text, icon and buttons, and presses OK.

Every case starts the launcher as the shell starts the program of a file association: from the document
folder, which holds a planted classpath file and javaw.exe and is the launcher's PATH; the install folder
holds a javaw.exe too, beside the launcher. Only runtime\\bin may hold the VM the packaged build starts.
Each case gives the launcher a user's folder of its own (LOCALAPPDATA), where it writes its report; the
message names that report, which the user can then open. The screenshot's case keeps the prefix's own
user folder, as a user's box would show it.

Environment: DERVO_EXE (the exact dervo.exe), DERVO_PACKAGED_EXE (the packaged one), DERVO_TEST_PROGRAMS
(run_exact.exe, vm_recorder.exe, message_box.exe), DERVO_E2E_WORK, DERVO_BOX_WINEPREFIX, DERVO_PRODUCT_NAME
(the title the build gives its boxes and the name of its folder in the user's, "Dervo" unless set).
"""

import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from tests import support
from tests.e2e import harness, scenarios, wintools
from tools import wine_folders

CANNOT_START = "The editor cannot start"
# The paragraph that ends every message that follows a report, with the report's path.
REPORT_PARAGRAPH = re.compile(r'\n\nThe launch report is in "([^"]*)"\.$')
IDOK = 1
RUNTIME_DIRECTORY = "runtime\\bin"
INSTALL_TOKENS = support.INSTALL_TOKENS
DOCUMENT = "notes.dervodoc"
# Longest wait for a box to appear, and for a launcher whose box is up to end: a run that hangs fails
# the case after that long rather than the suite after ctest's timeout.
BOX_WAIT_SECONDS = 30
LAUNCH_TIMEOUT_SECONDS = 60
# A run that shows no box, having started its VM or having no display, waits for nothing: it must end
# well within this.
QUICK_END_SECONDS = 20
# How long a successful start is watched for a box that must not come.
NO_BOX_WAIT_SECONDS = 3
SCREEN = "1024x768"
SCREEN_SIZE = tuple(int(side) for side in SCREEN.split("x"))

PRODUCT_NAME = os.environ.get("DERVO_PRODUCT_NAME") or "Dervo"


def run_quietly(arguments, environment, timeout=60):
    """Runs a command with no terminal and no pipes (Wine's daemons would keep a pipe open), and returns
    what it wrote to standard output."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(arguments, env=environment, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                       timeout=timeout, check=False)
        out.seek(0)
        return out.read().decode("utf-8", "replace")


class VirtualDisplay:
    """An Xvfb server on a display number that no other X server holds."""

    FIRST_NUMBER = 90
    NUMBERS = 100

    def __init__(self, log_path):
        self.log_path = log_path
        self.process = None
        self.name = None

    def start(self):
        with open(self.log_path, "wb") as log:
            for number in range(self.FIRST_NUMBER, self.FIRST_NUMBER + self.NUMBERS):
                if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                    continue
                process = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", SCREEN + "x24", "-nolisten", "tcp"],
                                           stdin=subprocess.DEVNULL, stdout=log, stderr=log)
                # Another server that took the number meanwhile makes this one exit: try the next.
                if support.wait_for(lambda: process.poll() is not None or
                                    os.path.exists("/tmp/.X11-unix/X%d" % number), 20) and process.poll() is None:
                    self.process = process
                    self.name = ":%d" % number
                    return
                self._end(process)
        raise AssertionError("no X display could be started; see %s" % self.log_path)

    @staticmethod
    def _end(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop(self):
        if self.process is not None:
            self._end(self.process)
            self.process = None


class WineSession:
    """The suite prefix's Wine server for a while, with a display or without one. Wine's desktop takes the
    display of the first program that needs it, so a session begins and ends with no server running;
    ending it ends every Windows program of the prefix, a launcher left waiting on its box among them."""

    def __init__(self, prefix, display=None):
        environment = wintools.wine_environment()
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            environment.pop(name, None)
        environment["WINEPREFIX"] = prefix
        environment["WINEDEBUG"] = "-all"
        # Code page 1252, the one the cases of characters it cannot hold are written for.
        environment["LC_ALL"] = "C.UTF-8"
        if display is not None:
            environment["DISPLAY"] = display
        self.environment = environment

    def stop(self):
        run_quietly(["wineserver", "-k"], self.environment)
        run_quietly(["wineserver", "-w"], self.environment)

    def start(self):
        self.stop()
        run_quietly(["wineserver", "-p"], self.environment)

    def wine(self, *arguments):
        return run_quietly(["wine"] + list(arguments), self.environment)


def prepare_prefix(prefix):
    """Creates the suite's prefix on first use and makes its desktop a virtual desktop of the screen's size
    (read when the desktop starts, so it is set while no server runs)."""
    setting = '"Default"="%s"' % SCREEN
    user_registry = support.read_or_none(os.path.join(prefix, "user.reg")) or b""
    if setting.encode() in user_registry and b"[Software\\\\Wine\\\\Explorer]" in user_registry:
        return
    session = WineSession(prefix)
    session.start()
    try:
        session.wine("reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default", "/f")
        session.wine("reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default", "/d", SCREEN, "/f")
    finally:
        session.stop()


Box = collections.namedtuple("Box", "count pid title text icon buttons rect pressed")


def parse_box(output):
    """The message_box program's report as a Box; raises AssertionError on anything else."""
    values = {}
    for line in output.splitlines():
        key, separator, value = line.strip().partition("=")
        if separator:
            values[key] = value
    if "boxes" not in values:
        raise AssertionError("message_box reported no count:\n" + output)
    count = int(values["boxes"])
    if count == 0:
        return Box(0, None, None, None, None, [], None, False)
    buttons = [int(button, 16) for button in values["buttons"].split(",") if button]
    return Box(count, int(values["pid"]), harness.decode_hex(values["title"], wintools.UNIT_DIGITS),
               harness.decode_hex(values["text"], wintools.UNIT_DIGITS), values["icon"], buttons,
               tuple(int(number) for number in values["rect"].split(",")), values.get("pressed") == "ok")


class Layout:
    """An install folder holding the packaged launcher, its classpath file and its runtime's javaw.exe, and
    a javaw.exe beside the launcher; a document folder with notes.dervodoc, a planted classpath file and a
    planted javaw.exe; the user's folder user (a harness.UserFolder), which the launch names to the
    launcher unless it is the prefix's own (own_user false). classpath is the classpath file's bytes,
    scenarios.DIRECTORY for a folder in its place, or None for none; runtime is True for the stand-in VM,
    the bytes of a javaw.exe that is no program, or False for none. document is the document as the
    command line gives it. windows(path) is a path as Windows names it."""

    def __init__(self, install, documents, user, launcher, recorder, windows, classpath=INSTALL_TOKENS, runtime=True,
                 document=DOCUMENT, own_user=True):
        self.install = install
        self.documents = documents
        self.user = user
        self.own_user = own_user
        self.runtime = os.path.join(install, *RUNTIME_DIRECTORY.split("\\"))
        self.windows = windows
        for folder in (install, documents):
            shutil.rmtree(folder, ignore_errors=True)
        # A report left by an earlier run would pass for this one's.
        if os.path.exists(user.report_path):
            os.remove(user.report_path)
        support.make_install_folder(install, launcher, vm=recorder, beside=True,
                                    tokens=None if classpath is scenarios.DIRECTORY else classpath)
        if classpath is scenarios.DIRECTORY:
            os.makedirs(os.path.join(install, support.CLASSPATH_FILE))
        os.makedirs(self.runtime, exist_ok=True)
        if runtime is not True:
            os.remove(os.path.join(self.runtime, "javaw.exe"))
        if isinstance(runtime, bytes):
            support.write(os.path.join(self.runtime, "javaw.exe"), runtime)
        self.exe = os.path.join(install, "dervo.exe")
        support.plant(documents, vm=recorder)
        support.write(os.path.join(documents, DOCUMENT), b"a document\r\n")
        self.document = document

    def command_line(self):
        return '"%s" "%s"' % (self.windows(self.exe), self.document)

    def user_environment(self):
        """What the launch sets in the launcher's environment to give it the user's folder."""
        return wintools.user_environment(self.user.folder, self.windows) if self.own_user else {}

    def full_document(self):
        """The document made absolute against the document folder."""
        return self.windows(self.documents) + "\\" + self.document

    def report(self):
        return self.user.report()

    def vm_records(self):
        """The folders in which a stand-in VM left a record."""
        return [folder for folder in (self.install, self.documents, self.runtime)
                if os.path.exists(os.path.join(folder, harness.RECORD_NAME))]


def launch_report(document_line, options=b"-Dfrom=install\r\n-Xmx256m"):
    """The report of a run that read the install folder's classpath file and started nothing."""
    return b"-1\r\ndervoeditorclasspath\r\n%s\r\n%s\r\njavaw\r\n" % (options, document_line)


def full_document_report(layout, options=b"-Dfrom=install\r\n-Xmx256m"):
    """launch_report of the layout's document made absolute, as code page 1252 writes it."""
    return launch_report(('"%s"' % layout.full_document()).encode("cp1252", "replace"), options)


# One failure of the packaged build: how the layout differs from a good one (the install folder's name
# among it, "Dervo" unless given), the document on the command line, what the message must name (given the
# layout: texts, or patterns it must match), the report the run leaves in the user's folder (None: none
# at all) and what the message must not hold.
Failure = collections.namedtuple("Failure", "name layout document names report unnamed", defaults=(lambda layout: [],))
# The bytes of a file named javaw.exe that is no program: starting it fails with error 193.
NO_PROGRAM = b"MZ this is no program\r\n"

FAILURES = [
    Failure("classpath file missing", {"classpath": None}, DOCUMENT,
            lambda layout: [CANNOT_START, '"%s"' % layout.windows(layout.install), "dervoeditorclasspath", "missing"],
            lambda layout: b"Error opening =classpath\r\n"),
    # The entry of the name is there, so it is the file chosen, but it is no file that can be read.
    Failure("classpath file that cannot be read", {"classpath": scenarios.DIRECTORY}, DOCUMENT,
            lambda layout: [CANNOT_START, '"dervoeditorclasspath" in the folder "%s" cannot be read'
                            % layout.windows(layout.install)],
            lambda layout: b"Error opening =dervoeditorclasspath\r\n"),
    # As Notepad saves it as "Unicode": the reading ends each value at its first NUL byte, and the packaged
    # build starts nothing with what it read.
    Failure("classpath file saved as UTF-16", {"classpath": scenarios.UTF16_TEXT}, DOCUMENT,
            lambda layout: [CANNOT_START, '"dervoeditorclasspath"', "Unicode (UTF-16)",
                            "Save the file as ANSI or UTF-8 text."],
            lambda layout: full_document_report(layout, b"\r\n")),
    Failure("no runtime", {"runtime": False}, DOCUMENT,
            lambda layout: [CANNOT_START, '"%s"' % RUNTIME_DIRECTORY, '"%s"' % layout.windows(layout.install),
                            "javaw.exe"],
            full_document_report),
    # The system's text of error 193 has a place for the program's name, which the message fills in.
    Failure("javaw.exe that is no program", {"runtime": NO_PROGRAM}, DOCUMENT,
            lambda layout: [CANNOT_START, 'Java was found as "%s\\javaw.exe"' % RUNTIME_DIRECTORY,
                            re.compile(r"\n\nFor its supplier: error 193: [^\n]*%s\\javaw\.exe"
                                       % re.escape(RUNTIME_DIRECTORY))],
            full_document_report, lambda layout: ["%1"]),
    # A Java runtime finds its files through its path in the code page: it cannot start from there. The
    # message names the folder as it is, not as the code page would write it.
    Failure("install folder outside code page 1252", {"install": "\u00c9dition \u03a9"}, DOCUMENT,
            lambda layout: [CANNOT_START, '"%s"' % layout.windows(layout.install), "\u03a9 (U+03A9)", "(1252)"],
            full_document_report, lambda layout: ["?"]),
    Failure("class path over 8191 bytes", {"classpath": b"x" * 8192 + b".jar\r\n-Dfrom=install\r\n-Xmx256m\r\n"},
            DOCUMENT, lambda layout: [CANNOT_START, "the class path", '"dervoeditorclasspath"', "8191 bytes"],
            # The reading stops at the token that did not fit: the options after it are not read.
            lambda layout: full_document_report(layout, b"\r\n")),
    # A document that does not exist has no short name. The report shows the name as the code page writes
    # it, with its default character in place; the message shows it as it is, never with the look-alikes
    # that code page 1252 has for Ł and ź.
    Failure("document outside code page 1252", {}, "\u0141\u00f3d\u017a.dervodoc",
            lambda layout: ['"%s"' % layout.full_document(), "\u0141 (U+0141)", "(1252)", "the document"],
            full_document_report, lambda layout: ["L\u00f3dz", "?"]),
    # Relative, and longer than the 1999 characters a document may have once made absolute; it runs into
    # the text of the box, which breaks its lines at its blanks.
    Failure("document not made absolute", {}, "My Projects\\" * 160 + DOCUMENT,
            # A long name is shown by its first folders, so that the box fits the screen.
            lambda layout: ['"' + "My Projects\\" * 10 + '..."', "path is longer than 1997 characters"],
            lambda layout: None),
]


class PackagedRunCase(harness.PackagedReports, unittest.TestCase):
    """What the suite's classes share: the programs, the work folder and running them in a session."""

    session = None

    @classmethod
    def setUpClass(cls):
        launchers = wintools.launchers()
        cls.exact_launcher = launchers["exact"]
        cls.packaged_launcher = launchers["packaged"]
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.box_reader = wintools.test_program("message_box.exe")
        cls.prefix = support.setting("DERVO_BOX_WINEPREFIX", "windows", "message-box-wineprefix")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e-failure-message"), cls.__name__)
        # The cases' folders lie on the prefix's drive C:, where their paths are as short as a user's, and
        # the same wherever the build is: a message shows a longer name by its first folders only.
        cls.cases = os.path.join(cls.prefix, "drive_c", "cases", cls.__name__)
        for folder in (cls.work, cls.cases):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        prepare_prefix(cls.prefix)

    def windows(self, path):
        """path as Windows names it: on drive C: inside the prefix's drive_c, else on Wine's Z: drive."""
        relative = os.path.relpath(path, os.path.join(self.prefix, "drive_c"))
        if relative.split(os.sep)[0] != os.pardir:
            return "C:\\" + relative.replace(os.sep, "\\")
        return wintools.to_windows_path(path)

    def layout(self, failure_or_name, **settings):
        """A Layout in a folder of the cases, named after the failure it shows or the name given."""
        if isinstance(failure_or_name, Failure):
            name = failure_or_name.name
            settings = dict(failure_or_name.layout, document=failure_or_name.document)
        else:
            name = failure_or_name
        root = os.path.join(self.cases, name.replace(" ", "-"))
        install = os.path.join(root, "Program Files", settings.pop("install", "Dervo"))
        return Layout(install, os.path.join(root, "My Documents"),
                      harness.UserFolder(os.path.join(root, "AppData", "Local"), PRODUCT_NAME),
                      self.packaged_launcher, self.recorder, self.windows, **settings)

    def launch(self, layout, timeout, set_env=None):
        """Starts the launcher of layout as an association does; returns its exit code and Wine's log."""
        environment = dict(layout.user_environment(), **(set_env or {}), PATH=layout.windows(layout.documents))
        # No application name: the program is the one the command line names, as the shell starts it.
        return wintools.run_exact_logged(self.driver, None, layout.command_line(), layout.documents,
                                         set_env=environment, timeout=timeout,
                                         environment=self.session.environment, windows=layout.windows)

    def check_started_nothing(self, failure, layout, code):
        self.assertEqual(code, wintools.NO_PROCESS)
        self.assertEqual(self.packaged_report(layout.user, layout.install, layout.documents), failure.report(layout))
        # A VM that started would have had time to leave its record while the launcher ran or its box stood.
        self.assertEqual(layout.vm_records(), [], "a VM was started")


class HeadlessFailureTest(PackagedRunCase):
    """No display at all: the box cannot be shown, and the run ends at once as it would have."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = WineSession(cls.prefix)
        cls.addClassCleanup(cls.session.stop)
        cls.session.start()

    def run_failure(self, failure):
        layout = self.layout(failure)
        # run_exact ends a launcher that has not ended within the timeout and the call then fails.
        code, _ = self.launch(layout, QUICK_END_SECONDS)
        return layout, code

    def test_each_failure_ends_at_once_without_a_display(self):
        for failure, future in zip(FAILURES, harness.run_side_by_side(self.run_failure, FAILURES)):
            with self.subTest(failure.name):
                layout, code = future.result()
                self.check_started_nothing(failure, layout, code)


Shown = collections.namedtuple("Shown", "box report_while_shown ended_while_shown answer code log")


class VisibleFailureTest(PackagedRunCase):
    """A virtual display: the box is there to be read and answered."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.display = VirtualDisplay(os.path.join(cls.work, "xvfb.log"))
        # Cleanups run last first: the session, with any launcher still waiting on a box, ends before
        # the display it draws on.
        cls.addClassCleanup(cls.display.stop)
        cls.display.start()
        cls.session = WineSession(cls.prefix, cls.display.name)
        cls.addClassCleanup(cls.session.stop)
        cls.session.start()

    def find_box(self, owner, wait_seconds, press=False):
        """The first box shown by the program at the Windows path owner (None: by any program) within
        wait_seconds, read and, with press, answered with OK."""
        arguments = ["wine", self.box_reader, "--owner", "-" if owner is None else wintools.encode_units(owner),
                     "--wait-ms", str(int(wait_seconds * 1000))]
        if press:
            arguments.append("--press-ok")
        return parse_box(run_quietly(arguments, self.session.environment, timeout=wait_seconds + 60))

    def show(self, layout, set_env=None, while_shown=None):
        """Runs the launcher of layout while its box is read, the report looked at, while_shown(box) called
        and OK pressed. The box is answered whatever happens, so that no launcher is left waiting."""
        exe = layout.windows(layout.exe)
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            launched = pool.submit(self.launch, layout, LAUNCH_TIMEOUT_SECONDS, set_env)
            answer = None
            try:
                box = self.find_box(exe, BOX_WAIT_SECONDS)
                report = layout.report()
                ended = launched.done()
                if box.count:
                    if while_shown is not None:
                        while_shown(box)
                    answer = self.find_box(exe, BOX_WAIT_SECONDS, press=True)
            finally:
                if answer is None and not launched.done():
                    self.find_box(exe, 5, press=True)
            code, log = launched.result()
        return Shown(box, report, ended, answer, code, log)

    def check_box(self, shown, layout, report, names=(), unnamed=()):
        """One box of the launcher's, the product's name as its title, the error icon, OK alone, a text
        that names names (texts, or patterns it matches) and none of unnamed, and ends with the path of the
        report in the user's folder of layout, which holds report (None: no report, and the text names
        none); answered, after which the launcher ended."""
        box = shown.box
        self.assertEqual(box.count, 1, "boxes of the launcher: %d" % box.count)
        self.assertFalse(shown.ended_while_shown, "the launcher ended while its box was up")
        self.assertEqual(box.title, PRODUCT_NAME)
        for name in names:
            if isinstance(name, str):
                self.assertIn(name, box.text)
            else:
                self.assertRegex(box.text, name)
        for name in unnamed:
            self.assertNotIn(name, box.text)
        # The report the user is sent to is there, at the path the box gives.
        paragraph = REPORT_PARAGRAPH.search(box.text)
        if report is None:
            self.assertNotIn("launch report", box.text)
        else:
            self.assertIsNotNone(paragraph, "the text names no report: %r" % box.text)
            self.assertEqual(paragraph.group(1), layout.windows(layout.user.report_path))
            self.assertEqual(support.read(wine_folders.unix_path(paragraph.group(1), self.prefix)), report)
        self.assertEqual(box.icon, "error", "the box at %r" % (box.rect,))
        self.assertEqual(box.buttons, [IDOK])
        # Whole on the screen: the user can read all of it and reach its button.
        left, top, right, bottom = box.rect
        self.assertTrue(0 <= left < right <= SCREEN_SIZE[0] and 0 <= top < bottom <= SCREEN_SIZE[1],
                        "the box at %r is not within the %s screen" % (box.rect, SCREEN))
        self.assertTrue(shown.answer is not None and shown.answer.pressed, "OK was not pressed")

    def test_each_failure_shows_one_box(self):
        # One at a time: the icon is read off the screen, where a second box could stand in front of it.
        for failure in FAILURES:
            with self.subTest(failure.name):
                layout = self.layout(failure)
                shown = self.show(layout)
                self.check_box(shown, layout, failure.report(layout), failure.names(layout), failure.unnamed(layout))
                # The launcher waits on its box: what is there while the box stands was written before it.
                self.assertEqual(shown.report_while_shown, failure.report(layout))
                self.check_started_nothing(failure, layout, shown.code)

    def test_a_successful_start_shows_no_box(self):
        layout = self.layout("success")
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            launched = pool.submit(self.launch, layout, QUICK_END_SECONDS)
            # A box of any program's: a launcher's would keep it from ending, a crash would show one too.
            box = self.find_box(None, NO_BOX_WAIT_SECONDS)
            code, _ = launched.result()
        self.assertEqual(box.count, 0, "a box was shown: %r" % (box,))
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        self.assertEqual(self.packaged_report(layout.user, layout.install, layout.documents),
                         b'%d\r\ndervoeditorclasspath\r\n-Dfrom=install\r\n-Xmx256m\r\n"%s"\r\njavaw\r\n'
                         % (code, layout.full_document().encode("ascii")))
        record = harness.read_record(layout.install, wintools.UNIT_DIGITS)
        self.assertIsNotNone(record, "the runtime's javaw.exe did not run")
        self.assertEqual(record["module"].lower(), layout.windows(os.path.join(layout.runtime, "javaw.exe")).lower())

    def exact_layout(self, name, classpath):
        """A folder to start the exact build in: it, its classpath file (unless None) and javaw.exe."""
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        exe = os.path.join(folder, "dervo.exe")
        shutil.copyfile(self.exact_launcher, exe)
        shutil.copyfile(self.recorder, os.path.join(folder, "javaw.exe"))
        if classpath is not None:
            support.write(os.path.join(folder, "dervoeditorclasspath"), classpath)
        return folder, exe

    def exact_loads(self, name, classpath):
        folder, exe = self.exact_layout(name, classpath)
        code, log = wintools.run_exact_logged(self.driver, exe, '"%s" %s' % (wintools.to_windows_path(exe), DOCUMENT),
                                              folder, set_env={"WINEDEBUG": LOADDLL}, unset_env=("PATH",),
                                              environment=self.session.environment)
        return code, launcher_dlls(log), folder

    def test_a_successful_start_loads_no_more_dlls_than_the_exact_build(self):
        exact_code, exact_dlls, folder = self.exact_loads("exact-success", INSTALL_TOKENS)
        self.assertLess(exact_code, 0x80000000)
        self.assertIsNotNone(harness.read_record(folder, wintools.UNIT_DIGITS), "the exact build started no VM")
        layout = self.layout("packaged-success")
        packaged_code, log = self.launch(layout, QUICK_END_SECONDS, {"WINEDEBUG": LOADDLL})
        packaged_dlls = launcher_dlls(log)
        self.assertLess(packaged_code, 0x80000000)
        self.assertIsNotNone(harness.read_record(layout.install, wintools.UNIT_DIGITS), "the packaged build started no VM")
        self.assertEqual(packaged_dlls - exact_dlls, set(), "loaded by the packaged build only")
        # The exact build loads USER32 with SHELL32 (CommandLineToArgvW), the packaged build only for a box;
        # what a box adds beyond it is what draws it. A failing run shows that the comparison sees DLLs a
        # build loads beyond the other's.
        _, exact_failure_dlls, _ = self.exact_loads("exact-failure", None)
        layout = self.layout("packaged-failure", classpath=None)
        shown = self.show(layout, {"WINEDEBUG": LOADDLL})
        self.check_box(shown, layout, b"Error opening =classpath\r\n")
        self.assertNotEqual(launcher_dlls(shown.log) - exact_failure_dlls, set(),
                            "a run that showed a box loaded nothing the exact build's failing run did not")

    def test_screenshot_of_a_box(self):
        """The box of a runtime missing from C:\\Program Files\\Dervo, alone on the screen, read and
        photographed: failure-message.png in the work folder (docs/images/failure-message.png is one). The
        launcher has the prefix's own user folder, as a user's would."""
        drive_c = os.path.join(self.prefix, "drive_c")
        user = wintools.prefix_user_folder(PRODUCT_NAME, self.session.environment)
        layout = Layout(os.path.join(drive_c, "Program Files", "Dervo"),
                        os.path.join(drive_c, "users", "Public", "Documents", "Dervo"), user, self.packaged_launcher,
                        self.recorder, self.windows, runtime=False, own_user=False)
        layout.document = layout.full_document()
        picture = os.path.join(self.work, "failure-message.png")
        pictured = []

        def photograph(box):
            time.sleep(0.5)  # the box's last controls are drawn
            left, top, right, bottom = box.rect
            screen = os.path.join(self.work, "screen.xwd")
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display.name, "-out", screen], check=True,
                           stdin=subprocess.DEVNULL, timeout=60)
            subprocess.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                            "+repage", "-strip", picture], check=True, stdin=subprocess.DEVNULL, timeout=60)
            described = subprocess.run(["convert", picture, "-format", "%w %h %k", "info:"], check=True,
                                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            pictured.extend(int(value) for value in described.stdout.split())

        shown = self.show(layout, while_shown=photograph)
        report = launch_report(b'"%s"' % layout.document.encode("ascii"))
        self.check_box(shown, layout, report)
        self.assertEqual(shown.box.text,
                         'The editor cannot start: its Java runtime is missing.\n\nReinstall the editor, or tell its '
                         'supplier.\n\nFor its supplier: there is no javaw.exe (nor javaw.com) in the folder '
                         '"runtime\\bin" of "C:\\Program Files\\Dervo".\n\nThe launch report is in "%s".'
                         % layout.windows(user.report_path))
        self.assertTrue(layout.windows(user.report_path).startswith("C:\\users\\"), user.report_path)
        self.assertEqual(shown.code, wintools.NO_PROCESS)
        self.assertEqual(layout.vm_records(), [], "a VM was started")
        left, top, right, bottom = shown.box.rect
        width, height, colours = pictured
        self.assertEqual((width, height), (right - left, bottom - top))
        # A box drawn on the display: its frame, text, icon and button, not one flat colour.
        self.assertGreater(colours, 16, "the picture of the box has %d colours" % colours)


# Wine's log of the DLLs each process loads, each line headed by its process and thread ids.
LOADDLL = "+pid,+loaddll"
_LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"(.*?)" at ')


def launcher_dlls(log):
    """The DLLs (lowercase file names) that the process which loaded dervo.exe loaded, from a LOADDLL log."""
    by_process = collections.defaultdict(list)
    for line in log.splitlines():
        match = _LOADED.match(line)
        if match:
            by_process[match.group(1)].append(match.group(2).replace("\\\\", "\\").rsplit("\\", 1)[-1].lower())
    launchers = [names for names in by_process.values() if names and names[0] == "dervo.exe"]
    if len(launchers) != 1:
        raise AssertionError("the log shows %d launcher processes:\n%s" % (len(launchers), log))
    dlls = set(launchers[0][1:])
    if "kernel32.dll" not in dlls:
        raise AssertionError("the launcher's log lists no kernel32.dll:\n%s" % log)
    return dlls


if __name__ == "__main__":
    unittest.main()
