"""The installer's WiX source as a tree, read in memory before wixl ever sees it: the rules that a
fault in the source would break without any install showing it at once (the repair mode, the escaping
of formatted fields, the 64-bit components, the order of the removal of an older version, the shared
types), and the patches that make_installer.py applies after wixl. Needs nothing built.
"""

import re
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

    def test_every_component_is_64_bit(self) -> None:
        components = list(self.root.iter("Component"))
        self.assertGreater(len(components), 5)
        for component in components:
            self.assertEqual(component.get("Win64"), "yes", component.get("Id"))

    def test_every_formatted_field_refers_only_to_what_the_package_defines(self) -> None:
        # A name with [ ] { } given as it is would turn into a reference to a property nobody sets (or a
        # group that vanishes): the field then reads differently from what was meant.
        known = {"INSTALLDIR", "LocalAppDataFolder", "ProgramFiles64Folder", "#Launcher", "!Launcher",
                 wix_source.PREVIOUS_USER_FOLDER, wix_source.PREVIOUS_MACHINE_FOLDER}
        for root in (self.root, self.hostile):
            fields = wix_source.formatted_fields(root)
            self.assertTrue(any("Beta" in value for _, _, value in fields) or root is self.root)
            for item, attribute, value in fields:
                with self.subTest(tag=item.tag, attribute=attribute, value=value):
                    self.assertEqual([name for name in references(value) if name not in known], [])

    def test_literal_text_reads_back_as_itself(self) -> None:
        for text in (HOSTILE_NAME, "[[x]]", "{[}]", "plain"):
            escaped = wix_source.literal(text)
            self.assertEqual(references(escaped), [])
            self.assertEqual(re.sub(r"\[\\(.)\]", r"\1", escaped), text)

    def test_a_shared_type_has_no_default_value(self) -> None:
        defaults = {item.get("Key"): item.get("Value") for item in self.root.iter("RegistryValue")
                    if item.get("Name") is None and item.get("Key", "").startswith("Software\\Classes\\.")}
        self.assertEqual(defaults, {"Software\\Classes\\.dervo": "Dervo.dervo", "Software\\Classes\\.dvt": "Dervo.dvt"})
        offered = {item.get("Key") for item in self.root.iter("RegistryValue") if item.get("Name") == "Dervo.txt"}
        self.assertEqual(offered, {"Software\\Classes\\.txt\\OpenWithProgids"})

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

    def test_the_folder_is_decided_between_app_search_and_cost_finalize(self) -> None:
        for sequence in ("InstallUISequence", "InstallExecuteSequence"):
            entries = sequence_of(self.root, sequence)
            for item in self.root.iter("CustomAction"):
                with self.subTest(sequence=sequence, action=item.get("Id")):
                    place = int(entries[item.get("Id", "")] or 0)
                    self.assertLess(wix_source.STANDARD_SEQUENCE["AppSearch"], place)
                    self.assertLess(place, wix_source.STANDARD_SEQUENCE["CostFinalize"])

    def test_every_component_is_in_one_feature(self) -> None:
        components = [item.get("Id") for item in self.root.iter("Component")]
        referenced = [item.get("Id") for item in self.root.iter("ComponentRef")]
        self.assertEqual(sorted(components), sorted(referenced))
        self.assertEqual(len(set(components)), len(components))

    def test_the_source_text_carries_dollar_signs_as_variables(self) -> None:
        text, defines = wix_source.wixl_text(source_of(make_product(product_name="Dervo $5")))
        self.assertNotIn("Dervo $5", text)
        self.assertIn("Dervo $5", defines.values())
        for name in defines:
            self.assertIn("$(var.%s)" % name, text)
        ElementTree.fromstring(text.encode("utf-8"))

    def test_each_patch_names_the_wixl_limit_it_works_around(self) -> None:
        names = [patch.name for patch in wix_source.PATCHES]
        self.assertEqual(len(set(names)), len(names))
        for patch in wix_source.PATCHES:
            with self.subTest(patch.name):
                self.assertRegex(patch.wixl_limit, r"^wixl ")
                self.assertTrue(patch.runs(make_product()))
        # msibuild reads what follows the summary information's values as more of them.
        self.assertEqual(wix_source.PATCHES[-1].runs(make_product())[0][0][0], "-s")


if __name__ == "__main__":
    unittest.main()
