"""The installer's database read against Windows Installer's validation rules (the ICEs that a real
validation runs), each rule's documented condition written as a check over the tables that
"msiinfo export" reads back: no Windows validation tool runs here, so this is what stands in for one. A
regression names its rule. Two MSIs: the demonstration's (make installer's) and one of a product with
every kind of part: a name with [ ] { } %, own and shared types, an empty folder.

Environment: as tests/packaging/installer_support.py says.
"""

import os
import re
import subprocess
import unittest

from tests.packaging import installer_support as msi

WORK = os.path.join(msi.WORK, "rules")
# The folders of the user's profile (ICE38, ICE43, ICE57, ICE64), and those among them that stay the
# user's in an install for all users (ICE91).
PROFILE_FOLDERS = {"AppDataFolder", "DesktopFolder", "FavoritesFolder", "LocalAppDataFolder", "MyPicturesFolder",
                   "NetHoodFolder", "PersonalFolder", "PrintHoodFolder", "ProgramMenuFolder", "RecentFolder",
                   "SendToFolder", "StartMenuFolder", "StartupFolder", "TemplateFolder", "AdminToolsFolder"}
PER_USER_ONLY_FOLDERS = {"AppDataFolder", "FavoritesFolder", "NetHoodFolder", "PersonalFolder", "PrintHoodFolder",
                         "RecentFolder", "SendToFolder", "MyPicturesFolder", "LocalAppDataFolder"}
FOLDERS_32_BIT = {"ProgramFilesFolder", "CommonFilesFolder", "SystemFolder"}
KEY_PATH_IS_REGISTRY = 4
COMPONENT_64_BIT = 256
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\Z")


def export_tables(path):
    """Every table of the MSI as msiinfo exports it: {table: [{column: value}, ...]}."""
    names = subprocess.run(["msiinfo", "tables", path], capture_output=True, text=True, check=True).stdout.split()
    tables = {}
    for name in names:
        if name.startswith("_"):
            continue
        text = subprocess.run(["msiinfo", "export", path, name], capture_output=True, check=True).stdout
        lines = text.decode("utf-8").split("\r\n")
        columns = lines[0].split("\t")
        tables[name] = [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]
    return tables


class Database:
    """An MSI's tables, and what the rules ask of them."""

    def __init__(self, path):
        self.tables = export_tables(path)
        self.summary = msi.summary_information(path)
        self.directories = {row["Directory"]: row["Directory_Parent"] for row in self.rows("Directory")}
        self.registry = {row["Registry"]: row for row in self.rows("Registry")}

    def rows(self, table):
        return self.tables.get(table, [])

    def property(self, name):
        return {row["Property"]: row["Value"] for row in self.rows("Property")}.get(name)

    def ancestors(self, directory):
        """directory and every folder above it."""
        found = []
        while directory and directory not in found:
            found.append(directory)
            directory = self.directories.get(directory, "")
        return found

    def in_profile(self, directory, folders=PROFILE_FOLDERS):
        return any(folder in folders for folder in self.ancestors(directory))

    def key_path_root(self, component):
        """The registry root of a component's key path, or None when its key path is no registry value."""
        if not int(component["Attributes"]) & KEY_PATH_IS_REGISTRY:
            return None
        return int(self.registry[component["KeyPath"]]["Root"])

    def sequence(self, table):
        return {row["Action"]: int(row["Sequence"]) for row in self.rows(table)}


def scope_of_root(root):
    return {1: "user", 2: "machine", 3: "machine", -1: "either"}.get(root, "machine")


