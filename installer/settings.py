"""The installer's settings, each read from its text and checked: a setting that cannot be used gives a
Refused whose message names the value and says why, as the packager reads it at configure time or when
make installer runs.

Set at configure time (cmake/installer.cmake), as cache variables:
  DERVO_APP_DIRECTORY   the editor's files, copied whole into the install folder; it holds the
                        classpath file; empty: the demonstration's (tests/packaging/example-editor)
  DERVO_RUNTIME_IMAGE   a jlink image for Windows, laid out under the runtime folder's parent; it holds
                        bin\\javaw.exe or bin\\java.exe; empty: the tests' stand-in VM as bin\\javaw.exe
  DERVO_FILE_TYPES      the extensions the editor opens: "ext=description" joined by semicolons, each
                        the editor's own, or shared with other programs when it ends in ":shared"
  DERVO_UPGRADE_CODE    the GUID that ties the versions of one product together; empty: derived from
                        the product and company names

Checked when the MSI is made, since the build takes them for other uses too: the product name (the
default install folder's name) and the version (Windows Installer compares three numbers).
"""

import os
import re
import uuid
from typing import Iterable, List, Optional, Tuple

# The classpath file names that the packaged build reads from its install folder, in its order.
CLASSPATH_FILES = ("dervoeditorclasspath", "classpath")
LAUNCHER = "dervo.exe"
# The VM launchers of a runtime image that the packaged build starts (java.exe when asked for java).
VM_LAUNCHERS = ("javaw.exe", "java.exe")

# The names that derive the default upgrade code and, from an upgrade code, the product code and the
# package code and the components' GUIDs (UUID version 5). A constant of this project: the same product
# and company names give the same upgrade code on every machine.
UPGRADE_CODE_NAMESPACE = uuid.UUID("0f5c2b8e-93d4-5a61-b7e2-4c1d8a6f3e90")

# Extensions that Windows runs, opens as a link or installs: an editor that took one of them over (or
# only offered itself for it) would turn programs into documents.
PROGRAM_EXTENSIONS = frozenset(
    "bat cmd com cpl dll exe hta inf jse js lnk msc msi msp pif ps1 reg scf scr sys url vbe vbs wsf wsh".split())
# Extensions that Windows or other programs own on nearly every machine: the editor may be offered for
# them (":shared"), never take them as its own. The one list of them (the guide's "What it needs" names it).
COMMON_EXTENSIONS = frozenset(
    "txt text log ini cfg conf html htm xhtml xml xsl json yaml yml csv tsv md markdown rtf pdf ps eps doc docx dot "
    "dotx odt ods odp xls xlsx ppt pptx zip 7z rar gz tgz tar cab iso png jpg jpeg gif bmp tif tiff ico svg webp "
    "mp3 mp4 wav avi mkv mov wma wmv css java py c cpp h sql".split())
EXTENSION = re.compile(r"[A-Za-z0-9_-]{1,16}\Z")
DESCRIPTION_LIMIT = 200
# A folder name that every Windows file system and Explorer take: no character Windows forbids, no
# control character, no blank or dot at its end, not a device name.
FORBIDDEN_IN_NAMES = '<>:"/\\|?*'
DEVICE_NAMES = frozenset(["con", "prn", "aux", "nul"] + ["com%d" % n for n in range(1, 10)] +
                         ["lpt%d" % n for n in range(1, 10)])
# Windows Installer's validation (ICE16) takes a ProductName of at most 63 characters.
PRODUCT_NAME_LIMIT = 63
# The code page of the MSI database: wixl 0.101 writes its texts (product name, file names, descriptions)
# in code page 1252 and fails on others; make_installer.py marks the database as 1252, so that Windows
# reads them so on every system rather than in the system's own code page.
DATABASE_CODE_PAGE = 1252


class Refused(Exception):
    """A setting that cannot be used; the message names it and says why."""


def shown(text: str, limit: int = 300) -> str:
    """A value as a message shows it: quoted, its end only when long."""
    return "'%s'" % (text if len(text) <= limit else "..." + text[-limit:])


def name_problem(name: str) -> Optional[str]:
    """Why a file or folder name cannot be one on Windows, or None."""
    if name in ("", ".", ".."):
        return "it is not a name"
    bad = [c for c in name if c in FORBIDDEN_IN_NAMES or ord(c) < 32 or ord(c) == 127]
    if bad:
        c = bad[0]
        return "it holds %s, which Windows does not allow in a name" % (
            "the character %s" % c if ord(c) >= 32 and ord(c) != 127 else "a control character (code %d)" % ord(c))
    if name[-1] in " .":
        return "it ends in a %s, which Windows drops" % ("blank" if name[-1] == " " else "dot")
    if name.split(".")[0].rstrip(" ").lower() in DEVICE_NAMES:
        return "%s is a device name on Windows" % name.split(".")[0]
    return None


