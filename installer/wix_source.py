"""The WiX source of the installer, as wixl (Debian's msitools) reads it, built as an element tree.

One package for either kind of install, chosen as Windows Installer chooses it, by ALLUSERS:
- empty (the default): for the current user, without administrator rights, into
  %LOCALAPPDATA%\\Programs\\<product>, the associations under HKCU\\Software\\Classes;
- 1: for all users, into Program Files\\<product>, under HKLM\\Software\\Classes.
The registry values have the root HKMU (-1 in the Registry table), which Windows Installer turns into
HKCU or HKLM by the same choice (wixl writes it wrong: see PATCHES). The install folder is set by
property custom actions (type 51, which run no code): INSTALLDIR given on the command line, else the
folder an earlier version of this product was installed in (read from the registry value it left),
else the default of the kind of install. The same folder is found again on repair, upgrade and
uninstall.

Installing the same version again repairs it (REINSTALL=ALL, REINSTALLMODE=vamus, set by property
custom actions): every file, registry value and shortcut is put back, and the package is cached again.
A newer version removes the older one first (RemoveExistingProducts right after InstallValidate); an
older version over a newer one stops with the launch condition's message.

Every component is 64-bit (Win64): otherwise Windows Installer writes its registry values into the
32-bit view. Values that hold a dollar sign reach wixl as preprocessor variables (-D), since wixl's
preprocessor reads "$" in the source itself.

Each part of the source is made by a function of its own (package, upgrade_rules, install_folder,
registration, shortcuts, sequences, features); document() puts them together, and wixl_text() writes
the tree as wixl reads it. What wixl cannot write is patched into the MSI afterwards, by the steps of
PATCHES.
"""

import hashlib
import re
from typing import Callable, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple
from xml.etree import ElementTree

from installer.install_tree import Folder, InstallTree

# Property names of this installer: public (upper case), so they pass from the user interface sequence
# to the execution.
OLDER_FOUND = "OLDER_VERSION_FOUND"
NEWER_FOUND = "NEWER_VERSION_FOUND"
PREVIOUS_USER_FOLDER = "PREVIOUS_USER_FOLDER"
PREVIOUS_MACHINE_FOLDER = "PREVIOUS_MACHINE_FOLDER"
DESKTOP_SHORTCUT = "DESKTOP_SHORTCUT"
INSTALL_FOLDER_VALUE = "InstallFolder"
# The feature level of the desktop shortcut: above the default INSTALLLEVEL (1), so it is installed only
# when DESKTOP_SHORTCUT=1 raises INSTALLLEVEL to it.
DESKTOP_LEVEL = 2
# Where the install folder is decided: after AppSearch (50) has read the previous folder, before
# CostFinalize (1000) resolves the folders; one number for each property action, in their order.
FOLDER_SEQUENCE = 900
# The standard actions' places in InstallExecuteSequence that this source's own entries are set among.
STANDARD_SEQUENCE = {"AppSearch": 50, "CostFinalize": 1000, "InstallValidate": 1400, "InstallInitialize": 1500,
                     "RemoveFiles": 3500}
LAUNCHER_FILE_ID = "Launcher"
ICON_ID = "Product.ico"
# The repair mode of a reinstall of the same version: v the package cached again from its source,
# a every file whatever its version, m and u the machine's and the user's registry values, s every
# shortcut. Weaker modes (o, e, ...) would leave a file that a user changed by hand.
REPAIR_MODE = "vamus"
WIX_NAMESPACE = "http://schemas.microsoft.com/wix/2006/wi"

# The attributes whose values Windows Installer reads as formatted text ([property], [#file], [\x],
# {...}): each must hold the names of things literally only through literal(); see formatted_fields().
FORMATTED_ATTRIBUTES = {
    "RegistryValue": ("Key", "Name", "Value"),
    "RegistrySearch": ("Key", "Name"),
    "CustomAction": ("Value",),
    "Condition": ("Message",),
    "Shortcut": ("Target",),
}


