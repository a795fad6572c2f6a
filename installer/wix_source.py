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
older version over a newer one stops with the launch condition's message. What cannot work (an install
folder that no registered command can hold, a relative one, an unknown choice) stops the install with a
message before anything changes (custom actions of type 19, which run no code either).

An extension that is the editor's own gets the editor's ProgId as its default value only where no
other program owns it (type_defaults); every name and text of the product reaches a formatted field
through literal().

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
import struct
from copy import deepcopy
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
PREVIOUS_DESKTOP = "PREVIOUS_DESKTOP_SHORTCUT"
INSTALL_FOLDER_VALUE = "InstallFolder"
# The value that marks an installed desktop shortcut (its component's key path, in HKCU).
DESKTOP_VALUE = "DesktopShortcut"
# The action that records the resolved install folder for Add/Remove Programs (InstallLocation).
RECORD_LOCATION = "RecordInstallLocation"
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
    "CustomAction": ("Value", "Error"),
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
    # Add/Remove Programs' links and contact: empty when not given.
    help_url: str = ""
    about_url: str = ""
    contact: str = ""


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


def install_folder_name(product: Product) -> str:
    """The default install folder's name: the product's, without the % signs where file types are
    registered (the shell would read a % of the command that opens documents as a variable's start; see
    REFUSALS), or the ProgIds' stem when nothing else is left."""
    if not product.file_types or "%" not in product.product_name:
        return product.product_name
    name = product.product_name.replace("%", "").strip(" .")
    return name or progid_stem(product.product_name)


class FileType(NamedTuple):
    """A file type of the product, with the names of what the package keeps about it."""
    extension: str
    description: str
    shared: bool
    progid: str
    # The properties of an own type: the extension's default value found in HKCU and HKLM before the
    # install, and the key of the default value that the package writes and removes.
    user_default: str
    machine_default: str
    default_key: str


def file_types(product: Product) -> List[FileType]:
    made = []
    for (extension, description, shared), progid in zip(product.file_types, progids(product.product_name,
                                                                                        product.file_types)):
        suffix = progid.rsplit(".", 1)[1].upper()
        made.append(FileType(extension, description, shared, progid, "USER_DEFAULT_" + suffix,
                             "MACHINE_DEFAULT_" + suffix, "DEFAULT_KEY_" + suffix))
    return made


def extension_key(file_type: FileType) -> str:
    return "Software\\Classes\\." + file_type.extension


def unclaimed_key(product: Product, file_type: FileType) -> str:
    """Where the default value of an own type is written and removed when the extension is not the
    editor's: a key of the editor's own that holds nothing, so that removing it removes nothing of
    another program's."""
    return application_key(product.product_name) + "\\Unclaimed\\." + file_type.extension


def free_or_ours(file_type: FileType, properties: Sequence[str]) -> str:
    """The condition that each of properties (a default value found) is empty or names the editor's ProgId."""
    return " AND ".join('(NOT %s OR %s = "%s")' % (name, name, file_type.progid) for name in properties)


def registry_values(product: Product, launcher: str) -> List[Tuple[str, Optional[str], str]]:
    """Every registry value of the registration component: (key, name, value), name None for the default
    value, keys and names as they are (registration() makes them literal), values formatted; launcher is
    the formatted reference to the installed dervo.exe. The commands are in open_commands, the extensions'
    default values in type_defaults, the install folder in folder_record."""
    key = application_key(product.product_name)
    icon = "%s,0" % launcher
    capabilities = key + "\\Capabilities"
    values: List[Tuple[str, Optional[str], str]] = [
        (capabilities, "ApplicationName", literal(product.product_name)),
        (capabilities, "ApplicationDescription", literal(product.description)),
        (capabilities, "ApplicationIcon", icon),
        ("Software\\RegisteredApplications", product.product_name, literal(capabilities)),
    ]
    for file_type in file_types(product):
        classes = "Software\\Classes\\"
        values += [
            (classes + file_type.progid, None, literal(file_type.description)),
            (classes + file_type.progid + "\\DefaultIcon", None, icon),
            (extension_key(file_type) + "\\OpenWithProgids", file_type.progid, ""),
            (capabilities + "\\FileAssociations", "." + file_type.extension, file_type.progid),
        ]
    return values


