"""The installer's versions over each other, for the current user, under Wine's msiexec: a newer version
replaces the older one in place (in the folder an administrator chose at the first install, whose name
holds &, ^, %, ;, ! and blanks), the same version again repairs, an older version is refused; then the
uninstall leaves the prefix as it was.

Environment: as tests/packaging/installer_support.py says.
"""

import os
import re
import unittest

from tests import support
from tests.packaging import installer_support as msi

WORK = os.path.join(msi.WORK, "upgrade")
PRODUCT = "Dervo Upgrade"
# Given to msiexec at the first install, on a command line of its own: the later versions find it.
FOLDER = "C:\\Tools & Co ^1 100% ; x! y\\Dervo Upgrade\\"
FOLDER_PATH = "drive_c/Tools & Co ^1 100% ; x! y/Dervo Upgrade"
VERSIONS = {
    "1.0.0.0": {"dervoeditorclasspath": b"lib\\old.jar -Dversion=1.0 -Xmx64m\r\n", "lib/old.jar": b"old",
                "only-in-1.0.txt": b"gone after the upgrade"},
    "1.1.0.0": {"dervoeditorclasspath": b"lib\\new.jar -Dversion=1.1 -Xmx64m\r\n", "lib/new.jar": b"new"},
}
UPGRADE_CODE = "{6B1E0F2A-7C3D-4E5F-8A9B-0C1D2E3F4A5B}"
NEWER_INSTALLED = 67  # 1603, "fatal error during installation", as the Unix shell sees it (its low byte)


class UpgradeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.msis = {}
        for version, files in VERSIONS.items():
            app = msi.make_app_directory(os.path.join(WORK, "editor-" + version), files)
            cls.msis[version] = msi.make_msi(os.path.join(WORK, "msi-" + version),
                                             out=os.path.join(WORK, "msi-" + version, "editor.msi"),
                                             product_name=PRODUCT, version=version, app_directory=app,
                                             upgrade_code=UPGRADE_CODE, file_types="dvu=Dervo upgrade test")
        cls.prefix = msi.Prefix("upgrade")
        cls.before_files = cls.prefix.files()
        cls.before_registry = cls.prefix.registry("user")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()

    def install(self, version, *properties, exact=False):
        """msiexec /i of a version with /qn; returns its exit status and log."""
        if not exact:
            return self.prefix.msiexec("/i", msi.wintools.to_windows_path(self.msis[version]), "/qn", *properties)
        # A property value with blanks and &, ^, %, ;: on a command line of its own, quoted as msiexec reads it.
        command = 'msiexec /i "%s" /qn %s' % (msi.wintools.to_windows_path(self.msis[version]), " ".join(properties))
        code = self.prefix.run_exact(command, self.prefix.unix_path("drive_c"),
                                     exe=self.prefix.unix_path("drive_c/windows/system32/msiexec.exe"))
        return code, ""

    def installed(self):
        """The install folder's files, relative to it, with their bytes (folders as None)."""
        root = self.prefix.unix_path(FOLDER_PATH)
        found = {}
        for folder, folders, names in os.walk(root):
            for name in folders:
                found[os.path.relpath(os.path.join(folder, name), root)] = None
            for name in names:
                found[os.path.relpath(os.path.join(folder, name), root)] = support.read(os.path.join(folder, name))
        return found

    def expected(self, version):
        files = {"dervo.exe": support.read(msi.demo_settings()["launcher"]), "runtime": None, "runtime/bin": None,
                 "runtime/bin/javaw.exe": support.read(msi.demo_settings()["stand_in_vm"])}
        for path, data in VERSIONS[version].items():
            files[path] = data
            if "/" in path:
                files[path.rsplit("/", 1)[0]] = None
        return files

    def products(self):
        """The products of this upgrade code that Windows Installer holds as installed for the user."""
        registry = self.prefix.registry("user")
        return sorted(key for key in registry if re.match(r"software\\microsoft\\installer\\products\\[0-9a-f]{32}\Z", key)
                      and registry[key].get("ProductName") == PRODUCT)

    def command(self):
        registry = self.prefix.registry("user")
        return registry["software\\classes\\dervoupgrade.dvu\\shell\\open\\command"][""]

    def test_versions_over_each_other(self):
        # Each step needs the one before it: one test, in steps.
        with self.subTest("1.0 into the folder the administrator chose"):
            code, log = self.install("1.0.0.0", 'INSTALLDIR="%s"' % FOLDER, exact=True)
            self.assertEqual(code, 0, log)
            self.assertEqual(self.installed(), self.expected("1.0.0.0"))
            self.assertEqual(len(self.products()), 1)
            first_command = self.command()

        with self.subTest("1.1 replaces 1.0 in place"):
            code, log = self.install("1.1.0.0")
            self.assertEqual(code, 0, log[-3000:])
            self.assertEqual(self.installed(), self.expected("1.1.0.0"))
            self.assertEqual(len(self.products()), 1, "the older version is still registered")
            self.assertEqual(self.command(), first_command)
            self.assertIn("\\Tools & Co ^1 100% ; x! y\\", support.read(os.path.join(
                self.prefix.path, "user.reg")).decode("utf-8", "replace").replace("\\\\", "\\"))

        with self.subTest("1.1 again repairs"):
            root = self.prefix.unix_path(FOLDER_PATH)
            os.remove(os.path.join(root, "dervo.exe"))
            support.write(os.path.join(root, "dervoeditorclasspath"), b"changed by hand")
            code, log = self.install("1.1.0.0")
            self.assertEqual(code, 0, log[-3000:])
            self.assertEqual(self.installed(), self.expected("1.1.0.0"))
            self.assertEqual(len(self.products()), 1)

        with self.subTest("1.0 over 1.1 is refused and changes nothing"):
            files, registry = self.prefix.files(), self.prefix.registry("user")
            code, log = self.install("1.0.0.0")
            self.assertEqual(code, NEWER_INSTALLED, log[-3000:])
            self.assertIn("NEWER_VERSION_FOUND = {", log)
            self.assertEqual(self.installed(), self.expected("1.1.0.0"))
            self.assertEqual(self.prefix.files(), files)
            self.assertEqual(self.prefix.registry("user"), registry)

        with self.subTest("uninstall leaves the prefix as it was"):
            code, log = self.prefix.msiexec("/x", msi.wintools.to_windows_path(self.msis["1.1.0.0"]), "/qn")
            self.assertEqual(code, 0, log[-3000:])
            left = self.prefix.files() - self.before_files
            self.assertTrue(left <= {"drive_c/windows/Installer", "drive_c/users/root/AppData/Roaming/Microsoft/Installer",
                                     "drive_c/Tools & Co ^1 100% ; x! y"}, sorted(left))
            self.assertEqual(self.before_files - self.prefix.files(), set())
            ours = ["software\\dervo upgrade", "software\\classes\\.dvu", "software\\classes\\dervoupgrade.dvu",
                    "software\\registeredapplications"]
            self.assertEqual(msi.values_under(self.prefix.registry("user"), ours),
                             msi.values_under(self.before_registry, ours))


if __name__ == "__main__":
    unittest.main()