class Product(NamedTuple):
    """What the installer is made of: every setting checked (make_installer.resolve)."""
    product_name: str
    company_name: str
    description: str
    version: str
    msi_version: str
    upgrade_code: str
    product_code: str
    package_code: str
    file_types: List[Tuple[str, str, bool]]
    tree: InstallTree
    code_page: int
    shortcut_name: str
    guid: Callable[[str], str]


def identifier(prefix: str, *parts: str) -> str:
    """A table key for a thing of the install tree: the prefix and a digest of its path, so the same path
    gets the same key in every version."""
    digest = hashlib.sha1("\0".join(parts).encode("utf-8")).hexdigest()[:24].upper()
    return prefix + digest


def is_short_name(name: str) -> bool:
    return re.match(r"[A-Za-z0-9_\-!#%&'()@^`{}~]{1,8}(\.[A-Za-z0-9_\-!#%&'()@^`{}~]{1,3})?\Z", name) is not None


def short_names(names: Iterable[str]) -> Dict[str, str]:
    """The Filename column's form of each name of one folder: the name itself when it is a valid 8.3 name,
    else SHORT~N.EXT|name, with N making each short name unique in the folder."""
    names = list(names)
    taken = {name.upper() for name in names if is_short_name(name)}
    result = {}
    for name in sorted(names, key=lambda n: (n.lower(), n)):
        if is_short_name(name):
            result[name] = name
            continue
        stem, dot, extension = name.rpartition(".")
        if not dot:
            stem, extension = name, ""
        stem = re.sub(r"[^A-Z0-9_\-]", "", stem.upper()) or "_"
        extension = re.sub(r"[^A-Z0-9_\-]", "", extension.upper())[:3]
        number = 1
        while True:
            tail = "~%d" % number
            short = stem[:8 - len(tail)] + tail + ("." + extension if extension else "")
            if short not in taken:
                break
            number += 1
        taken.add(short)
        result[name] = short + "|" + name
    return result


def literal(text: str) -> str:
    """Text as a formatted field holds it literally: brackets and braces, which start references and
    groups there, escaped as [\\x]. Every name, description and message of the product goes through here."""
    return re.sub(r"([\[\]{}])", r"[\\\1]", text)


def element(tag: str, attributes: Sequence[Tuple[str, str]] = (), children: Iterable[ElementTree.Element] = (),
            text: Optional[str] = None) -> ElementTree.Element:
    """One element of the source, its attributes in the order given."""
    made = ElementTree.Element(tag)
    for name, value in attributes:
        made.set(name, value)
    made.extend(children)
    if text is not None:
        made.text = text
    return made


def progid_stem(product_name: str) -> str:
    """The first part of the editor's ProgIds: letters and digits of the product name (ProgIds allow no
    other character but the dot), starting with a letter, at most 20 characters."""
    stem = re.sub(r"[^A-Za-z0-9]", "", product_name)
    if not stem or not stem[0].isalpha():
        stem = "App" + stem
    return stem[:20]


def progids(product_name: str, file_types: Sequence[Tuple[str, str, bool]]) -> List[str]:
    """A ProgId for each file type: <stem>.<extension's letters and digits>, unique, at most 39 characters."""
    stem = progid_stem(product_name)
    result = []
    taken = set()
    for extension, _, _ in file_types:
        base = stem + "." + re.sub(r"[^a-z0-9]", "", extension)
        progid, number = base, 1
        while progid.lower() in taken:
            number += 1
            progid = base + str(number)
        taken.add(progid.lower())
        result.append(progid)
    return result


def application_key(product_name: str) -> str:
    """The editor's own key under Software: its install folder and its registered capabilities."""
    return "Software\\" + product_name