def check_product_name(name: str) -> str:
    """The product name is the default install folder's name, the Start-menu shortcut's and the MSI
    file's: it must be a folder name on Windows."""
    problem = name_problem(name)
    if problem is None and name != name.strip():
        problem = "it begins with a blank"
    if problem is None and len(name) > PRODUCT_NAME_LIMIT:
        problem = "it is %d characters long; Windows Installer takes a product name of at most %d" % (
            len(name), PRODUCT_NAME_LIMIT)
    if problem:
        raise Refused("DERVO_PRODUCT_NAME is %s: the installer makes it the name of the install folder, of the "
                      "Start-menu shortcut and of the MSI file, and %s. Give another product name." % (
                          shown(name), problem))
    return name


def msi_version(version: str) -> str:
    """The three numbers that Windows Installer compares, from the four of DERVO_VERSION: the first two at
    most 255, the third at most 65535 (the fourth Windows Installer does not compare)."""
    parts = version.split(".")
    if len(parts) != 4 or not all(part.isdigit() for part in parts):
        raise Refused("DERVO_VERSION is %s: the installer needs four numbers joined by dots" % shown(version))
    major, minor, build, revision = (int(part) for part in parts)
    if major > 255 or minor > 255 or build > 65535 or revision > 65535:
        raise Refused("DERVO_VERSION is %s: Windows Installer takes at most 255 for the first two numbers of a "
                      "product's version (and 65535 for the third and the fourth); give a version such as 2.1.0.7"
                      % shown(version))
    return "%d.%d.%d" % (major, minor, build)


def check_app_directory(path: str) -> str:
    """The editor's files: a folder that holds the classpath file and leaves dervo.exe to the installer."""
    if not os.path.isdir(path):
        raise Refused("DERVO_APP_DIRECTORY is %s, which is not a folder: give the folder that holds the editor's "
                      "files as they go into the install folder, with the classpath file" % shown(path))
    names = {name.lower(): name for name in os.listdir(path)}
    if not any(name in names and os.path.isfile(os.path.join(path, names[name])) for name in CLASSPATH_FILES):
        raise Refused("DERVO_APP_DIRECTORY is %s, which holds no classpath file (%s): the packaged build reads the "
                      "class path and the VM options from it in the install folder" % (
                          shown(path), " or ".join(CLASSPATH_FILES)))
    if LAUNCHER in names:
        raise Refused("DERVO_APP_DIRECTORY is %s, which holds %s: the installer puts the packaged build there "
                      "itself; remove that file from the folder" % (shown(path), names[LAUNCHER]))
    return path


def vm_launchers(image: str) -> List[str]:
    """The VM launchers in an image's bin folder, by their names there."""
    bin_folder = os.path.join(image, "bin")
    if not os.path.isdir(bin_folder):
        return []
    return sorted(name for name in os.listdir(bin_folder) if name.lower() in VM_LAUNCHERS)


def check_runtime_image(path: str) -> str:
    """A runtime image for Windows: bin\\javaw.exe or bin\\java.exe, Windows programs."""
    if not os.path.isdir(path):
        raise Refused("DERVO_RUNTIME_IMAGE is %s, which is not a folder: give a runtime image that jlink made from "
                      "a Windows JDK's jmods" % shown(path))
    launchers = vm_launchers(path)
    if not launchers:
        other = [name for name in ("java", "javaw") if os.path.isfile(os.path.join(path, "bin", name))]
        hint = (" (it holds bin/%s, a runtime for Linux or macOS: make the image with jlink --module-path pointing "
                "at a Windows JDK's jmods)" % other[0]) if other else ""
        raise Refused("DERVO_RUNTIME_IMAGE is %s, which holds no VM launcher bin\\javaw.exe or bin\\java.exe%s"
                      % (shown(path), hint))
    for name in launchers:
        with open(os.path.join(path, "bin", name), "rb") as handle:
            if handle.read(2) != b"MZ":
                raise Refused("DERVO_RUNTIME_IMAGE is %s, whose bin\\%s is not a Windows program" % (shown(path), name))
    return path


def runtime_folder(runtime_directory: str, image_given: bool) -> Optional[List[str]]:
    """Where the runtime image goes in the install folder (its parts), from DERVO_RUNTIME_DIRECTORY, the
    folder of its VM launcher: its parent, since an image keeps the launcher in bin. None: no runtime.
    The demonstration's stand-in VM goes into the runtime directory itself, whatever its name."""
    parts = [part for part in re.split(r"[\\/]", runtime_directory) if part not in ("", ".")]
    if not parts:
        if image_given:
            raise Refused("DERVO_RUNTIME_IMAGE is set, but DERVO_RUNTIME_DIRECTORY is empty, so the packaged build "
                          "looks for no bundled runtime: set DERVO_RUNTIME_DIRECTORY (such as runtime/bin), or "
                          "clear DERVO_RUNTIME_IMAGE")
        return None
    if image_given and parts[-1].lower() != "bin":
        raise Refused("DERVO_RUNTIME_DIRECTORY is %s, but a runtime image keeps its VM launcher in its bin folder: "
                      "with DERVO_RUNTIME_IMAGE set, the runtime directory's last part must be bin (such as "
                      "runtime/bin)" % shown(runtime_directory))
    return parts[:-1] if image_given else parts


