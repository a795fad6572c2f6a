"""The installer (make installer) as users and administrators meet it: made by wixl from the build's
WiX source, read back table by table, installed by Wine's own msiexec into fresh prefixes, for the
current user (the default) and for all users (ALLUSERS=1), with /qn; a document opened through the
association it registers; uninstalled.

Under Wine, "wine start" opens a document through the associations of HKLM (all users) only: Wine 8
does not read HKCU\\Software\\Classes. For a per-user install the document is opened by running the
registered command line as the shell runs it: the command with the document for %1, started in the
document's folder. That folder holds a planted javaw.exe and classpath file, which must never be used.
A launch is judged by the stand-in VM's record: which javaw.exe ran, in which folder, with which
arguments.

Environment: as tests/packaging/installer_support.py says.
"""

import os
import re
import shutil
import unittest

from installer import settings as installer_settings
from tests import support
from tests.packaging import installer_support as msi
from tests.packaging.installer_support import PROGRAM_FILES, START_MENU, USER_PROGRAMS

WORK = os.path.join(msi.WORK, "installs")
CLASSPATH = b"lib\\editor.jar;lib\\text.jar\r\n-Dfrom=installer\r\n-Xmx128m\r\n"
# The editor's folder of these tests: a classpath file, jars in a folder, an empty folder (the native
# libraries' place), a name that is no 8.3 name.
APP_FILES = {
    "dervoeditorclasspath": CLASSPATH,
    "lib/editor.jar": b"PK\x03\x04 the editor",
    "lib/text.jar": b"PK\x03\x04 the text library",
    "lib/Win32": None,
    "docs/Read me first.txt": b"Installed by the tests.\r\n",
}
FILE_TYPES = "dervo=Dervo document;.dvt=Dervo template;txt=Text file:shared"
# (extension, ProgId suffix, description, own)
TYPES = (("dervo", "dervo", "Dervo document", True), ("dvt", "dvt", "Dervo template", True),
         ("txt", "txt", "Text file", False))
# What the VM is started with from the tests' editor folder, before the document.
VM_ARGUMENTS = ["javaw", "-cp", "lib\\editor.jar;lib\\text.jar", "-Djava.library.path=.\\lib\\Win32",
                "-Dfrom=installer", "-Xmx128m", "com.morvel.editor.Editor"]
# Another program's association for a shared extension, made before the install: it must stay.
OTHER_TXT = "OtherEditor.txt"
# Another program that owns an own extension of the editor before the install, with its ProgId's command.
OTHER_FOLDER = "drive_c/Other Editor"
THEIR_KEYS = ["software\\classes\\othereditor.dvt"]
# Folders that Windows Installer (Wine's) keeps for its own records, and the per-user programs folder,
# which it makes for the first per-user program: they stay, empty, when the program is removed.
INSTALLER_RECORDS = ("drive_c/windows/Installer", "drive_c/users/root/AppData/Roaming/Microsoft/Installer")


def expected_tree(root):
    """Every file and folder the install puts into the install folder root (relative to the prefix)."""
    paths = {root, root + "/dervo.exe", root + "/dervo.identity", root + "/runtime", root + "/runtime/bin",
             root + "/runtime/bin/javaw.exe"}
    for path in APP_FILES:
        parts = path.split("/")
        for index in range(1, len(parts) + 1):
            paths.add(root + "/" + "/".join(parts[:index]))
    return paths


def shortcut_values(product, desktop):
    """The values that mark the shortcuts, in HKCU for either kind of install."""
    key = "software\\" + product.lower()
    values = {(key, "StartMenuShortcut"): 1}
    if desktop:
        values[(key, "DesktopShortcut")] = 1
    return values


