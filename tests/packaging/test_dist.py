"""tools/dist: the release bundle is reproducible, holds what the guide says, and works as unpacked.

Environment: DERVO_SOURCE_DIR, DERVO_BUILD_DIR (the Windows build: dervo.exe, dervo-branding.json),
DERVO_TEST_PROGRAMS (run_exact.exe, vm_recorder.exe), DERVO_PACKAGING_WORK (a scratch directory),
WINEPREFIX.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

SOURCE = os.environ["DERVO_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import packaging_support  # noqa: E402
from packaging_support import read  # noqa: E402
import wintools  # noqa: E402

DIST = os.path.join(SOURCE, "tools", "dist")
BUILD = os.environ["DERVO_BUILD_DIR"]
WORK = os.path.join(os.environ["DERVO_PACKAGING_WORK"], "dist")


class DistTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        with open(os.path.join(BUILD, "dervo-branding.json"), encoding="utf-8") as handle:
            cls.version = json.load(handle)["version"]
        cls.folder = "dervo-%s-windows-x64" % cls.version
        cls.outputs = []
        # Two runs that differ in everything that must not matter: time zone, umask, output folder.
        for run, (zone, umask) in enumerate((("UTC", "022"), ("Asia/Tokyo", "077"))):
            out = os.path.join(WORK, "run%d" % run)
            done = subprocess.run(["sh", "-c", 'umask %s && exec "$0" "$@"' % umask, DIST, "--build", BUILD,
                                   "--signed", os.path.join(WORK, "no-signed-copy"), "--out", out],
                                  env=dict(os.environ, TZ=zone), capture_output=True, text=True)
            if done.returncode != 0:
                raise AssertionError("tools/dist failed:\n" + done.stdout + done.stderr)
            cls.outputs.append(out)
        cls.zip_name = cls.folder + ".zip"
        cls.zip_path = os.path.join(cls.outputs[0], cls.zip_name)

    def test_two_runs_give_the_same_bytes(self):
        for name in (self.zip_name, "SHA256SUMS"):
            with self.subTest(name):
                first, second = (read(os.path.join(out, name)) for out in self.outputs)
                self.assertEqual(first, second)

    def test_checksum_line_checks_the_zip(self):
        digest = hashlib.sha256(read(self.zip_path)).hexdigest()
        self.assertEqual(read(os.path.join(self.outputs[0], "SHA256SUMS")),
                         ("%s  %s\n" % (digest, self.zip_name)).encode())
        done = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.outputs[0], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, self.zip_name + ": OK\n")

    def test_entries_names_times_and_permissions(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            infos = archive.infolist()
            self.assertIsNone(archive.testzip())
            self.assertEqual(archive.comment, b"")
        expected = [(self.folder + "/dervo.exe", 0o755), (self.folder + "/dervoeditorclasspath.example", 0o644),
                    (self.folder + "/packaging.md", 0o644)]
        self.assertEqual([(i.filename, (i.external_attr >> 16) & 0o7777) for i in infos], expected)
        for info in infos:
            with self.subTest(info.filename):
                self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0))
                self.assertEqual(info.external_attr >> 16 & 0o170000, 0o100000)  # a regular file
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                self.assertEqual(info.extra, b"")

    def test_contents_are_the_build_and_the_docs(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            self.assertEqual(archive.read(self.folder + "/dervo.exe"), read(os.path.join(BUILD, "dervo.exe")))
            self.assertEqual(archive.read(self.folder + "/packaging.md"),
                             read(os.path.join(SOURCE, "docs", "packaging.md")))
            example = archive.read(self.folder + "/dervoeditorclasspath.example")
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
        self.assertIn("build the Windows launcher first", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(WORK, "none")))

    def test_unpacked_bundle_starts_the_editor_with_the_example_classpath(self):
        # The guide's recipe: unpack, rename the example to dervoeditorclasspath, put javaw beside it.
        install = os.path.join(WORK, "Program Files", "Dervo")
        os.makedirs(install)
        with zipfile.ZipFile(self.zip_path) as archive:
            archive.extractall(install)
        folder = os.path.join(install, self.folder)
        os.rename(os.path.join(folder, "dervoeditorclasspath.example"), os.path.join(folder, "dervoeditorclasspath"))
        shutil.copyfile(packaging_support.program("vm_recorder.exe"), os.path.join(folder, "javaw.exe"))
        code = wintools.run_exact(packaging_support.program("run_exact.exe"), os.path.join(folder, "dervo.exe"),
                                  "dervo.exe", folder, unset_env=("PATH",))
        self.assertGreater(code, 0)
        self.assertLess(code, 0x80000000)
        argv = packaging_support.read_vm_arguments(folder)
        self.assertIsNotNone(argv, "the stand-in VM was not started")
        tokens = read(os.path.join(SOURCE, "docs", "dervoeditorclasspath.example")).decode("ascii").split()
        self.assertEqual(argv, ["javaw", "-cp", tokens[0], "-Djava.library.path=.\\lib\\Win32", tokens[1],
                                          tokens[2], "com.morvel.editor.Editor"])


if __name__ == "__main__":
    unittest.main()