def registry_values(product: Product, launcher: str) -> List[Tuple[str, Optional[str], str]]:
    """Every registry value of the registration component: (key, name, value), name None for the default
    value, keys and names as they are (registration() makes them literal), values formatted; launcher is
    the formatted reference to the installed dervo.exe. The commands are in open_commands."""
    key = application_key(product.product_name)
    icon = "%s,0" % launcher
    capabilities = key + "\\Capabilities"
    values: List[Tuple[str, Optional[str], str]] = [
        (key, INSTALL_FOLDER_VALUE, "[INSTALLDIR]"),
        (capabilities, "ApplicationName", literal(product.product_name)),
        (capabilities, "ApplicationDescription", literal(product.description)),
        (capabilities, "ApplicationIcon", icon),
        ("Software\\RegisteredApplications", product.product_name, literal(capabilities)),
    ]
    for (extension, description, shared), progid in zip(product.file_types, progids(product.product_name,
                                                                                        product.file_types)):
        classes = "Software\\Classes\\"
        values += [
            (classes + progid, None, literal(description)),
            (classes + progid + "\\DefaultIcon", None, icon),
            (classes + "." + extension + "\\OpenWithProgids", progid, ""),
            (capabilities + "\\FileAssociations", "." + extension, progid),
        ]
        if not shared:
            values.append((classes + "." + extension, None, progid))
    return values


def open_commands(product: Product, launcher: str) -> List[Tuple[str, str]]:
    """The command of each ProgId: (key, value), "<launcher>" "%1"."""
    return [("Software\\Classes\\%s\\shell\\open\\command" % progid, '"%s" "%%1"' % launcher)
            for progid in progids(product.product_name, product.file_types)]


# The shell reads a % in a command as the start of a variable (%1 the document, %% one %), so a command
# whose program path holds a % would start another path. Windows Installer cannot double the % of a
# folder chosen at install time; where the install folder holds one, the commands name the program by
# its short (8.3) path, which holds none. One of the two components is installed, by these conditions,
# which the component conditions patch puts into the Component table.
COMMAND_CONDITIONS = {"commands": 'NOT (INSTALLDIR >< "%")', "short commands": 'INSTALLDIR >< "%"'}


class Parts:
    """What the parts of one source share: the product, the keys of its files, the Filename form of each
    folder's names, and the components made so far by the feature that installs them."""

    def __init__(self, product: Product, file_ids: Dict[Tuple[str, ...], str],
                 short_name_of: Callable[[Optional[Folder]], Dict[str, str]]) -> None:
        self.product = product
        self.file_ids = file_ids
        self.short_name_of = short_name_of
        self.features: Dict[str, List[str]] = {"Editor": [], "Registration": [], "DesktopShortcut": []}
        self.launcher = "[#%s]" % LAUNCHER_FILE_ID

    def component(self, key: str, children: Iterable[ElementTree.Element], feature: str = "Editor"
                  ) -> ElementTree.Element:
        """A 64-bit component of feature, its key and GUID derived from key."""
        component_id = identifier("C", key)
        self.features[feature].append(component_id)
        return element("Component", [("Id", component_id), ("Guid", self.product.guid("component " + key)),
                                     ("Win64", "yes")], children)


def package(product: Product) -> List[ElementTree.Element]:
    """The package's own elements: its summary, the cabinet, the icon and the Add/Remove Programs entry."""
    return [
        element("Package", [("InstallerVersion", "500"), ("Compressed", "yes"), ("InstallScope", "perUser"),
                            ("Description", "%s %s" % (product.product_name, product.version)),
                            ("Comments", "Installs %s %s" % (product.product_name, product.version)),
                            ("Keywords", "Installer")]),
        element("Media", [("Id", "1"), ("Cabinet", "editor.cab"), ("EmbedCab", "yes")]),
        element("Icon", [("Id", ICON_ID), ("SourceFile", "icon.ico")]),
        element("Property", [("Id", "ARPPRODUCTICON"), ("Value", ICON_ID)]),
        element("Property", [("Id", "ARPNOMODIFY"), ("Value", "1")]),
    ]


