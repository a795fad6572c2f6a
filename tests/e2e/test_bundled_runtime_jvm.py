"""The packaged POSIX launcher starts the editor on a real bundled runtime.

The runtime is a real one, made by jlink from the installed JDK, with its java offered under the
candidate name (a hard link, bin/javaw.exe, or bin/java.exe for the java choice): it finds its home from
its own path. The packaged launcher lies in an install folder beside the editor's classes and classpath
file and is started from a document folder; the editor (tests/e2e/editor) records the runtime that ran it
(java.home), the file the kernel started (its command) and what it received. VM launchers planted in the
install folder, the document folder and on PATH are links to the machine's own java: had one run, the
editor's record would name the machine's runtime. The packaged launcher writes its report into the user's
state folder for the product (each case has its own, through XDG_STATE_HOME), never into the install
folder or beside the document. Launches at the same moment leave one whole report: there the stand-in VM
(tests/programs/posix/vm_recorder.cpp) stands in for the runtime, which would only make them slow.

jlink takes some ten seconds, so the runtime is made once per build folder and kept there; it is made
again when the JDK changes.

Environment, set by ctest; by hand the defaults are the POSIX preset's build (build/posix): DERVO_EXE (the
exact launcher), DERVO_PACKAGED_EXE (the packaged one), DERVO_PACKAGED_BUILD_HEADER (its runtime folder and
product name), DERVO_TEST_PROGRAMS (vm_recorder), DERVO_E2E_WORK (a scratch directory), DERVO_JLINK_RUNTIME
(where the runtime is kept).
"""

import collections
import json
import os
import shutil
import subprocess
import unittest

from tests import support
from tests.e2e import harness, posixtools
from tests.e2e.test_real_jvm import EDITOR_SOURCE, machine_java, read_editor_record

# The modules the editor needs.
MODULES = "java.base"
CLASSPATH_TEXT = b"classes\r\n-Ddervo.demo=bundled\r\n-Xmx64m\r\n"
DOCUMENT = "my document.txt"
# Time a VM started by mistake gets to write its record before a case says none ran: a JVM's start.
SETTLE_SECONDS = 5
# Launches started at once, and how many times.
SIMULTANEOUS_LAUNCHES = 8
ROUNDS = 5

# A case: the launcher ("packaged" or "exact") copied into the install folder and started in start_in
# ("documents" or "install") with argv, where {documents} stands for the document folder; the names
# under which the runtime's bin/java is offered (None: no runtime at all); whether VM launchers are
# planted in the install folder, the document folder and on PATH; the file that runs, relative to the
# install folder, or None; the document the editor receives; and whether the launcher is started through
# a symbolic link to it in a folder of links: None, "absolute" (a link to the launcher's absolute path,
# started by its absolute path) or "relative" (a chain of two links with relative targets through a
# second folder, started by a name relative to the current directory).
Case = collections.namedtuple("Case", "name launcher start_in argv runtime_names planted started document link")


def jdk_home():
    """The JDK whose jlink is on PATH (not a wrapper or an alternatives link)."""
    jlink = shutil.which("jlink")
    if jlink is None:
        raise AssertionError("no jlink on PATH: the JDK is a dependency of the tests")
    return os.path.dirname(os.path.dirname(os.path.realpath(jlink)))


def jdk_identity(home, modules=MODULES):
    """What names the JDK a runtime was made from: its folder, its release file and its module image;
    and the modules the runtime holds."""
    with open(os.path.join(home, "release"), encoding="utf-8") as handle:
        release = handle.read()
    modules = os.stat(os.path.join(home, "lib", "modules"))
    return {"home": home, "release": release, "modules": [modules.st_size, modules.st_mtime_ns],
            "jlink modules": modules}


def bundled_runtime(keep, modules=MODULES):
    """A runtime image of modules (comma-separated) made by jlink, kept in keep/runtime and made again when
    the JDK or the modules changed. It is written under another name and renamed into place, so an image
    that exists is whole."""
    home = jdk_home()
    identity = jdk_identity(home, modules)
    image = os.path.join(keep, "runtime")
    stamp = os.path.join(keep, "runtime-source.json")
    try:
        with open(stamp, encoding="utf-8") as handle:
            if json.load(handle) == identity and os.path.isfile(os.path.join(image, "bin", "java")):
                return image
    except (OSError, ValueError):
        pass
    partial = image + ".partial"
    for stale in (image, partial):
        shutil.rmtree(stale, ignore_errors=True)
    os.makedirs(keep, exist_ok=True)
    subprocess.run([os.path.join(home, "bin", "jlink"), "--add-modules", modules, "--strip-debug", "--no-man-pages",
                    "--no-header-files", "--output", partial], check=True, stdin=subprocess.DEVNULL)
    os.rename(partial, image)
    with open(stamp, "w", encoding="utf-8") as handle:
        json.dump(identity, handle)
    return image


def case(name, started, runtime_names=("javaw.exe",), launcher="packaged", start_in="documents",
         argv=("dervo", DOCUMENT), planted=True, document="{documents}/" + DOCUMENT, link=None):
    return Case(name, launcher, start_in, list(argv), runtime_names, planted, started, document, link)


