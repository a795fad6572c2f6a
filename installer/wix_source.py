"""The WiX source of the installer, as wixl (Debian's msitools) reads it.

One package for either kind of install, chosen as Windows Installer chooses it, by ALLUSERS:
- empty (the default): for the current user, without administrator rights, into
  %LOCALAPPDATA%\\Programs\\<product>, the associations under HKCU\\Software\\Classes;
- 1: for all users, into Program Files\\<product>, under HKLM\\Software\\Classes.
The registry values have the root HKMU (-1 in the Registry table), which Windows Installer turns into
HKCU or HKLM by the same choice. wixl 0.101 writes HKMU as 4, which nothing reads, so make_installer.py
sets the table's root to -1 after wixl (msibuild, SQL); HKCR would land in HKLM under Wine in both kinds.
The install folder is set by property custom actions (type 51, which run no code): INSTALLDIR given on
the command line, else the folder an earlier version of this product was installed in (read from the
registry value it left), else the default of the kind of install. The same folder is found again on
repair, upgrade and uninstall.

Installing the same version again repairs it (REINSTALL=ALL, REINSTALLMODE=vamus, set by property
custom actions): every file, registry value and shortcut is put back, and the package is cached again.
A newer version removes the older one first (RemoveExistingProducts right after InstallValidate); an
older version over a newer one stops with the launch condition's message.

Every component is 64-bit (Win64): otherwise Windows Installer writes its registry values into the
32-bit view. Values that hold a dollar sign reach wixl as preprocessor variables (-D), since wixl's
preprocessor reads "$" in the source itself.
"""

import hashlib
import re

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
# CostFinalize (1000) resolves the folders.
FOLDER_SEQUENCE = 989
LAUNCHER_FILE_ID = "Launcher"
ICON_ID = "Product.ico"


def identifier(prefix, *parts):
    """A table key for a thing of the install tree: the prefix and a digest of its path, so the same path
    gets the same key in every version."""
    digest = hashlib.sha1("\0".join(parts).encode("utf-8")).hexdigest()[:24].upper()
    return prefix + digest


def is_short_name(name):
    return re.match(r"[A-Za-z0-9_\-!#%&'()@^`{}~]{1,8}(\.[A-Za-z0-9_\-!#%&'()@^`{}~]{1,3})?\Z", name) is not None


def short_names(names):
    """The Filename column's form of each name of one folder: the name itself when it is a valid 8.3 name,
    else SHORT~N.EXT|name, with N making each short name unique in the folder."""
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


def xml_text(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("'", "&apos;"))


def formatted(text):
    """Literal text in a column of the Formatted type, where brackets and braces have meanings."""
    return re.sub(r"([\[\]{}])", r"[\\\1]", text)


class Source:
    """The WiX source being written, and the preprocessor variables its values need."""

    def __init__(self):
        self.lines = []
        self.defines = {}

    def value(self, text):
        """An attribute's value: escaped for XML, or a variable that wixl's preprocessor puts in as it is."""
        if "$" not in text:
            return xml_text(text)
        name = "value%d" % len(self.defines)
        self.defines[name] = text
        return "$(var.%s)" % name

    def element(self, depth, name, attributes, children=None, text=None):
        """One element; children: a function that writes the children at depth + 1."""
        attributes_text = "".join(' %s="%s"' % (key, self.value(value)) for key, value in attributes)
        indent = "  " * depth
        if children is None and text is None:
            self.lines.append("%s<%s%s/>" % (indent, name, attributes_text))
        elif text is not None:
            self.lines.append("%s<%s%s>%s</%s>" % (indent, name, attributes_text, xml_text(text), name))
        else:
            self.lines.append("%s<%s%s>" % (indent, name, attributes_text))
            children(depth + 1)
            self.lines.append("%s</%s>" % (indent, name))

    def text(self):
        return "\n".join(['<?xml version="1.0" encoding="utf-8"?>'] + self.lines) + "\n"


def progid_stem(product_name):
    """The first part of the editor's ProgIds: letters and digits of the product name (ProgIds allow no
    other character but the dot), starting with a letter, at most 20 characters."""
    stem = re.sub(r"[^A-Za-z0-9]", "", product_name)
    if not stem or not stem[0].isalpha():
        stem = "App" + stem
    return stem[:20]


def progids(product_name, file_types):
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


def application_key(product_name):
    """The editor's own key under Software: its install folder and its registered capabilities."""
    return "Software\\" + product_name


def registry_values(product, launcher):
    """Every registry value of the registration component: (key, name, value), name None for the default
    value, but the commands that open documents (see open_commands). launcher is the formatted reference
    to the installed dervo.exe."""
    key = application_key(product.product_name)
    icon = "%s,0" % launcher
    capabilities = key + "\\Capabilities"
    values = [
        (key, INSTALL_FOLDER_VALUE, "[INSTALLDIR]"),
        (capabilities, "ApplicationName", formatted(product.product_name)),
        (capabilities, "ApplicationDescription", formatted(product.description)),
        (capabilities, "ApplicationIcon", icon),
        ("Software\\RegisteredApplications", product.product_name, formatted(capabilities)),
    ]
    for (extension, description, shared), progid in zip(product.file_types, progids(product.product_name,
                                                                                        product.file_types)):
        classes = "Software\\Classes\\"
        values += [
            (classes + progid, None, formatted(description)),
            (classes + progid + "\\DefaultIcon", None, icon),
            (classes + "." + extension + "\\OpenWithProgids", progid, ""),
            (capabilities + "\\FileAssociations", "." + extension, progid),
        ]
        if not shared:
            values.append((classes + "." + extension, None, progid))
    return values