def expected_registry(product, description, folder, progid_stem, command_program, owned_by_others=()):
    """The values the install writes under Software (of HKCU or HKLM), by (lower-case key, name), but the
    shortcuts' (shortcut_values); command_program is the launcher's path in the commands that open
    documents; the own extensions of owned_by_others keep the default value another program gave them."""
    launcher = folder + "dervo.exe"
    key = "software\\" + product.lower()
    values = {
        (key, "InstallFolder"): folder,
        (key + "\\capabilities", "ApplicationName"): product,
        (key + "\\capabilities", "ApplicationDescription"): description,
        (key + "\\capabilities", "ApplicationIcon"): launcher + ",0",
        ("software\\registeredapplications", product): "Software\\%s\\Capabilities" % product,
    }
    for extension, suffix, type_description, own in TYPES:
        progid = "%s.%s" % (progid_stem, suffix)
        classes = "software\\classes\\"
        values[(classes + progid.lower(), "")] = type_description
        values[(classes + progid.lower() + "\\defaulticon", "")] = launcher + ",0"
        values[(classes + progid.lower() + "\\shell\\open\\command", "")] = '"%s" "%%1"' % command_program
        values[(classes + "." + extension + "\\openwithprogids", progid)] = ""
        values[(key + "\\capabilities\\fileassociations", "." + extension)] = progid
        if extension not in owned_by_others:
            values[(classes + "." + extension, "")] = progid if own else OTHER_TXT
    return values


def our_keys(product, progid_stem):
    """The registry keys, under Software, where the install writes and nothing else of the tests does."""
    keys = ["software\\" + product.lower(), "software\\registeredapplications"]
    keys += ["software\\classes\\." + extension for extension, _, _, _ in TYPES]
    keys += ["software\\classes\\%s.%s" % (progid_stem.lower(), suffix) for _, suffix, _, _ in TYPES]
    return keys


def keys_and_values(registry, prefixes):
    """The keys under prefixes, and their values: what must be the same before an install and after the
    uninstall."""
    keys = sorted(key for key in registry if any(key == p or key.startswith(p + "\\") for p in prefixes))
    return keys, msi.values_under(registry, prefixes)


def shell_command(command, document):
    """The command line the shell makes of a registered command: %1 (and %L) the document, %% one %."""
    def replace(match):
        code = match.group(1)
        if code in ("1", "L", "l"):
            return document
        if code == "%":
            return "%"
        raise AssertionError("the command %r holds %%%s, which the shell reads otherwise" % (command, code))
    return re.sub(r"%(.)", replace, command)


def ancestors(paths):
    """Every folder above paths, within drive_c."""
    found = set()
    for path in paths:
        parts = path.split("/")
        for index in range(2, len(parts)):
            found.add("/".join(parts[:index]))
    return found