def open_commands(product: Product, launcher: str) -> List[Tuple[str, str]]:
    """The command of each ProgId: (key, value), "<launcher>" "%1"."""
    return [("Software\\Classes\\%s\\shell\\open\\command" % progid, '"%s" "%%1"' % launcher)
            for progid in progids(product.product_name, product.file_types)]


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

    def component(self, key: str, children: Iterable[ElementTree.Element], feature: str = "Editor",
                  condition: Optional[str] = None, transitive: bool = False) -> ElementTree.Element:
        """A 64-bit component of feature, its key and GUID derived from key; a condition decides whether it
        is installed, and a transitive one is decided again at each reinstall."""
        component_id = identifier("C", key)
        self.features[feature].append(component_id)
        attributes = [("Id", component_id), ("Guid", self.product.guid("component " + key)), ("Win64", "yes")]
        if transitive:
            attributes.append(("Transitive", "yes"))
        made = element("Component", attributes, children)
        if condition is not None:
            made.insert(0, element("Condition", text=condition))
        return made


def package(product: Product) -> List[ElementTree.Element]:
    """The package's own elements: its summary, the cabinet, the icon and the Add/Remove Programs entry."""
    made = [
        element("Package", [("InstallerVersion", "500"), ("Compressed", "yes"), ("InstallScope", "perUser"),
                            ("Description", "%s %s" % (product.product_name, product.version)),
                            ("Comments", "Installs %s %s" % (product.product_name, product.version)),
                            ("Keywords", "Installer")]),
        element("Media", [("Id", "1"), ("Cabinet", "editor.cab"), ("EmbedCab", "yes")]),
        element("Icon", [("Id", ICON_ID), ("SourceFile", "icon.ico")]),
        element("Property", [("Id", "ARPPRODUCTICON"), ("Value", ICON_ID)]),
        element("Property", [("Id", "ARPNOMODIFY"), ("Value", "1")]),
    ]
    for name, value in (("ARPHELPLINK", product.help_url), ("ARPURLINFOABOUT", product.about_url),
                        ("ARPCONTACT", product.contact)):
        if value:
            made.append(element("Property", [("Id", name), ("Value", value)]))
    return made


def registry_search(property_name: str, root: str, key: str, name: Optional[str]) -> ElementTree.Element:
    """A property set by AppSearch from a registry value of the 64-bit view (name None: the default value)."""
    # wixl needs a Name; the empty one is the default value's.
    attributes = [("Id", identifier("R", property_name)), ("Root", root), ("Key", literal(key)),
                  ("Name", literal(name or ""))]
    return element("Property", [("Id", property_name)], [
        element("RegistrySearch", attributes + [("Type", "raw"), ("Win64", "yes")])])


def upgrade_rules(product: Product) -> List[ElementTree.Element]:
    """Which installed versions this one replaces (all older ones) and refuses (a newer one, by the launch
    condition), and the registry searches that find what an earlier version left: its install folder,
    the desktop shortcut chosen."""
    message = ("A newer version of %s is already installed. To install this older version (%s), uninstall the "
               "newer one first." % (product.product_name, product.version))
    key = application_key(product.product_name)
    return [
        element("Upgrade", [("Id", product.upgrade_code)], [
            element("UpgradeVersion", [("Property", OLDER_FOUND), ("Minimum", "0.0.0"), ("IncludeMinimum", "yes"),
                                       ("Maximum", product.msi_version)]),
            element("UpgradeVersion", [("Property", NEWER_FOUND), ("Minimum", product.msi_version),
                                       ("IncludeMinimum", "no"), ("OnlyDetect", "yes")]),
        ]),
        element("Condition", [("Message", literal(message))], text="NOT %s" % NEWER_FOUND),
        registry_search(PREVIOUS_USER_FOLDER, "HKCU", key, INSTALL_FOLDER_VALUE),
        registry_search(PREVIOUS_MACHINE_FOLDER, "HKLM", key, INSTALL_FOLDER_VALUE),
        registry_search(PREVIOUS_DESKTOP, "HKCU", key, DESKTOP_VALUE),
    ]


