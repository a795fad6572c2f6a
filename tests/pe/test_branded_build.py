"""A packager's branded build: a second Windows build of dervo.exe alone, configured with names outside
ASCII, a copyright with quotes and a backslash, another version and an icon with more sizes, read back
from the image.

Environment (set by the build's ctest entry):
  DERVO_SOURCE_DIR   the source tree
  DERVO_CMAKE        the cmake executable
  DERVO_BRANDED_WORK a scratch directory, emptied first
"""

import json
import os
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ["DERVO_SOURCE_DIR"]
CMAKE = os.environ.get("DERVO_CMAKE", "cmake")
WORK = os.environ["DERVO_BRANDED_WORK"]
BUILD = os.path.join(WORK, "build")
ICON = os.path.join(WORK, "packager icon.ico")
ICON_SIZES = [16, 24, 32, 48, 64]

BRANDING = {
    "DERVO_PRODUCT_NAME": "Dervö Ëditor — 編集",
    "DERVO_COMPANY_NAME": "Ünïted \"Quoted\" Packagers",
    "DERVO_FILE_DESCRIPTION": "Dervö <editor> & launcher",
    "DERVO_COPYRIGHT": "© 2026 \"Dervö\" Ltd. \\ all rights reserved",
    "DERVO_VERSION": "2.15.0.65535",
}


def configure(build, *options):
    """Configures a build of dervo.exe alone, from the scratch directory rather than the source tree."""
    arguments = [CMAKE, "-S", SOURCE, "-B", build, "-G", "Ninja",
                 "--toolchain", os.path.join(SOURCE, "cmake", "mingw-w64-x86_64.cmake"),
                 "-DCMAKE_BUILD_TYPE=MinSizeRel", "-DDERVO_BUILD_TESTS=OFF"] + list(options)
    return subprocess.run(arguments, cwd=WORK, capture_output=True, text=True)


class BrandedBuildTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        subprocess.run([sys.executable, os.path.join(HERE, "make_test_icon.py"), ICON]
                       + [str(s) for s in ICON_SIZES], check=True)
        # The icon is named relative to the source tree (and cmake runs elsewhere), with a blank in its name.
        options = ["-D%s=%s" % kv for kv in BRANDING.items()] + ["-DDERVO_ICON=" + os.path.relpath(ICON, SOURCE)]
        done = configure(BUILD, *options)
        if done.returncode != 0:
            raise AssertionError("configuring the branded build failed:\n" + done.stdout + done.stderr)
        done = subprocess.run([CMAKE, "--build", BUILD, "--target", "dervo"], capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("building the branded dervo.exe failed:\n" + done.stdout + done.stderr)
        cls.exe = os.path.join(BUILD, "dervo.exe")
        cls.pe = pefile.PE(cls.exe)

    def strings(self):
        found = {}
        for info in self.pe.FileInfo:
            for block in info:
                for table in getattr(block, "StringTable", []):
                    for k, v in table.entries.items():
                        found[k.decode("utf-8")] = v.decode("utf-8")
        return found

    def test_version_strings_are_the_given_text(self):
        strings = self.strings()
        for key, variable in (("ProductName", "DERVO_PRODUCT_NAME"), ("CompanyName", "DERVO_COMPANY_NAME"),
                              ("FileDescription", "DERVO_FILE_DESCRIPTION"), ("LegalCopyright", "DERVO_COPYRIGHT"),
                              ("FileVersion", "DERVO_VERSION"), ("ProductVersion", "DERVO_VERSION")):
            with self.subTest(key=key):
                self.assertEqual(strings.get(key), BRANDING[variable], "version strings: %r" % strings)

    def test_fixed_version_numbers(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), ((2 << 16) | 15, 65535))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), ((2 << 16) | 15, 65535))

    def test_manifest_carries_the_version_and_description(self):
        manifest = None
        for rtype in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if rtype.id == 24:
                data = rtype.directory.entries[0].directory.entries[0].data.struct
                manifest = self.pe.get_data(data.OffsetToData, data.Size)
        self.assertIsNotNone(manifest, "no manifest resource")
        root = ET.fromstring(manifest)
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        self.assertEqual(root.find(ns + "assemblyIdentity").get("version"), "2.15.0.65535")
        self.assertEqual(root.find(ns + "description").text, "Dervö <editor> & launcher")

    def test_icon_group_has_every_size_of_the_packager_icon(self):
        groups = [t for t in self.pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 14]
        self.assertEqual(len(groups), 1)
        entry = groups[0].directory.entries[0].directory.entries[0].data.struct
        data = self.pe.get_data(entry.OffsetToData, entry.Size)
        count = int.from_bytes(data[4:6], "little")
        sizes = sorted(data[6 + 14 * i] or 256 for i in range(count))
        self.assertEqual(sizes, ICON_SIZES)

    def test_build_record_names_the_packager_icon(self):
        with open(os.path.join(BUILD, "dervo-branding.json"), encoding="utf-8") as handle:
            record = json.load(handle)
        self.assertEqual(record["packager_icon"], ICON)
        self.assertEqual(record["product_name"], BRANDING["DERVO_PRODUCT_NAME"])
        with open(ICON, "rb") as packager, open(record["icon"], "rb") as built:
            self.assertEqual(packager.read(), built.read())

    def test_full_image_check_passes_against_the_build_record(self):
        # The PE check takes every expected value from the branding record the build wrote.
        done = subprocess.run([sys.executable, os.path.join(HERE, "check_pe_image.py"), self.exe,
                               os.path.join(BUILD, "dervo-branding.json")], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_bad_settings_are_refused_at_configure_time(self):
        not_an_icon = os.path.join(WORK, "not-an-icon.ico")
        with open(not_an_icon, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
        cases = [
            (["-DDERVO_VERSION=1.2.3"], "DERVO_VERSION is '1.2.3'"),
            (["-DDERVO_VERSION=1.2.3.4.5"], "DERVO_VERSION is '1.2.3.4.5'"),
            (["-DDERVO_VERSION=1.02.3.4"], "without leading zeros"),
            (["-DDERVO_VERSION=1.2.3.65536"], "65536 is above 65535"),
            (["-DDERVO_VERSION=1.2.3.x"], "DERVO_VERSION is '1.2.3.x'"),
            (["-DDERVO_ICON=" + not_an_icon], "which is not an .ico file"),
            (["-DDERVO_ICON=" + os.path.join(WORK, "missing.ico")], "which is not a file"),
            (["-DDERVO_COMPANY_NAME=two\nlines"], "DERVO_COMPANY_NAME holds a control character"),
        ]
        # One scratch build directory: every case gives the good values again before its own, so that a
        # refused value left in the cache by the case before does not count.
        scratch = os.path.join(WORK, "refused")
        good = ["-DDERVO_VERSION=1.0.0.0", "-DDERVO_ICON=", "-DDERVO_COMPANY_NAME=Morvel"]
        for options, message in cases:
            with self.subTest(options=options):
                done = configure(scratch, *(good + options))
                self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn(message, " ".join((done.stdout + done.stderr).split()))
        # The same directory configures with good values: the refusals above came from the values alone.
        done = configure(scratch, *good)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