class InstallerTablesTest(unittest.TestCase):
    """The demonstration's MSI as make installer writes it: the same bytes from the same inputs, and its
    tables as msidump and msiinfo read them back."""

    @classmethod
    def setUpClass(cls):
        cls.values = msi.demo_settings()
        cls.name = msi.release.msi_file_name(cls.values)
        cls.built = os.path.join(msi.BUILD, "installer", cls.name)
        # Two more runs of the build's tool that differ in what must not matter: time zone, umask, folder.
        cls.again = []
        for run, (zone, umask) in enumerate((("UTC", 0o022), ("Asia/Tokyo", 0o077))):
            previous = os.umask(umask)
            try:
                cls.again.append(msi.make_msi(os.path.join(WORK, "tables", "run%d" % run),
                                              environment=dict(os.environ, TZ=zone)))
            finally:
                os.umask(previous)
        cls.tables = msi.msi_tables(cls.again[0], os.path.join(WORK, "tables", "dump"))
        cls.summary = msi.summary_information(cls.again[0])
        editor = msi.make_app_directory(os.path.join(WORK, "tables", "other-editor"), {
            "dervoeditorclasspath": support.read(support.source("tests", "packaging", "example-editor",
                                                                "dervoeditorclasspath")) + b" "})
        cls.other_build = msi.summary_information(msi.make_msi(os.path.join(WORK, "tables", "other"),
                                                               app_directory=editor))
        upgrade = cls.property("UpgradeCode")
        cls.upgrade = upgrade

    @classmethod
    def property(cls, name):
        return {row[0]: row[1] for row in cls.tables["Property"]}.get(name)

    def test_the_same_inputs_give_the_same_bytes(self):
        # make installer's MSI (made by make test before the suites run) and two runs of the tool.
        self.assertTrue(os.path.isfile(self.built), "make installer has not made %s" % self.built)
        for path in self.again:
            self.assertEqual(support.read(path), support.read(self.built), path)

    def test_codes_are_derived_and_times_fixed(self):
        upgrade = self.upgrade
        self.assertEqual(upgrade, installer_settings.upgrade_code("", self.values["product_name"],
                                                                  self.values["company_name"]))
        msi_version = ".".join(self.values["version"].split(".")[:3])
        # All four numbers (Add/Remove Programs' DisplayVersion); Windows Installer compares three.
        self.assertEqual(self.property("ProductVersion"), self.values["version"])
        self.assertEqual(self.property("ProductCode"), installer_settings.derived_guid(upgrade, "product " + msi_version))
        # The package code comes from the tables and the files: another build of the same version (one
        # file changed) has another.
        self.assertRegex(self.summary["Revision number (UUID)"], r"^\{[0-9A-F-]{36}\}$")
        self.assertNotEqual(self.summary["Revision number (UUID)"],
                            installer_settings.derived_guid(upgrade, "package " + self.values["version"]))
        self.assertNotEqual(self.summary["Revision number (UUID)"], self.other_build["Revision number (UUID)"])
        self.assertEqual(self.other_build["Template"], self.summary["Template"])
        self.assertEqual(self.summary["Created"], "Sat Jan  1 00:00:00 2000")
        self.assertEqual(self.summary["Last saved"], "Sat Jan  1 00:00:00 2000")
        self.assertEqual(self.summary["Template"], "x64;1033")
        # Compressed (2), and no elevation asked for (8): a per-user install needs no administrator.
        self.assertEqual(self.summary["Source"], "10 (a)")

    def test_the_database_reads_in_code_page_1252_on_every_system(self):
        forced = support.read(os.path.join(WORK, "tables", "dump", "_ForceCodepage.idt")).split(b"\r\n")
        self.assertEqual(forced[2], b"1252\t_ForceCodepage")

    def test_properties(self):
        self.assertEqual(self.property("ProductName"), self.values["product_name"])
        self.assertEqual(self.property("Manufacturer"), self.values["company_name"])
        self.assertEqual(self.property("ARPPRODUCTICON"), "Product.ico")
        self.assertIsNone(self.property("ALLUSERS"), "the package would install for all users by default")

    def test_nothing_runs_code_of_its_own(self):
        # Custom actions only set properties (type 51) or end the install with a message (19); no binary, no
        # service, no environment change.
        self.assertEqual(sorted({row[1] for row in self.tables["CustomAction"]}), ["19", "51"])
        for table in ("Binary", "ServiceInstall", "ServiceControl", "Environment", "IniFile"):
            self.assertEqual(self.tables.get(table, []), [], table)

    def test_upgrades_and_the_refused_downgrade(self):
        version = ".".join(self.property("ProductVersion").split(".")[:3])
        self.assertEqual(sorted(self.tables["Upgrade"]), sorted([
            [self.upgrade, "0.0.0", version, "", "256", "", "OLDER_VERSION_FOUND"],
            [self.upgrade, version, "", "", "2", "", "NEWER_VERSION_FOUND"]]))
        self.assertEqual(self.tables["LaunchCondition"], [[
            "NOT NEWER_VERSION_FOUND", "A newer version of %s is already installed. To install this older version "
            "(%s), uninstall the newer one first." % (self.values["product_name"], self.values["version"])]])
        sequence = {row[0]: int(row[2]) for row in self.tables["InstallExecuteSequence"]}
        self.assertEqual(sequence["RemoveExistingProducts"], sequence["InstallValidate"] + 1)
        self.assertLess(sequence["FindRelatedProducts"], sequence["LaunchConditions"])
        for action in ("RestoreAllUsers", "UsePreviousUserFolder", "UsePreviousMachineFolder", "UseUserFolder",
                       "UseMachineFolder", "RepairAll", "RepairEverything", "OfferDesktopShortcut",
                       "KeepDesktopShortcut", "AddDesktopShortcut", "RemoveDesktopShortcut", "ClaimDefaultKeyDervo",
                       "RefusePercentFolder", "RefuseRelativeFolder", "RefuseDesktopChoice"):
            self.assertTrue(sequence["AppSearch"] < sequence[action] < sequence["CostFinalize"], action)
        self.assertGreater(sequence["RecordInstallLocation"], sequence["CostFinalize"])

    def test_registry_values_have_the_root_of_the_kind_of_install(self):
        # -1: HKCU for one user, HKLM for all, but the shortcuts' key paths (HKCU: a profile folder is the
        # user's); the 64-bit view for every component.
        roots = {}
        for row in self.tables["Registry"]:
            roots.setdefault(row[1], set()).add(row[3])
        self.assertEqual(sorted(roots), ["-1", "1"])
        self.assertEqual(roots["1"], {"StartMenuShortcut", "DesktopShortcut"})
        self.assertTrue(all(int(row[3]) & 256 for row in self.tables["Component"]), self.tables["Component"])
        registry = {}
        for row in self.tables["Registry"]:
            registry.setdefault((row[2], row[3]), {})[row[5]] = row[4]
        conditions = {row[0]: row[4] for row in self.tables["Component"]}
        attributes = {row[0]: int(row[3]) for row in self.tables["Component"]}
        (command,) = registry[("Software\\Classes\\Dervo.dervo\\shell\\open\\command", "")].items()
        self.assertEqual(command[1], '"[#Launcher]" "%1"')
        self.assertEqual(conditions[command[0]], "")
        # The extension's default value: under a key that the claim decides, in a transitive component
        # installed only where the extension is free or the editor's.
        ((component, value),) = registry[("[DEFAULT_KEY_DERVO]", "")].items()
        self.assertEqual(value, "Dervo.dervo")
        self.assertEqual(conditions[component], '(NOT USER_DEFAULT_DERVO OR USER_DEFAULT_DERVO = "Dervo.dervo") AND '
                                                '(NOT MACHINE_DEFAULT_DERVO OR MACHINE_DEFAULT_DERVO = "Dervo.dervo")')
        self.assertEqual(attributes[component], 256 | 64 | 4)
        self.assertEqual(self.property("DEFAULT_KEY_DERVO"), "Software\\Dervo\\Unclaimed\\.dervo")
        self.assertEqual(sorted(row[1:4] for row in self.tables["RegLocator"] if ".dervo" in row[2]),
                         [["1", "Software\\Classes\\.dervo", ""], ["2", "Software\\Classes\\.dervo", ""]])
        # The versions that repairs compare: dervo.exe's version resource.
        versions = {row[0]: row[4] for row in self.tables["File"]}
        self.assertEqual(versions["Launcher"], self.values["version"])

    def test_files_and_the_shortcut(self):
        files = sorted((row[2], int(row[3])) for row in self.tables["File"])
        self.assertEqual(files, sorted([
            ("dervo.exe", os.path.getsize(self.values["launcher"])),
            ("DERVOE~1|dervoeditorclasspath", os.path.getsize(
                support.source("tests", "packaging", "example-editor", "dervoeditorclasspath"))),
            ("javaw.exe", os.path.getsize(self.values["stand_in_vm"])),
            # Its format's two lines: "dervo-identity 1" and "sha256 " with 64 hexadecimal digits.
            ("DERVO~1.IDE|dervo.identity", len("dervo-identity 1\nsha256 \n") + 64)]))
        (shortcut,) = [row for row in self.tables["Shortcut"] if row[1] == "ProgramMenuFolder"]
        self.assertEqual(shortcut[2], self.values["product_name"])
        self.assertEqual(shortcut[4], "[#Launcher]")
        # Shortcut, Directory_, Name, Component_, Target, Arguments, Description, Hotkey, Icon_, IconIndex,
        # ShowCmd, WkDir: no arguments, the product's icon, no working folder.
        self.assertEqual(shortcut[5], "")
        self.assertEqual(shortcut[8:10], ["Product.ico", "0"])
        self.assertEqual(shortcut[11:12], [""])
        features = {row[0]: (row[1], row[5]) for row in self.tables["Feature"]}  # its parent and level
        self.assertEqual(features, {"Editor": ("", "1"), "Registration": ("Editor", "1"),
                                    "DesktopShortcut": ("Editor", "2")})