def parse_file_types(text: str) -> List[Tuple[str, str, bool]]:
    """DERVO_FILE_TYPES as a list of (extension, description, shared): "ext=description" entries joined by
    semicolons; ":shared" at the end of an entry marks an extension that other programs open too (":own",
    the default, one that is the editor's own). The empty text: no file types."""
    types = []
    seen = set()
    for entry in [entry for entry in text.split(";") if entry.strip()]:
        extension, equals, description = entry.partition("=")
        extension = extension.strip()
        shared = False
        for mark, is_shared in ((":shared", True), (":own", False)):
            if description.endswith(mark):
                description, shared = description[:-len(mark)], is_shared
        description = description.strip()
        if extension.startswith("."):
            extension = extension[1:]
        problem = None
        if not equals:
            problem = "it has no '=' between the extension and its description"
        elif not EXTENSION.match(extension):
            problem = ("the extension %s is not 1 to 16 letters, digits, '-' or '_' (give it without the dot or "
                       "with one dot)" % shown(extension))
        elif extension.lower() in PROGRAM_EXTENSIONS:
            problem = "Windows runs or opens .%s files as programs or links; the editor must not register it" % (
                extension)
        elif extension.lower() in COMMON_EXTENSIONS and not shared:
            problem = ("other programs own .%s on nearly every machine, and the editor must not take it: add "
                       ":shared (%s=%s:shared), and the editor is offered in Open with" % (
                           extension.lower(), extension, description))
        elif extension.lower() in seen:
            problem = "the extension %s is given twice" % shown(extension)
        elif not description:
            problem = "the description is empty"
        elif len(description) > DESCRIPTION_LIMIT or any(ord(c) < 32 or 127 <= ord(c) < 160 for c in description):
            problem = "the description must be one line of at most %d characters" % DESCRIPTION_LIMIT
        if problem:
            raise Refused("DERVO_FILE_TYPES is %s: in the entry %s, %s. Give entries such as "
                          "dervo=Dervo document;txt=Text file:shared" % (shown(text), shown(entry.strip()), problem))
        seen.add(extension.lower())
        types.append((extension.lower(), description, shared))
    return types


LINK_LIMIT = 500
LINKS = {"help_url": ("DERVO_HELP_URL", "the help link"), "about_url": ("DERVO_ABOUT_URL", "the about link"),
         "contact": ("DERVO_CONTACT", "the contact")}


def check_link(key: str, value: str) -> str:
    """A text of Add/Remove Programs (key: help_url, about_url or contact): empty, or one line; a link an
    http:// or https:// address without blanks."""
    setting, what = LINKS[key]
    problem = None
    if any(ord(c) < 32 or ord(c) == 127 for c in value):
        problem = "it holds a control character"
    elif len(value) > LINK_LIMIT:
        problem = "it is %d characters long, more than %d" % (len(value), LINK_LIMIT)
    elif value and key != "contact" and (not re.match(r"https?://[^\s]+\Z", value)):
        problem = "it is not an address that starts with http:// or https:// and holds no blank"
    if problem:
        raise Refused("%s is %s: %s, which Add/Remove Programs shows, must be one line; %s" % (
            setting, shown(value), what, problem))
    return value


def upgrade_code(text: str, product_name: str, company_name: str) -> str:
    """The upgrade code as the MSI writes it, {XXXXXXXX-...}: DERVO_UPGRADE_CODE, or derived from the
    product and company names when it is empty."""
    if text == "":
        return "{%s}" % str(uuid.uuid5(UPGRADE_CODE_NAMESPACE, "upgrade\0%s\0%s" % (product_name, company_name))).upper()
    match = re.match(r"\{?([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})\}?\Z", text)
    if match is None or (text.startswith("{") != text.endswith("}")):
        raise Refused("DERVO_UPGRADE_CODE is %s, which is not a GUID: give one such as "
                      "{4B0D1A6E-2F7C-4E8B-9A3D-5C6F7E8A9B0C} (with or without braces), or leave it empty to "
                      "derive it from the product and company names" % shown(text))
    code = uuid.UUID(match.group(1))
    if code.int == 0:
        raise Refused("DERVO_UPGRADE_CODE is %s, the nil GUID, which names no product" % shown(text))
    return "{%s}" % str(code).upper()


def derived_guid(upgrade: str, what: str) -> str:
    """A GUID of this product that stays the same for the same upgrade code and what: the product code of
    a version, the package code, a component's."""
    return "{%s}" % str(uuid.uuid5(uuid.UUID(upgrade.strip("{}")), what)).upper()


def msi_file_name(product_name: str, version: str) -> str:
    return "%s-%s-windows-x64.msi" % (product_name, version)


def check_database_texts(texts: Iterable[str]) -> None:
    """Refused naming the first text that the database's code page cannot hold."""
    for text in texts:
        try:
            text.encode("cp%d" % DATABASE_CODE_PAGE)
        except UnicodeEncodeError as error:
            raise Refused("%s holds %s (U+%04X), which the installer's database cannot hold: wixl writes its texts "
                          "(the product, company and file names, the descriptions) in Windows code page %d "
                          "(Western European)" % (shown(text), text[error.start], ord(text[error.start]),
                                                  DATABASE_CODE_PAGE)) from None