def type_owners(product: Product) -> List[ElementTree.Element]:
    """For each own type: the extension's default values before the install (HKCU and HKLM), and the key
    its default value is removed from unless the editor may claim it (see type_defaults)."""
    made = []
    for file_type in file_types(product):
        if file_type.shared:
            continue
        made += [registry_search(file_type.user_default, "HKCU", extension_key(file_type), None),
                 registry_search(file_type.machine_default, "HKLM", extension_key(file_type), None),
                 element("Property", [("Id", file_type.default_key), ("Value", unclaimed_key(product, file_type))])]
    return made


# DESKTOP_SHORTCUT's values, compared without regard to case (~=).
YES = ("1", "yes", "true")
NO = ("0", "no", "false")


def one_of(name: str, values: Sequence[str]) -> str:
    return "(%s)" % " OR ".join('%s~="%s"' % (name, value) for value in values)


def property_actions(product: Product) -> List[Tuple[str, str, str, str]]:
    """The property custom actions (type 51) before CostFinalize, in their order: (id, property, formatted
    value, condition)."""
    folder = literal(install_folder_name(product))
    maintenance = "Installed AND NOT UPGRADINGPRODUCTCODE AND NOT REMOVE"
    actions = [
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
        ("UseUserFolder", "INSTALLDIR", "[LocalAppDataFolder]Programs\\%s\\" % folder, "NOT INSTALLDIR AND NOT ALLUSERS"),
        ("UseMachineFolder", "INSTALLDIR", "[ProgramFiles64Folder]%s\\" % folder, "NOT INSTALLDIR AND ALLUSERS"),
        # The desktop shortcut: kept by an upgrade when the older version had it, unless asked otherwise;
        # added or removed by a maintenance install that asks for it.
        ("KeepDesktopShortcut", DESKTOP_SHORTCUT, "1",
         "NOT Installed AND NOT %s AND %s" % (DESKTOP_SHORTCUT, PREVIOUS_DESKTOP)),
        ("OfferDesktopShortcut", "INSTALLLEVEL", str(DESKTOP_LEVEL), "NOT Installed AND " + one_of(DESKTOP_SHORTCUT, YES)),
        ("AddDesktopShortcut", "ADDLOCAL", "DesktopShortcut", maintenance + " AND " + one_of(DESKTOP_SHORTCUT, YES)),
        ("RemoveDesktopShortcut", "REMOVE", "DesktopShortcut", maintenance + " AND " + one_of(DESKTOP_SHORTCUT, NO)),
        # The same version again repairs everything, unless it was asked to add or remove a part (a
        # repair of all would then keep the parts as they are).
        ("RepairAll", "REINSTALL", "ALL",
         "Installed AND NOT REMOVE AND NOT ADDLOCAL AND NOT REINSTALL AND NOT UPGRADINGPRODUCTCODE"),
        ("RepairEverything", "REINSTALLMODE", REPAIR_MODE, "REINSTALL=\"ALL\" AND NOT UPGRADINGPRODUCTCODE"),
    ]
    for file_type in file_types(product):
        if not file_type.shared:
            # The key of the extension's default value: the extension's own where the value is free or the
            # editor's in the install's hive, at every install, repair, upgrade and removal; else the
            # unclaimed key (the Property table's value), so that nothing of another program is removed.
            actions.append(("Claim" + file_type.default_key.title().replace("_", ""), file_type.default_key,
                            literal(extension_key(file_type)),
                            "(ALLUSERS AND %s) OR (NOT ALLUSERS AND %s)" % (
                                free_or_ours(file_type, [file_type.machine_default]),
                                free_or_ours(file_type, [file_type.user_default]))))
    return actions


