"""The packaged POSIX launcher manages the editor's class-data archive on a real JDK 17 runtime.

Each case has an install folder of its own: the packaged launcher, a runtime that jlink made (java.base, with
its base archive unless the case says otherwise; two runtimes made once per test run, hard-linked into each
install), the small test editor (tests/e2e/editor) as a jar, and a classpath file whose options make the VM
log where each class came from (load.log in the install folder). The user's state folder is the case's own.
A start counts as done when its VM has exited, which is when a training VM writes its archive. Which
archive the VM mapped shows in the log: the editor's own class from "shared objects file (top)" when the
application archive was used, from the jar otherwise.

A JDK 19 or later, which makes and renews the archive itself, is used when the machine has one
(DERVO_NEWER_JDK, else the newest under /usr/lib/jvm); without one its test is skipped.

Environment, set by ctest; by hand the defaults are the POSIX preset's build (build/posix):
DERVO_PACKAGED_EXE, DERVO_PACKAGED_BUILD_HEADER, DERVO_E2E_WORK, DERVO_NEWER_JDK.
"""

import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import unittest

from tests import support
from tests.e2e import harness, posixtools
from tests.e2e.test_bundled_runtime_jvm import jdk_home
from tests.e2e.test_real_jvm import EDITOR_SOURCE, read_editor_record

CLASSPATH_TEXT = b"editor.jar\r\n-Xlog:class+load=info:file=load.log\r\n-Xmx64m\r\n"
EDITOR_CLASS = "com.morvel.editor.Editor"
FROM_ARCHIVE = "shared objects file (top)"
# A VM's start and exit, its archive written; generous for a loaded machine.
START_SECONDS = 60


def feature_version(home):
    try:
        with open(os.path.join(home, "release"), encoding="utf-8") as handle:
            found = re.search(r'^JAVA_VERSION="(\d+)', handle.read(), re.M)
    except OSError:
        return 0
    return int(found.group(1)) if found else 0


def newer_jdk():
    """A JDK of feature version 19 or later with its jlink, or None."""
    given = os.environ.get("DERVO_NEWER_JDK")
    homes = [given] if given else glob.glob("/usr/lib/jvm/*")
    homes = [home for home in homes if feature_version(home) >= 19 and os.path.exists(os.path.join(home, "bin", "jlink"))]
    return max(homes, key=feature_version) if homes else None


def link_runtime(output, modules, base_archive, home=None):
    command = [os.path.join(home or jdk_home(), "bin", "jlink"), "--add-modules", modules, "--strip-debug", "--no-man-pages",
               "--no-header-files", "--output", output]
    if base_archive:
        command.append("--generate-cds-archive")
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return output


