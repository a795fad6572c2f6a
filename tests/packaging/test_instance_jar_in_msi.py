"""The editor's library for the running editor (dervo-instance.jar) in the install tree: at the install
folder's root when the settings file names it (the build configured with DERVO_RUNNING_EDITOR=ON), not at
all when it names none; resolved from temporary files, in milliseconds."""

import os
import unittest
from typing import Dict, Tuple

from installer import make_installer
from installer.settings import Refused
from tests.packaging.scratch_product import ScratchProduct


class InstanceJarTest(ScratchProduct):
    CLASSPATH = b"lib\\editor.jar;dervo-instance.jar -Xmx256m -Dx=1\r\n"

    def setUp(self) -> None:
        super().setUp()
        self.jar = os.path.join(self.folder, "build", "java", "dervo-instance.jar")
        os.makedirs(os.path.dirname(self.jar))
        self.write(self.jar, b"PK the library")

    def values(self, instance_jar: str) -> Dict[str, str]:  # type: ignore[override]
        return super().values(instance_jar=instance_jar)

    def installed(self, instance_jar: str, **options: str) -> Dict[Tuple[str, ...], str]:
        product, _ = make_installer.resolve(self.values(instance_jar), **options)
        return {item.path: item.source for item in product.tree.files()}

    def test_the_library_goes_to_the_install_folders_root_when_named(self) -> None:
        installed = self.installed(self.jar)
        self.assertEqual(installed[("dervo-instance.jar",)], self.jar)
        self.assertEqual(sorted(path for path in installed if path[-1].endswith(".jar")),
                         [("dervo-instance.jar",), ("lib", "editor.jar")])

    def test_no_library_without_the_running_editor(self) -> None:
        installed = self.installed("")
        self.assertNotIn(("dervo-instance.jar",), installed)
        self.assertIn(("dervo.exe",), installed)

    def test_a_settings_file_of_an_older_build_names_none(self) -> None:
        values = self.values("")
        del values["instance_jar"]
        product, _ = make_installer.resolve(values)
        self.assertNotIn(("dervo-instance.jar",), [item.path for item in product.tree.files()])

    def test_the_install_identity_covers_the_library(self) -> None:
        with_jar = self.installed(self.jar, identity_folder=os.path.join(self.folder, "with"))
        without = self.installed("", identity_folder=os.path.join(self.folder, "without"))
        with open(with_jar[("dervo.identity",)], encoding="utf-8") as one, \
                open(without[("dervo.identity",)], encoding="utf-8") as other:
            self.assertNotEqual(one.read(), other.read())

    def test_a_library_not_built_stops_the_build(self) -> None:
        os.remove(self.jar)
        with self.assertRaisesRegex(Refused, "dervo_instance_jar"):
            self.installed(self.jar)

    def test_an_editor_folder_with_its_own_copy_at_the_root_is_refused(self) -> None:
        self.write(os.path.join(self.app, "dervo-instance.jar"), b"PK an older library")
        with self.assertRaisesRegex(Refused, "both put a file at"):
            self.installed(self.jar)


if __name__ == "__main__":
    unittest.main()