# What the package refuses before it changes anything (custom actions of type 19, which show the message
# and end the install): (id, condition, message). The shell reads a % in a registered command as the start
# of a variable (%1 the document, %% one %), and a folder's short (8.3) name may keep its %, so no command
# can name a dervo.exe in a folder with a % in its path. Windows Installer takes a relative folder from
# the folder it was started in, which is no place for a program.
def refusals(product: Product) -> List[Tuple[str, str, str]]:
    installing = 'NOT REMOVE~="ALL"'
    made = []
    if product.file_types:
        made.append(("RefusePercentFolder", installing + ' AND INSTALLDIR >< "%"',
                     "The install folder [INSTALLDIR] holds a % sign. Windows would read it in the command that "
                     "opens documents as the start of a variable, and documents would not open. Choose a folder "
                     "without % (INSTALLDIR)."))
    made += [
        ("RefuseRelativeFolder", installing + ' AND NOT (INSTALLDIR >< ":\\" OR INSTALLDIR << "\\\\")',
         "The install folder [INSTALLDIR] is not a full path. Give INSTALLDIR as a full path, such as "
         "C:\\Apps\\Editor\\."),
        ("RefuseDesktopChoice", "%s AND NOT %s AND NOT %s" % (DESKTOP_SHORTCUT, one_of(DESKTOP_SHORTCUT, YES),
                                                            one_of(DESKTOP_SHORTCUT, NO)),
         "DESKTOP_SHORTCUT is [DESKTOP_SHORTCUT]: give 1 (or yes, true) for a desktop shortcut, 0 (or no, "
         "false) for none."),
    ]
    return made


def custom_actions(product: Product) -> List[ElementTree.Element]:
    made = [element("CustomAction", [("Id", action_id), ("Property", name), ("Value", value), ("Impersonate", "yes")])
            for action_id, name, value, _ in property_actions(product)]
    made.append(element("CustomAction", [("Id", RECORD_LOCATION), ("Property", "ARPINSTALLLOCATION"),
                                         ("Value", "[INSTALLDIR]"), ("Impersonate", "yes")]))
    made += [element("CustomAction", [("Id", action_id), ("Error", message)])
             for action_id, _, message in refusals(product)]
    return made


def sequences(product: Product) -> List[ElementTree.Element]:
    """Both sequences: the property actions, then the refusals, before CostFinalize; in the execution, the
    install folder recorded for Add/Remove Programs once resolved, the removal of an older version right
    after InstallValidate, and the empty folders' removal before the files'."""
    made = []
    steps = [(action_id, condition) for action_id, _, _, condition in property_actions(product)]
    steps += [(action_id, condition) for action_id, condition, _ in refusals(product)]
    for sequence in ("InstallUISequence", "InstallExecuteSequence"):
        entries = [element("Custom", [("Action", action_id), ("Sequence", str(FOLDER_SEQUENCE + number))],
                           text=condition) for number, (action_id, condition) in enumerate(steps)]
        if sequence == "InstallExecuteSequence":
            entries.append(element("Custom", [("Action", RECORD_LOCATION),
                                              ("Sequence", str(STANDARD_SEQUENCE["CostFinalize"] + 1))],
                                   text='NOT REMOVE~="ALL"'))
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
        made.append(folder_record(parts))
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


def folder_record(parts: Parts) -> ElementTree.Element:
    """The install folder as a later version, a repair and the removal find it again: with the editor's
    files, which every install has."""
    key = application_key(parts.product.product_name)
    return parts.component("install folder", [registry_value("HKMU", key, INSTALL_FOLDER_VALUE, "[INSTALLDIR]",
                                                             key_path=True)])


