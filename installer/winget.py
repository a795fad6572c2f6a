#!/usr/bin/python3
"""The winget manifest of a release's installer: the three files of a multi-file manifest (version,
installer, default locale), which make dist writes beside SHA256SUMS and a packager submits to the
community repository (docs/packaging.md, "The winget manifest").

The installer's codes are read from the built MSI's Property table, never derived here: the manifest
says what the shipped file holds. The package's identifier, the folder URL where the release's files
are published and the license come from the build's release settings (cmake/release.cmake); the
publisher, the name, the description and the copyright from the branding record, as the executables
carry them.

No YAML library is at hand, and none is needed: the manifests are mappings and lists of mappings whose
keys are the schema's own names, and every value is a string, written double-quoted with YAML's escapes,
so that no value is ever read as a number, a date, a boolean or null.

  winget.py check KIND VALUE   one release setting at configure time: KIND is identifier, url or license;
                               prints why the value cannot be used and exits 1, or exits 0 silently
"""

import argparse
import hashlib
import os
import re
import sys
import urllib.parse
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from installer.settings import Refused  # noqa: E402

# The manifest schema that winget's community repository takes (winget-cli's
# schemas/JSON/manifests/v1.10.0).
MANIFEST_VERSION = "1.10.0"
SCHEMA_URL = "https://aka.ms/winget-manifest.%s.%s.schema.json"
LOCALE = "en-US"
# The schema's patterns for the values this project gives.
IDENTIFIER = re.compile(r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}\Z')
IDENTIFIER_LIMIT = 128
URL_LIMIT = 2048
LICENSE_LIMITS = (3, 512)
TEXT_LIMITS = {"Publisher": (2, 256), "PackageName": (2, 256), "ShortDescription": (3, 256), "Copyright": (3, 512)}
# What the default install is, and how winget asks for the other: the package installs for the current
# user unless ALLUSERS=1 is given (installer/wix_source.py).
SCOPES = (("user", None), ("machine", "ALLUSERS=1"))

# A manifest's content: pairs of a key and a string, more pairs (a mapping) or a list of them.
Pairs = List[Tuple[str, Any]]
KEY = re.compile(r"[A-Za-z][A-Za-z0-9]*\Z")
# Characters that a double-quoted YAML scalar must escape: its quote and backslash, and every character
# YAML does not count as printable (C0 and C1 controls, DEL, the surrogates' and the byte-order mark's
# code points, U+FFFE, U+FFFF) or reads as a line break (U+0085, U+2028, U+2029).
NEEDS_ESCAPE = re.compile("[\"\\\\\x00-\x1f\x7f-\x9f\u2028\u2029\ufeff\ufffe\uffff\ud800-\udfff]")
SHORT_ESCAPES = {"\"": "\\\"", "\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r", "\x00": "\\0"}


def quoted(text: str) -> str:
    """text as a double-quoted YAML scalar that reads back as exactly text."""
    def escape(match: "re.Match[str]") -> str:
        character = match.group(0)
        if character in SHORT_ESCAPES:
            return SHORT_ESCAPES[character]
        code = ord(character)
        return "\\x%02X" % code if code < 0x100 else "\\u%04X" % code
    return '"' + NEEDS_ESCAPE.sub(escape, text) + '"'


def emit(mapping: Pairs, indent: str = "") -> List[str]:
    """The lines of a block mapping; a list of mappings goes under its key as a block sequence."""
    lines = []
    for key, value in mapping:
        if not KEY.match(key):
            raise ValueError("not a manifest key: %r" % key)
        if isinstance(value, str):
            lines.append("%s%s: %s" % (indent, key, quoted(value)))
        elif value and isinstance(value[0], tuple):
            lines.append("%s%s:" % (indent, key))
            lines += emit(value, indent + "  ")
        else:
            lines.append("%s%s:" % (indent, key))
            for item in value:
                inner = emit(item, indent + "  ")
                lines += [indent + "- " + inner[0][len(indent) + 2:]] + inner[1:]
    return lines


def document(kind: str, mapping: Pairs) -> bytes:
    """One manifest file: the schema it follows named first (editors that read YAML use the line), then
    the mapping, UTF-8 with line feeds."""
    lines = ["# yaml-language-server: $schema=" + SCHEMA_URL % (kind, MANIFEST_VERSION),
             "# Written by make dist (tools/dist) from the build's settings and its installer"] + emit(mapping)
    return ("\n".join(lines) + "\n").encode("utf-8")


def within(name: str, text: str, limits: Tuple[int, int]) -> Optional[str]:
    low, high = limits
    if not low <= len(text) <= high:
        return "the manifest's %s is %s: winget takes %d to %d characters" % (name, shown(text), low, high)
    return None


def shown(text: str) -> str:
    return "'%s'" % text


def check_identifier(text: str) -> str:
    if len(text) > IDENTIFIER_LIMIT or not IDENTIFIER.match(text):
        raise Refused("DERVO_PACKAGE_IDENTIFIER is %s: winget's package identifier is two to eight parts joined "
                      "by dots, such as Morvel.Dervo, each of 1 to 32 characters with no blank and none of "
                      "\\ / : * ? \" < > | (at most %d characters in all)" % (shown(text), IDENTIFIER_LIMIT))
    return text