class InstallCase:
    """One install into a fresh prefix, checked from the files to the uninstall; a subclass says for whom."""

    maxDiff = None

    PRODUCT = None
    PROGID_STEM = None
    HIVE = None
    OPTIONS = ()
    # Own extensions that another program owns before the install: the editor must leave them to it.
    OTHER_OWNS = ()

    @classmethod
    def setUpClass(cls):
        name = cls.__name__
        cls.work = os.path.join(WORK, name)
        support.write(os.path.join(cls.work, "keep"), b"")
        app = msi.make_app_directory(os.path.join(cls.work, "editor"), APP_FILES)
        cls.values = msi.demo_settings()
        cls.msi = msi.make_msi(os.path.join(cls.work, "msi"), out=os.path.join(cls.work, "msi", "editor.msi"),
                               product_name=cls.PRODUCT, app_directory=app, file_types=FILE_TYPES)
        cls.prefix = msi.Prefix(name)
        # What a user had before: documents in a downloaded folder with a planted javaw.exe and classpath
        # file, and another program's association for .txt.
        cls.documents = "drive_c/users/root/Downloads/Shared folder"
        support.plant(cls.prefix.unix_path(cls.documents), vm=msi.program("vm_recorder.exe"))
        for name_ in ("notes.dervo", "plan.dvt", "todo.txt"):
            support.write(cls.prefix.unix_path(cls.documents + "/" + name_), b"a document\r\n")
        code, output = cls.prefix.wine("reg", "add", "%s\\Software\\Classes\\.txt" % cls.ROOT, "/ve", "/d", OTHER_TXT,
                                       "/f")
        assert code == 0, output
        if cls.OTHER_OWNS:
            os.makedirs(cls.prefix.unix_path(OTHER_FOLDER))
            shutil.copyfile(msi.program("vm_recorder.exe"), cls.prefix.unix_path(OTHER_FOLDER + "/other.exe"))
        for extension in cls.OTHER_OWNS:
            progid = "%s\\Software\\Classes\\OtherEditor.%s" % (cls.ROOT, extension)
            command = '"%s\\other.exe" "%%1"' % cls.prefix.windows_path(OTHER_FOLDER)
            for key, value in ((progid + "\\shell\\open\\command", command),
                               ("%s\\Software\\Classes\\.%s" % (cls.ROOT, extension), "OtherEditor." + extension)):
                code, output = cls.prefix.wine("reg", "add", key, "/ve", "/d", value, "/f")
                assert code == 0, output
        cls.theirs = msi.values_under(cls.prefix.registry(cls.HIVE), THEIR_KEYS)
        cls.before_files = cls.prefix.files()
        cls.before_registry = keys_and_values(cls.prefix.registry(cls.HIVE), our_keys(cls.PRODUCT, cls.PROGID_STEM))
        other_hive = "user" if cls.HIVE == "system" else "system"
        keys = our_keys(cls.PRODUCT, cls.PROGID_STEM)
        cls.before_values = msi.values_under(cls.prefix.registry(cls.HIVE), keys)
        cls.before_other = msi.values_under(cls.prefix.registry(other_hive), keys)
        cls.code, cls.log = cls.prefix.msiexec("/i", msi.wintools.to_windows_path(cls.msi), "/qn", *cls.OPTIONS)
        cls.after_files = cls.prefix.files()
        cls.registry = cls.prefix.registry(cls.HIVE)
        cls.other_registry = cls.prefix.registry(other_hive)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()

    def install_folder(self):
        return self.INSTALL_ROOT + "/" + self.FOLDER

    def test_installs(self):
        self.assertEqual(self.code, 0, self.log[-3000:])

    def test_files_and_shortcuts_are_exactly_these(self):
        made = self.after_files - self.before_files
        root = self.install_folder()
        ours = {path for path in made if path == root or path.startswith(root + "/")}
        self.assertEqual(ours, expected_tree(root))
        for path, data in APP_FILES.items():
            if data is not None:
                self.assertEqual(support.read(self.prefix.unix_path(root + "/" + path)), data, path)
        self.assertEqual(support.read(self.prefix.unix_path(root + "/dervo.exe")), support.read(self.values["launcher"]))
        self.assertEqual(support.read(self.prefix.unix_path(root + "/runtime/bin/javaw.exe")),
                         support.read(self.values["stand_in_vm"]))
        shortcuts = sorted(path for path in made if path.endswith(".lnk"))
        self.assertEqual(shortcuts, sorted(self.SHORTCUTS))
        # Everything else is Windows Installer's own record of the install: its cached package, the
        # product's icon and their folders.
        product_code = "{%s}" % re.search(r"ProductCode = \{([0-9A-F-]+)\}", self.log).group(1)
        records = {path for path in made - ours - set(shortcuts)}
        allowed = set(INSTALLER_RECORDS) | {self.ICON_FOLDER % product_code, self.ICON_FOLDER % product_code +
                                            "/Product.ico", USER_PROGRAMS}
        self.assertTrue(all(path in allowed or re.match(r"drive_c/windows/Installer/[0-9a-f]+\.msi\Z", path)
                            for path in records), sorted(records))

    def test_shortcut_starts_the_launcher_with_its_icon_and_no_working_folder(self):
        for path in self.SHORTCUTS:
            with self.subTest(path):
                link = msi.shortcut(self.prefix.unix_path(path))
                self.assertEqual(link["target"], self.prefix.windows_path(self.install_folder()) + "\\dervo.exe")
                self.assertFalse(link["flags"] & 0x10, "the shortcut has a working folder")
                self.assertIsNone(link["working_dir"])
                self.assertIsNone(link["arguments"])
                # Wine counts the icon location's ending NUL among its characters.
                icon = link["icon"].rstrip("\0")
                self.assertTrue(icon.endswith("\\Product.ico"), repr(icon))
                icon_path = "drive_c/" + icon[3:].replace("\\", "/")
                self.assertEqual(support.read(self.prefix.unix_path(icon_path)), support.read(self.values["icon"]))

    def test_registry_values_are_exactly_these(self):
        folder = self.prefix.windows_path(self.install_folder()) + "\\"
        launcher = self.prefix.windows_path(self.install_folder()) + "\\dervo.exe"
        expected = expected_registry(self.PRODUCT, self.values["file_description"], folder, self.PROGID_STEM,
                                     launcher, self.OTHER_OWNS)
        shortcuts = shortcut_values(self.PRODUCT, "DESKTOP_SHORTCUT=1" in self.OPTIONS)
        found = msi.values_under(self.registry, our_keys(self.PRODUCT, self.PROGID_STEM))
        # What was there before (the other program's .txt, and whatever Wine keeps there) and these.
        self.assertEqual(found, self.before_values | expected | (shortcuts if self.HIVE == "user" else {}))
        # Nothing of ours in the other hive (a per-user install writes no HKLM value, and the reverse), but
        # the shortcuts' marks, which are the user's.
        self.assertEqual(msi.values_under(self.other_registry, our_keys(self.PRODUCT, self.PROGID_STEM)),
                         self.before_other | (shortcuts if self.HIVE == "system" else {}))

    def test_add_remove_programs_entry(self):
        # The version with all four numbers and the resolved install folder; Wine writes the entry of either
        # kind of install in one hive or the other, Windows in the install's own.
        product_code = re.search(r"ProductCode = (\{[0-9A-F-]+\})", self.log).group(1)
        key = "software\\microsoft\\windows\\currentversion\\uninstall\\" + product_code.lower()
        entries = [hive[key] for hive in (self.registry, self.other_registry) if key in hive]
        self.assertEqual(len(entries), 1, "no Add/Remove Programs entry, or two")
        self.assertEqual(entries[0].get("DisplayVersion"), self.values["version"])
        self.assertEqual(entries[0].get("InstallLocation"), self.prefix.windows_path(self.install_folder()) + "\\")

    def launch_and_check(self, open_document, document):
        """Opens document (in the planted folder) with open_document(windows path, folder); the stand-in VM
        of the install folder must run with the install folder's classpath file, never the planted ones."""
        folder = self.prefix.unix_path(self.documents)
        windows_document = self.prefix.windows_path(self.documents + "/" + document)
        root = self.prefix.unix_path(self.install_folder())
        for stale in (os.path.join(root, "vm-record.txt"), os.path.join(folder, "vm-record.txt")):
            if os.path.exists(stale):
                os.remove(stale)
        open_document(windows_document, folder)
        record = msi.vm_record(root)
        self.assertIsNotNone(record, "the installed runtime's javaw.exe did not run")
        self.assertEqual(record["module"].lower(),
                         (self.prefix.windows_path(self.install_folder()) + "\\runtime\\bin\\javaw.exe").lower())
        self.assertEqual(record["cwd"].lower(), self.prefix.windows_path(self.install_folder()).lower())
        self.assertEqual(record["argv"], VM_ARGUMENTS + [windows_document])
        self.assertFalse(os.path.exists(os.path.join(folder, "vm-record.txt")), "the planted javaw.exe ran")

    def test_uninstall_leaves_what_was_there_before(self):
        # Runs last (unittest orders by name): the documents opened before it left what the editor makes.
        launched = self.prefix.files()
        made_by_runs = launched - self.after_files
        code, log = self.prefix.msiexec("/x", msi.wintools.to_windows_path(self.msi), "/qn")
        self.assertEqual(code, 0, log[-3000:])
        after = self.prefix.files()
        expected = self.before_files | made_by_runs | ancestors(made_by_runs) | (set(INSTALLER_RECORDS) & after)
        if self.INSTALL_ROOT == USER_PROGRAMS:
            expected.add(USER_PROGRAMS)
        self.assertEqual(sorted(after - expected), [])
        self.assertEqual(sorted(expected - after), [])
        self.assertEqual(keys_and_values(self.prefix.registry(self.HIVE), our_keys(self.PRODUCT, self.PROGID_STEM)),
                         self.before_registry)
        other_hive = "user" if self.HIVE == "system" else "system"
        self.assertEqual(msi.values_under(self.prefix.registry(other_hive), our_keys(self.PRODUCT, self.PROGID_STEM)),
                         self.before_other)
        self.assertEqual(msi.values_under(self.prefix.registry(self.HIVE), THEIR_KEYS), self.theirs)