def upgrade_rules(product: Product) -> List[ElementTree.Element]:
    """Which installed versions this one replaces (all older ones) and refuses (a newer one, by the launch
    condition), and the registry searches that find an earlier version's install folder."""
    message = ("A newer version of %s is already installed. To install this older version (%s), uninstall the "
               "newer one first." % (product.product_name, product.version))
    elements = [
        element("Upgrade", [("Id", product.upgrade_code)], [
            element("UpgradeVersion", [("Property", OLDER_FOUND), ("Minimum", "0.0.0"), ("IncludeMinimum", "yes"),
                                       ("Maximum", product.msi_version)]),
            element("UpgradeVersion", [("Property", NEWER_FOUND), ("Minimum", product.msi_version),
                                       ("IncludeMinimum", "no"), ("OnlyDetect", "yes")]),
        ]),
        element("Condition", [("Message", literal(message))], text="NOT %s" % NEWER_FOUND),
    ]
    for name, root in ((PREVIOUS_USER_FOLDER, "HKCU"), (PREVIOUS_MACHINE_FOLDER, "HKLM")):
        elements.append(element("Property", [("Id", name)], [
            element("RegistrySearch", [("Id", identifier("R", name)), ("Root", root),
                                       ("Key", literal(application_key(product.product_name))),
                                       ("Name", INSTALL_FOLDER_VALUE), ("Type", "raw"), ("Win64", "yes")])]))
    return elements


def property_actions(product: Product) -> List[Tuple[str, str, str, str]]:
    """The property custom actions (type 51), in their order: (id, property, formatted value, condition)."""
    name = literal(product.product_name)
    return [
        # Removing or repairing an install for all users without ALLUSERS=1: Windows sets ALLUSERS from
        # the product's install, Wine does not, and would then look for the product's folder and its
        # registry values (HKMU) in the current user's places. The install for all users is the one
        # that left its folder in HKLM, and none in HKCU.
        ("RestoreAllUsers", "ALLUSERS", "1",
         "Installed AND NOT ALLUSERS AND %s AND NOT %s" % (PREVIOUS_MACHINE_FOLDER, PREVIOUS_USER_FOLDER)),
        ("UsePreviousUserFolder", "INSTALLDIR", "[%s]" % PREVIOUS_USER_FOLDER,
         "NOT INSTALLDIR AND NOT ALLUSERS AND %s" % PREVIOUS_USER_FOLDER),
        ("UsePreviousMachineFolder", "INSTALLDIR", "[%s]" % PREVIOUS_MACHINE_FOLDER,
         "NOT INSTALLDIR AND ALLUSERS AND %s" % PREVIOUS_MACHINE_FOLDER),
        ("UseUserFolder", "INSTALLDIR", "[LocalAppDataFolder]Programs\\%s\\" % name,
         "NOT INSTALLDIR AND NOT ALLUSERS"),
        ("UseMachineFolder", "INSTALLDIR", "[ProgramFiles64Folder]%s\\" % name, "NOT INSTALLDIR AND ALLUSERS"),
        ("RepairAll", "REINSTALL", "ALL", "Installed AND NOT REMOVE AND NOT REINSTALL AND NOT UPGRADINGPRODUCTCODE"),
        ("RepairEverything", "REINSTALLMODE", REPAIR_MODE, "REINSTALL=\"ALL\" AND NOT UPGRADINGPRODUCTCODE"),
        ("OfferDesktopShortcut", "INSTALLLEVEL", str(DESKTOP_LEVEL), "%s=\"1\"" % DESKTOP_SHORTCUT),
    ]


def custom_actions(product: Product) -> List[ElementTree.Element]:
    return [element("CustomAction", [("Id", action_id), ("Property", name), ("Value", value), ("Impersonate", "yes")])
            for action_id, name, value, _ in property_actions(product)]


def sequences(product: Product) -> List[ElementTree.Element]:
    """Both sequences: the property actions before CostFinalize; in the execution, the removal of an older
    version right after InstallValidate, and the empty folders' removal before the files'."""
    made = []
    for sequence in ("InstallUISequence", "InstallExecuteSequence"):
        entries = [element("Custom", [("Action", action_id), ("Sequence", str(FOLDER_SEQUENCE + number))],
                           text=condition)
                   for number, (action_id, _, _, condition) in enumerate(property_actions(product))]
        if sequence == "InstallExecuteSequence":
            entries.append(element("RemoveExistingProducts",
                                   [("Sequence", str(STANDARD_SEQUENCE["InstallValidate"] + 1))]))
            if any(not f.files and not f.folders for f in product.tree.folders()):
                # The empty folders (CreateFolder) go before the files: removing the files removes their
                # folders when they are empty, which a folder holding an empty one is not.
                entries.append(element("RemoveFolders", [("Sequence", str(STANDARD_SEQUENCE["RemoveFiles"] - 10))]))
        made.append(element(sequence, children=entries))
    return made


