"""The install's identity that the MSI carries (dervo.identity, tools/install_identity.py): the digest of
every file it installs, made from the install tree before wixl runs, in milliseconds."""

import os
import tempfile
import unittest
from typing import Dict, List, Tuple

from installer import make_installer
from tools import install_identity


class InstallIdentityTest(unittest.TestCase):
    def setUp(self) -> None:
        scratch = tempfile.TemporaryDirectory(prefix="dervo-identity-")
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name
        self.app = os.path.join(self.folder, "editor")
        os.makedirs(os.path.join(self.app, "lib"))
        self.write(os.path.join(self.app, "dervoeditorclasspath"), b"lib\\editor.jar -Xmx256m -Dx=1\r\n")
        self.write(os.path.join(self.app, "lib", "editor.jar"), b"PK classes of one version")
        for name in ("dervo.exe", "vm.exe", "dervo.ico"):
            self.write(os.path.join(self.folder, name), name.encode())

    @staticmethod
    def write(path: str, data: bytes) -> None:
        with open(path, "wb") as handle:
            handle.write(data)

    def values(self) -> Dict[str, str]:
        return {"product_name": "Dervo", "company_name": "Morvel", "file_description": "Dervo editor launcher",
                "version": "1.0.0.0", "icon": os.path.join(self.folder, "dervo.ico"),
                "launcher": os.path.join(self.folder, "dervo.exe"), "stand_in_vm": os.path.join(self.folder, "vm.exe"),
                "app_directory": self.app, "runtime_image": "", "runtime_directory": "runtime\\bin",
                "upgrade_code": "", "help_url": "", "about_url": "", "contact": "", "file_types": "dervo=Dervo document"}

    def installed(self) -> Tuple[Dict[Tuple[str, ...], str], List[Tuple[bytes, str]]]:
        product, _ = make_installer.resolve(self.values(), identity_folder=os.path.join(self.folder, "identity"))
        sources = {item.path: item.source for item in product.tree.files()}
        others = [("/".join(path).encode(), source) for path, source in sources.items() if path != ("dervo.identity",)]
        return sources, others

    def identity(self) -> str:
        sources, _ = self.installed()
        with open(sources[("dervo.identity",)], encoding="utf-8") as handle:
            return handle.read()

    def test_the_identity_is_the_digest_of_every_other_installed_file(self) -> None:
        sources, others = self.installed()
        self.assertIn(("dervo.exe",), sources)
        self.assertIn(("runtime", "bin", "javaw.exe"), sources)
        with open(sources[("dervo.identity",)], encoding="utf-8") as handle:
            self.assertEqual(handle.read(), install_identity.text_of_digest(install_identity.files_digest(others)))

    def test_a_jar_changed_at_its_size_changes_the_identity(self) -> None:
        before = self.identity()
        self.write(os.path.join(self.app, "lib", "editor.jar"), b"PK classes of two version")
        self.assertNotEqual(self.identity(), before)

    def test_a_stale_identity_in_the_editors_folder_is_replaced(self) -> None:
        expected = self.identity()
        self.write(os.path.join(self.app, "dervo.identity"), b"dervo-identity 1\nsha256 " + b"0" * 64 + b"\n")
        self.assertEqual(self.identity(), expected)

    def test_the_checks_of_a_release_carry_no_identity(self) -> None:
        product, _ = make_installer.resolve(self.values())
        self.assertNotIn(("dervo.identity",), [item.path for item in product.tree.files()])


if __name__ == "__main__":
    unittest.main()
