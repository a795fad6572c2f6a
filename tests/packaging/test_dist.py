"""tools/dist: the release bundle is reproducible, holds what the guide says, and works as unpacked; it
bundles only an executable that is what its build record describes, only a signed copy whose signature is
whole and made for code signing, and leaves its folder holding exactly what SHA256SUMS lists.

Environment: DERVO_SOURCE_DIR, DERVO_BUILD_DIR (the Windows build: dervo.exe, dervo-branding.json),
DERVO_TEST_PROGRAMS (run_exact.exe, vm_recorder.exe), DERVO_PACKAGING_WORK (a scratch directory),
WINEPREFIX; DERVO_CMAKE (the cmake executable, default cmake on PATH).
"""

import base64
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import unittest
import zipfile

import pefile

from installer import release
from tests import support
from tests.e2e import harness, wintools
from tests.packaging import packaging_support, test_winget
from tests.support import read

SOURCE = support.REPOSITORY

DIST = os.path.join(SOURCE, "tools", "dist")
BUILD = support.setting("DERVO_BUILD_DIR", "windows", ".")
WORK = os.path.join(support.setting("DERVO_PACKAGING_WORK", "windows", "packaging"), "dist")
CMAKE = os.environ.get("DERVO_CMAKE", "cmake")
EXE = os.path.join(BUILD, "dervo.exe")
PACKAGED_EXE = os.path.join(BUILD, "packaged", "dervo.exe")
RECORD = os.path.join(BUILD, "dervo-branding.json")


# The guide's branding example: a product name that the installer's database cannot hold.
BRANDING_EXAMPLE = "Dervö Ëditor — 編集"
# The build's installer is the demonstration's: a release carries it only when asked for by name.
DEMO_RELEASE = dict(os.environ, DERVO_DEMO_RELEASE="1")
NO_DEMO_RELEASE = {key: value for key, value in os.environ.items() if key != "DERVO_DEMO_RELEASE"}


def dist(*arguments, env=None):
    return subprocess.run([DIST] + list(arguments), capture_output=True, text=True,
                          env=NO_DEMO_RELEASE if env is None else env)


def installer_name():
    """The file name of the build's installer."""
    with open(os.path.join(BUILD, "installer", "settings.json"), encoding="utf-8") as handle:
        return release.msi_file_name(json.load(handle))


def scratch(name):
    """An empty scratch folder of a test class."""
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def exe_version(data):
    """The version in the fixed version information of an executable, given as bytes."""
    image = pefile.PE(data=data)
    fixed = image.VS_FIXEDFILEINFO[0]
    return "%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                            fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)


def folder_contents(directory):
    """Every entry of a folder: a file's bytes, or what else it is."""
    contents = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            contents[name] = "link to " + os.readlink(path)
        elif os.path.isdir(path):
            contents[name] = "folder"
        else:
            contents[name] = read(path)
    return contents