def registration(parts: Parts) -> List[ElementTree.Element]:
    """The components of the install folder that register the editor: its capabilities and file types,
    the commands that open documents, and the defaults of its own extensions."""
    product = parts.product
    made = [parts.component("registration", [
        registry_value("HKMU", key, name, value, key_path=index == 0)
        for index, (key, name, value) in enumerate(registry_values(product, parts.launcher))], "Registration")]
    if product.file_types:
        made.append(parts.component("commands", [
            registry_value("HKMU", key, None, value, key_path=index == 0)
            for index, (key, value) in enumerate(open_commands(product, parts.launcher))], "Registration"))
    return made + type_defaults(parts)


def type_defaults(parts: Parts) -> List[ElementTree.Element]:
    """The default value of each own extension, the editor's ProgId, in a component of its own: installed
    only where no other program owns the extension (in HKCU or HKLM) and decided again at each repair, so
    that another program's choice made since is kept; its key is a property (see property_actions), so
    that the removal removes the value only where it still names the editor."""
    made = []
    for file_type in file_types(parts.product):
        if file_type.shared:
            continue
        value = element("RegistryValue", [("Root", "HKMU"), ("Key", "[%s]" % file_type.default_key),
                                          ("Type", "string"), ("Value", file_type.progid), ("KeyPath", "yes")])
        made.append(parts.component("default ." + file_type.extension, [value], "Registration",
                                    condition=free_or_ours(file_type, [file_type.user_default,
                                                                       file_type.machine_default]),
                                    transitive=True))
    return made


def shortcuts(parts: Parts) -> List[ElementTree.Element]:
    """The Start-menu shortcut (with the editor) and the desktop one (a feature of its own), each in a
    component whose key path is a value of the editor's key in HKCU: a component in a profile folder is
    the user's, in either kind of install."""
    product = parts.product
    made = []
    for folder, value_name, feature in (("ProgramMenuFolder", "StartMenuShortcut", "Editor"),
                                        ("DesktopFolder", DESKTOP_VALUE, "DesktopShortcut")):
        made.append(element("Directory", [("Id", folder)], [parts.component("shortcut " + value_name, [
            element("Shortcut", [("Id", identifier("S", value_name)), ("Name", product.shortcut_name),
                                 ("Target", parts.launcher), ("Icon", ICON_ID), ("IconIndex", "0"),
                                 ("Advertise", "no")]),
            registry_value("HKCU", application_key(product.product_name), value_name, "1", "integer", True),
        ], feature)]))
    return made


def install_folder(parts: Parts) -> ElementTree.Element:
    """TARGETDIR: the install folder with every file, folder and the registration, and the shortcuts'
    folders."""
    name = install_folder_name(parts.product)
    return element("Directory", [("Id", "TARGETDIR"), ("Name", "SourceDir")], [
        element("Directory", [("Id", "INSTALLDIR"), ("Name", parts.short_name_of(None)[name])],
                folder_elements(parts, parts.product.tree.root))] + shortcuts(parts))


def features(parts: Parts) -> List[ElementTree.Element]:
    """The features, each with the components made for it: call after the components are made. The
    registration and the desktop shortcut are parts of the editor's feature, so that whatever is
    installed brings the editor's files and the record of their folder."""
    def feature(name: str, level: int, children: Sequence[ElementTree.Element] = ()) -> ElementTree.Element:
        return element("Feature", [("Id", name), ("Level", str(level))],
                       [element("ComponentRef", [("Id", ref)]) for ref in parts.features[name]] + list(children))
    return [feature("Editor", 1, [feature("Registration", 1), feature("DesktopShortcut", DESKTOP_LEVEL)])]