class PerUserInstallTest(InstallCase, unittest.TestCase):
    """The default: for the current user, into %LOCALAPPDATA%\\Programs, associations in HKCU."""

    PRODUCT = "Dervo"
    FOLDER = "Dervo"
    PROGID_STEM = "Dervo"
    HIVE = "user"
    ROOT = "HKCU"
    INSTALL_ROOT = USER_PROGRAMS
    SHORTCUTS = [START_MENU + "/Dervo.lnk"]
    ICON_FOLDER = "drive_c/users/root/AppData/Roaming/Microsoft/Installer/%s"

    def test_a_document_opens_through_the_registered_command(self):
        # Wine 8 does not read HKCU's classes, so the test does what the shell does with them: the
        # extension's ProgId, its command, %1 replaced by the document, started in the document's folder.
        for document in ("notes.dervo", "plan.dvt", "todo.txt"):
            with self.subTest(document):
                extension = "." + document.rsplit(".", 1)[1]
                classes = "software\\classes\\"
                progid = self.registry[classes + extension].get("") if extension != ".txt" else \
                    next(iter(self.registry[classes + extension + "\\openwithprogids"]))
                command = self.registry[classes + progid.lower() + "\\shell\\open\\command"][""]

                def open_document(path, folder, command=command):
                    self.prefix.run_exact(shell_command(command, path), folder)
                self.launch_and_check(open_document, document)