class Refusals(unittest.TestCase):
    """Checks that tools/dist stopped as a packager expects: status 1, one message naming the reason and
    no Python traceback, and no output folder made."""

    def assert_refused(self, done, out, *fragments):
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertTrue(done.stderr.startswith("tools/dist: "), done.stderr)
        self.assertNotIn("Traceback", done.stderr)
        for fragment in fragments:
            self.assertIn(fragment, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertFalse(os.path.exists(out))


class DistTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        with open(os.path.join(BUILD, "dervo-branding.json"), encoding="utf-8") as handle:
            record = json.load(handle)
        cls.version = record["version"]
        cls.folder = "dervo-%s-windows-x64" % cls.version
        # The build's installer, which make test makes (make installer does too): the demonstration's, which
        # the release ships when asked for it.
        cls.installer = installer_name()
        assert cls.installer.endswith("-%s-windows-x64-demonstration.msi" % cls.version), cls.installer
        if not os.path.isfile(os.path.join(BUILD, "installer", cls.installer)):
            raise AssertionError("the build has no installer %s: make installer first" % cls.installer)
        cls.outputs = []
        # Two runs that differ in everything that must not matter: time zone, umask, output folder.
        for run, (zone, umask) in enumerate((("UTC", "022"), ("Asia/Tokyo", "077"))):
            out = os.path.join(WORK, "run%d" % run)
            done = subprocess.run(["sh", "-c", 'umask %s && exec "$0" "$@"' % umask, DIST, "--build", BUILD,
                                   "--signed", os.path.join(WORK, "no-signed-copy"), "--out", out],
                                  env=dict(DEMO_RELEASE, TZ=zone), capture_output=True, text=True)
            if done.returncode != 0:
                raise AssertionError("tools/dist failed:\n" + done.stdout + done.stderr)
            cls.outputs.append(out)
        # The exact build's bundle, and the packaged build's, named so that they cannot be confused.
        cls.bundles = {cls.folder: EXE, cls.folder + "-packaged": PACKAGED_EXE}
        cls.zip_name = cls.folder + ".zip"
        cls.zip_path = os.path.join(cls.outputs[0], cls.zip_name)

    def test_two_runs_give_the_same_bytes(self):
        for name in [folder + ".zip" for folder in self.bundles] + [self.installer, "SHA256SUMS"]:
            with self.subTest(name):
                first, second = (read(os.path.join(out, name)) for out in self.outputs)
                self.assertEqual(first, second)

    def test_checksum_lines_check_both_zips_and_the_installer(self):
        names = sorted([folder + ".zip" for folder in self.bundles] + [self.installer])
        self.assertEqual(read(os.path.join(self.outputs[0], self.installer)),
                         read(os.path.join(BUILD, "installer", self.installer)))
        self.assertEqual(sorted(os.listdir(self.outputs[0])), sorted(names + ["SHA256SUMS"]))
        lines = "".join("%s  %s\n" % (hashlib.sha256(read(os.path.join(self.outputs[0], name))).hexdigest(), name)
                        for name in names)
        self.assertEqual(read(os.path.join(self.outputs[0], "SHA256SUMS")), lines.encode())
        done = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.outputs[0], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, "".join(name + ": OK\n" for name in names))

    def test_entries_names_times_and_permissions(self):
        for folder in self.bundles:
            with zipfile.ZipFile(os.path.join(self.outputs[0], folder + ".zip")) as archive:
                infos = archive.infolist()
                self.assertIsNone(archive.testzip())
                self.assertEqual(archive.comment, b"")
            expected = [(folder + "/dervo.exe", 0o755), (folder + "/dervoeditorclasspath.example", 0o644),
                        (folder + "/images/failure-message.png", 0o644), (folder + "/packaging.md", 0o644)]
            self.assertEqual([(i.filename, (i.external_attr >> 16) & 0o7777) for i in infos], expected)
            for info in infos:
                with self.subTest(info.filename):
                    self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0))
                    self.assertEqual(info.external_attr >> 16 & 0o170000, 0o100000)  # a regular file
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                    self.assertEqual(info.extra, b"")

    def test_contents_are_the_build_and_the_docs(self):
        for folder, exe in self.bundles.items():
            with self.subTest(folder), zipfile.ZipFile(os.path.join(self.outputs[0], folder + ".zip")) as archive:
                self.assertEqual(archive.read(folder + "/dervo.exe"), read(exe))
                self.assertEqual(archive.read(folder + "/packaging.md"),
                                 read(os.path.join(SOURCE, "docs", "packaging.md")))
                # Every image the guide shows is in the zip, where the guide's link leads.
                guide = read(os.path.join(SOURCE, "docs", "packaging.md")).decode("utf-8")
                links = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", guide)
                self.assertTrue(links)
                for link in links:
                    self.assertEqual(archive.read(folder + "/" + link), read(os.path.join(SOURCE, "docs", link)))
                example = archive.read(folder + "/dervoeditorclasspath.example")
                self.assertEqual(example, read(os.path.join(SOURCE, "docs", "dervoeditorclasspath.example"))
                                 .replace(b"\n", b"\r\n"))

    def test_a_signed_copy_is_bundled_only_if_it_is_this_build_signed(self):
        keys = os.path.join(WORK, "keys")
        os.makedirs(keys)
        cert, key, password_file = packaging_support.make_certificate(keys, "dist test pass")
        # The same build signed, and a build that differs in one byte of its DOS stub, signed.
        other = os.path.join(WORK, "other-build.exe")
        data = bytearray(read(os.path.join(BUILD, "dervo.exe")))
        stub = data.find(b"DOS mode")
        self.assertGreater(stub, 0)
        data[stub] ^= 0x20
        with open(other, "wb") as handle:
            handle.write(bytes(data))
        copies = {}
        for name, source in (("signed", os.path.join(BUILD, "dervo.exe")), ("stale", other)):
            copies[name] = os.path.join(WORK, name)
            done = subprocess.run([os.path.join(SOURCE, "tools", "sign"), "--cert", cert, "--key", key,
                                   "--key-password-file", password_file, "--out",
                                   os.path.join(copies[name], "dervo.exe"), source],
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        out = os.path.join(WORK, "with-signed")
        done = subprocess.run([DIST, "--build", BUILD, "--signed", copies["signed"], "--out", out],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("dervo.exe signed", done.stdout)
        with zipfile.ZipFile(os.path.join(out, self.zip_name)) as archive:
            self.assertEqual(archive.read(self.folder + "/dervo.exe"),
                             read(os.path.join(copies["signed"], "dervo.exe")))

        out = os.path.join(WORK, "with-stale")
        done = subprocess.run([DIST, "--build", BUILD, "--signed", copies["stale"], "--out", out],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("was signed from another build", done.stderr)
        self.assertFalse(os.path.exists(out))

    def test_missing_build_is_reported(self):
        done = subprocess.run([DIST, "--build", os.path.join(WORK, "no-build"), "--out", os.path.join(WORK, "none")],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("build the Windows launchers first", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(WORK, "none")))

    def test_the_demonstrations_installer_is_left_out_unless_asked_for(self):
        out = os.path.join(WORK, "demonstration not asked for")
        done = dist("--build", BUILD, "--signed", os.path.join(WORK, "no-signed-copy"), "--out", out)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        zips = sorted(folder + ".zip" for folder in self.bundles)
        self.assertEqual(sorted(os.listdir(out)), sorted(zips + ["SHA256SUMS"]))
        for name in zips:
            self.assertEqual(read(os.path.join(out, name)), read(os.path.join(self.outputs[0], name)))
        self.assertEqual(done.stderr, "tools/dist: left out of the release: the installer %s is the demonstration's: "
                         "it carries the tests' example editor (DERVO_APP_DIRECTORY is empty) and the tests' stand-in "
                         "VM as its javaw.exe (DERVO_RUNTIME_IMAGE is empty). A release must not look like a product: "
                         "configure DERVO_APP_DIRECTORY and DERVO_RUNTIME_IMAGE (docs/packaging.md, \"The installer\"), "
                         "or set DERVO_DEMO_RELEASE=1 to ship the demonstration as it is\n" % self.installer)
        self.assertNotIn(".msi", done.stdout)

    def test_unpacked_bundle_starts_the_editor_with_the_example_classpath(self):
        # The guide's recipe: unpack, rename the example to dervoeditorclasspath, and put the VM launcher
        # where each build looks for it: beside the exact build, in the runtime folder of the packaged one.
        # The exact build writes its report where it works, the packaged one in the user's folder.
        tokens = read(os.path.join(SOURCE, "docs", "dervoeditorclasspath.example")).decode("ascii").split()
        product = harness.read_packaged_build_header(
            os.path.join(BUILD, "generated", "launcher", "entry", "packaged_build.h"))[1]
        for folder, vm_place in ((self.folder, ""), (self.folder + "-packaged", os.path.join("runtime", "bin"))):
            with self.subTest(folder):
                install = os.path.join(WORK, "Program Files " + folder)
                os.makedirs(install)
                with zipfile.ZipFile(os.path.join(self.outputs[0], folder + ".zip")) as archive:
                    archive.extractall(install)
                unpacked = os.path.join(install, folder)
                os.rename(os.path.join(unpacked, "dervoeditorclasspath.example"),
                          os.path.join(unpacked, "dervoeditorclasspath"))
                os.makedirs(os.path.join(unpacked, vm_place), exist_ok=True)
                shutil.copyfile(packaging_support.program("vm_recorder.exe"),
                                os.path.join(unpacked, vm_place, "javaw.exe"))
                user = harness.UserFolder(os.path.join(WORK, "User " + folder), product)
                code = wintools.run_exact(packaging_support.program("run_exact.exe"),
                                          os.path.join(unpacked, "dervo.exe"), "dervo.exe", unpacked,
                                          set_env=wintools.user_environment(user.folder), unset_env=("PATH",))
                self.assertGreater(code, 0)
                self.assertLess(code, 0x80000000)
                packaged = vm_place != ""
                report = read(user.report_path if packaged else os.path.join(unpacked, harness.REPORT_NAME))
                self.assertEqual(report.split(b"\r\n")[:2], [b"%d" % code, b"dervoeditorclasspath"])
                self.assertEqual(os.path.exists(os.path.join(unpacked, harness.REPORT_NAME)), not packaged)
                argv = packaging_support.read_vm_arguments(unpacked)
                self.assertIsNotNone(argv, "the stand-in VM was not started")
                self.assertEqual(argv, ["javaw", "-cp", tokens[0], "-Djava.library.path=.\\lib\\Win32", tokens[1],
                                        tokens[2], "com.morvel.editor.Editor"])


class WingetManifestTest(test_winget.SchemaCheck):
    """The winget manifest that make dist writes beside SHA256SUMS: from the build's release settings, the
    branding record and the installer it ships, its codes read from that installer's Property table."""

    @classmethod
    def setUpClass(cls):
        cls.work = scratch("winget")
        cls.build = os.path.join(cls.work, "build")
        cls.installer = installer_name()
        for name in ("dervo.exe", "packaged/dervo.exe", "dervo-branding.json", "installer/settings.json",
                     "installer/" + cls.installer):
            write(os.path.join(cls.build, *name.split("/")), read(os.path.join(BUILD, *name.split("/"))))
        cls.release = {"package_identifier": "", "release_url": "https://downloads.example.com/dervo/",
                       "license": "Proprietary"}
        cls.out, cls.done = cls.bundle("dist", cls.release)

    @classmethod
    def bundle(cls, name, settings):
        write(os.path.join(cls.build, "release.json"), json.dumps(settings).encode())
        out = os.path.join(cls.work, name)
        return out, dist("--build", cls.build, "--signed", os.path.join(cls.work, "no signed copy"), "--out", out,
                         env=DEMO_RELEASE)

    def manifest_names(self):
        return sorted(name for name in os.listdir(self.out) if name.endswith(".yaml"))

    def test_the_manifest_lies_beside_sha256sums_which_lists_it(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout + self.done.stderr)
        self.assertEqual(self.done.stderr, "")
        manifests = ["Morvel.Dervo.installer.yaml", "Morvel.Dervo.locale.en-US.yaml", "Morvel.Dervo.yaml"]
        self.assertEqual(self.manifest_names(), manifests)
        for name in manifests:
            self.assertIn("wrote %s (winget manifest)\n" % os.path.join(self.out, name), self.done.stdout)
        checked = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=self.out, capture_output=True,
                                 text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(sorted(line.split(": ")[0] for line in checked.stdout.splitlines()),
                         sorted(set(os.listdir(self.out)) - {"SHA256SUMS"}))

    def test_its_fields_are_those_of_the_shipped_installer(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout + self.done.stderr)
        documents = self.assert_follows_the_schema({name: read(os.path.join(self.out, name))
                                                    for name in self.manifest_names()})
        shipped = os.path.join(self.out, self.installer)
        table = subprocess.run(["msiinfo", "export", shipped, "Property"], capture_output=True, text=True, check=True)
        rows = dict(line.split("\t", 1) for line in table.stdout.splitlines()[3:] if line)
        with open(RECORD, encoding="utf-8") as handle:
            record = json.load(handle)
        self.assertEqual(documents["version"]["PackageVersion"], record["version"])
        self.assertEqual(documents["defaultLocale"]["PackageName"], record["product_name"])
        self.assertEqual(documents["defaultLocale"]["Publisher"], record["company_name"])
        self.assertEqual(documents["defaultLocale"]["License"], "Proprietary")
        for entry in documents["installer"]["Installers"]:
            self.assertEqual(entry["ProductCode"], rows["ProductCode"])
            self.assertEqual(entry["AppsAndFeaturesEntries"], [{"UpgradeCode": rows["UpgradeCode"]}])
            self.assertEqual(entry["InstallerSha256"], hashlib.sha256(read(shipped)).hexdigest().upper())
            self.assertEqual(entry["InstallerUrl"], "https://downloads.example.com/dervo/" + self.installer)
        self.assertEqual([entry["Scope"] for entry in documents["installer"]["Installers"]], ["user", "machine"])

    def test_without_the_release_settings_it_says_what_is_missing(self):
        cases = [({"release_url": ""}, "the winget manifest needs DERVO_RELEASE_URL: configure -DDERVO_RELEASE_URL=..."),
                 ({"license": "", "release_url": ""}, "the winget manifest needs DERVO_RELEASE_URL and DERVO_LICENSE")]
        for index, (changes, message) in enumerate(cases):
            with self.subTest(message):
                out, done = self.bundle("without %d" % index, dict(self.release, **changes))
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("tools/dist: left out of the release: " + message, done.stderr)
                self.assertEqual(sorted(name for name in os.listdir(out) if not name.endswith(".zip")),
                                 sorted(["SHA256SUMS", self.installer]))


class ReleaseSettingsTest(unittest.TestCase):
    """The winget manifest's settings, checked when configuring and written where tools/dist reads them;
    and an installer that the release carries must be there."""

    def test_configuring_checks_and_writes_them(self):
        build = scratch("release settings")
        done = configure(build, "-DDERVO_RELEASE_URL=https://downloads.example.com/dervo/", "-DDERVO_LICENSE=MIT",
                         "-DDERVO_PACKAGE_IDENTIFIER=Example.Dervo")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(build, "release.json"), encoding="utf-8") as handle:
            self.assertEqual(json.load(handle), {"package_identifier": "Example.Dervo", "license": "MIT",
                                                 "release_url": "https://downloads.example.com/dervo/"})
        cases = [("DERVO_RELEASE_URL", "http://downloads.example.com/", "give the https:// address"),
                 ("DERVO_LICENSE", "X", "names the license in one line of 3 to 512 characters"),
                 ("DERVO_PACKAGE_IDENTIFIER", "Example Dervo", "two to eight parts joined by dots")]
        for name, value, message in cases:
            with self.subTest(name):
                done = configure(build, "-D%s=%s" % (name, value))
                self.assertNotEqual(done.returncode, 0)
                text = " ".join(done.stderr.split())
                self.assertIn("%s is '%s'" % (name, value), text)
                self.assertIn(message, text)
                self.assertIn("cmake -U %s" % name, text)
                done = configure(build, "-U%s" % name)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_an_installer_the_release_carries_must_have_been_made(self):
        build = scratch("no installer made")
        for name in ("dervo.exe", "packaged/dervo.exe", "dervo-branding.json", "installer/settings.json"):
            write(os.path.join(build, *name.split("/")), read(os.path.join(BUILD, *name.split("/"))))
        out = os.path.join(build, "dist")
        done = dist("--build", build, "--signed", os.path.join(build, "no signed copy"), "--out", out, env=DEMO_RELEASE)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(done.stderr, "tools/dist: the build has made no installer %s, which the release carries; "
                         "make it first (make installer), or bundle with make dist, which makes it\n"
                         % os.path.join(build, "installer", installer_name()))
        self.assertFalse(os.path.exists(out))


class BuildRecordTest(Refusals):
    """The version comes from the executable, and the build record must describe it."""

    @classmethod
    def setUpClass(cls):
        cls.work = scratch("record")
        cls.record = read(RECORD).decode("utf-8")
        cls.fields = json.loads(cls.record)

    def bundle(self, name, exe, record):
        """tools/dist on a build folder holding exe and record (bytes), with no signed copy."""
        build = os.path.join(self.work, name)
        write(os.path.join(build, "dervo.exe"), exe)
        write(os.path.join(build, "packaged", "dervo.exe"), read(PACKAGED_EXE))
        write(os.path.join(build, "dervo-branding.json"), record)
        out = os.path.join(self.work, name + " out")
        return dist("--build", build, "--signed", os.path.join(self.work, "no signed copy"), "--out", out), out

    def test_a_record_that_cannot_be_read_ends_with_a_message(self):
        version_line = '"version": "%s"' % self.fields["version"]
        self.assertIn(version_line, self.record)
        product_line = '"product_name": "%s"' % self.fields["product_name"]
        self.assertIn(product_line, self.record)
        cases = [
            ("Latin-1 text", self.record.replace(product_line, '"product_name": "Dervö"').encode("latin-1", "replace"),
             "is not UTF-8 text"),
            ("UTF-16 text", self.record.encode("utf-16"), "is not UTF-8 text"),
            ("a lone byte 0xFF", b"\xff", "is not UTF-8 text"),
            ("an empty file", b"", "is not a JSON record"),
            ("not JSON", b"version = 1.0.0.0\n", "is not a JSON record"),
            ("a UTF-8 byte-order mark", b"\xef\xbb\xbf" + self.record.encode(), "is not a JSON record"),
            ("a JSON list", b"[]", "lacks the text field version"),
            ("no product name", json.dumps(dict(self.fields, product_name=None)).encode(),
             "lacks the text field product_name"),
            ("no version", self.record.replace(version_line + ",", "").encode(), "lacks the text field version"),
            ("a number for the version", self.record.replace(version_line, '"version": 1').encode(),
             "lacks the text field version"),
        ]
        for index, (name, record, message) in enumerate(cases):
            with self.subTest(name):
                done, out = self.bundle("unreadable %d" % index, read(EXE), record)
                self.assert_refused(done, out, "dervo-branding.json " + message)

    def test_an_executable_that_the_record_does_not_describe_is_refused(self):
        def record_with(key, value):
            return json.dumps(dict(self.fields, **{key: value}), ensure_ascii=False).encode("utf-8")

        version = self.fields["version"]
        cases = [
            ("another version", read(EXE), record_with("version", "9.9.9.9"),
             "the version is '%s' in the executable but '9.9.9.9' in the record" % version),
            ("another product name", read(EXE), record_with("product_name", "Dervö Ëditor"),
             "ProductName is '%s' in the executable but 'Dervö Ëditor' in the record"
             % self.fields["product_name"]),
            ("another copyright", read(EXE), record_with("copyright", "© 2027 Other"), "LegalCopyright is"),
            ("no version information", read(packaging_support.program("vm_recorder.exe")), self.record.encode(),
             "carries no version information"),
            ("a text file", b"MZ is not enough\n", self.record.encode(), "is not a Windows executable"),
            ("a truncated executable", read(EXE)[:700], self.record.encode(), "is not a Windows executable"),
        ]
        for index, (name, exe, record, message) in enumerate(cases):
            with self.subTest(name):
                done, out = self.bundle("mismatch %d" % index, exe, record)
                self.assert_refused(done, out, "dervo.exe", message)

    def test_a_matching_record_names_the_bundle_after_the_executable(self):
        done, out = self.bundle("matching", read(EXE), self.record.encode())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(sorted(os.listdir(out)),
                         ["SHA256SUMS", "dervo-%s-windows-x64-packaged.zip" % exe_version(read(EXE)),
                          "dervo-%s-windows-x64.zip" % exe_version(read(EXE))])


def configure(build, *options):
    """Configures a build of the launchers alone, from the Windows preset, in a folder of its own."""
    return subprocess.run([CMAKE, "-S", SOURCE, "--preset", "windows", "-B", build, "-DDERVO_BUILD_TESTS=OFF"]
                          + list(options), capture_output=True, text=True, cwd=SOURCE)


def build_launchers(build):
    """The launchers, and the stand-in VM that the demonstration's installer carries."""
    return subprocess.run([CMAKE, "--build", build, "--target", "dervo", "dervo_packaged", "vm_recorder"],
                          capture_output=True, text=True)


class ReleaseFolderTest(Refusals):
    """Real builds: one of version 2.1.0.7 bundled before the test build (another version) into the same
    folder, then configured for 9.9.9.9 and not built again, as when that build failed: the configuration
    wrote the new record, and the 2.1.0.7 executable is still there. The 2.1.0.7 build has the guide's
    branding example for its product name, which the installer's database cannot hold."""

    @classmethod
    def setUpClass(cls):
        cls.work = scratch("releases")
        # Kept from run to run, beside the scratch folders, so that a run rebuilds only what changed.
        cls.other = os.path.join(support.setting("DERVO_PACKAGING_WORK", "windows", "packaging"), "dist-build-2.1.0.7")
        for step in (lambda: configure(cls.other, "-DDERVO_VERSION=2.1.0.7", "-DDERVO_ICON=",
                                       "-DDERVO_PRODUCT_NAME=" + BRANDING_EXAMPLE),
                     lambda: build_launchers(cls.other)):
            done = step()
            if done.returncode != 0:
                raise AssertionError("the 2.1.0.7 build failed:\n" + done.stdout + done.stderr)
        cls.out = os.path.join(cls.work, "dist")
        cls.first = dist("--build", cls.other, "--signed", os.path.join(cls.work, "no signed copy"), "--out", cls.out)
        cls.first_contents = folder_contents(cls.out) if os.path.isdir(cls.out) else {}
        # The demonstration's installer asked for: the name stops it, and only it.
        cls.branded_out = os.path.join(cls.work, "branding example")
        cls.branded = dist("--build", cls.other, "--signed", os.path.join(cls.work, "no signed copy"), "--out",
                           cls.branded_out, env=DEMO_RELEASE)

        # The configuration checks every setting it is given, so no setting that it takes can make the
        # build fail; what a failed build leaves is the new record beside the old executable.
        cls.reconfigured = configure(cls.other, "-DDERVO_VERSION=9.9.9.9")

    def test_the_first_bundle_is_named_after_its_executable(self):
        self.assertEqual(self.first.returncode, 0, self.first.stdout + self.first.stderr)
        name = "dervo-2.1.0.7-windows-x64.zip"
        self.assertEqual(sorted(self.first_contents), ["SHA256SUMS", "dervo-2.1.0.7-windows-x64-packaged.zip", name])
        with zipfile.ZipFile(io.BytesIO(self.first_contents[name])) as archive:
            self.assertEqual(exe_version(archive.read("dervo-2.1.0.7-windows-x64/dervo.exe")), "2.1.0.7")

    def test_the_branding_example_bundles_all_but_the_installer_and_says_why(self):
        self.assertEqual(self.branded.returncode, 0, self.branded.stdout + self.branded.stderr)
        self.assertEqual(sorted(os.listdir(self.branded_out)), sorted(self.first_contents))
        self.assertEqual(folder_contents(self.branded_out), self.first_contents)
        self.assertRegex(self.branded.stderr, r"\Atools/dist: left out of the release: the installer cannot be made "
                         r"from this build's settings: '%s' holds (.) \(U\+[0-9A-F]{4}\), which the installer's "
                         r"database cannot hold[^\n]*\n\Z" % BRANDING_EXAMPLE)

    def test_an_executable_left_by_a_failed_build_is_refused(self):
        self.assertEqual(self.reconfigured.returncode, 0, self.reconfigured.stdout + self.reconfigured.stderr)
        with open(os.path.join(self.other, "dervo-branding.json"), encoding="utf-8") as handle:
            self.assertEqual(json.load(handle)["version"], "9.9.9.9")
        self.assertEqual(exe_version(read(os.path.join(self.other, "dervo.exe"))), "2.1.0.7")
        out = os.path.join(self.work, "after the failed build")
        done = dist("--build", self.other, "--signed", os.path.join(self.work, "no signed copy"), "--out", out)
        self.assert_refused(done, out, "the version is '2.1.0.7' in the executable but '9.9.9.9' in the record",
                            "build it again (make build-windows)")

    def test_a_new_release_leaves_only_what_sha256sums_lists(self):
        # The test build's release into the folder that holds the 2.1.0.7 one.
        out = os.path.join(self.work, "dist again")
        shutil.copytree(self.out, out)
        zip_name = "dervo-%s-windows-x64.zip" % exe_version(read(EXE))
        installer = installer_name()
        # The test build's release has its installer too (make test makes it), asked for by name.
        zip_names = sorted([zip_name, zip_name.replace(".zip", "-packaged.zip"), installer])
        old_names = ["dervo-2.1.0.7-windows-x64-packaged.zip", "dervo-2.1.0.7-windows-x64.zip"]
        self.assertEqual(sorted(os.listdir(out)), ["SHA256SUMS"] + old_names)
        self.assertNotEqual(zip_name, "dervo-2.1.0.7-windows-x64.zip")
        write(os.path.join(out, zip_name + ".partial"), b"left by a run that was stopped")
        write(os.path.join(out, "SHA256SUMS.partial"), b"left by a run that was stopped")
        done = dist("--build", BUILD, "--signed", os.path.join(self.work, "no signed copy"), "--out", out,
                    env=DEMO_RELEASE)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for old in old_names:
            self.assertIn("removed %s (not part of this release)" % os.path.join(out, old), done.stdout)
        self.assertEqual(sorted(os.listdir(out)), sorted(["SHA256SUMS"] + zip_names))
        listed = [line.split("  ")[1] for line in read(os.path.join(out, "SHA256SUMS")).decode().splitlines()]
        self.assertEqual(listed, zip_names)
        checked = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=out, capture_output=True,
                                 text=True)
        self.assertEqual(checked.stdout, "".join(name + ": OK\n" for name in zip_names), checked.stderr)

    def test_an_entry_that_tools_dist_did_not_write_stops_it(self):
        cases = [
            ("a file of notes", lambda path: write(os.path.join(path, "notes.txt"), b"release notes"), "notes.txt"),
            ("a hidden file", lambda path: write(os.path.join(path, ".upload-state"), b""), ".upload-state"),
            ("a folder named like a bundle", lambda path: os.mkdir(os.path.join(path, "dervo-0.9.0.0-windows-x64.zip")),
             "dervo-0.9.0.0-windows-x64.zip"),
            ("a link named like a bundle",
             lambda path: os.symlink(EXE, os.path.join(path, "dervo-0.9.0.0-windows-x64.zip")),
             "dervo-0.9.0.0-windows-x64.zip"),
        ]
        for index, (name, add, entry_name) in enumerate(cases):
            with self.subTest(name):
                out = os.path.join(self.work, "foreign %d" % index)
                shutil.copytree(self.out, out)
                add(out)
                before = folder_contents(out)
                done = dist("--build", BUILD, "--signed", os.path.join(self.work, "no signed copy"), "--out", out)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stderr, "tools/dist: %s holds %s, which tools/dist did not write; it keeps that "
                                 "folder to the files that SHA256SUMS lists, so move it elsewhere or give another "
                                 "--out\n" % (out, entry_name))
                self.assertEqual(folder_contents(out), before)