def check_url(text: str) -> str:
    parts = urllib.parse.urlsplit(text)
    if (parts.scheme != "https" or not parts.netloc or parts.query or parts.fragment or len(text) > URL_LIMIT // 2
            or any(ord(c) <= 32 or ord(c) >= 127 for c in text)):
        raise Refused("DERVO_RELEASE_URL is %s: give the https:// address of the folder where the release's "
                      "files are published (the installer's file name is added to it), without a query, a "
                      "fragment, blanks or characters outside ASCII, such as https://downloads.example.com/dervo/"
                      % shown(text))
    return text


def check_license(text: str) -> str:
    problem = within("License", text, LICENSE_LIMITS)
    if problem or any(ord(c) < 32 for c in text):
        raise Refused("DERVO_LICENSE is %s: winget's manifest names the license in one line of %d to %d "
                      "characters, such as MIT or Proprietary" % ((shown(text),) + LICENSE_LIMITS))
    return text


def derived_identifier(company: str, product: str) -> str:
    """<company>.<product>, each without the blanks and characters that an identifier cannot hold."""
    parts = [re.sub(r'[.\s\\/:*?"<>|\x00-\x1f]', "", name)[:32] for name in (company, product)]
    return ".".join(parts)


def installer_url(release_url: str, msi_name: str) -> str:
    return release_url.rstrip("/") + "/" + urllib.parse.quote(msi_name)


def file_names(identifier: str) -> Dict[str, str]:
    return {"version": identifier + ".yaml", "installer": identifier + ".installer.yaml",
            "defaultLocale": "%s.locale.%s.yaml" % (identifier, LOCALE)}


def left_out(release: Mapping[str, str], record: Mapping[str, str]) -> Optional[str]:
    """Why the release can have no manifest, or None."""
    missing = [name for name, key in (("DERVO_RELEASE_URL", "release_url"), ("DERVO_LICENSE", "license"))
               if not release.get(key)]
    if missing:
        return ("the winget manifest needs %s: configure %s (docs/packaging.md, \"The winget manifest\")"
                % (" and ".join(missing), " and ".join("-D%s=..." % name for name in missing)))
    identifier = release.get("package_identifier") or derived_identifier(record["company_name"],
                                                                          record["product_name"])
    try:
        check_identifier(identifier)
        check_url(release["release_url"])
        check_license(release["license"])
    except Refused as refusal:
        return "the winget manifest cannot be written: %s" % refusal
    texts = {"Publisher": record["company_name"], "PackageName": record["product_name"],
             "ShortDescription": record["file_description"], "Copyright": record.get("copyright", "")}
    for name, text in texts.items():
        problem = within(name, text, TEXT_LIMITS[name]) if text or name != "Copyright" else None
        if problem:
            return "the winget manifest cannot be written: %s" % problem
    return None


def manifests(release: Mapping[str, str], record: Mapping[str, str], msi_name: str, msi_data: bytes,
              properties: Mapping[str, str]) -> Dict[str, bytes]:
    """The three manifest files by name, for an installer whose file name, bytes and Property table are
    given; release and record as left_out took them, which found nothing wrong."""
    identifier = release.get("package_identifier") or derived_identifier(record["company_name"],
                                                                          record["product_name"])
    for code in ("ProductCode", "UpgradeCode"):
        if not re.match(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}\Z", properties.get(code, "")):
            raise Refused("%s has no %s in its Property table; it is not this build's installer" % (msi_name, code))
    head: Pairs = [("PackageIdentifier", identifier), ("PackageVersion", record["version"])]
    installers: List[Pairs] = []
    for scope, switch in SCOPES:
        entry: Pairs = [("Architecture", "x64"), ("InstallerType", "msi"), ("Scope", scope),
                           ("InstallerUrl", installer_url(release["release_url"], msi_name)),
                           ("InstallerSha256", hashlib.sha256(msi_data).hexdigest().upper()),
                           ("ProductCode", properties["ProductCode"])]
        if switch:
            entry.append(("InstallerSwitches", [("Custom", switch)]))
        entry.append(("AppsAndFeaturesEntries", [[("UpgradeCode", properties["UpgradeCode"])]]))
        installers.append(entry)
    locale: Pairs = [("PackageLocale", LOCALE), ("Publisher", record["company_name"]),
                        ("PackageName", record["product_name"]), ("License", release["license"])]
    if record.get("copyright"):
        locale.append(("Copyright", record["copyright"]))
    locale.append(("ShortDescription", record["file_description"]))
    contents: Dict[str, Pairs] = {
        "version": head + [("DefaultLocale", LOCALE)],
        "installer": head + [("Installers", installers)],
        "defaultLocale": head + locale,
    }
    names = file_names(identifier)
    return {names[kind]: document(kind.lower(), mapping + [("ManifestType", kind),
                                                           ("ManifestVersion", MANIFEST_VERSION)])
            for kind, mapping in contents.items()}


CHECKS = {"identifier": check_identifier, "url": check_url, "license": check_license}


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(prog="installer/winget.py", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    check = commands.add_parser("check", help="check one release setting at configure time")
    check.add_argument("kind", choices=sorted(CHECKS))
    check.add_argument("value")
    options = parser.parse_args(argv[1:])
    try:
        if options.value != "":
            CHECKS[options.kind](options.value)
    except Refused as refusal:
        print(refusal)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