def vms_in(folder):
    """The processes that work in folder: the VMs that the launcher started there."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink("/proc/%s/cwd" % entry) == folder and not process_gone(int(entry)):
                found.append(int(entry))
        except OSError:
            pass
    return found


def process_gone(pid):
    """Whether the process has ended (a zombie counts: it runs no more)."""
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii") as handle:
            return handle.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


class Install:
    """One case's install folder and user folder."""

    def __init__(self, suite, name, runtime):
        self.suite = suite
        self.root = os.path.realpath(os.path.join(suite.work, name.replace(" ", "-")))
        self.install = os.path.join(self.root, "Dervo")
        self.user = harness.UserFolder(os.path.join(self.root, "state"), suite.product)
        os.makedirs(self.install)
        shutil.copyfile(suite.launcher, os.path.join(self.install, "dervo"))
        os.chmod(os.path.join(self.install, "dervo"), 0o755)
        shutil.copyfile(suite.jars[0], os.path.join(self.install, "editor.jar"))
        support.write(os.path.join(self.install, "dervoeditorclasspath"), CLASSPATH_TEXT)
        self.use_runtime(runtime)

    def use_runtime(self, runtime):
        root = os.path.join(self.install, os.path.dirname(self.suite.runtime_directory.rstrip("/")))
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(runtime, root, copy_function=os.link)
        os.link(os.path.join(root, "bin", "java"), os.path.join(root, "bin", "javaw.exe"))

    def start(self, environment=None):
        """Starts the editor once and waits for its VM to end. Returns the report's class-data line (None
        when there is none), and where the editor's class came from (None when the editor did not run)."""
        for name in ("editor-record.txt", "load.log"):
            if os.path.exists(os.path.join(self.install, name)):
                os.remove(os.path.join(self.install, name))
        code, errors = posixtools.run_capturing_errors(
            os.path.join(self.install, "dervo"), ["dervo"], self.install,
            extra_env=environment or posixtools.user_environment(self.user.folder))
        self.suite.assertEqual(errors, b"")
        record = read_editor_record(self.install, timeout=START_SECONDS)
        if record is None:
            return self.report_line(), None
        pid = int(record["pid"])
        self.suite.assertEqual(code, pid & 0xFF)
        self.suite.assertTrue(support.wait_for(lambda: process_gone(pid), START_SECONDS), "the VM did not end")
        return self.report_line(), self.editor_source()

    def report_line(self):
        report = self.user.report()
        if report is None:
            return None
        lines = report.decode().split("\r\n")
        self.suite.assertEqual(lines[-1], "")
        self.suite.assertGreaterEqual(len(lines), 7, report)
        # After the six, the packaged build's lines, one "<key>: <value>" each: the options files' first.
        keys = [line.split(": ", 1)[0] for line in lines[6:-1]]
        self.suite.assertLessEqual(set(keys), {"options-file", "class-data-archive"}, report)
        self.suite.assertLessEqual(keys.count("class-data-archive"), 1, report)
        self.suite.assertIn(keys[-1:], ([], ["class-data-archive"], ["options-file"]), report)
        return lines[-2] if keys[-1:] == ["class-data-archive"] else None

    def editor_source(self):
        with open(os.path.join(self.install, "load.log"), encoding="utf-8") as handle:
            for line in handle:
                if " %s source: " % EDITOR_CLASS in line:
                    return line.split(" source: ", 1)[1].strip()
        return None

    def archive(self):
        """The path of the archive last put in place in the report folder; None when there is none."""
        paths = [os.path.join(self.user.report_folder, name) for name in os.listdir(self.user.report_folder)
                 if name.endswith(".jsa")]
        return max(paths, key=lambda path: os.stat(path).st_mtime_ns) if paths else None

    def trained_then_used(self):
        """Two starts: the first trains and the second uses what it made."""
        line, source = self.start()
        self.suite.assertIn("-XX:ArchiveClassesAtExit=", line)
        self.suite.assertEqual(source, "file:" + os.path.join(self.install, "editor.jar"))
        line, source = self.start()
        self.suite.assertEqual(line, "class-data-archive: -XX:SharedArchiveFile=%s (whole, and as it was put in place)"
                               % self.archive())
        self.suite.assertEqual(source, FROM_ARCHIVE)


class ClassDataSharingJvmTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runtime_directory, cls.product = harness.packaged_build_settings("posix")
        if os.path.basename(cls.runtime_directory.rstrip("/")) != "bin":
            raise unittest.SkipTest("DERVO_RUNTIME_DIRECTORY %r does not end in a bin folder" % cls.runtime_directory)
        cls.launcher = support.setting("DERVO_PACKAGED_EXE", "posix", os.path.join("packaged", "dervo"))
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "posix", "e2e-class-data-sharing"), "sharing")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        # Made once per run, side by side: with a base archive, another with one (other modules, so another
        # release file), and one without.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            runtimes = [pool.submit(link_runtime, os.path.join(cls.work, name), modules, base)
                        for name, modules, base in (("runtime", "java.base", True),
                                                    ("other-runtime", "java.base,java.logging", True),
                                                    ("runtime-without-base", "java.base", False))]
            jars = pool.submit(cls.make_jars)
            cls.runtime, cls.other_runtime, cls.runtime_without_base = (future.result() for future in runtimes)
            cls.jars = jars.result()

    @classmethod
    def make_jars(cls):
        """The editor's jar, and a second one of other classes."""
        classes = os.path.join(cls.work, "classes")
        subprocess.run([os.path.join(jdk_home(), "bin", "javac"), "-d", classes,
                        os.path.join(EDITOR_SOURCE, "com", "morvel", "editor", "Editor.java")], check=True)
        jars = []
        for number, extra in enumerate((None, b"another build\n")):
            if extra is not None:
                support.write(os.path.join(classes, "build.txt"), extra)
            jar = os.path.join(cls.work, "editor-%d.jar" % number)
            subprocess.run([os.path.join(jdk_home(), "bin", "jar"), "cf", jar, "-C", classes, "."], check=True)
            jars.append(jar)
        return jars

    def each(self, cases):
        """Runs each case (name, function of an Install) side by side, each in an install of its own."""
        def run(case):
            name, check = case
            install = Install(self, name, self.runtime)
            check(install)
        for (name, _), future in zip(cases, harness.run_side_by_side(run, cases)):
            with self.subTest(name):
                future.result()

    def test_made_on_the_first_start_used_on_the_second_renewed_after_a_change(self):
        def new_jar(install):
            install.trained_then_used()
            shutil.copyfile(self.jars[1], os.path.join(install.install, "editor.jar"))
            install.trained_then_used()

        def new_runtime(install):
            install.trained_then_used()
            first = install.archive()
            install.use_runtime(self.other_runtime)
            install.trained_then_used()
            # Each runtime has an archive of its own name; the first one's is left for its runtime.
            self.assertNotEqual(install.archive(), first)
            self.assertTrue(os.path.exists(first))

        def same_jar_retouched(install):
            install.trained_then_used()
            # Another jar of the same size and time, which the VM itself would take for the first.
            jar = os.path.join(install.install, "editor.jar")
            status = os.stat(jar)
            support.write(os.path.join(install.install, "dervo.identity"), b"sha256 another-build\n")
            os.utime(jar, ns=(status.st_atime_ns, status.st_mtime_ns))
            install.trained_then_used()

        self.each([("new jar", new_jar), ("new runtime", new_runtime),
                   ("new identity", same_jar_retouched)])

    def test_a_damaged_archive_never_stops_the_editor(self):
        def damage(change):
            def check(install):
                install.trained_then_used()
                change(install.archive())
                # The editor starts, without the archive, and trains a new one, which the next start uses.
                line, source = install.start()
                self.assertIn("-XX:ArchiveClassesAtExit=", line)
                self.assertIn("not as it was put in place", line)
                self.assertNotEqual(source, FROM_ARCHIVE)
                line, source = install.start()
                self.assertEqual(source, FROM_ARCHIVE)
            return check

        def cut(path):
            os.truncate(path, os.path.getsize(path) // 2)

        def empty(path):
            os.truncate(path, 0)

        def others(path):
            other = Install(self, "the other " + os.path.basename(path), self.other_runtime)
            other.trained_then_used()
            os.chmod(path, 0o644)
            shutil.copyfile(other.archive(), path)

        self.each([("cut", damage(cut)), ("empty", damage(empty)), ("another runtime's", damage(others))])

    def test_without_a_base_archive_or_a_folder_the_editor_starts_with_none(self):
        def without_base(install):
            install.use_runtime(self.runtime_without_base)
            line, source = install.start()
            self.assertEqual(line, "class-data-archive: none (the runtime has no base archive: runtime/%s)"
                             % "lib/server/classes.jsa")
            self.assertNotEqual(source, FROM_ARCHIVE)

        def unwritable(install):
            # Root writes into any folder it has: a folder where nothing can be made stands for one.
            line, source = install.start({"XDG_STATE_HOME": "/proc/self/dervo-none"})
            self.assertIsNone(line)
            self.assertIsNotNone(source, "the editor did not start")
            if os.geteuid() != 0:
                os.makedirs(install.user.report_folder)
                support.write(install.user.report_path, b"")
                os.chmod(install.user.report_folder, 0o500)
                try:
                    _, source = install.start()
                    self.assertIsNotNone(source, "the editor did not start")
                finally:
                    os.chmod(install.user.report_folder, 0o700)
            # The next start with a folder it can write trains.
            line, _ = install.start()
            self.assertIn("-XX:ArchiveClassesAtExit=", line)

        def sharing_off(install):
            # JDK 17 refuses to start when it would train an archive without its base archive: an option that
            # turns sharing off gets no archive from the launcher.
            support.write(os.path.join(install.install, "dervoeditorclasspath"),
                          CLASSPATH_TEXT.replace(b"-Xmx64m", b"-Xshare:off"))
            line, source = install.start()
            self.assertEqual(line, "class-data-archive: none (the VM options choose the class-data sharing themselves)")
            self.assertIsNotNone(source, "the editor did not start")
            self.assertNotEqual(source, FROM_ARCHIVE)

        def sharing_off_in_the_users_options_file(install):
            # The same from the user's options file, which the VM reads before the launcher's own options.
            config = os.path.join(install.root, "config")
            os.makedirs(os.path.join(config, self.product))
            support.write(os.path.join(config, self.product, "dervo.jvmargs"), b"-Xshare:off\n")
            line, source = install.start(dict(posixtools.user_environment(install.user.folder),
                                              XDG_CONFIG_HOME=config))
            self.assertEqual(line, "class-data-archive: none (the VM options choose the class-data sharing themselves)")
            self.assertIsNotNone(source, "the editor did not start")
            self.assertNotEqual(source, FROM_ARCHIVE)

        self.each([("no base archive", without_base), ("unwritable", unwritable), ("sharing off", sharing_off),
                   ("sharing off in the user's options file", sharing_off_in_the_users_options_file)])

    def test_jdk_19_and_later_make_and_renew_the_archive_themselves(self):
        home = newer_jdk()
        if home is None:
            self.skipTest("no JDK 19 or later on this machine (DERVO_NEWER_JDK)")
        image = link_runtime(os.path.join(self.work, "newer-runtime"), "java.base", True, home)

        def made_then_used(install):
            line, source = install.start()
            archive = os.path.join(install.user.report_folder, [name for name in os.listdir(install.user.report_folder)
                                                                if name.endswith(".jsa")][0])
            self.assertEqual(line, "class-data-archive: -XX:SharedArchiveFile=%s -XX:+AutoCreateSharedArchive "
                             "(the VM makes and renews it)" % archive)
            self.assertNotEqual(source, FROM_ARCHIVE)
            line, source = install.start()
            self.assertEqual(source, FROM_ARCHIVE)
            return archive

        def renewed(install):
            install.use_runtime(image)
            made_then_used(install)
            # Other classes: the launcher removes the archive, which the VM would keep and never map.
            shutil.copyfile(self.jars[1], os.path.join(install.install, "editor.jar"))
            made_then_used(install)

        def cut(install):
            install.use_runtime(image)
            archive = made_then_used(install)
            os.truncate(archive, os.path.getsize(archive) // 2)
            # These VMs find a cut archive themselves: the editor starts without it and makes it again.
            _, source = install.start()
            self.assertIsNotNone(source)
            _, source = install.start()
            self.assertEqual(source, FROM_ARCHIVE)

        self.each([("newer JDK, renewed", renewed), ("newer JDK, cut", cut)])

    def test_two_editors_at_once(self):
        install = Install(self, "two at once", self.runtime)
        launcher = os.path.join(install.install, "dervo")
        for round_number in range(2):
            codes = posixtools.run_together(launcher, [[launcher], [launcher]], install.install,
                                            extra_env=posixtools.user_environment(install.user.folder))
            self.assertNotIn(posixtools.NO_PROCESS, codes)
            # Both VMs run to their end: each makes its own archive, or uses the one in place.
            self.assertTrue(support.wait_for(lambda: not vms_in(install.install), START_SECONDS))
        # The editor starts; if a race left it no archive, it trains one, which the next start uses.
        _, source = install.start()
        self.assertIsNotNone(source)
        _, source = install.start()
        self.assertEqual(source, FROM_ARCHIVE)


if __name__ == "__main__":
    unittest.main()