def der_length(data):
    """The length of the DER element at the start of data, header included (definite lengths only)."""
    if data[1] < 0x80:
        return 2 + data[1]
    count = data[1] & 0x7F
    return 2 + count + int.from_bytes(data[2:2 + count], "big")


def pem_body(path):
    """The DER bytes of the first PEM certificate in a file."""
    text = read(path).decode("ascii")
    return base64.b64decode(text.split("-----BEGIN CERTIFICATE-----")[1].split("-----END CERTIFICATE-----")[0])


class SignatureTest(Refusals):
    """Signed copies made with osslsigncode (tools/sign) and throwaway openssl certificates: a signature
    is bundled only when it is whole and its certificate is one for code signing."""

    @classmethod
    def setUpClass(cls):
        cls.work = scratch("signatures")
        cls.serial = 0x5EED0000
        cls.key = cls.openssl_key("signer.key")
        cls.authority_key = cls.openssl_key("authority.key")
        cls.authority = cls.certificate("authority.pem", "/CN=Dervo throwaway authority", cls.authority_key,
                                        ["keyUsage=critical,keyCertSign"])

    @classmethod
    def openssl_key(cls, name):
        path = os.path.join(cls.work, name)
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path],
                       check=True, capture_output=True)
        return path

    @classmethod
    def certificate(cls, name, subject, key, extensions, authority=None):
        """A certificate for key with the given extensions, self-signed or issued by the throwaway
        authority; a fixed serial number keeps its length, and so the signature's, the same every run."""
        cls.serial += 1
        path = os.path.join(cls.work, name)
        arguments = ["openssl", "req", "-x509", "-key", key, "-subj", subject, "-days", "2",
                     "-set_serial", str(cls.serial), "-out", path]
        for extension in extensions:
            arguments += ["-addext", extension]
        if authority:
            arguments += ["-CA", cls.authority, "-CAkey", cls.authority_key]
        subprocess.run(arguments, check=True, capture_output=True)
        return path

    def sign(self, name, certificates):
        """This build's dervo.exe signed by tools/sign with the signer key and the given certificate file,
        in a signed-copy folder of its own."""
        folder = os.path.join(self.work, name)
        done = subprocess.run([os.path.join(SOURCE, "tools", "sign"), "--cert", certificates, "--key", self.key,
                               "--out", os.path.join(folder, "dervo.exe"), EXE],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return folder

    def bundle(self, signed, name):
        out = os.path.join(self.work, name + " out")
        return dist("--build", BUILD, "--signed", signed, "--out", out), out

    def assert_bundled(self, done, out, signed):
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("(dervo.exe signed)", done.stdout)
        zip_name = "dervo-%s-windows-x64" % exe_version(read(EXE))
        with zipfile.ZipFile(os.path.join(out, zip_name + ".zip")) as archive:
            self.assertEqual(archive.read(zip_name + "/dervo.exe"), read(os.path.join(signed, "dervo.exe")))

    def test_the_certificate_must_be_one_for_code_signing(self):
        cases = [
            ("code signing", ["extendedKeyUsage=codeSigning"], None),
            ("code signing, key usage digital signature, not an authority",
             ["basicConstraints=critical,CA:FALSE", "extendedKeyUsage=codeSigning",
              "keyUsage=critical,digitalSignature"], None),
            # openssl marks a certificate it makes with req -x509 as an authority unless told otherwise.
            ("code signing, key usage digital signature, an authority",
             ["extendedKeyUsage=codeSigning", "keyUsage=critical,digitalSignature"],
             "marked as a certificate authority (CA:TRUE), but its key usage does not allow certificate signing"),
            ("server authentication", ["extendedKeyUsage=serverAuth"],
             "not for code signing (extended key usage: TLS Web Server Authentication)"),
            ("e-mail protection", ["extendedKeyUsage=emailProtection"],
             "not for code signing (extended key usage: E-mail Protection)"),
            ("code signing among others", ["extendedKeyUsage=serverAuth,codeSigning"], None),
            ("no extended key usage", [], "not for code signing (extended key usage: none)"),
            ("code signing, key usage key encipherment only", ["extendedKeyUsage=codeSigning",
                                                               "keyUsage=keyEncipherment"],
             "whose key usage (Key Encipherment) does not allow signing"),
        ]
        for index, (name, extensions, refusal) in enumerate(cases):
            with self.subTest(name):
                certificate = self.certificate("usage %d.pem" % index, "/CN=Dervo usage %d" % index, self.key,
                                               extensions)
                signed = self.sign("usage %d" % index, certificate)
                done, out = self.bundle(signed, "usage %d" % index)
                if refusal is None:
                    self.assert_bundled(done, out, signed)
                else:
                    self.assert_refused(done, out, os.path.join(signed, "dervo.exe"), refusal)

    def test_a_certificate_from_an_authority_needs_its_chain(self):
        leaf = self.certificate("leaf.pem", "/CN=Dervo throwaway leaf", self.key, ["extendedKeyUsage=codeSigning"],
                                authority=True)
        chain = os.path.join(self.work, "leaf and authority.pem")
        write(chain, read(leaf) + read(self.authority))
        cases = [("the leaf and its authority", chain, None),
                 ("the leaf alone", leaf, "Error: unable to get local issuer certificate")]
        for index, (name, certificates, refusal) in enumerate(cases):
            with self.subTest(name):
                signed = self.sign("chain %d" % index, certificates)
                done, out = self.bundle(signed, "chain %d" % index)
                if refusal is None:
                    self.assert_bundled(done, out, signed)
                else:
                    self.assert_refused(done, out, "does not verify against the certificates it carries", refusal)

    def test_a_changed_byte_in_the_certificate_table_is_refused(self):
        certificate = self.certificate("flips.pem", "/CN=Dervo throwaway code signing", self.key,
                                       ["extendedKeyUsage=codeSigning"])
        signed = read(os.path.join(self.sign("flips", certificate), "dervo.exe"))
        image = pefile.PE(data=signed, fast_load=True)
        directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        table, size = directory.VirtualAddress, directory.Size
        self.assertEqual(table + size, len(signed))
        signature_end = table + 8 + der_length(signed[table + 8:])
        self.assertGreater(table + size, signature_end, "this certificate leaves no padding after the signature")
        # Where the parts of the signature lie, found by their bytes.
        verified = subprocess.run(["osslsigncode", "verify", "-in", os.path.join(self.work, "flips", "dervo.exe")],
                                  capture_output=True, text=True)
        file_digest = bytes.fromhex(re.search(r"^Current message digest\s*:\s*(\w+)", verified.stdout, re.M)[1])
        attribute_digest = bytes.fromhex(re.search(r"^\tMessage digest: (\w+)", verified.stdout, re.M)[1])
        certificate_der = pem_body(certificate)
        public_key = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-pubkey"], check=True,
                                    capture_output=True, text=True).stdout
        public_key_der = base64.b64decode("".join(public_key.splitlines()[1:-1]))
        places = {name: signed.find(part, table) for name, part in
                  (("file digest", file_digest), ("attribute digest", attribute_digest),
                   ("certificate", certificate_der), ("public key", public_key_der))}
        for name, place in places.items():
            self.assertGreater(place, table, name)
        damaged = "its signature does not verify against the certificates it carries"
        cases = [
            ("the certificate type in the table's header", table + 6, "its signature cannot be read"),
            ("the file digest that was signed", places["file digest"] + 5,
             damaged + " (osslsigncode verify: the file digest it signed is not this file's)"),
            ("the certificate's public key", places["public key"] + len(public_key_der) // 2, damaged),
            ("the certificate's own signature", places["certificate"] + len(certificate_der) - 1,
             "a certificate of its signature is damaged (openssl verify: certificate signature failure)"),
            ("the message digest among the signed attributes", places["attribute digest"] + 5, damaged),
            ("the last byte of the signature", signature_end - 1, damaged),
            ("the padding after the signature", table + size - 1, "bytes in or after its certificate table"),
        ]
        for name, place, refusal in cases:
            # Left as it is, the PE checksum no longer matches; a checksum made right again leaves
            # the signature alone to show the change.
            for checksum in ("left", "made right"):
                with self.subTest(name, checksum=checksum):
                    data = bytearray(signed)
                    data[place] ^= 0x01
                    if checksum == "made right":
                        changed = pefile.PE(data=bytes(data), fast_load=True)
                        changed.OPTIONAL_HEADER.CheckSum = changed.generate_checksum()
                        data = changed.write()
                    folder = os.path.join(self.work, "flipped %x %s" % (place, checksum))
                    write(os.path.join(folder, "dervo.exe"), bytes(data))
                    done, out = self.bundle(folder, "flipped %x %s" % (place, checksum))
                    self.assert_refused(done, out, os.path.join(folder, "dervo.exe"), refusal)

        # Outside the table, the other two places that the signature leaves out: the checksum, and what
        # follows the table.
        checksum_field = image.OPTIONAL_HEADER.get_file_offset() + 64
        data = bytearray(signed)
        data[checksum_field] ^= 0x01
        cases = [("the PE checksum", bytes(data), "was changed after it was signed: its PE checksum is"),
                 ("a byte after the table", signed + b"\0", "carries no signature that osslsigncode can remove")]
        for name, data, refusal in cases:
            with self.subTest(name):
                folder = os.path.join(self.work, name)
                write(os.path.join(folder, "dervo.exe"), data)
                done, out = self.bundle(folder, name)
                self.assert_refused(done, out, os.path.join(folder, "dervo.exe"), refusal)


if __name__ == "__main__":
    unittest.main()