def document(product: Product, file_ids: Dict[Tuple[str, ...], str],
             short_name_of: Callable[[Optional[Folder]], Dict[str, str]]) -> ElementTree.Element:
    """The WiX source of product as a tree. file_ids maps each file of the tree to its key, which is also
    its staged file's name; short_name_of(folder) gives the Filename form of each name in a folder (None:
    the install folder's own name)."""
    parts = Parts(product, file_ids, short_name_of)
    folders = install_folder(parts)
    children = package(product) + upgrade_rules(product) + type_owners(product) + custom_actions(product)
    children += sequences(product) + [folders] + features(parts)
    return element("Wix", [("xmlns", WIX_NAMESPACE)], [
        element("Product", [("Id", product.product_code), ("Name", product.product_name), ("Language", "1033"),
                            ("Version", product.version), ("Manufacturer", product.company_name),
                            ("UpgradeCode", product.upgrade_code), ("Codepage", str(product.code_page))],
                children)])


def formatted_fields(root: ElementTree.Element) -> List[Tuple[ElementTree.Element, str, str]]:
    """Every formatted field of the tree: (element, attribute, value)."""
    return [(item, name, item.get(name, "")) for item in root.iter()
            for name in FORMATTED_ATTRIBUTES.get(item.tag, ()) if name in item.attrib]


def error_actions(root: ElementTree.Element) -> Dict[str, str]:
    """The actions that end the install with a message (type 19), by id: their messages."""
    return {item.get("Id", ""): item.get("Error", "") for item in root.iter("CustomAction") if "Error" in item.attrib}


def for_wixl(root: ElementTree.Element) -> ElementTree.Element:
    """A copy of the tree without what wixl 0.101 cannot read, which PATCHES put in afterwards: the
    components' conditions and transitive mark, the actions that end the install and their places."""
    copy = deepcopy(root)
    errors = error_actions(copy)

    def unreadable(parent: ElementTree.Element, child: ElementTree.Element) -> bool:
        return ((parent.tag, child.tag) == ("Component", "Condition")
                or (child.tag == "CustomAction" and child.get("Id") in errors)
                or (child.tag == "Custom" and child.get("Action") in errors))
    for parent in copy.iter():
        for child in list(parent):
            if unreadable(parent, child):
                parent.remove(child)
        if parent.tag == "Component" and "Transitive" in parent.attrib:
            del parent.attrib["Transitive"]
    return copy


def wixl_text(root: ElementTree.Element) -> Tuple[str, Dict[str, str]]:
    """The tree as the text wixl reads, and the preprocessor variables it needs: a value with a "$" goes
    in as $(var.valueN), since wixl's preprocessor would read it otherwise."""
    copy = for_wixl(root)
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


# ---- after wixl ------------------------------------------------------------------------------------

Runs = List[Tuple[List[str], Dict[str, str]]]


class Patch(NamedTuple):
    """A change made to the MSI after wixl, for a limit of wixl (0.101) that wixl_limit says."""
    name: str
    wixl_limit: str
    # The msibuild runs of the patch, from the whole tree and the product: each its arguments after the
    # MSI's path, and the files (name, text) it reads from the working folder.
    runs: Callable[[ElementTree.Element, Product], Runs]


def sql_text(text: str) -> str:
    """A string of msibuild's SQL: it has no escape for a quote."""
    if "'" in text:
        raise ValueError("msibuild's SQL cannot hold %r" % text)
    return "'%s'" % text


def _component_conditions(root: ElementTree.Element, product: Product) -> Runs:
    return [(["-q", "UPDATE `Component` SET `Condition` = %s WHERE `Component` = %s"
              % (sql_text(condition.text or ""), sql_text(component.get("Id", "")))], {})
            for component in root.iter("Component") for condition in component.iter("Condition")]


def component_attributes(component: ElementTree.Element) -> int:
    """The Component table's Attributes of a component: 64-bit (256), its key path a registry value (4),
    transitive (64)."""
    registry_key_path = any(value.get("KeyPath") == "yes" for value in component.iter("RegistryValue"))
    return 256 | (4 if registry_key_path else 0) | (64 if component.get("Transitive") == "yes" else 0)


