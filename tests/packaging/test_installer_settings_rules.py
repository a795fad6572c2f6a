"""The installer's settings rules called directly (installer/settings.py, install_tree.py, the names of
wix_source.py), each at its edge: milliseconds, no configure, no wixl. The configure-time refusals with
their messages stay in test_installer_settings.py."""

import os
import re
import tempfile
import unittest

from installer import install_tree, settings, wix_source
from installer.settings import Refused


class ProductNameTest(unittest.TestCase):
    def test_at_most_63_characters(self) -> None:
        # ICE16: a ProductName of more than 63 characters fails validation.
        self.assertEqual(settings.check_product_name("D" * 63), "D" * 63)
        with self.assertRaisesRegex(Refused, "64 characters long"):
            settings.check_product_name("D" * 64)


class VersionTest(unittest.TestCase):
    def test_each_number_at_its_limit(self) -> None:
        # (version, the three numbers Windows Installer compares, or None when it is refused)
        cases = [
            ("255.255.65535.65535", "255.255.65535"),
            ("256.0.0.0", None),
            ("1.256.0.0", None),
            ("1.0.65536.0", None),
            ("1.0.0.65536", None),
            ("2.1.0.7", "2.1.0"),
            ("2.1.0", None),
        ]
        for version, compared in cases:
            with self.subTest(version):
                if compared is None:
                    with self.assertRaises(Refused):
                        settings.msi_version(version)
                else:
                    self.assertEqual(settings.msi_version(version), compared)


class FileTypesTest(unittest.TestCase):
    def test_programs_and_links_in_any_case_are_refused(self) -> None:
        for extension in ("exe", "EXE", "Lnk", "bat", "CMD", "msi"):
            with self.subTest(extension):
                with self.assertRaisesRegex(Refused, "as programs or links"):
                    settings.parse_file_types("%s=Something" % extension)

    def test_a_document_type_is_taken(self) -> None:
        self.assertEqual(settings.parse_file_types("dervo=Dervo document"), [("dervo", "Dervo document", False)])


class NamesTest(unittest.TestCase):
    def test_short_names_are_8_3(self) -> None:
        names = ["dervoeditorclasspath", "Dervo Editor Documentation.html", "a-very-long-name", "lib", "x.y.zz"]
        for name, filename in wix_source.short_names(names).items():
            with self.subTest(name):
                short = filename.split("|")[0]
                self.assertRegex(short, r"\A[^.]{1,8}(\.[^.]{1,3})?\Z")
                self.assertEqual(filename == name, "|" not in filename)

    def test_progids_have_at_most_39_characters(self) -> None:
        long_name = "An Editor Whose Product Name Is Long Enough"
        types = [("documentation", "Doc", False), ("documentation2", "Doc 2", True)]
        for progid in wix_source.progids(long_name, types):
            with self.subTest(progid):
                self.assertLessEqual(len(progid), 39)
                self.assertTrue(re.match(r"\A[A-Za-z][A-Za-z0-9]*(\.[A-Za-z0-9]+)+\Z", progid), progid)


class InstallTreeTest(unittest.TestCase):
    def test_a_link_to_a_folder_is_refused(self) -> None:
        with tempfile.TemporaryDirectory(prefix="dervo-tree-") as folder:
            os.makedirs(os.path.join(folder, "editor"))
            os.makedirs(os.path.join(folder, "elsewhere"))
            os.symlink(os.path.join(folder, "elsewhere"), os.path.join(folder, "editor", "lib"))
            tree = install_tree.InstallTree()
            with self.assertRaisesRegex(Refused, "a link to a folder"):
                tree.add_folder_tree((), os.path.join(folder, "editor"), "the editor's folder")


if __name__ == "__main__":
    unittest.main()