class PerMachineInstallTest(InstallCase, unittest.TestCase):
    """For all users (ALLUSERS=1), into Program Files, associations in HKLM, with the optional desktop
    shortcut; a product name outside ASCII with &, ^, % and ; makes the install folder's name, without
    its % (which the command that opens documents cannot hold)."""

    PRODUCT = "Dervö & Co ^ 100% ; Éditeur"
    FOLDER = "Dervö & Co ^ 100 ; Éditeur"
    PROGID_STEM = "DervCo100diteur"
    HIVE = "system"
    ROOT = "HKLM"
    INSTALL_ROOT = PROGRAM_FILES
    OPTIONS = ("ALLUSERS=1", "DESKTOP_SHORTCUT=1")
    OTHER_OWNS = ("dvt",)
    # Wine puts an all-users install's shortcuts into the user's own menu and desktop, where Windows puts
    # them into the common ones.
    SHORTCUTS = [START_MENU + "/Dervö & Co ^ 100% ; Éditeur.lnk", msi.DESKTOP + "/Dervö & Co ^ 100% ; Éditeur.lnk"]
    ICON_FOLDER = "drive_c/windows/Installer/%s"

    def test_a_document_opens_through_the_shell(self):
        def open_document(path, folder):
            code, output = self.prefix.wine("start", "/unix", os.path.join(folder, "notes.dervo"))
            self.assertEqual(code, 0, output)
        self.launch_and_check(open_document, "notes.dervo")

    def test_an_extension_another_program_owns_stays_with_it(self):
        # .dvt is the editor's own type, but another program had it before: the editor is only offered,
        # and the document opens with that program.
        self.assertEqual(self.registry["software\\classes\\.dvt"][""], "OtherEditor.dvt")
        self.assertIn("%s.dvt" % self.PROGID_STEM, self.registry["software\\classes\\.dvt\\openwithprogids"])
        self.assertEqual(msi.values_under(self.registry, THEIR_KEYS), self.theirs)
        folder = self.prefix.unix_path(self.documents)
        record_file = os.path.join(folder, "vm-record.txt")
        if os.path.exists(record_file):
            os.remove(record_file)
        code, output = self.prefix.wine("start", "/unix", os.path.join(folder, "plan.dvt"))
        self.assertEqual(code, 0, output)
        record = msi.vm_record(folder)
        os.remove(record_file)
        self.assertIsNotNone(record, "the other program did not run")
        self.assertEqual(record["module"].lower(), (self.prefix.windows_path(OTHER_FOLDER) + "\\other.exe").lower())
        self.assertEqual(record["argv"][-1], self.prefix.windows_path(self.documents + "/plan.dvt"))

    def test_a_shared_extension_keeps_its_program(self):
        # .txt stays with the program that had it; the editor is only offered (OpenWithProgids).
        self.assertEqual(self.registry["software\\classes\\.txt"][""], OTHER_TXT)
        self.assertIn("%s.txt" % self.PROGID_STEM, self.registry["software\\classes\\.txt\\openwithprogids"])


if __name__ == "__main__":
    unittest.main()