def _transitive_components(root: ElementTree.Element, product: Product) -> Runs:
    return [(["-q", "UPDATE `Component` SET `Attributes` = %d WHERE `Component` = %s"
              % (component_attributes(component), sql_text(component.get("Id", "")))], {})
            for component in root.iter("Component") if component.get("Transitive") == "yes"]


def _error_actions(root: ElementTree.Element, product: Product) -> Runs:
    errors = error_actions(root)
    runs: Runs = [(["-q", "INSERT INTO `CustomAction` (`Action`, `Type`, `Target`) VALUES (%s, 19, %s)"
                    % (sql_text(action_id), sql_text(message))], {}) for action_id, message in sorted(errors.items())]
    for sequence in ("InstallUISequence", "InstallExecuteSequence"):
        for table in root.iter(sequence):
            runs += [(["-q", "INSERT INTO `%s` (`Action`, `Condition`, `Sequence`) VALUES (%s, %s, %s)"
                       % (sequence, sql_text(item.get("Action", "")), sql_text(item.text or ""), item.get("Sequence"))],
                      {}) for item in table if item.get("Action") in errors]
    return runs


PATCHES: Tuple[Patch, ...] = (
    Patch("registry root", "wixl writes the root HKMU as 4 in the Registry table, which Windows Installer does "
          "not read; -1 is HKCU or HKLM by ALLUSERS",
          lambda root, product: [(["-q", "UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 4"], {})]),
    Patch("component conditions", "wixl takes no Condition in a Component", _component_conditions),
    Patch("transitive components", "wixl takes no Transitive attribute of a Component", _transitive_components),
    Patch("error actions", "wixl takes no CustomAction with an Error message (type 19)", _error_actions),
    Patch("file versions", "wixl leaves the File table's Version empty, so that a repair or a patch would "
          "compare versioned files by their dates", lambda root, product: file_version_runs(product)),
    Patch("database code page", "wixl leaves the database's code page neutral (the installing system's own), "
          "so that texts outside ASCII would read differently on each system",
          lambda root, product: [(["-i", "_ForceCodepage.idt"],
                                  {"_ForceCodepage.idt": "\r\n\r\n%d\t_ForceCodepage\r\n" % product.code_page})]),
    # Last, once the tables are final, since the package code is derived from them; and msibuild reads what
    # follows the summary information's values as more of them.
    Patch("summary information", "wixl writes a package code of its own, new at every run, and no title "
          "or author of the product",
          lambda root, product: [(["-s", "%s %s" % (product.product_name, product.version), product.company_name,
                                   "x64;1033", product.package_code], {})]),
)


def pe_file_version(path: str) -> Optional[str]:
    """The file version of a Windows program or library's version resource (VS_FIXEDFILEINFO), as
    Windows Installer compares it; None for a file without one."""
    with open(path, "rb") as handle:
        if handle.read(2) != b"MZ":
            return None
        handle.seek(0)
        data = handle.read()
    at = data.find(b"\xbd\x04\xef\xfe")
    if at < 0 or at + 16 > len(data):
        return None
    most, least = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def file_keys(tree: InstallTree) -> Dict[Tuple[str, ...], str]:
    """The File table's key of each file: the launcher's a name of its own, which the registry values
    refer to."""
    return {item.path: (LAUNCHER_FILE_ID if item.path == ("dervo.exe",)
                        else identifier("F", "/".join(item.path).lower()))
            for item in tree.files()}


def file_version_runs(product: Product) -> Runs:
    keys = file_keys(product.tree)
    runs: Runs = []
    for item in product.tree.files():
        version = pe_file_version(item.source)
        if version is not None:
            runs.append((["-q", "UPDATE `File` SET `Version` = %s WHERE `File` = %s"
                          % (sql_text(version), sql_text(keys[item.path]))], {}))
    return runs