def open_commands(product, launcher):
    """The command of each ProgId: (key, value), "<launcher>" "%1"."""
    return [("Software\\Classes\\%s\\shell\\open\\command" % progid, '"%s" "%%1"' % launcher)
            for progid in progids(product.product_name, product.file_types)]


# The shell reads a % in a command as the start of a variable (%1 the document, %% one %), so a command
# whose program path holds a % would start another path. Windows Installer cannot double the % of a
# folder chosen at install time; where the install folder holds one, the commands name the program by
# its short (8.3) path, which holds none. One of the two components is installed, by these conditions,
# which make_installer.py puts into the Component table (wixl 0.101 takes no component condition).
COMMAND_CONDITIONS = {"commands": 'NOT (INSTALLDIR >< "%")', "short commands": 'INSTALLDIR >< "%"'}


def write(product, file_ids, short_name_of):
    """The WiX source of product (make_installer.Product): returns (text, defines). file_ids maps each
    file of the tree to its key, which is also its staged file's name; short_name_of(folder) gives the
    Filename form of each name in a folder."""
    source = Source()
    upgrade = product.upgrade_code
    component_refs = {"Editor": [], "Registration": [], "DesktopShortcut": []}

    def component(depth, key, children, feature="Editor", guid_of=None):
        component_id = identifier("C", key)
        component_refs[feature].append(component_id)
        source.element(depth, "Component", [("Id", component_id), ("Guid", product.guid("component " + (guid_of or key))),
                                            ("Win64", "yes")], children)

    def folder_children(folder):
        names = short_name_of(folder)

        def write_children(depth):
            for key in sorted(folder.files):
                item = folder.files[key]
                file_id = file_ids[item.path]
                path_key = "/".join(item.path).lower()

                def file_element(depth, item=item, file_id=file_id):
                    source.element(depth, "File", [("Id", file_id), ("Source", file_id), ("Name", names[item.name]),
                                                   ("KeyPath", "yes")])
                component(depth, "file " + path_key, file_element)
            if not folder.files and not folder.folders and folder.path:
                component(depth, "folder " + "/".join(folder.path).lower(),
                          lambda depth: source.element(depth, "CreateFolder", []))
            if not folder.path:
                component(depth, "registration", registration, "Registration")
                if product.file_types:
                    for kind, reference in (("commands", launcher), ("short commands", "[!%s]" % LAUNCHER_FILE_ID)):
                        component(depth, kind, lambda depth, reference=reference: commands(depth, reference),
                                  "Registration")
            for key in sorted(folder.folders):
                child = folder.folders[key]
                source.element(depth, "Directory", [("Id", identifier("D", "/".join(child.path).lower())),
                                                    ("Name", names[child.name])], folder_children(child))
        return write_children

    launcher = "[#%s]" % LAUNCHER_FILE_ID

    def registration(depth):
        for index, (key, name, value) in enumerate(registry_values(product, launcher)):
            attributes = [("Root", "HKMU"), ("Key", formatted(key))]
            if name is not None:
                attributes.append(("Name", formatted(name)))
            attributes += [("Type", "string"), ("Value", value)]
            if index == 0:
                attributes.append(("KeyPath", "yes"))
            source.element(depth, "RegistryValue", attributes)

    def commands(depth, reference):
        for index, (key, value) in enumerate(open_commands(product, reference)):
            source.element(depth, "RegistryValue", [("Root", "HKMU"), ("Key", key), ("Type", "string"), ("Value", value)]
                           + ([("KeyPath", "yes")] if index == 0 else []))

    def shortcut(folder, value_name, feature):
        def children(depth):
            source.element(depth, "Shortcut", [("Id", identifier("S", value_name)), ("Name", product.shortcut_name),
                                               ("Target", launcher), ("Icon", ICON_ID), ("IconIndex", "0"),
                                               ("Advertise", "no")])
            source.element(depth, "RegistryValue", [("Root", "HKMU"),
                                                    ("Key", formatted(application_key(product.product_name))),
                                                    ("Name", value_name), ("Type", "integer"), ("Value", "1"),
                                                    ("KeyPath", "yes")])

        def write_folder(depth):
            component(depth, "shortcut " + value_name, children, feature)
        source.element(3, "Directory", [("Id", folder)], write_folder)

    def custom_actions(depth):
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
            ("UseUserFolder", "INSTALLDIR", "[LocalAppDataFolder]Programs\\%s\\" % formatted(product.product_name),
             "NOT INSTALLDIR AND NOT ALLUSERS"),
            ("UseMachineFolder", "INSTALLDIR", "[ProgramFiles64Folder]%s\\" % formatted(product.product_name),
             "NOT INSTALLDIR AND ALLUSERS"),
            ("RepairAll", "REINSTALL", "ALL",
             "Installed AND NOT REMOVE AND NOT REINSTALL AND NOT UPGRADINGPRODUCTCODE"),
            ("RepairEverything", "REINSTALLMODE", "vamus", "REINSTALL=\"ALL\" AND NOT UPGRADINGPRODUCTCODE"),
            ("OfferDesktopShortcut", "INSTALLLEVEL", str(DESKTOP_LEVEL), "%s=\"1\"" % DESKTOP_SHORTCUT),
        ]
        return actions

    actions = custom_actions(0)

    def product_children(depth):
        source.element(depth, "Package", [("InstallerVersion", "500"), ("Compressed", "yes"), ("InstallScope", "perUser"),
                                          ("Description", "%s %s" % (product.product_name, product.version)),
                                          ("Comments", "Installs %s %s" % (product.product_name, product.version)),
                                          ("Keywords", "Installer")])
        source.element(depth, "Media", [("Id", "1"), ("Cabinet", "editor.cab"), ("EmbedCab", "yes")])
        source.element(depth, "Icon", [("Id", ICON_ID), ("SourceFile", "icon.ico")])
        source.element(depth, "Property", [("Id", "ARPPRODUCTICON"), ("Value", ICON_ID)])
        source.element(depth, "Property", [("Id", "ARPNOMODIFY"), ("Value", "1")])

        def upgrade_children(depth):
            source.element(depth, "UpgradeVersion", [("Property", OLDER_FOUND), ("Minimum", "0.0.0"),
                                                     ("IncludeMinimum", "yes"), ("Maximum", product.msi_version),
                                                     ("IncludeMaximum", "no")])
            source.element(depth, "UpgradeVersion", [("Property", NEWER_FOUND), ("Minimum", product.msi_version),
                                                     ("IncludeMinimum", "no"), ("OnlyDetect", "yes")])
        source.element(depth, "Upgrade", [("Id", upgrade)], upgrade_children)
        source.element(depth, "Condition", [("Message", "A newer version of %s is already installed. To install this "
                                                        "older version (%s), uninstall the newer one first."
                                             % (product.product_name, product.version))],
                       text="NOT %s" % NEWER_FOUND)
        for name, root in ((PREVIOUS_USER_FOLDER, "HKCU"), (PREVIOUS_MACHINE_FOLDER, "HKLM")):
            source.element(depth, "Property", [("Id", name)], lambda depth, name=name, root=root: source.element(
                depth, "RegistrySearch", [("Id", identifier("R", name)), ("Root", root),
                                          ("Key", application_key(product.product_name)),
                                          ("Name", INSTALL_FOLDER_VALUE), ("Type", "raw"), ("Win64", "yes")]))
        for action_id, property_name, value, _ in actions:
            source.element(depth, "CustomAction", [("Id", action_id), ("Property", property_name), ("Value", value),
                                                   ("Impersonate", "yes")])
        for sequence in ("InstallUISequence", "InstallExecuteSequence"):
            def sequence_children(depth, sequence=sequence):
                for number, (action_id, _, _, condition) in enumerate(actions):
                    source.element(depth, "Custom", [("Action", action_id), ("Sequence", str(FOLDER_SEQUENCE + number))],
                                   text=condition)
                if sequence == "InstallExecuteSequence":
                    source.element(depth, "RemoveExistingProducts", [("Sequence", "1401")])
                    if any(not f.files and not f.folders for f in product.tree.folders()):
                        # The empty folders (CreateFolder) go before the files: removing the files removes
                        # their folders when they are empty, which a folder holding an empty one is not.
                        source.element(depth, "RemoveFolders", [("Sequence", "3490")])
            source.element(depth, sequence, [], sequence_children)

        def target_children(depth):
            source.element(depth, "Directory", [("Id", "INSTALLDIR"), ("Name", short_name_of(None)[product.product_name])],
                           folder_children(product.tree.root))
            shortcut("ProgramMenuFolder", "StartMenuShortcut", "Editor")
            shortcut("DesktopFolder", "DesktopShortcut", "DesktopShortcut")
        source.element(depth, "Directory", [("Id", "TARGETDIR"), ("Name", "SourceDir")], target_children)
        for feature, level in (("Editor", "1"), ("Registration", "1"), ("DesktopShortcut", str(DESKTOP_LEVEL))):
            source.element(depth, "Feature", [("Id", feature), ("Level", level)],
                           lambda depth, feature=feature: [source.element(depth, "ComponentRef", [("Id", ref)])
                                                           for ref in component_refs[feature]])

    def wix_children(depth):
        source.element(depth, "Product", [("Id", product.product_code), ("Name", product.product_name),
                                          ("Language", "1033"), ("Version", product.msi_version),
                                          ("Manufacturer", product.company_name), ("UpgradeCode", upgrade),
                                          ("Codepage", str(product.code_page))], product_children)
    source.element(0, "Wix", [("xmlns", "http://schemas.microsoft.com/wix/2006/wi")], wix_children)
    return source.text(), source.defines