def folder_elements(parts: Parts, folder: Folder) -> List[ElementTree.Element]:
    """The components of folder's files (and of folder itself when it is empty), then its subfolders."""
    names = parts.short_name_of(folder)
    made = []
    for key in sorted(folder.files):
        item = folder.files[key]
        file_id = parts.file_ids[item.path]
        made.append(parts.component("file " + "/".join(item.path).lower(), [
            element("File", [("Id", file_id), ("Source", file_id), ("Name", names[item.name]), ("KeyPath", "yes")])]))
    if not folder.files and not folder.folders and folder.path:
        made.append(parts.component("folder " + "/".join(folder.path).lower(), [element("CreateFolder")]))
    if not folder.path:
        made += registration(parts)
    for key in sorted(folder.folders):
        child = folder.folders[key]
        made.append(element("Directory", [("Id", identifier("D", "/".join(child.path).lower())),
                                          ("Name", names[child.name])], folder_elements(parts, child)))
    return made


def registry_value(root: str, key: str, name: Optional[str], value: str, kind: str = "string",
                   key_path: bool = False) -> ElementTree.Element:
    """A RegistryValue; key and name are taken literally, value is formatted."""
    attributes = [("Root", root), ("Key", literal(key))]
    if name is not None:
        attributes.append(("Name", literal(name)))
    attributes += [("Type", kind), ("Value", value)]
    if key_path:
        attributes.append(("KeyPath", "yes"))
    return element("RegistryValue", attributes)


def registration(parts: Parts) -> List[ElementTree.Element]:
    """The components of the install folder that register the editor: its folder, capabilities and file
    types, and the commands that open documents (by the launcher's path, or its short path)."""
    product = parts.product
    made = [parts.component("registration", [
        registry_value("HKMU", key, name, value, key_path=index == 0)
        for index, (key, name, value) in enumerate(registry_values(product, parts.launcher))], "Registration")]
    if product.file_types:
        for kind, reference in (("commands", parts.launcher), ("short commands", "[!%s]" % LAUNCHER_FILE_ID)):
            made.append(parts.component(kind, [
                registry_value("HKMU", key, None, value, key_path=index == 0)
                for index, (key, value) in enumerate(open_commands(product, reference))], "Registration"))
    return made


def shortcuts(parts: Parts) -> List[ElementTree.Element]:
    """The Start-menu shortcut (with the editor) and the desktop one (a feature of its own), each in a
    component whose key path is a registry value of the editor's key."""
    product = parts.product
    made = []
    for folder, value_name, feature in (("ProgramMenuFolder", "StartMenuShortcut", "Editor"),
                                        ("DesktopFolder", "DesktopShortcut", "DesktopShortcut")):
        made.append(element("Directory", [("Id", folder)], [parts.component("shortcut " + value_name, [
            element("Shortcut", [("Id", identifier("S", value_name)), ("Name", product.shortcut_name),
                                 ("Target", parts.launcher), ("Icon", ICON_ID), ("IconIndex", "0"),
                                 ("Advertise", "no")]),
            registry_value("HKMU", application_key(product.product_name), value_name, "1", "integer", True),
        ], feature)]))
    return made


def install_folder(parts: Parts) -> ElementTree.Element:
    """TARGETDIR: the install folder with every file, folder and the registration, and the shortcuts'
    folders."""
    product = parts.product
    return element("Directory", [("Id", "TARGETDIR"), ("Name", "SourceDir")], [
        element("Directory", [("Id", "INSTALLDIR"), ("Name", parts.short_name_of(None)[product.product_name])],
                folder_elements(parts, product.tree.root))] + shortcuts(parts))


def features(parts: Parts) -> List[ElementTree.Element]:
    """The features, each with the components made for it: call after the components are made."""
    return [element("Feature", [("Id", feature), ("Level", level)],
                    [element("ComponentRef", [("Id", ref)]) for ref in parts.features[feature]])
            for feature, level in (("Editor", "1"), ("Registration", "1"), ("DesktopShortcut", str(DESKTOP_LEVEL)))]


