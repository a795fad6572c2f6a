"""The install's identity that the MSI carries (dervo.identity, tools/install_identity.py): the digest of
every file it installs, made from the install tree before wixl runs, in milliseconds."""

import os
import unittest
from typing import Dict, List, Tuple

from installer import make_installer
from tests.packaging.scratch_product import ScratchProduct
from tools import install_identity


class InstallIdentityTest(ScratchProduct):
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
