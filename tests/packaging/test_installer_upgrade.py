"""The installer's versions over each other, for the current user, under Wine's msiexec, for a product
whose name holds [ ], { }, %, & and a letter outside ASCII: folders that no command could hold are
refused first; a newer version replaces the older one in place (in the folder an administrator chose
at the first install, whose name holds &, ^, ;, !, [ ], { } and blanks) and keeps its desktop shortcut,
the same version again repairs, a maintenance install removes the desktop shortcut, an older version is
refused; then the uninstall leaves the prefix as it was. Another program owns .dvt and .txt before the
install and .dvu from the repair on: the editor never takes them, and its uninstall leaves them, and
that program's ProgIds, exactly as they were. Last, an install of the editor's files alone into a folder
of its own leaves nothing when removed.

Environment: as tests/packaging/installer_support.py says.
"""

import hashlib
import os
import re
import shutil
import unittest

from tests import support
from tests.packaging import installer_support as msi
from tests.packaging.test_installer import shell_command


def identity_of(files):
    """dervo.identity of an install whose files (relative path: bytes; folders None) are these, as its format
    says: SHA-256 over each file but the launcher and the identity, in the order of their paths, of its path,
    a NUL, its size as 8 bytes little-endian and the SHA-256 of its bytes."""
    digest = hashlib.sha256()
    for path in sorted(path.encode("utf-8") for path, data in files.items() if data is not None):
        if path.lower() in (b"dervo.exe", b"dervo.identity"):
            continue
        data = files[path.decode("utf-8")]
        digest.update(path + b"\0" + len(data).to_bytes(8, "little") + hashlib.sha256(data).digest())
    return b"dervo-identity 1\nsha256 " + digest.hexdigest().encode() + b"\n"

WORK = os.path.join(msi.WORK, "upgrade")
PRODUCT = "[Beta] {x} 50% & Co; \u00e9"
PROGID_STEM = "Betax50Co"
# Given to msiexec at the first install, on a command line of its own: the later versions find it.
FOLDER = "C:\\Tools & Co ^1 ; x! y\\[Beta] {x} \u00e9\\"
FOLDER_PATH = "drive_c/Tools & Co ^1 ; x! y/[Beta] {x} \u00e9"
VERSIONS = {
    "1.0.0.0": {"dervoeditorclasspath": b"lib\\old.jar -Dversion=1.0 -Xmx64m\r\n", "lib/old.jar": b"old",
                "only-in-1.0.txt": b"gone after the upgrade"},
    "1.1.0.0": {"dervoeditorclasspath": b"lib\\new.jar -Dversion=1.1 -Xmx64m\r\n", "lib/new.jar": b"new"},
}
# 1.1 drops .dvt.
FILE_TYPES = {"1.0.0.0": "dvu=Dervo upgrade test;dvt=Dervo template;txt=Text file:shared",
              "1.1.0.0": "dvu=Dervo upgrade test;txt=Text file:shared"}
UPGRADE_CODE = "{6B1E0F2A-7C3D-4E5F-8A9B-0C1D2E3F4A5B}"
NEWER_INSTALLED = 67  # 1603, "fatal error during installation", as the Unix shell sees it (its low byte)
REFUSED = 1603  # as a Windows parent (run_exact) sees it
# Another program of the user's, with its own ProgIds, which opens documents with the stand-in VM.
OTHER_FOLDER = "drive_c/Other Editor"
OTHER = "OtherEditor"
DOCUMENTS = "drive_c/users/root/Documents/Papers"
CLASSES = "software\\classes\\"
OURS = [CLASSES + "." + extension for extension in ("dvu", "dvt", "txt")]
OURS += [CLASSES + PROGID_STEM.lower() + "." + extension for extension in ("dvu", "dvt", "txt")]
OURS += ["software\\" + PRODUCT.lower(), "software\\registeredapplications"]
THEIRS = [CLASSES + OTHER.lower() + "." + extension for extension in ("dvu", "dvt", "txt")]


class UpgradeTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.msis = {}
        for version, files in VERSIONS.items():
            app = msi.make_app_directory(os.path.join(WORK, "editor-" + version), files)
            cls.msis[version] = msi.make_msi(os.path.join(WORK, "msi-" + version),
                                             out=os.path.join(WORK, "msi-" + version, "editor.msi"),
                                             product_name=PRODUCT, version=version, app_directory=app,
                                             upgrade_code=UPGRADE_CODE, file_types=FILE_TYPES[version])
        cls.prefix = msi.Prefix("upgrade")
        os.makedirs(cls.prefix.unix_path(OTHER_FOLDER))
        shutil.copyfile(msi.program("vm_recorder.exe"), cls.prefix.unix_path(OTHER_FOLDER + "/other.exe"))
        for extension in ("dvt", "txt"):
            cls.other_program_takes(extension)
        for name in ("a.dvu", "b.dvt", "c.txt"):
            support.write(cls.prefix.unix_path(DOCUMENTS + "/" + name), b"a document\r\n")
        cls.before_files = cls.prefix.files()
        cls.before_registry = cls.prefix.registry("user")
        cls.made_by_runs = set()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()

    @classmethod
    def other_program_takes(cls, extension):
        """Another program's ProgId and command, and the extension's default naming it, in HKCU."""
        progid = "HKCU\\Software\\Classes\\%s.%s" % (OTHER, extension)
        command = '"%s\\other.exe" "%%1"' % cls.prefix.windows_path(OTHER_FOLDER)
        for arguments in ((progid, "/ve", "/d", "Other document"), (progid + "\\shell\\open\\command", "/ve", "/d",
                                                                     command),
                          ("HKCU\\Software\\Classes\\." + extension, "/ve", "/d", "%s.%s" % (OTHER, extension))):
            code, output = cls.prefix.wine("reg", "add", *(list(arguments) + ["/f"]))
            assert code == 0, output
        cls.theirs = msi.values_under(cls.prefix.registry("user"), THEIRS)

    def install(self, version, *properties, exact=False):
        """msiexec /i of a version with /qn; returns its exit status and log. exact: on a command line of its
        own, quoted as msiexec reads it (a property value with blanks and &, ^, %, ;), its status as a
        Windows parent sees it."""
        if not exact:
            return self.prefix.msiexec("/i", msi.wintools.to_windows_path(self.msis[version]), "/qn", *properties)
        log = self.prefix.unix_path("drive_c/exact.log")
        if os.path.exists(log):
            os.remove(log)
        command = 'msiexec /i "%s" /qn %s /l*v "%s"' % (msi.wintools.to_windows_path(self.msis[version]),
                                                        " ".join(properties), self.prefix.windows_path("drive_c/exact.log"))
        code = self.prefix.run_exact(command, self.prefix.unix_path("drive_c"),
                                     exe=self.prefix.unix_path("drive_c/windows/system32/msiexec.exe"))
        data = support.read(log) if os.path.exists(log) else b""
        text = data.decode("utf-16-le" if data[:2] == b"\xff\xfe" else "utf-8", "replace")
        if os.path.exists(log):
            os.remove(log)
        return code, text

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
        files["dervo.identity"] = identity_of(files)
        return files

    def products(self):
        """The products of this upgrade code that Windows Installer holds as installed for the user."""
        registry = self.prefix.registry("user")
        return sorted(key for key in registry if re.match(r"software\\microsoft\\installer\\products\\[0-9a-f]{32}\Z", key)
                      and registry[key].get("ProductName") == PRODUCT)

    def command(self):
        registry = self.prefix.registry("user")
        return registry[CLASSES + PROGID_STEM.lower() + ".dvu\\shell\\open\\command"][""]

    def desktop_shortcut(self):
        return os.path.exists(self.prefix.unix_path(msi.DESKTOP + "/" + PRODUCT + ".lnk"))

    def opens_with(self, document):
        """Opens a document of DOCUMENTS as the shell does with HKCU's classes (Wine 8 reads only HKLM's):
        the extension's default ProgId, its command with %1 expanded, started in the document's folder.
        Returns the folder of the program that ran: the other program's, or the install folder (the
        editor's VM records there)."""
        registry = self.prefix.registry("user")
        progid = registry[CLASSES + "." + document.rsplit(".", 1)[1]][""]
        command = registry[CLASSES + progid.lower() + "\\shell\\open\\command"][""]
        folder = self.prefix.unix_path(DOCUMENTS)
        for stale in (os.path.join(folder, "vm-record.txt"), self.prefix.unix_path(FOLDER_PATH + "/vm-record.txt")):
            if os.path.exists(stale):
                os.remove(stale)
        path = self.prefix.windows_path(DOCUMENTS + "/" + document)
        before = self.prefix.files()
        self.prefix.run_exact(shell_command(command, path), folder)
        places = {OTHER_FOLDER: folder, FOLDER_PATH: self.prefix.unix_path(FOLDER_PATH)}
        support.wait_for(lambda: any(os.path.exists(os.path.join(place, "vm-record.txt")) for place in places.values()),
                         10)
        for where, place in places.items():
            if os.path.exists(os.path.join(place, "vm-record.txt")):
                record = msi.vm_record(place)
                self.made_by_runs |= self.prefix.files() - before
                self.assertEqual(record["argv"][-1], path)
                return where
        return None

    def assert_other_program_keeps(self, extensions):
        registry = self.prefix.registry("user")
        for extension in extensions:
            self.assertEqual(registry[CLASSES + "." + extension][""], "%s.%s" % (OTHER, extension), extension)
        self.assertEqual(msi.values_under(registry, THEIRS), self.theirs)

    def test_versions_over_each_other(self):
        # Each step needs the one before it: one test, in steps.
        with self.subTest("folders that no command can hold, a relative folder, an unknown choice: refused"):
            files, registry = self.prefix.files(), self.prefix.registry("user")
            for properties, action in ((['INSTALLDIR="C:\\50%\\"'], "RefusePercentFolder"),
                                       (['INSTALLDIR="C:\\%1\\"'], "RefusePercentFolder"),
                                       (['INSTALLDIR="C:\\D %PATH% %1 %%\\"'], "RefusePercentFolder"),
                                       (['INSTALLDIR="Apps\\Editor\\"'], "RefuseRelativeFolder"),
                                       (["DESKTOP_SHORTCUT=maybe"], "RefuseDesktopChoice")):
                code, log = self.install("1.0.0.0", *properties, exact=True)
                self.assertEqual(code, REFUSED, properties)
                # Wine's log names the action that refused (its status 0: it ended the install), not its
                # message (the tables' tests read that).
                self.assertRegex(log, r"Action ended [0-9:]+: %s\. Return value 0\." % action)
            # Nothing but Windows Installer's own (empty) record folder.
            self.assertLessEqual(self.prefix.files() - files, {"drive_c/windows/Installer"})
            self.assertEqual(files - self.prefix.files(), set())
            self.assertEqual(self.prefix.registry("user"), registry)

        with self.subTest("1.0 into the folder the administrator chose, with a desktop shortcut"):
            code, log = self.install("1.0.0.0", 'INSTALLDIR="%s"' % FOLDER, "DESKTOP_SHORTCUT=1", exact=True)
            self.assertEqual(code, 0, log[-3000:])
            self.assertEqual(self.installed(), self.expected("1.0.0.0"))
            self.assertEqual(len(self.products()), 1)
            self.assertTrue(self.desktop_shortcut())
            first_command = self.command()
            self.assertEqual(self.prefix.registry("user")[CLASSES + ".dvu"][""], PROGID_STEM + ".dvu")
            self.assert_other_program_keeps(["dvt", "txt"])
            self.assertIn(PROGID_STEM + ".dvt", self.prefix.registry("user")[CLASSES + ".dvt\\openwithprogids"])
            self.assertEqual({name: self.opens_with(name) for name in ("a.dvu", "b.dvt", "c.txt")},
                             {"a.dvu": FOLDER_PATH, "b.dvt": OTHER_FOLDER, "c.txt": OTHER_FOLDER})

        with self.subTest("1.1 replaces 1.0 in place, without .dvt, with the desktop shortcut"):
            code, log = self.install("1.1.0.0")
            self.assertEqual(code, 0, log[-3000:])
            self.assertEqual(self.installed(), self.expected("1.1.0.0"))
            self.assertEqual(len(self.products()), 1, "the older version is still registered")
            self.assertEqual(self.command(), first_command)
            self.assertTrue(self.desktop_shortcut(), "the upgrade dropped the desktop shortcut")
            registry = self.prefix.registry("user")
            self.assertNotIn(CLASSES + PROGID_STEM.lower() + ".dvt", registry)
            self.assertNotIn(PROGID_STEM + ".dvt", registry.get(CLASSES + ".dvt\\openwithprogids", {}))
            self.assert_other_program_keeps(["dvt", "txt"])
            self.assertEqual(self.opens_with("b.dvt"), OTHER_FOLDER)

        with self.subTest("1.1 again repairs, and leaves .dvu to the program that took it since"):
            self.other_program_takes("dvu")
            root = self.prefix.unix_path(FOLDER_PATH)
            os.remove(os.path.join(root, "dervo.exe"))
            support.write(os.path.join(root, "dervoeditorclasspath"), b"changed by hand")
            code, log = self.install("1.1.0.0")
            self.assertEqual(code, 0, log[-3000:])
            self.assertEqual(self.installed(), self.expected("1.1.0.0"))
            self.assertEqual(len(self.products()), 1)
            self.assert_other_program_keeps(["dvu", "dvt", "txt"])
            self.assertTrue(self.desktop_shortcut())

        with self.subTest("1.1 with DESKTOP_SHORTCUT=no removes the desktop shortcut alone"):
            code, log = self.install("1.1.0.0", "DESKTOP_SHORTCUT=no")
            self.assertEqual(code, 0, log[-3000:])
            self.assertFalse(self.desktop_shortcut())
            self.assertTrue(os.path.exists(self.prefix.unix_path(msi.START_MENU + "/" + PRODUCT + ".lnk")))
            self.assertEqual(self.installed(), self.expected("1.1.0.0"))

        with self.subTest("1.0 over 1.1 is refused and changes nothing"):
            files, registry = self.prefix.files(), self.prefix.registry("user")
            code, log = self.install("1.0.0.0")
            self.assertEqual(code, NEWER_INSTALLED, log[-3000:])
            self.assertIn("NEWER_VERSION_FOUND = {", log)
            self.assertEqual(self.installed(), self.expected("1.1.0.0"))
            self.assertEqual(self.prefix.files(), files)
            self.assertEqual(self.prefix.registry("user"), registry)

        with self.subTest("uninstall leaves the prefix as it was, and the other program's types"):
            code, log = self.prefix.msiexec("/x", msi.wintools.to_windows_path(self.msis["1.1.0.0"]), "/qn")
            self.assertEqual(code, 0, log[-3000:])
            left = self.prefix.files() - self.before_files - self.made_by_runs
            self.assertTrue(left <= {"drive_c/windows/Installer", "drive_c/users/root/AppData/Roaming/Microsoft/Installer",
                                     "drive_c/Tools & Co ^1 ; x! y", FOLDER_PATH, "drive_c/users/root/AppData/Local"},
                            sorted(left))
            self.assertEqual(self.before_files - self.prefix.files(), set())
            after = self.prefix.registry("user")
            expected = msi.values_under(self.before_registry, OURS)
            expected[(CLASSES + ".dvu", "")] = OTHER + ".dvu"
            self.assertEqual(msi.values_under(after, OURS), expected)
            self.assert_other_program_keeps(["dvu", "dvt", "txt"])
            self.assertEqual(self.opens_with("b.dvt"), OTHER_FOLDER)

        with self.subTest("the editor's files alone, in a folder of their own, leave nothing when removed"):
            files = self.prefix.files()
            code, log = self.install("1.1.0.0", 'INSTALLDIR="C:\\Only files\\"', "ADDLOCAL=Editor", exact=True)
            self.assertEqual(code, 0, log[-3000:])
            self.assertTrue(os.path.isfile(self.prefix.unix_path("drive_c/Only files/dervo.exe")))
            self.assertNotIn(CLASSES + PROGID_STEM.lower() + ".dvu", self.prefix.registry("user"))
            code, log = self.prefix.msiexec("/x", msi.wintools.to_windows_path(self.msis["1.1.0.0"]), "/qn")
            self.assertEqual(code, 0, log[-3000:])
            self.assertEqual(sorted(self.prefix.files() - files), [])


if __name__ == "__main__":
    unittest.main()
