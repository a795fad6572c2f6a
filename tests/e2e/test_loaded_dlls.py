"""The DLLs a successful start loads, end to end under Wine, from Wine's loader log (WINEDEBUG=+loaddll)
of the launcher's own thread.

The exact build splits its command line with SHELL32's CommandLineToArgvW, and loading SHELL32 loads
USER32, GDI32 and more with it. The packaged build splits its command line itself: a successful start of
it loads exactly the exact build's DLLs less SHELL32 and what SHELL32 brings. What SHELL32 brings is
measured, not listed, since it differs from one Wine to the next: load_library.exe, which imports what
the packaged build imports, is run without a DLL to load and with SHELL32, and the difference is what
SHELL32 brings into a process.

Each build starts the stand-in VM as a shell's file association would: the exact build in a folder with
its classpath file and javaw.exe, the packaged build from its install folder with its bundled runtime.

Environment: DERVO_EXE (the exact dervo.exe), DERVO_PACKAGED_EXE (the packaged one), DERVO_TEST_PROGRAMS
(run_exact.exe, vm_recorder.exe, load_library.exe), DERVO_E2E_WORK, WINEPREFIX.
"""

import os
import shutil
import unittest

from tests import support
from tests.e2e import harness, wintools

DOCUMENT = "notes.dervodoc"


class LoadedDllsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        launchers = wintools.launchers()
        cls.exact_launcher = launchers["exact"]
        cls.packaged_launcher = launchers["packaged"]
        cls.driver = wintools.test_program("run_exact.exe")
        cls.recorder = wintools.test_program("vm_recorder.exe")
        cls.loader = wintools.test_program("load_library.exe")
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "windows", "e2e-loaded-dlls"), "loaded-dlls")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        wintools.keep_server_running()

    def run_logged(self, exe, line, folder, set_env=None):
        """Starts exe with the command line in folder, without PATH and with the variables of set_env; its
        exit code and the DLLs that its thread loaded."""
        code, log = wintools.run_exact_logged(self.driver, exe, line, folder,
                                              set_env=dict(set_env or {}, WINEDEBUG=wintools.LOADDLL),
                                              unset_env=("PATH",))
        return code, wintools.loaded_dlls(log, os.path.basename(exe))

    def start(self, launcher, name, install):
        """A successful start of launcher from a folder of its own: the DLLs it loaded."""
        folder = os.path.join(self.work, name)
        support.make_install_folder(folder, launcher, vm=self.recorder, beside=not install,
                                    runtime="runtime/bin" if install else None)
        support.write(os.path.join(folder, DOCUMENT), b"a document\r\n")
        exe = os.path.join(folder, "dervo.exe")
        # The packaged build writes its report into the user's folder for the product, the exact build
        # where it starts: the run that writes it, whichever way, is the run measured.
        user = harness.UserFolder(os.path.join(self.work, name + "-user"), harness.packaged_build_settings("windows")[1])
        code, dlls = self.run_logged(exe, '"%s" %s' % (wintools.to_windows_path(exe), DOCUMENT), folder,
                                     wintools.user_environment(user.folder))
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        report = user.report_path if install else os.path.join(folder, "dervo.out")
        self.assertEqual(support.read(report).split(b"\r\n")[0], b"%d" % code)
        self.assertIsNotNone(harness.read_record(folder, wintools.UNIT_DIGITS), "%s started no VM" % name)
        return dlls

    def brought_by(self, dll):
        """The DLLs that loading dll brings into a process that imports what the packaged build imports."""
        folder = os.path.join(self.work, "load-library")
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "load_library.exe")
        shutil.copyfile(self.loader, exe)
        without_code, without = self.run_logged(exe, "load_library.exe", folder)
        with_code, with_dll = self.run_logged(exe, "load_library.exe " + dll, folder)
        self.assertEqual((without_code, with_code), (0, 0), "load_library.exe could not load %s" % dll)
        return with_dll - without

    def test_the_packaged_build_loads_the_exact_builds_dlls_less_shell32_and_what_it_brings(self):
        shell32 = self.brought_by("shell32.dll")
        # What the comparison stands on: SHELL32 brings USER32 with it, and the exact build loads both.
        self.assertTrue({"shell32.dll", "user32.dll"} <= shell32, "SHELL32 brings %r" % sorted(shell32))
        exact = self.start(self.exact_launcher, "exact", install=False)
        self.assertTrue({"shell32.dll", "user32.dll"} <= exact, "the exact build loaded %r" % sorted(exact))
        packaged = self.start(self.packaged_launcher, "packaged", install=True)
        self.assertEqual(packaged, exact - shell32,
                         "the packaged build loaded %r; the exact build %r; SHELL32 brings %r"
                         % (sorted(packaged), sorted(exact), sorted(shell32)))


if __name__ == "__main__":
    unittest.main()