class BundledRuntimeJvmTest(harness.PackagedReports, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        runtime_directory, cls.product = harness.packaged_build_settings("posix")
        # The image's java finds its home as the folder above its own: the runtime folder must be a bin.
        if os.path.basename(runtime_directory.rstrip("/")) != "bin":
            raise unittest.SkipTest("DERVO_RUNTIME_DIRECTORY %r does not end in a bin folder, where a runtime "
                                    "image keeps its java" % runtime_directory)
        cls.runtime_directory = runtime_directory
        cls.launchers = {
            "exact": support.setting("DERVO_EXE", "posix", "dervo"),
            "packaged": support.setting("DERVO_PACKAGED_EXE", "posix", os.path.join("packaged", "dervo")),
        }
        cls.image = bundled_runtime(support.setting("DERVO_JLINK_RUNTIME", "posix", "jlink-runtime"))
        cls.work = os.path.join(support.setting("DERVO_E2E_WORK", "posix", "e2e-bundled-runtime"), "bundled-runtime")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.classes = os.path.join(cls.work, "classes")
        subprocess.run([os.path.join(jdk_home(), "bin", "javac"), "-d", cls.classes,
                        os.path.join(EDITOR_SOURCE, "com", "morvel", "editor", "Editor.java")], check=True)
        cls.java = machine_java()
        cls.recorder = os.path.join(support.setting("DERVO_TEST_PROGRAMS", "posix", "test-programs"), "vm_recorder")

    def lay_out(self, row):
        """The case's install folder, document folder, a folder on PATH and the user's state folder, each
        real (no symlinks above them), so that the paths the launcher and the VM report compare as they are."""
        root = os.path.realpath(os.path.join(self.work, row.name.replace(" ", "-")))
        install, documents, on_path = (os.path.join(root, name) for name in ("Dervo", "My Documents", "On Path"))
        for folder in (install, documents, on_path):
            os.makedirs(folder)
        user = harness.UserFolder(os.path.join(root, "state"), self.product)
        shutil.copyfile(self.launchers[row.launcher], os.path.join(install, "dervo"))
        os.chmod(os.path.join(install, "dervo"), 0o755)
        shutil.copytree(self.classes, os.path.join(install, "classes"))
        with open(os.path.join(install, "dervoeditorclasspath"), "wb") as handle:
            handle.write(CLASSPATH_TEXT)
        with open(os.path.join(documents, DOCUMENT), "wb") as handle:
            handle.write(b"a document\n")
        if row.runtime_names is not None:
            # Hard links: every case has a whole image of its own at no cost, the kept one stays untouched.
            runtime_root = os.path.join(install, os.path.dirname(self.runtime_directory.rstrip("/")))
            shutil.copytree(self.image, runtime_root, copy_function=os.link)
            for name in row.runtime_names:
                os.link(os.path.join(runtime_root, "bin", "java"), os.path.join(runtime_root, "bin", name))
        if row.planted:
            for folder in (install, documents, on_path):
                for name in ("javaw.exe", "java.exe"):
                    os.symlink(self.java, os.path.join(folder, name))
        return install, documents, on_path, user

    def run_case(self, row):
        install, documents, on_path, user = self.lay_out(row)
        argv = [argument.format(documents=documents) for argument in row.argv]
        launcher = os.path.join(install, "dervo")
        start_in = documents if row.start_in == "documents" else install
        if row.link == "absolute":
            links = os.path.join(os.path.dirname(install), "Links")
            os.makedirs(links)
            os.symlink(launcher, os.path.join(links, "dervo"))
            launcher = os.path.join(links, "dervo")
        elif row.link == "relative":
            links, more_links = (os.path.join(os.path.dirname(install), name) for name in ("Links", "More Links"))
            os.makedirs(links)
            os.makedirs(more_links)
            os.symlink(os.path.join("..", "More Links", "dervo"), os.path.join(links, "dervo"))
            os.symlink(os.path.join("..", "Dervo", "dervo"), os.path.join(more_links, "dervo"))
            launcher = os.path.relpath(os.path.join(links, "dervo"), start_in)
        code, errors = posixtools.run_capturing_errors(launcher, argv, start_in, path=on_path,
                                                       extra_env=posixtools.user_environment(user.folder))
        # Whatever the launcher starts works in the launcher's folder, the install folder.
        record = read_editor_record(install, timeout=60 if row.started else SETTLE_SECONDS)
        return install, documents, on_path, user, code, errors, record

    def check_case(self, row, install, documents, on_path, user, code, errors, record):
        for folder in (documents, on_path):
            self.assertFalse(os.path.exists(os.path.join(folder, "editor-record.txt")), "a VM ran in " + folder)
        if row.launcher == "exact":
            self.assertEqual(os.listdir(user.folder), [], "the exact build wrote into the user's folder")
            report = support.read(os.path.join(install, harness.REPORT_NAME))
            self.assertFalse(os.path.exists(os.path.join(documents, harness.REPORT_NAME)),
                             "a report beside the document")
        else:
            report = self.packaged_report(user, install, documents)
        word = "java" if "java" in row.argv else "javaw"
        document = row.document.format(documents=documents)

        tail = b'\r\ndervoeditorclasspath\r\n-Ddervo.demo=bundled\r\n-Xmx64m\r\n"%s"\r\n%s\r\n' % (
            document.encode(), word.encode())
        if row.started is None:
            self.assertIsNone(record, "a VM ran: %r" % (record,))
            self.assertEqual(code, 255)
            self.assertEqual(report, b"-1" + tail)
            if row.launcher == "exact":
                self.assertEqual(errors, b"", "the exact build printed something")
            else:
                self.assertEqual(errors.decode(), '%s: The editor cannot start: its Java runtime is missing.\n\n'
                                 'Reinstall the editor, or tell its supplier.\n\nFor its supplier: there is no %s.exe '
                                 '(nor %s.com) in the folder "%s" of "%s".\n\nThe launch report is in "%s".\n'
                                 % (self.product, word, word, self.runtime_directory, install, user.report_path))
            return

        self.assertIsNotNone(record, "the editor did not run")
        pid = int(record["pid"])
        self.assertEqual(code, pid & 0xFF)
        if row.launcher == "packaged":
            # The packaged build's own line: this runtime has no base archive, so the VM gets no archive.
            runtime_root = os.path.dirname(self.runtime_directory.rstrip("/"))
            tail += (b"class-data-archive: none (the runtime has no base archive: %s/lib/server/classes.jsa)\r\n"
                     % runtime_root.encode())
        self.assertEqual(report, b"%d" % pid + tail)
        self.assertEqual(errors, b"")
        self.assertEqual(record["command"], os.path.join(install, row.started))
        self.assertEqual(record["java.home"], os.path.join(install, os.path.dirname(self.runtime_directory.rstrip("/"))))
        self.assertEqual(record["user.dir"], install)
        self.assertEqual((record["argc"], record["arg0"]), ("1", document))
        self.assertEqual(record["java.library.path"], ".\\lib\\Win32")
        self.assertEqual(record["dervo.demo"], "bundled")

    def test_the_editor_runs_on_the_bundled_runtime(self):
        javaw = self.runtime_directory.rstrip("/") + "/javaw.exe"
        java = self.runtime_directory.rstrip("/") + "/java.exe"
        rows = [
            case("javaw.exe", javaw, runtime_names=("javaw.exe", "java.exe")),
            case("java as an argument", java, runtime_names=("javaw.exe", "java.exe"),
                 argv=("dervo", DOCUMENT, "java")),
            case("launcher called java", java, runtime_names=("javaw.exe", "java.exe"), argv=("java", DOCUMENT)),
            # The install folder is the folder of the launcher's own file, wherever a link to it lies.
            case("started through a link", javaw, link="absolute"),
            case("started through a chain of relative links", javaw, link="relative"),
            case("no runtime", None, runtime_names=None),
            # What jlink makes offers bin/java alone, which is not a candidate name.
            case("runtime without javaw.exe", None, runtime_names=()),
            case("java, runtime without java.exe", None, argv=("dervo", DOCUMENT, "java")),
            # The exact build ignores the runtime, finds no VM launcher in its folder or on PATH and says
            # nothing.
            case("exact build", None, launcher="exact", start_in="install", planted=False,
                 argv=("dervo", "{documents}/" + DOCUMENT)),
        ]
        for row, future in zip(rows, harness.run_side_by_side(self.run_case, rows)):
            with self.subTest(row.name):
                self.check_case(row, *future.result())

    def test_launches_at_the_same_moment_leave_one_whole_report(self):
        # Each launch opens a document of its own, which its report's line 5 names: the report that is left
        # is one launch's six lines, never lines of two, and no launch's file of its own is left behind.
        row = case("simultaneous", None, runtime_names=None, planted=False)
        install, documents, _, user = self.lay_out(row)
        runtime = os.path.join(install, self.runtime_directory)
        os.makedirs(runtime)
        shutil.copy(self.recorder, os.path.join(runtime, "javaw.exe"))
        launcher = os.path.join(install, "dervo")
        names = ["document %d.txt" % number for number in range(SIMULTANEOUS_LAUNCHES)]
        for name in names:
            support.write(os.path.join(documents, name), b"a document\n")
        for round_number in range(ROUNDS):
            with self.subTest(round=round_number):
                codes = posixtools.run_together(launcher, [[launcher, name] for name in names], documents,
                                                extra_env=posixtools.user_environment(user.folder))
                expected = [(code, b'dervoeditorclasspath\r\n-Ddervo.demo=bundled\r\n-Xmx64m\r\n"%s/%s"\r\njavaw\r\n'
                             % (documents.encode(), name.encode())) for code, name in zip(codes, names)]
                # The start result is the VM's process id, of which the exit status is the low byte.
                self.check_one_whole_report(user, expected,
                                            lambda line, code: int(line) > 0 and int(line) & 0xFF == code,
                                            (install, documents))


if __name__ == "__main__":
    unittest.main()