def document(product: Product, file_ids: Dict[Tuple[str, ...], str],
             short_name_of: Callable[[Optional[Folder]], Dict[str, str]]) -> ElementTree.Element:
    """The WiX source of product as a tree. file_ids maps each file of the tree to its key, which is also
    its staged file's name; short_name_of(folder) gives the Filename form of each name in a folder (None:
    the install folder's own name)."""
    parts = Parts(product, file_ids, short_name_of)
    folders = install_folder(parts)
    children = package(product) + upgrade_rules(product) + custom_actions(product) + sequences(product)
    children += [folders] + features(parts)
    return element("Wix", [("xmlns", WIX_NAMESPACE)], [
        element("Product", [("Id", product.product_code), ("Name", product.product_name), ("Language", "1033"),
                            ("Version", product.msi_version), ("Manufacturer", product.company_name),
                            ("UpgradeCode", product.upgrade_code), ("Codepage", str(product.code_page))],
                children)])


def formatted_fields(root: ElementTree.Element) -> List[Tuple[ElementTree.Element, str, str]]:
    """Every formatted field of the tree: (element, attribute, value)."""
    return [(item, name, item.get(name, "")) for item in root.iter()
            for name in FORMATTED_ATTRIBUTES.get(item.tag, ()) if name in item.attrib]


def wixl_text(root: ElementTree.Element) -> Tuple[str, Dict[str, str]]:
    """The tree as the text wixl reads, and the preprocessor variables it needs: a value with a "$" goes
    in as $(var.valueN), since wixl's preprocessor would read it otherwise."""
    copy = ElementTree.fromstring(ElementTree.tostring(root))
    defines: Dict[str, str] = {}
    for item in copy.iter():
        for name, value in list(item.attrib.items()):
            if "$" in value:
                variable = "value%d" % len(defines)
                defines[variable] = value
                item.set(name, "$(var.%s)" % variable)
        if item.text and "$" in item.text:
            variable = "value%d" % len(defines)
            defines[variable] = item.text
            item.text = "$(var.%s)" % variable
    ElementTree.indent(copy)
    return '<?xml version="1.0" encoding="utf-8"?>\n' + ElementTree.tostring(copy, encoding="unicode") + "\n", defines


class Patch(NamedTuple):
    """A change made to the MSI after wixl, for a limit of wixl (0.101) that the name says."""
    name: str
    wixl_limit: str
    # The msibuild runs of the patch: each its arguments after the MSI's path, and the files (name, text)
    # it reads from the working folder.
    runs: Callable[[Product], List[Tuple[List[str], Dict[str, str]]]]


def _component_conditions(product: Product) -> List[Tuple[List[str], Dict[str, str]]]:
    if not product.file_types:
        return []
    return [(["-q", "UPDATE `Component` SET `Condition` = '%s' WHERE `Component` = '%s'"
              % (condition, identifier("C", kind))], {}) for kind, condition in sorted(COMMAND_CONDITIONS.items())]


PATCHES: Tuple[Patch, ...] = (
    Patch("registry root", "wixl writes the root HKMU as 4 in the Registry table, which Windows Installer does "
          "not read; -1 is HKCU or HKLM by ALLUSERS",
          lambda product: [(["-q", "UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 4"], {})]),
    Patch("component conditions", "wixl takes no Condition in a Component", _component_conditions),
    Patch("database code page", "wixl leaves the database's code page neutral (the installing system's own), "
          "so that texts outside ASCII would read differently on each system",
          lambda product: [(["-i", "_ForceCodepage.idt"],
                            {"_ForceCodepage.idt": "\r\n\r\n%d\t_ForceCodepage\r\n" % product.code_page})]),
    # Last: msibuild reads what follows the summary information's values as more of them.
    Patch("summary information", "wixl writes a package code of its own, new at every run, and no title "
          "or author of the product",
          lambda product: [(["-s", "%s %s" % (product.product_name, product.version), product.company_name,
                             "x64;1033", product.package_code], {})]),
)