class RulesCase:
    """The rules over one MSI; a subclass makes it."""

    def component_data(self, component):
        """The scopes of what a component holds (ICE57): "user", "machine" or "either" for each registry
        value, file and non-advertised shortcut."""
        db = self.db
        name = component["Component"]
        scopes = [scope_of_root(int(row["Root"])) for row in db.rows("Registry") if row["Component_"] == name]
        place = "user" if db.in_profile(component["Directory_"]) else "machine"
        scopes += [place for row in db.rows("File") if row["Component_"] == name]
        scopes += ["user" if db.in_profile(row["Directory_"]) else "machine" for row in db.rows("Shortcut")
                   if row["Component_"] == name and row["Target"].startswith("[")]
        return scopes

    def test_ice08_component_guids_are_unique(self):
        guids = [row["ComponentId"] for row in self.db.rows("Component") if row["ComponentId"]]
        self.assertEqual(len(guids), len(set(guids)))
        self.assertEqual(len(guids), len(self.db.rows("Component")))

    def test_ice12_directory_properties_are_set_before_cost_finalize(self):
        for row in self.db.rows("CustomAction"):
            kind = int(row["Type"]) & 0x3F
            for table in ("InstallUISequence", "InstallExecuteSequence"):
                sequence = self.db.sequence(table)
                if row["Action"] not in sequence:
                    continue
                with self.subTest(action=row["Action"], table=table):
                    if kind == 51 and row["Source"] in self.db.directories:
                        self.assertLess(sequence[row["Action"]], sequence["CostFinalize"])
                    if kind == 35:
                        self.assertGreater(sequence[row["Action"]], sequence["CostFinalize"])

    def test_ice16_product_name_is_at_most_63_characters(self):
        self.assertLessEqual(len(self.db.property("ProductName")), 63)

    def test_ice18_a_folder_key_path_is_a_created_folder(self):
        created = {(row["Directory_"], row["Component_"]) for row in self.db.rows("CreateFolder")}
        for row in self.db.rows("Component"):
            if not row["KeyPath"]:
                self.assertIn((row["Directory_"], row["Component"]), created, row["Component"])

    def test_ice21_every_component_belongs_to_a_feature(self):
        featured = {row["Component_"] for row in self.db.rows("FeatureComponents")}
        self.assertEqual({row["Component"] for row in self.db.rows("Component")} - featured, set())

    def test_ice24_product_code_version_and_language(self):
        self.assertRegex(self.db.property("ProductCode"), GUID)
        self.assertRegex(self.db.property("UpgradeCode"), GUID)
        parts = [int(part) for part in self.db.property("ProductVersion").split(".")]
        self.assertTrue(3 <= len(parts) <= 4 and parts[0] <= 255 and parts[1] <= 255 and parts[2] <= 65535
                        and all(part <= 65535 for part in parts), parts)
        self.assertRegex(self.db.property("ProductLanguage"), r"^[0-9]+\Z")

    def test_ice33_no_registry_row_registers_classes_under_hkcr(self):
        # Its warnings are obsolete (Microsoft says so); the rows it reads are those of root 0 (HKCR).
        self.assertEqual([row["Key"] for row in self.db.rows("Registry") if row["Root"] == "0"], [])

    def test_ice38_and_ice43_a_component_in_the_profile_has_an_hkcu_key_path(self):
        shortcuts = {row["Component_"] for row in self.db.rows("Shortcut") if row["Target"].startswith("[")}
        in_profile = [row for row in self.db.rows("Component") if self.db.in_profile(row["Directory_"])]
        self.assertTrue(in_profile)
        for row in in_profile + [row for row in self.db.rows("Component") if row["Component"] in shortcuts]:
            with self.subTest(row["Component"]):
                self.assertEqual(self.db.key_path_root(row), 1)

    def test_ice40_reinstallmode_is_not_in_the_property_table(self):
        self.assertIsNone(self.db.property("REINSTALLMODE"))

    def test_ice57_no_component_mixes_the_user_and_the_machine(self):
        for row in self.db.rows("Component"):
            scopes = set(self.component_data(row))
            root = self.db.key_path_root(row)
            key_path = scope_of_root(root) if root is not None else (
                "user" if self.db.in_profile(row["Directory_"]) else "machine")
            with self.subTest(row["Component"], scopes=scopes, key_path=key_path):
                self.assertFalse({"user", "machine"} <= scopes, "per-user and per-machine data")
                self.assertFalse("either" in scopes and key_path == "machine",
                                 "data for either kind with a per-machine key path")
                self.assertFalse("user" in scopes and key_path == "either",
                                 "per-user data with a key path for either kind")

    def test_ice61_upgrade_rows(self):
        secure = (self.db.property("SecureCustomProperties") or "").split(";")
        version = [int(part) for part in self.db.property("ProductVersion").split(".")[:3]]
        for row in self.db.rows("Upgrade"):
            with self.subTest(row["ActionProperty"]):
                self.assertIn(row["ActionProperty"], secure)
                self.assertEqual(row["ActionProperty"], row["ActionProperty"].upper())
                attributes = int(row["Attributes"] or 0)
                if attributes & 2:  # only detects
                    continue
                # A row that removes products must not take in this very version.
                maximum = [int(part) for part in row["VersionMax"].split(".")] if row["VersionMax"] else None
                self.assertTrue(maximum is not None and (maximum < version or maximum == version
                                                         and not attributes & 512), row)

    def test_ice63_remove_existing_products_between_install_validate_and_install_initialize(self):
        sequence = self.db.sequence("InstallExecuteSequence")
        self.assertLess(sequence["InstallValidate"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallInitialize"])

    def test_ice64_a_new_folder_in_the_profile_is_removed(self):
        removed = {row["DirProperty"] for row in self.db.rows("RemoveFile") if not row["FileName"]}
        for directory in self.db.directories:
            if directory not in PROFILE_FOLDERS and self.db.in_profile(directory):
                self.assertIn(directory, removed)

    def test_ice80_every_component_is_64_bit_in_a_64_bit_package(self):
        self.assertEqual(self.db.summary["Template"].split(";")[0], "x64")
        for row in self.db.rows("Component"):
            with self.subTest(row["Component"]):
                self.assertTrue(int(row["Attributes"]) & COMPONENT_64_BIT)
                self.assertFalse(set(self.db.ancestors(row["Directory_"])) & FOLDERS_32_BIT)

    def test_ice91_nothing_is_installed_into_a_folder_that_stays_the_users(self):
        for table in ("File", "Shortcut", "IniFile"):
            for row in self.db.rows(table):
                directory = row.get("Directory_") or next(
                    component["Directory_"] for component in self.db.rows("Component")
                    if component["Component"] == row["Component_"])
                self.assertFalse(self.db.in_profile(directory, PER_USER_ONLY_FOLDERS), (table, row))


class DemonstrationRulesTest(RulesCase, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        values = msi.demo_settings()
        cls.db = Database(os.path.join(msi.BUILD, "installer", msi.release.msi_file_name(values)))


class EveryPartRulesTest(RulesCase, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        app = msi.make_app_directory(os.path.join(WORK, "editor"), {
            "dervoeditorclasspath": b"lib\\a.jar\r\n", "lib/a.jar": b"PK", "lib/Win32": None})
        cls.db = Database(msi.make_msi(os.path.join(WORK, "msi"), out=os.path.join(WORK, "msi", "every.msi"),
                                       product_name="[Beta] {x} 50% & Co; \u00e9", app_directory=app,
                                       file_types="dervo=Dervo document;dvt=Template;txt=Text file:shared",
                                       help_url="https://example.org/help", contact="Support"))

    def test_add_remove_programs_links(self):
        self.assertEqual(self.db.property("ARPHELPLINK"), "https://example.org/help")
        self.assertEqual(self.db.property("ARPCONTACT"), "Support")
        self.assertIsNone(self.db.property("ARPURLINFOABOUT"))


if __name__ == "__main__":
    unittest.main()
