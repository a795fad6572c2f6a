"""A product to resolve from temporary files, in milliseconds: an editor's folder with its classpath file
and a jar, and stand-ins for the packaged build, the stand-in VM and the icon, with the settings a build's
settings file would hold for them (installer/make_installer.resolve takes them)."""

import os
import tempfile
import unittest
from typing import Dict


class ScratchProduct(unittest.TestCase):
    # The classpath file the editor's folder holds.
    CLASSPATH = b"lib\\editor.jar -Xmx256m -Dx=1\r\n"

    def setUp(self) -> None:
        scratch = tempfile.TemporaryDirectory(prefix="dervo-product-")
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name
        self.app = os.path.join(self.folder, "editor")
        os.makedirs(os.path.join(self.app, "lib"))
        self.write(os.path.join(self.app, "dervoeditorclasspath"), self.CLASSPATH)
        self.write(os.path.join(self.app, "lib", "editor.jar"), b"PK classes of one version")
        for name in ("dervo.exe", "vm.exe", "dervo.ico"):
            self.write(os.path.join(self.folder, name), name.encode())

    @staticmethod
    def write(path: str, data: bytes) -> None:
        with open(path, "wb") as handle:
            handle.write(data)

    def values(self, **changes: str) -> Dict[str, str]:
        """The settings of the scratch product, with changes."""
        values = {"product_name": "Dervo", "company_name": "Morvel", "file_description": "Dervo editor launcher",
                  "version": "1.0.0.0", "icon": os.path.join(self.folder, "dervo.ico"),
                  "launcher": os.path.join(self.folder, "dervo.exe"), "stand_in_vm": os.path.join(self.folder, "vm.exe"),
                  "app_directory": self.app, "runtime_image": "", "runtime_directory": "runtime\\bin",
                  "upgrade_code": "", "help_url": "", "about_url": "", "contact": "",
                  "file_types": "dervo=Dervo document"}
        values.update(changes)
        return values
