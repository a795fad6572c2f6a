"""Document names in the user's ANSI code page, end to end under Wine.

Each case is an install folder (the launcher as dervo.exe, its classpath file, the stand-in VM as the
bundled runtime's runtime\\bin\\javaw.exe) and a folder holding a document. The launcher is started there
with the command of a file association, "<install>\\dervo.exe" "<document>", the document given by its
full path or relative to that folder, in the locale of a code page (code_page_locales).

The packaged build narrows the document in the process's ANSI code page and hands it to the VM, which
must get the document's full path intact, in its wide command line and in its argv; the report, in the
user's folder that each case gives its run (LOCALAPPDATA), holds the same name in the code page's bytes.
A name the code page cannot hold is handed over as its short (8.3) name, which the code page holds and
which opens the same file; a name that has no short name either (here: a document that does not exist)
starts nothing. The stand-in VM records GetACP(), which shows that the run really was in the code page
the case claims.

Code page 65001 comes from a variant of the packaged build whose manifest asks for UTF-8
(dervo_packaged_utf8, built among the test programs). The manifest sets the code page of that process
alone, so the VM it starts still records the locale's code page; that the launcher itself ran in 65001 shows
in its report, which holds the names as UTF-8 bytes, something that no code page of a locale gives.

The exact build narrows by keeping U+0001-U+00FF as bytes and stopping at the first code unit above;
its cases record that behaviour as it is.

Environment, all set by ctest; by hand the defaults are the Windows preset's build: DERVO_EXE,
DERVO_PACKAGED_EXE, DERVO_PACKAGED_UTF8_EXE, DERVO_PACKAGED_BUILD_HEADER (the product name),
DERVO_TEST_PROGRAMS (run_exact.exe, vm_recorder.exe),
DERVO_LOCALES, DERVO_E2E_WORK, WINEPREFIX.
"""

import collections
import os
import shutil
import tempfile
import unittest

from tests import support
from tests.e2e import code_page_locales, harness, scenarios, wintools

# Time a VM started by mistake gets to leave its record before a case says none ran.
SETTLE_SECONDS = 1.0
INSTALL = os.path.join("Program Files", "Dervo")
RUNTIME = os.path.join("runtime", "bin")
UTF8 = 65001

# The executables under test.
PACKAGED = "packaged"
PACKAGED_UTF8 = "packaged, code page 65001"
EXACT = "exact"

# A run: the executable, the locale's code page it runs in, the folder (below the case's own) that holds
# the document and where the run starts, the document's name there, whether it is given relative to that
# folder, whether the document is a folder itself, and whether it is missing: only named.
Case = collections.namedtuple("Case", "launcher code_page folder document relative as_folder missing",
                              defaults=(False, False))
# What a run left to check: the case's install folder, document folder and user folder, the document's full
# path and the launcher's exit code.
Run = collections.namedtuple("Run", "install documents user full code")


def name_of(case):
    given = "relative" if case.relative else "full path"
    return "%s, locale %d: %s (%s)" % (case.launcher, case.code_page, os.path.join(case.folder, case.document),
                                       given)


def both_forms(launcher, code_page, folder, document, as_folder=False, missing=False):
    """The case with the document given by its full path, and given relative to its folder."""
    return [Case(launcher, code_page, folder, document, relative, as_folder, missing) for relative in (False, True)]


def content_of(case):
    """The bytes of the case's document: its own, and every byte value."""
    return ("the document of %s\r\n" % name_of(case)).encode("utf-8") + bytes(range(256))


def has_lone_surrogate(text):
    return any(0xD800 <= ord(c) <= 0xDFFF for c in text)


def narrowed(text, code_page):
    """The bytes a code page makes of text with its default character where it has no character: '?'
    in the code pages of locales; U+FFFD, in UTF-8, for a broken (lone surrogate) name in 65001."""
    if code_page == UTF8:
        return "".join("\ufffd" if has_lone_surrogate(c) else c for c in text).encode("utf-8")
    return text.encode("cp%d" % code_page, "replace")


def exact_document(given):
    """The exact build's document argument: a quote, then the element's code units as bytes up to the
    first one outside U+0001-U+00FF, which ends it without a closing quote. The names here have no quote
    and no backslash before the closing quote, so nothing in them is escaped."""
    for index, character in enumerate(given):
        if not 1 <= ord(character) <= 0xFF:
            return '"' + given[:index], given[:index]
    return '"' + given + '"', given


def report(start_result, document):
    """The report as bytes, the document field given as bytes."""
    return (b"%d\r\ndervoeditorclasspath\r\n%s\r\n%s\r\n%s\r\njavaw\r\n"
            % (start_result, scenarios.TOKENS[1].encode("ascii"), scenarios.TOKENS[2].encode("ascii"), document))


