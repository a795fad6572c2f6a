"""The installer's WiX source as a tree, read in memory before wixl ever sees it: the rules that a
fault in the source would break without any install showing it at once (the repair mode, the escaping
of formatted fields, the 64-bit components, the order of the removal of an older version, the shared
types), and the patches that make_installer.py applies after wixl. Needs nothing built.
"""

import os
import re
import struct
import tempfile
import unittest
from typing import Any, Dict, List, Optional

from installer import make_installer, settings, wix_source
from installer.install_tree import InstallTree
from xml.etree import ElementTree

HOSTILE_NAME = "[Beta] {x} 50% & Co; \u00e9"
FILE_TYPES = "dervo=Dervo document;dvt=Dervo [template] {1};txt=Text file:shared"


def make_product(**changes: Any) -> wix_source.Product:
    """A product of a small install tree (no file is read): the editor's folder, an empty folder, the
    stand-in runtime and the launcher."""
    tree = InstallTree()
    for path in (("dervoeditorclasspath",), ("lib", "editor.jar"), ("runtime", "bin", "javaw.exe"), ("dervo.exe",)):
        tree.add_file(path, "/nonexistent/" + "/".join(path), "the tests")
    tree.folder(("lib", "Win32"), "the tests")
    upgrade = "{6B1E0F2A-7C3D-4E5F-8A9B-0C1D2E3F4A5B}"
    values: Dict[str, Any] = dict(
        product_name="Dervo", company_name="Morvel", description="The editor", version="1.2.3.4",
        msi_version="1.2.3", upgrade_code=upgrade, product_code=settings.derived_guid(upgrade, "product 1.2.3"),
        package_code=settings.derived_guid(upgrade, "package 1.2.3.4"),
        file_types=settings.parse_file_types(FILE_TYPES), tree=tree, code_page=1252,
        guid=lambda what: settings.derived_guid(upgrade, what))
    values.update(changes)
    values["shortcut_name"] = wix_source.short_names([values["product_name"]])[values["product_name"]]
    return wix_source.Product(**values)


def source_of(product: wix_source.Product) -> ElementTree.Element:
    return wix_source.document(product, make_installer.file_ids(product.tree), make_installer.short_name_of(product))


def references(value: str) -> List[str]:
    """The references of a formatted field ([name], [#file], [!file], [%variable]) but its escapes [\\x];
    a brace outside a bracket comes back as "{" or "}"."""
    found = []
    for match in re.finditer(r"\[\\.\]|\[([^\[\]]*)\]|([{}])", value):
        if match.group(1) is not None:
            found.append(match.group(1))
        elif match.group(2) is not None:
            found.append(match.group(2))
    return found


def known_names(root: ElementTree.Element) -> set:
    """What a formatted field of the package may refer to: its properties (the Property table's, those that
    AppSearch and the property actions set), its folders, its files ([#key], [!key]), the properties that
    Windows Installer and the command line give."""
    names = {item.get("Id") for item in root.iter("Property")} | {item.get("Id") for item in root.iter("Directory")}
    names |= {item.get("Property") for item in root.iter("CustomAction")}
    names |= {prefix + (item.get("Id") or "") for item in root.iter("File") for prefix in "#!"}
    return names | {"LocalAppDataFolder", "ProgramFiles64Folder", wix_source.DESKTOP_SHORTCUT}


def custom_action(root: ElementTree.Element, property_name: str) -> List[ElementTree.Element]:
    return [item for item in root.iter("CustomAction") if item.get("Property") == property_name]


def sequence_of(root: ElementTree.Element, sequence: str) -> Dict[str, Optional[str]]:
    """The entries of a sequence: {action: its Sequence number}."""
    (table,) = root.iter(sequence)
    return {item.get("Action", item.tag): item.get("Sequence") for item in table}


class WixSourceTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls) -> None:
        cls.root = source_of(make_product())
        cls.hostile = source_of(make_product(product_name=HOSTILE_NAME, description="Edits [things] {fast}",
                                             company_name="[Acme] {Co}"))

    def components_in(self, folder_id: str) -> List[ElementTree.Element]:
        (folder,) = [item for item in self.root.iter("Directory") if item.get("Id") == folder_id]
        return list(folder.iter("Component"))

    def test_every_component_is_64_bit(self) -> None:
        components = list(self.root.iter("Component"))
        self.assertGreater(len(components), 5)
        for component in components:
            self.assertEqual(component.get("Win64"), "yes", component.get("Id"))
            self.assertEqual(wix_source.component_attributes(component) & 256, 256)

    def test_every_formatted_field_refers_only_to_what_the_package_defines(self) -> None:
        # A name with [ ] { } given as it is would turn into a reference to a property nobody sets (or a
        # group that vanishes): the field then reads differently from what was meant.
        for root in (self.root, self.hostile):
            known = known_names(root)
            fields = wix_source.formatted_fields(root)
            for item, attribute, value in fields:
                with self.subTest(tag=item.tag, attribute=attribute, value=value):
                    self.assertEqual([name for name in references(value) if name not in known], [])
        hostile_fields = [value for _, _, value in wix_source.formatted_fields(self.hostile)]
        for tag, attribute in (("RegistrySearch", "Key"), ("Condition", "Message"), ("RegistryValue", "Key")):
            self.assertTrue(any("[\\[]Beta[\\]]" in item.get(attribute, "") for item in self.hostile.iter(tag)),
                            (tag, attribute))
        self.assertTrue(any("[\\[]things[\\]]" in value for value in hostile_fields))

    def test_literal_text_reads_back_as_itself(self) -> None:
        for text in (HOSTILE_NAME, "[[x]]", "{[}]", "plain"):
            escaped = wix_source.literal(text)
            self.assertEqual(references(escaped), [])
            self.assertEqual(re.sub(r"\[\\(.)\]", r"\1", escaped), text)

    def test_a_shared_type_has_no_default_value(self) -> None:
        for item in self.root.iter("RegistryValue"):
            self.assertFalse(item.get("Name") is None and item.get("Key") == "Software\\Classes\\.txt", item.attrib)
        offered = {item.get("Key") for item in self.root.iter("RegistryValue") if item.get("Name") == "Dervo.txt"}
        self.assertEqual(offered, {"Software\\Classes\\.txt\\OpenWithProgids"})
        self.assertEqual([item for item in self.root.iter("RegistrySearch") if ".txt" in item.get("Key", "")], [])

    def test_an_own_type_claims_only_a_free_extension_and_removes_only_its_own_value(self) -> None:
        properties = {item.get("Id"): item for item in self.root.iter("Property")}
        actions = {item.get("Property"): item for item in self.root.iter("CustomAction")}
        defaults = [item for item in self.root.iter("Component") if item.find("RegistryValue") is not None
                    and item.find("RegistryValue").get("Key", "").startswith("[DEFAULT_KEY_")]
        self.assertEqual(len(defaults), 2)
        for component in defaults:
            value = component.find("RegistryValue")
            assert value is not None
            progid = value.get("Value", "")
            extension = "." + progid.split(".")[1]
            with self.subTest(extension):
                self.assertIsNone(value.get("Name"))
                key_property = value.get("Key", "")[1:-1]
                # Written under the extension only where the claim says so; else under a key of the editor's.
                self.assertEqual(properties[key_property].get("Value"), "Software\\Dervo\\Unclaimed\\" + extension)
                self.assertEqual(actions[key_property].get("Value"), "Software\\Classes\\" + extension)
                # Installed only where HKCU and HKLM hold no default or the editor's; decided again on repair.
                searches = [item for item in self.root.iter("RegistrySearch")
                            if item.get("Key") == "Software\\Classes\\" + extension]
                self.assertEqual(sorted(item.get("Root", "") for item in searches), ["HKCU", "HKLM"])
                self.assertTrue(all(item.get("Name") == "" for item in searches))
                condition = component.findtext("Condition") or ""
                for search in searches:
                    found = search.get("Id", "")[1:]
                    owner = [name for name, item in properties.items() if item.find("RegistrySearch") is search]
                    self.assertEqual(len(owner), 1, found)
                    self.assertIn('(NOT %s OR %s = "%s")' % (owner[0], owner[0], progid), condition)
                self.assertEqual(component.get("Transitive"), "yes")
                self.assertEqual(wix_source.component_attributes(component), 256 | 64 | 4)
                claim = [entry.text for entry in self.root.iter("Custom")
                         if entry.get("Action") == actions[key_property].get("Id")]
                self.assertEqual(len(claim), 2)
                self.assertTrue(all("ALLUSERS" in (text or "") for text in claim))

    def test_an_older_version_is_removed_between_install_validate_and_install_initialize(self) -> None:
        entries = sequence_of(self.root, "InstallExecuteSequence")
        place = int(entries["RemoveExistingProducts"] or 0)
        self.assertEqual(place, wix_source.STANDARD_SEQUENCE["InstallValidate"] + 1)
        self.assertLess(place, wix_source.STANDARD_SEQUENCE["InstallInitialize"])

    def test_a_reinstall_repairs_every_file_value_and_shortcut(self) -> None:
        (mode,) = custom_action(self.root, "REINSTALLMODE")
        self.assertEqual(mode.get("Value"), "vamus")
        (reinstall,) = custom_action(self.root, "REINSTALL")
        self.assertEqual(reinstall.get("Value"), "ALL")

    def test_the_folder_is_decided_and_checked_between_app_search_and_cost_finalize(self) -> None:
        errors = wix_source.error_actions(self.root)
        self.assertEqual(sorted(errors), ["RefuseDesktopChoice", "RefusePercentFolder", "RefuseRelativeFolder"])
        for sequence in ("InstallUISequence", "InstallExecuteSequence"):
            entries = sequence_of(self.root, sequence)
            setters = [int(entries[item.get("Id", "")] or 0) for item in custom_action(self.root, "INSTALLDIR")]
            self.assertEqual(len(setters), 4)
            for action in list(errors) + [item.get("Id", "") for item in self.root.iter("CustomAction")
                                          if item.get("Property") not in (None, "ARPINSTALLLOCATION")]:
                with self.subTest(sequence=sequence, action=action):
                    place = int(entries[action] or 0)
                    self.assertLess(wix_source.STANDARD_SEQUENCE["AppSearch"], place)
                    self.assertLess(place, wix_source.STANDARD_SEQUENCE["CostFinalize"])
                    if action in errors:
                        self.assertGreater(place, max(setters))
        # Add/Remove Programs' InstallLocation: the folder as CostFinalize resolved it.
        entries = sequence_of(self.root, "InstallExecuteSequence")
        self.assertGreater(int(entries[wix_source.RECORD_LOCATION] or 0), wix_source.STANDARD_SEQUENCE["CostFinalize"])
        self.assertEqual([item.get("Value") for item in custom_action(self.root, "ARPINSTALLLOCATION")], ["[INSTALLDIR]"])

    def test_each_refusal_says_why_and_what_to_do(self) -> None:
        messages = wix_source.error_actions(self.root)
        for action, words in (("RefusePercentFolder", ["[INSTALLDIR]", "% sign", "Choose a folder without %"]),
                              ("RefuseRelativeFolder", ["[INSTALLDIR]", "not a full path", "C:\\Apps\\Editor\\"]),
                              ("RefuseDesktopChoice", ["[DESKTOP_SHORTCUT]", "1 (or yes, true)", "0 (or no, false)"])):
            for word in words:
                self.assertIn(word, messages[action], action)

    def test_a_folder_with_a_percent_sign_is_refused_only_where_a_command_would_hold_it(self) -> None:
        (refusal,) = [entry.text for entry in self.root.iter("Custom") if entry.get("Action") == "RefusePercentFolder"][:1]
        self.assertIn('INSTALLDIR >< "%"', refusal or "")
        untyped = source_of(make_product(file_types=[], product_name="Dervo 100%"))
        self.assertNotIn("RefusePercentFolder", wix_source.error_actions(untyped))
        self.assertEqual(wix_source.install_folder_name(make_product(file_types=[], product_name="Dervo 100%")),
                         "Dervo 100%")
        # The default folder of a product with file types leaves the % out of its name.
        typed = make_product(product_name=HOSTILE_NAME)
        self.assertEqual(wix_source.install_folder_name(typed), "[Beta] {x} 50 & Co; \u00e9")
        (user_folder,) = custom_action(source_of(typed), "INSTALLDIR")[2:3]
        self.assertNotIn("%", user_folder.get("Value", ""))

    def test_every_component_is_in_a_feature_that_brings_the_editor_and_its_folder_record(self) -> None:
        components = [item.get("Id") for item in self.root.iter("Component")]
        referenced = [item.get("Id") for item in self.root.iter("ComponentRef")]
        self.assertEqual(sorted(components), sorted(referenced))
        self.assertEqual(len(set(components)), len(components))
        (editor,) = [item for item in self.root.iter("Feature") if item.get("Id") == "Editor"]
        self.assertEqual(sorted(item.get("Id", "") for item in editor.findall("Feature")),
                         ["DesktopShortcut", "Registration"])
        record = [item for item in self.root.iter("Component") if any(
            value.get("Name") == "InstallFolder" for value in item.iter("RegistryValue"))]
        self.assertEqual(len(record), 1)
        self.assertIn(record[0].get("Id"), [ref.get("Id") for ref in editor.findall("ComponentRef")])

    def test_a_component_in_a_profile_folder_has_a_key_path_of_the_user(self) -> None:
        for folder in ("ProgramMenuFolder", "DesktopFolder"):
            for component in self.components_in(folder):
                with self.subTest(folder):
                    values = list(component.iter("RegistryValue"))
                    self.assertTrue(values)
                    self.assertEqual({value.get("Root") for value in values}, {"HKCU"})
                    self.assertEqual([value.get("KeyPath") for value in values], ["yes"])
                    self.assertIsNone(component.find("File"))

    def test_the_desktop_shortcut_is_kept_by_an_upgrade_and_chosen_by_any_usual_word(self) -> None:
        actions = {item.get("Id"): item for item in self.root.iter("CustomAction")}
        conditions = {entry.get("Action"): entry.text or "" for entry in self.root.iter("Custom")}
        self.assertEqual(actions["KeepDesktopShortcut"].get("Property"), "DESKTOP_SHORTCUT")
        self.assertIn(wix_source.PREVIOUS_DESKTOP, conditions["KeepDesktopShortcut"])
        for word in ("1", "yes", "true"):
            self.assertIn('DESKTOP_SHORTCUT~="%s"' % word, conditions["OfferDesktopShortcut"])
            self.assertIn('DESKTOP_SHORTCUT~="%s"' % word, conditions["AddDesktopShortcut"])
        for word in ("0", "no", "false"):
            self.assertIn('DESKTOP_SHORTCUT~="%s"' % word, conditions["RemoveDesktopShortcut"])
        self.assertEqual(actions["AddDesktopShortcut"].get("Property"), "ADDLOCAL")
        self.assertEqual(actions["RemoveDesktopShortcut"].get("Property"), "REMOVE")
        (search,) = [item for item in self.root.iter("Property") if item.get("Id") == wix_source.PREVIOUS_DESKTOP]
        self.assertEqual(search.find("RegistrySearch").get("Root"), "HKCU")  # type: ignore[union-attr]

    def test_add_remove_programs_entry(self) -> None:
        product = make_product(help_url="https://example.org/help", about_url="https://example.org",
                               contact="Support, Morvel")
        properties = {item.get("Id"): item.get("Value") for item in source_of(product).iter("Property")}
        self.assertEqual(properties["ARPHELPLINK"], "https://example.org/help")
        self.assertEqual(properties["ARPURLINFOABOUT"], "https://example.org")
        self.assertEqual(properties["ARPCONTACT"], "Support, Morvel")
        self.assertNotIn("ARPHELPLINK", {item.get("Id") for item in self.root.iter("Property")})
        # DisplayVersion comes from ProductVersion: all four numbers.
        (product_element,) = self.root.iter("Product")
        self.assertEqual(product_element.get("Version"), "1.2.3.4")

    def test_the_source_text_carries_dollar_signs_as_variables_and_leaves_out_what_wixl_cannot_read(self) -> None:
        text, defines = wix_source.wixl_text(source_of(make_product(product_name="Dervo $5")))
        self.assertNotIn("Dervo $5", text)
        self.assertIn("Dervo $5", defines.values())
        for name in defines:
            self.assertIn("$(var.%s)" % name, text)
        parsed = ElementTree.fromstring(text.encode("utf-8"))
        self.assertEqual([item for item in parsed.iter() if item.tag.endswith("Condition") and
                          item.get("Message") is None], [])
        self.assertNotIn("Transitive", text)
        self.assertNotIn("Refuse", text)

    def test_each_patch_names_the_wixl_limit_it_works_around(self) -> None:
        names = [patch.name for patch in wix_source.PATCHES]
        self.assertEqual(len(set(names)), len(names))
        for patch in wix_source.PATCHES:
            with self.subTest(patch.name):
                self.assertRegex(patch.wixl_limit, r"^wixl ")
        # msibuild reads what follows the summary information's values as more of them.
        self.assertEqual(wix_source.PATCHES[-1].runs(self.root, make_product())[0][0][0], "-s")

    def test_the_patches_put_in_what_the_tree_says(self) -> None:
        product = make_product()
        runs = {patch.name: [" ".join(arguments) for arguments, _ in patch.runs(self.root, product)]
                for patch in wix_source.PATCHES if patch.name != "file versions"}
        defaults = [item for item in self.root.iter("Component") if item.findtext("Condition")]
        self.assertEqual(len(runs["component conditions"]), len(defaults))
        self.assertEqual(len(runs["transitive components"]), len(defaults))
        self.assertTrue(all("SET `Attributes` = 324" in run for run in runs["transitive components"]))
        errors = wix_source.error_actions(self.root)
        inserted = [run for run in runs["error actions"] if "`CustomAction`" in run]
        self.assertEqual(len(inserted), len(errors))
        self.assertTrue(all(", 19, " in run for run in inserted))
        self.assertEqual(len(runs["error actions"]) - len(inserted), 2 * len(errors))
        with self.assertRaises(ValueError):
            wix_source.sql_text("it's")

    def test_file_version_of_a_version_resource(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "a.exe")
            fixed = struct.pack("<IIII", 0xFEEF04BD, 0x00010000, (2 << 16) | 7, (65535 << 16) | 1)
            with open(program, "wb") as handle:
                handle.write(b"MZ" + b"\0" * 300 + fixed)
            self.assertEqual(wix_source.pe_file_version(program), "2.7.65535.1")
            plain = os.path.join(folder, "a.jar")
            with open(plain, "wb") as handle:
                handle.write(b"PK\3\4" + fixed)
            self.assertIsNone(wix_source.pe_file_version(plain))


if __name__ == "__main__":
    unittest.main()
