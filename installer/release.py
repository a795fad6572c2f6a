"""What a release carries of the installer: the MSI's file name, and whether the release may ship it.

A build that names no editor (DERVO_APP_DIRECTORY empty) or no runtime image while the packaged build
looks for one (DERVO_RUNTIME_IMAGE empty, DERVO_RUNTIME_DIRECTORY set) makes the demonstration's
installer: the example editor of the tests, and the tests' stand-in VM as the runtime's javaw.exe. It
installs and opens documents, but it is no product. Its file name says so
(<product>-<version>-windows-x64-demonstration.msi), and make sign and make dist leave it out of a
release unless they are asked for it by name (DERVO_DEMO_RELEASE=1), so that a release made from a
fresh clone never looks like one.

An installer that cannot be made from the settings (a product name that the database's code page
cannot hold, for one) is left out of a release too, with the reason: the executables are signed and
bundled all the same.
"""

import json
import os
import subprocess
import sys
from typing import Dict, List, Mapping, Optional

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from installer import settings  # noqa: E402

# The environment variable that asks make sign and make dist for the demonstration's installer, and the
# one value that does.
DEMO_RELEASE = "DERVO_DEMO_RELEASE"
DEMO_MARK = "-demonstration"
EXAMPLE_EDITOR = os.path.join("tests", "packaging", "example-editor")


def demonstration_parts(values: Mapping[str, str]) -> List[str]:
    """What of the tests an installer made from these settings carries, in words; empty for a product."""
    parts = []
    if is_example_editor(values.get("app_directory", "")):
        parts.append("the tests' example editor (DERVO_APP_DIRECTORY is empty)")
    if values.get("runtime_image", "") == "" and settings.runtime_folder(values.get("runtime_directory", ""),
                                                                          False) is not None:
        parts.append("the tests' stand-in VM as its javaw.exe (DERVO_RUNTIME_IMAGE is empty)")
    return parts


def is_example_editor(path: str) -> bool:
    """Whether the editor's folder is the tests' example: configuring puts its path in the settings when
    DERVO_APP_DIRECTORY is empty, from whichever tree was configured."""
    return path == "" or os.path.normpath(path).endswith(os.sep + EXAMPLE_EDITOR)


def msi_file_name(values: Mapping[str, str]) -> str:
    """The MSI's file name: <product>-<version>-windows-x64.msi, with -demonstration before the .msi when
    it is the demonstration's."""
    name = settings.msi_file_name(values["product_name"], values["version"])
    if demonstration_parts(values):
        name = name[:-len(".msi")] + DEMO_MARK + ".msi"
    return name


def demonstration_asked(environment: Mapping[str, str]) -> bool:
    return environment.get(DEMO_RELEASE, "") == "1"


def left_out(values: Mapping[str, str], environment: Mapping[str, str], can_make: Optional[str] = None) -> Optional[str]:
    """Why a release leaves the installer out, in a sentence, or None when it carries it. can_make is why
    the installer cannot be made from these settings, when it cannot (make_installer.py knows)."""
    parts = demonstration_parts(values)
    if parts and not demonstration_asked(environment):
        return ("the installer %s is the demonstration's: it carries %s. A release must not look like a "
                "product: configure DERVO_APP_DIRECTORY and DERVO_RUNTIME_IMAGE (docs/packaging.md, "
                "\"The installer\"), or set %s=1 to ship the demonstration as it is"
                % (msi_file_name(values), " and ".join(parts), DEMO_RELEASE))
    if can_make is not None:
        return "the installer cannot be made from this build's settings: %s" % can_make
    return None


def read_values(path: str) -> Dict[str, str]:
    """The installer settings file that configuring writes (installer/settings.json)."""
    with open(path, encoding="utf-8") as handle:
        values = json.load(handle)
    if not isinstance(values, dict) or not all(isinstance(values.get(key), str) for key in
                                               ("product_name", "version", "app_directory", "runtime_image",
                                                "runtime_directory")):
        raise settings.Refused("%s is not this build's installer settings; configure the build again" % path)
    return values


def msi_properties(path: str) -> Dict[str, str]:
    """The Property table of a built MSI (msiinfo export): what Windows Installer reads, the product and
    upgrade codes among them, whatever derived them."""
    done = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise settings.Refused("%s cannot be read as an installer (msiinfo export: %s)"
                               % (path, done.stderr.decode("utf-8", "replace").strip()))
    return parse_property_table(done.stdout)


def parse_property_table(data: bytes) -> Dict[str, str]:
    """The rows of an exported Property table: after the column names, their types and the table's name,
    one Property<TAB>Value line each, CR LF ended. msiinfo writes the texts in UTF-8; a database whose
    strings it could not convert gives them in its code page, 1252 (see settings.DATABASE_CODE_PAGE)."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("cp%d" % settings.DATABASE_CODE_PAGE, "replace")
    rows = {}
    for line in text.split("\r\n")[3:]:
        if line:
            name, _, value = line.partition("\t")
            rows[name] = unescape_value(value)
    return rows


def unescape_value(text: str) -> str:
    """A value as the export writes it: tabs, line feeds and carriage returns as control characters of
    their own (\x10, \x19, \x11), as the import reads them back."""
    return text.replace("\x11", "\r").replace("\x19", "\n").replace("\x10", "\t")