def manifest_of(executable):
    """The text of the application manifest (RT_MANIFEST, id 1) of a Windows image."""
    import pefile  # Debian's python3-pefile: the suite runs with Debian's Python
    image = pefile.PE(executable, fast_load=True)
    image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    for kind in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
            for name in kind.directory.entries:
                if name.id == 1:
                    data = name.directory.entries[0].data.struct
                    return image.get_data(data.OffsetToData, data.Size).decode("utf-8")
    raise AssertionError("%s has no application manifest" % executable)


class CodePageTest(harness.PackagedReports, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        builds = wintools.launchers()
        cls.launchers = {
            EXACT: builds["exact"],
            PACKAGED: builds["packaged"],
            PACKAGED_UTF8: os.environ.get("DERVO_PACKAGED_UTF8_EXE")
            or wintools.test_program(os.path.join("packaged-utf8", "dervo.exe")),
        }
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.product = harness.packaged_build_settings("windows")[1]
        cls.work = support.setting("DERVO_E2E_WORK", "windows", "e2e-code-pages")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        wintools.keep_server_running()

    def lay_out(self, case):
        """The install folder, the document's folder and the user's folder of a fresh case folder. The exact
        build works in the folder it was started in: that folder gets a classpath file and a javaw.exe of
        its own."""
        root = tempfile.mkdtemp(prefix="case-", dir=self.work)
        install = os.path.join(root, INSTALL)
        documents = os.path.join(root, case.folder)
        os.makedirs(os.path.join(install, RUNTIME))
        os.makedirs(documents, exist_ok=True)
        shutil.copyfile(self.launchers[case.launcher], os.path.join(install, "dervo.exe"))
        shutil.copyfile(self.recorder, os.path.join(install, RUNTIME, "javaw.exe"))
        scenarios.place(install, "dervoeditorclasspath", scenarios.CLASSPATH_TEXT)
        if case.launcher == EXACT:
            scenarios.place(documents, "dervoeditorclasspath", scenarios.CLASSPATH_TEXT)
            shutil.copyfile(self.recorder, os.path.join(documents, "javaw.exe"))
        # A name with a lone surrogate is no Unix file name: that document is only named. The launcher
        # never opens a document, it passes the name on.
        if not has_lone_surrogate(case.document) and not case.missing:
            scenarios.place(documents, case.document, scenarios.DIRECTORY if case.as_folder else content_of(case))
        return install, documents, harness.UserFolder(os.path.join(root, "AppData", "Local"), self.product)

    def run_case(self, case):
        """Starts the case's launcher as the shell starts a file association's program, in the document's
        folder, and returns the Run once a VM had time to leave its record."""
        install, documents, user = self.lay_out(case)
        full = wintools.to_windows_path(os.path.join(documents, case.document))
        exe = os.path.join(install, "dervo.exe")
        line = '"%s" "%s"' % (wintools.to_windows_path(exe), case.document if case.relative else full)
        code = wintools.run_exact(self.driver, exe, line, documents, set_env=wintools.user_environment(user.folder),
                                  unset_env=("PATH",), host_env=self.host_environment(case))
        vm_folder = documents if case.launcher == EXACT else install
        support.wait_for(os.path.join(vm_folder, harness.RECORD_NAME), SETTLE_SECONDS)
        return Run(install, documents, user, full, code)

    @staticmethod
    def host_environment(case):
        """The locale of the case's code page; without a display a failure's message box fails at once
        rather than wait for a click."""
        return dict(code_page_locales.environment(case.code_page), DISPLAY=None)

    def check_each(self, cases, check, run=None):
        """run(case) (run_case unless given) for all cases side by side, then check(case, what run gave)."""
        for case, future in zip(cases, harness.run_side_by_side(run or self.run_case, cases)):
            with self.subTest(name_of(case)):
                check(case, future.result())

    def report_of(self, run):
        """The packaged build's report, from the user's folder: none in the install or document folder."""
        return self.packaged_report(run.user, run.install, run.documents)

    def check_vm(self, case, folder, program, code, document, editor_argument):
        """The VM at program in folder ran with document as its last word, which its argv holds as
        editor_argument, in the locale's code page."""
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        record = harness.read_record(folder, wintools.UNIT_DIGITS)
        self.assertIsNotNone(record, "the VM was not started")
        self.assertEqual(record["acp"], case.code_page, "the run was not in the locale's code page")
        self.assertEqual(record["module"].lower(), wintools.to_windows_path(program).lower())
        outcome = scenarios.Launch(document, editor_args=[editor_argument])
        self.assertEqual(record["cmdline"], outcome.command_line())
        self.assertEqual(record["argv"], outcome.vm_argv())

    def check_handed_over(self, case, run):
        """The packaged build started the bundled runtime's VM with the full path intact; its report holds
        the path in the bytes of the code page the launcher ran in."""
        code_page = UTF8 if case.launcher == PACKAGED_UTF8 else case.code_page
        self.assertEqual(self.report_of(run), report(run.code, b'"' + run.full.encode(
            "utf-8" if code_page == UTF8 else "cp%d" % code_page) + b'"'))
        self.check_vm(case, run.install, os.path.join(run.install, RUNTIME, "javaw.exe"), run.code, '"%s"' % run.full,
                      run.full)

    def check_not_started(self, case, run):
        """The packaged build started nothing; its report shows the path as the code page shows it."""
        code_page = UTF8 if case.launcher == PACKAGED_UTF8 else case.code_page
        self.assertEqual(run.code, wintools.NO_PROCESS)
        self.assertEqual(self.report_of(run), report(-1, b'"' + narrowed(run.full, code_page) + b'"'))
        for folder in (run.install, run.documents):
            self.assertIsNone(harness.read_record(folder, wintools.UNIT_DIGITS, timeout=0), "a VM was started")

    def run_and_open_by_the_vm_name(self, case):
        """run_case, then the file that the VM's last argument names opened by a Windows program in the
        case's locale and copied to a file beside the case's folders: its bytes, or None when there is no
        such argument or file."""
        run = self.run_case(case)
        record = None if run.code == wintools.NO_PROCESS else harness.read_record(run.install, wintools.UNIT_DIGITS)
        if record is None:
            return run, None, None
        copy = os.path.join(os.path.dirname(os.path.dirname(run.install)), "opened by the VM's name")
        wintools.run_exact(self.driver, None, 'cmd /c copy /b "%s" "%s"' % (record["argv"][-1],
                                                                            wintools.to_windows_path(copy)),
                           run.documents, host_env=self.host_environment(case))
        return run, record, support.read_or_none(copy)

    def check_short_name(self, case, opened_by_the_vm_name):
        """The bundled runtime's VM got the document's short name, which the code page holds and which names
        the document; the report holds it too."""
        run, record, opened = opened_by_the_vm_name
        self.assertGreater(run.code, 0)
        self.assertLess(run.code, 0x80000000)
        self.assertIsNotNone(record, "the VM was not started")
        self.assertEqual(record["acp"], case.code_page, "the run was not in the locale's code page")
        short = record["argv"][-1]
        self.assertNotEqual(short, run.full)
        self.assertIn("~", short)
        self.assertEqual(self.report_of(run), report(run.code, b'"' + short.encode("cp%d" % case.code_page) + b'"'))
        outcome = scenarios.Launch('"%s"' % short, editor_args=[short])
        self.assertEqual(record["cmdline"], outcome.command_line())
        self.assertEqual(record["argv"], outcome.vm_argv())
        self.assertEqual(opened, content_of(case), "the VM's name does not open the document")

    def test_each_locale_gives_its_code_page(self):
        # The stand-in VM alone, in each locale: the runs that start no VM are in the code page they claim too.
        def run(code_page):
            cwd = tempfile.mkdtemp(prefix="locale-", dir=self.work)
            wintools.run_exact(self.driver, self.recorder, "javaw", cwd,
                               host_env=code_page_locales.environment(code_page))
            return harness.read_record(cwd, wintools.UNIT_DIGITS)

        code_pages = sorted(code_page_locales.LANGUAGES)
        for code_page, future in zip(code_pages, harness.run_side_by_side(run, code_pages)):
            with self.subTest(code_page=code_page):
                record = future.result()
                self.assertIsNotNone(record, "the stand-in VM left no record")
                self.assertEqual(record["acp"], code_page)

    def test_the_packaged_build_hands_names_over_in_the_code_page(self):
        cases = (both_forms(PACKAGED, 1250, "Dokumenty", "\u0141\u00f3d\u017a.txt")
                 + both_forms(PACKAGED, 1251, "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b",
                              "\u041e\u0442\u0447\u0451\u0442.txt")
                 + both_forms(PACKAGED, 1252, "Mes Documents", "\u20ac \u0152uvre.txt")
                 # In code page 932 the folder name U+8868 is the bytes 0x95 0x5C: the second byte is no
                 # backslash, within the path or before the closing quote, where a backslash would be
                 # doubled and the VM would get a name one character longer.
                 + both_forms(PACKAGED, 932, "\u8868", "\u65e5\u672c\u8a9e.txt")
                 + both_forms(PACKAGED, 932, "\u6587\u66f8", "\u8868", as_folder=True))
        self.check_each(cases, self.check_handed_over)

    def test_a_name_the_code_page_cannot_hold_goes_by_its_short_name(self):
        cases = (both_forms(PACKAGED, 1252, "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b",
                            "\u041e\u0442\u0447\u0451\u0442 \u0437\u0430 \u0433\u043e\u0434.txt")
                 + both_forms(PACKAGED, 1251, "Mes Documents", "\u00c9t\u00e9 \u00e0 No\u00ebl.txt")
                 # Beyond the Basic Multilingual Plane, in a folder whose name 932 holds.
                 + both_forms(PACKAGED, 932, "\u6587\u66f8", "\U0001f600 \u30e1\u30e2.txt"))
        self.check_each(cases, self.check_short_name, self.run_and_open_by_the_vm_name)

    def test_a_name_without_a_short_name_the_code_page_holds_starts_nothing(self):
        # A file that exists has a short name under Wine; a document that does not exist has none, as a
        # file on a volume whose short names are turned off.
        cases = (both_forms(PACKAGED, 1252, "Mes Documents", "\u041e\u0442\u0447\u0451\u0442.txt", missing=True)
                 # U+00A5 is no character of code page 1250; its byte 0xA5 there is U+0104.
                 + [Case(PACKAGED, 1250, "Dokumenty", "Cena \u00a5100.txt", True, missing=True)])
        self.check_each(cases, self.check_not_started)

    def test_the_exact_build_keeps_units_up_to_u00ff(self):
        # The exact build's narrowing knows no code page: the document ends, unclosed, at its first code
        # unit above U+00FF, and a unit up to U+00FF is passed as the byte of its value, whatever that
        # byte means in the code page.
        def check(case, run):
            document, argument = exact_document(run.full if not case.relative else case.document)
            self.assertEqual(support.read(os.path.join(run.documents, harness.REPORT_NAME)),
                             report(run.code, document.encode("latin-1")))
            vm_document = document.encode("latin-1").decode("cp%d" % case.code_page)
            self.check_vm(case, run.documents, os.path.join(run.documents, "javaw.exe"), run.code, vm_document,
                          argument.encode("latin-1").decode("cp%d" % case.code_page))
            self.assertIsNone(harness.read_record(run.install, wintools.UNIT_DIGITS, timeout=0))
            self.assertEqual(os.listdir(run.user.folder), [], "the exact build wrote into the user's folder")

        cases = (both_forms(EXACT, 1250, "Dokumenty", "\u0141\u00f3d\u017a.txt")
                 + both_forms(EXACT, 1252, "Mes Documents", "\u20ac \u0152uvre.txt")
                 # The VM gets U+0104 where the name has U+00A5.
                 + [Case(EXACT, 1250, "Dokumenty", "Cena \u00a5100.txt", True)])
        self.check_each(cases, check)

    def test_code_page_65001_holds_every_script(self):
        # Run in the locales of 1252 and 932, which hold none of these names whole: only code page 65001
        # gives the launcher the UTF-8 bytes its report must hold.
        mixed = "\u0141\u00f3d\u017a \u20ac \u0152uvre \u041e\u0442\u0447\u0451\u0442 \u65e5\u672c\u8a9e.txt"
        cases = (both_forms(PACKAGED_UTF8, 1252, "\u8868", mixed)
                 + [Case(PACKAGED_UTF8, 1252, "Documents", name, False) for name in (
                     "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt",
                     "\u0639\u0631\u0628\u064a.txt",
                     "\u05e2\u05d1\u05e8\u05d9\u05ea.txt",
                     "\ud55c\uad6d\uc5b4.txt",
                     "\u0939\u093f\u0928\u094d\u0926\u0940.txt",
                     # Beyond the Basic Multilingual Plane: a surrogate pair, four bytes in UTF-8.
                     "\U0001f600 \U00020000.txt",
                 )]
                 + both_forms(PACKAGED_UTF8, 932, "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b",
                              "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u20ac.txt"))
        self.check_each(cases, self.check_handed_over)

    def test_code_page_65001_refuses_a_lone_surrogate(self):
        cases = both_forms(PACKAGED_UTF8, 1252, "Documents", "x\ud800y.txt")
        self.check_each(cases, self.check_not_started)

    def test_the_65001_variant_differs_by_its_manifest_alone(self):
        element = ('<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings><activeCodePage '
                   'xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>'
                   '</windowsSettings></application>')
        shipped = manifest_of(self.launchers[PACKAGED])
        self.assertNotIn("activeCodePage", shipped)
        self.assertEqual(manifest_of(self.launchers[PACKAGED_UTF8]),
                         shipped.replace("</assembly>", element + "</assembly>"))


if __name__ == "__main__":
    unittest.main()
