"""installer/winget.py: the three files of the winget manifest hold every field that winget's manifest
schema requires, each as its pattern allows; every value is a quoted string that reads back as itself;
the codes are the built MSI's, read from its Property table; a release that lacks what the manifest needs
says so. Read back by a YAML reader of its own (Perl's CPAN::Meta::YAML, part of Debian's perl), not by
the writer's code. No Wine, no build but the MSI that make test makes (DERVO_BUILD_DIR).
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import unittest

from installer import release, winget
from installer.settings import Refused
from tests import support

BUILD = support.setting("DERVO_BUILD_DIR", "windows", ".")

# winget's manifest schema 1.10.0, the one the manifests follow, as published in microsoft/winget-cli
# (schemas/JSON/manifests/v1.10.0/manifest.{version,installer,defaultLocale}.1.10.0.json): each file's
# required fields with their patterns, constants, choices and lengths, and the names its objects may hold.
IDENTIFIER = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
VERSION = r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'
LOCALE = r'^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$'
NUMBER = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
MANIFEST_VERSION = "^%s(\\.%s){2}$" % (NUMBER, NUMBER)
REQUIRED = {
    "version": {
        "PackageIdentifier": {"pattern": IDENTIFIER, "maxLength": 128},
        "PackageVersion": {"pattern": VERSION, "maxLength": 128},
        "DefaultLocale": {"pattern": LOCALE, "maxLength": 20},
        "ManifestType": {"const": "version"},
        "ManifestVersion": {"pattern": MANIFEST_VERSION},
    },
    "installer": {
        "PackageIdentifier": {"pattern": IDENTIFIER, "maxLength": 128},
        "PackageVersion": {"pattern": VERSION, "maxLength": 128},
        "Installers": {"minItems": 1, "maxItems": 1024},
        "ManifestType": {"const": "installer"},
        "ManifestVersion": {"pattern": MANIFEST_VERSION},
    },
    "defaultLocale": {
        "PackageIdentifier": {"pattern": IDENTIFIER, "maxLength": 128},
        "PackageVersion": {"pattern": VERSION, "maxLength": 128},
        "PackageLocale": {"pattern": LOCALE, "maxLength": 20},
        "Publisher": {"minLength": 2, "maxLength": 256},
        "PackageName": {"minLength": 2, "maxLength": 256},
        "License": {"minLength": 3, "maxLength": 512},
        "ShortDescription": {"minLength": 3, "maxLength": 256},
        "ManifestType": {"const": "defaultLocale"},
        "ManifestVersion": {"pattern": MANIFEST_VERSION},
    },
}
# An installer entry: what the schema requires of each, and the fields this project's MSI needs (winget's
# InstallerType is required at the root or in each entry).
INSTALLER_REQUIRED = {
    "Architecture": {"enum": ["x86", "x64", "arm", "arm64", "neutral"]},
    "InstallerUrl": {"pattern": r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$", "maxLength": 2048},
    "InstallerSha256": {"pattern": r"^[A-Fa-f0-9]{64}$"},
}
INSTALLER_FIELDS = {
    "InstallerType": {"enum": ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                               "portable"]},
    "Scope": {"enum": ["user", "machine"]},
    "ProductCode": {"minLength": 1, "maxLength": 255},
}
OPTIONAL = {"Copyright": {"minLength": 3, "maxLength": 512}}
# The names each object of the schema may hold, of those this project could write.
KNOWN = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion",
                  "InstallerType", "Scope", "ProductCode", "InstallerSwitches", "AppsAndFeaturesEntries",
                  "UpgradeBehavior", "InstallerLocale"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                      "ShortDescription", "Copyright", "Description", "PublisherUrl", "ManifestType",
                      "ManifestVersion", "Author", "Tags"},
}
INSTALLER_KNOWN = {"Architecture", "InstallerType", "Scope", "InstallerUrl", "InstallerSha256", "ProductCode",
                   "InstallerSwitches", "AppsAndFeaturesEntries", "InstallerLocale", "UpgradeBehavior"}
SWITCHES_KNOWN = {"Custom", "InstallLocation", "Interactive", "Log", "Repair", "Silent", "SilentWithProgress",
                  "Upgrade"}
ENTRY_KNOWN = {"DisplayName", "DisplayVersion", "InstallerType", "ProductCode", "Publisher", "UpgradeCode"}
SCHEMA_IDS = {"version": "version", "installer": "installer", "defaultLocale": "defaultlocale"}

# YAML's printable characters (YAML 1.2, production c-printable) but the line breaks, which a quoted scalar
# folds: what may stand unescaped between the quotes.
UNESCAPED = re.compile("\\A[\t\x20-\x7e\xa0-\ud7ff\ue000-\ufefe\uff00-\ufffd\U00010000-\U0010ffff]*\\Z")
UNESCAPED_NOT_LINE_BREAKS = re.compile("[\u2028\u2029]")

PROPERTIES = {"ProductCode": "{11111111-2222-4333-8444-555555555555}",
              "UpgradeCode": "{66666666-7777-4888-9999-AAAAAAAAAAAA}"}
RECORD = {"product_name": "Dervo", "company_name": "Morvel", "file_description": "Dervo editor launcher",
          "copyright": "Copyright (C) 2027 Morvel", "version": "2.1.0.7"}
RELEASE = {"package_identifier": "", "release_url": "https://downloads.example.com/dervo/", "license": "Proprietary"}


def read_yaml(data):
    """The documents of a YAML file, as Perl's YAML reader reads it, through JSON."""
    done = subprocess.run(
        ["perl", "-MCPAN::Meta::YAML", "-MJSON::PP", "-MEncode", "-e",
         'local $/; my $y = CPAN::Meta::YAML->read_string(Encode::decode("UTF-8", <STDIN>, 1)) '
         'or die CPAN::Meta::YAML->errstr; print JSON::PP->new->utf8->canonical->encode([@$y])'],
        input=data, capture_output=True)
    if done.returncode != 0:
        raise AssertionError("the YAML reader refused the file: %s\n%s" % (done.stderr.decode(), data.decode()))
    return json.loads(done.stdout)


def unquote(scalar):
    """A double-quoted YAML scalar's text, its escapes read as YAML 1.2 reads them."""
    if not (len(scalar) >= 2 and scalar[0] == scalar[-1] == '"'):
        raise AssertionError("not a double-quoted scalar: %r" % scalar)
    text = scalar[1:-1]
    simple = {"0": "\0", "t": "\t", "n": "\n", "r": "\r", '"': '"', "\\": "\\", "/": "/", "N": "\x85",
              "_": "\xa0", "L": "\u2028", "P": "\u2029", "e": "\x1b", "a": "\x07", "b": "\x08", "v": "\x0b",
              "f": "\x0c", " ": " "}
    widths = {"x": 2, "u": 4, "U": 8}
    result = []
    index = 0
    while index < len(text):
        character = text[index]
        if character == '"':
            raise AssertionError("an unescaped quote in %r" % scalar)
        if character != "\\":
            result.append(character)
            index += 1
            continue
        mark = text[index + 1]
        if mark in simple:
            result.append(simple[mark])
            index += 2
        elif mark in widths:
            digits = text[index + 2:index + 2 + widths[mark]]
            if not re.match("[0-9A-Fa-f]{%d}\\Z" % widths[mark], digits):
                raise AssertionError("a broken escape in %r" % scalar)
            result.append(chr(int(digits, 16)))
            index += 2 + widths[mark]
        else:
            raise AssertionError("an escape YAML does not have in %r" % scalar)
    return "".join(result)


class QuotedTest(unittest.TestCase):

    def test_every_string_reads_back_as_itself(self):
        cases = ["", "plain", "yes", "no", "null", "~", "1.0", "010", "0x1F", "2027-01-03", "- item", "key: value",
                 "# not a comment", "&anchor", "*alias", "!tag", "%directive", "@at", "`tick`", "{brace}",
                 "[bracket]", "'single'", 'double "quotes"', "back\\slash", "trailing blank ", " leading blank",
                 "tab\there", "line\nfeed", "carriage\rreturn", "nul\x00byte", "bell\x07", "escape\x1b", "del\x7f",
                 "next line\x85", "c1\x9f", "nbsp\xa0", "line separator\u2028", "paragraph separator\u2029",
                 "bom\ufeff", "non-characters\ufffe\uffff", "Dervö Ëditor — 編集", "emoji \U0001F600",
                 "Dervo & Co ^ 100% ; Éditeur", "\\x41 is not A"]
        for text in cases:
            with self.subTest(text=text):
                scalar = winget.quoted(text)
                self.assertEqual(unquote(scalar), text)
                # Between its quotes only what YAML prints as it is, and no line break of any kind.
                self.assertRegex(scalar[1:-1], UNESCAPED)
                self.assertNotRegex(scalar, UNESCAPED_NOT_LINE_BREAKS)
                self.assertNotIn("\n", scalar)

    def test_a_yaml_reader_reads_the_strings_it_knows(self):
        # Perl's reader knows \x escapes but not \u ones: the strings below use only the former.
        texts = ["yes", "1.0", "null", "~", "key: value", "# hash", 'quo"te', "back\\slash", "tab\tand\nfeed",
                 "Dervö Ëditor — 編集", "- dash", "del\x7f"]
        lines = b"".join(b"K%d: %s\n" % (index, winget.quoted(text).encode()) for index, text in enumerate(texts))
        self.assertEqual(read_yaml(lines), [{"K%d" % index: text for index, text in enumerate(texts)}])

    def test_a_key_that_is_not_a_name_is_refused(self):
        for key in ("", "a b", "a:", "-a", "é"):
            with self.subTest(key=key), self.assertRaises(ValueError):
                winget.emit([(key, "value")])


class SchemaCheck(unittest.TestCase):
    """The manifest's files checked against the schema's rules above (tools/dist's suite checks the
    manifest that make dist writes with it too)."""

    def read(self, files):
        """Each file's one document by its kind, checked to name its schema on its first line."""
        found = {}
        for name, data in files.items():
            (document,) = read_yaml(data)
            kind = document["ManifestType"]
            self.assertEqual(data.split(b"\n")[0].decode(), "# yaml-language-server: $schema=https://aka.ms/"
                             "winget-manifest.%s.1.10.0.schema.json" % SCHEMA_IDS[kind])
            found[kind] = (name, document)
        return found

    def assert_field(self, where, value, rule):
        self.assertIsInstance(value, list if "minItems" in rule else str, where)
        if "pattern" in rule:
            self.assertRegex(value, rule["pattern"], where)
        if "const" in rule:
            self.assertEqual(value, rule["const"], where)
        if "enum" in rule:
            self.assertIn(value, rule["enum"], where)
        self.assertGreaterEqual(len(value), rule.get("minLength", rule.get("minItems", 0)), where)
        self.assertLessEqual(len(value), rule.get("maxLength", rule.get("maxItems", 1 << 20)), where)

    def assert_follows_the_schema(self, files):
        found = self.read(files)
        self.assertEqual(sorted(found), sorted(REQUIRED))
        for kind, (name, document) in found.items():
            for field, rule in REQUIRED[kind].items():
                self.assertIn(field, document, "%s lacks %s" % (name, field))
                self.assert_field("%s: %s" % (name, field), document[field], rule)
            self.assertLessEqual(set(document), KNOWN[kind], name)
            for field, rule in OPTIONAL.items():
                if field in document:
                    self.assert_field("%s: %s" % (name, field), document[field], rule)
        for index, entry in enumerate(found["installer"][1]["Installers"]):
            for field, rule in list(INSTALLER_REQUIRED.items()) + list(INSTALLER_FIELDS.items()):
                self.assertIn(field, entry)
                self.assert_field("installer %d: %s" % (index, field), entry[field], rule)
            self.assertLessEqual(set(entry), INSTALLER_KNOWN)
            self.assertLessEqual(set(entry.get("InstallerSwitches", {})), SWITCHES_KNOWN)
            for apps_entry in entry.get("AppsAndFeaturesEntries", []):
                self.assertLessEqual(set(apps_entry), ENTRY_KNOWN)
        # One package: the same identifier and version in the three files, which are named after it.
        identifier = found["version"][1]["PackageIdentifier"]
        self.assertEqual({document["PackageIdentifier"] for _, document in found.values()}, {identifier})
        self.assertEqual(len({document["PackageVersion"] for _, document in found.values()}), 1)
        self.assertEqual(found["version"][1]["DefaultLocale"], found["defaultLocale"][1]["PackageLocale"])
        self.assertEqual({kind: name for kind, (name, _) in found.items()},
                         {"version": identifier + ".yaml", "installer": identifier + ".installer.yaml",
                          "defaultLocale": identifier + ".locale.en-US.yaml"})
        return {kind: document for kind, (_, document) in found.items()}


class ManifestTest(SchemaCheck):

    def manifests(self, record=None, release_settings=None, properties=None, msi_name="Dervo-2.1.0.7-windows-x64.msi"):
        return winget.manifests(release_settings or RELEASE, record or RECORD, msi_name, b"the MSI's bytes",
                                properties or PROPERTIES)

    def test_the_fields_follow_the_schema(self):
        documents = self.assert_follows_the_schema(self.manifests())
        self.assertEqual(documents["version"]["PackageIdentifier"], "Morvel.Dervo")
        self.assertEqual(documents["version"]["PackageVersion"], "2.1.0.7")
        self.assertEqual(documents["defaultLocale"]["Publisher"], "Morvel")
        self.assertEqual(documents["defaultLocale"]["PackageName"], "Dervo")
        self.assertEqual(documents["defaultLocale"]["ShortDescription"], "Dervo editor launcher")
        self.assertEqual(documents["defaultLocale"]["License"], "Proprietary")
        self.assertEqual(documents["defaultLocale"]["Copyright"], "Copyright (C) 2027 Morvel")

    def test_the_installer_entries_are_the_msis_for_each_scope(self):
        installers = self.assert_follows_the_schema(self.manifests())["installer"]["Installers"]
        digest = hashlib.sha256(b"the MSI's bytes").hexdigest().upper()
        common = {"Architecture": "x64", "InstallerType": "msi", "InstallerSha256": digest,
                  "InstallerUrl": "https://downloads.example.com/dervo/Dervo-2.1.0.7-windows-x64.msi",
                  "ProductCode": PROPERTIES["ProductCode"],
                  "AppsAndFeaturesEntries": [{"UpgradeCode": PROPERTIES["UpgradeCode"]}]}
        self.assertEqual(installers, [dict(common, Scope="user"),
                                      dict(common, Scope="machine", InstallerSwitches={"Custom": "ALLUSERS=1"})])

    def test_hostile_names_stay_what_they_are(self):
        record = dict(RECORD, product_name="Dervö Ëditor — 編集", company_name='Dervo & Co; "50%" [Beta]',
                      file_description="yes: # it is: - not a list")
        release_settings = dict(RELEASE, release_url="https://downloads.example.com/a b/", license="MIT")
        self.assertIsNone(winget.left_out(dict(RELEASE), record))
        documents = self.assert_follows_the_schema(self.manifests(record, dict(RELEASE), msi_name="Dervö Ëditor — "
                                                                  "編集-2.1.0.7-windows-x64.msi"))
        self.assertEqual(documents["defaultLocale"]["PackageName"], "Dervö Ëditor — 編集")
        self.assertEqual(documents["defaultLocale"]["Publisher"], 'Dervo & Co; "50%" [Beta]')
        self.assertEqual(documents["defaultLocale"]["ShortDescription"], "yes: # it is: - not a list")
        self.assertEqual(documents["version"]["PackageIdentifier"], "Dervo&Co;50%[Beta].DervöËditor—編集")
        # The file name goes into the address percent-encoded, as UTF-8.
        self.assertEqual(documents["installer"]["Installers"][0]["InstallerUrl"],
                         "https://downloads.example.com/dervo/Derv%C3%B6%20%C3%8Bditor%20%E2%80%94%20%E7%B7%A8%E9%9B%86"
                         "-2.1.0.7-windows-x64.msi")
        self.assertIsNotNone(winget.left_out(release_settings, record))

    def test_a_given_identifier_is_taken_as_it_is(self):
        documents = self.assert_follows_the_schema(self.manifests(release_settings=dict(
            RELEASE, package_identifier="Morvel.Dervo.Editor")))
        self.assertEqual(documents["installer"]["PackageIdentifier"], "Morvel.Dervo.Editor")

    def test_an_msi_without_its_codes_is_refused(self):
        for missing in ("ProductCode", "UpgradeCode"):
            with self.subTest(missing), self.assertRaisesRegex(Refused, "has no %s in its Property table" % missing):
                self.manifests(properties={key: value for key, value in PROPERTIES.items() if key != missing})


class LeftOutTest(unittest.TestCase):
    """What keeps a release from having a manifest: said in a sentence that names the setting."""

    def test_the_reasons(self):
        cases = [
            ({"release_url": ""}, {}, "needs DERVO_RELEASE_URL: configure -DDERVO_RELEASE_URL=..."),
            ({"license": ""}, {}, "needs DERVO_LICENSE"),
            ({"release_url": "", "license": ""}, {}, "needs DERVO_RELEASE_URL and DERVO_LICENSE"),
            ({"release_url": "http://downloads.example.com/"}, {}, "give the https:// address"),
            ({"package_identifier": "Dervo"}, {}, "DERVO_PACKAGE_IDENTIFIER is 'Dervo'"),
            ({}, {"product_name": "..."}, "DERVO_PACKAGE_IDENTIFIER is 'Morvel.'"),
            ({}, {"file_description": "Ed"}, "the manifest's ShortDescription is 'Ed': winget takes 3 to 256"),
            ({}, {"company_name": "M"}, "the manifest's Publisher is 'M'"),
            ({"license": "X"}, {}, "DERVO_LICENSE is 'X'"),
        ]
        for release_changes, record_changes, message in cases:
            with self.subTest(message):
                reason = winget.left_out(dict(RELEASE, **release_changes), dict(RECORD, **record_changes))
                self.assertIsNotNone(reason)
                self.assertIn(message, reason)
        self.assertIsNone(winget.left_out(RELEASE, RECORD))
        self.assertIsNone(winget.left_out(RELEASE, dict(RECORD, copyright="")))

    def test_the_configure_time_check(self):
        tool = support.source("installer", "winget.py")
        cases = [("url", "https://downloads.example.com/dervo/", 0, ""), ("url", "", 0, ""),
                 ("url", "ftp://x/", 1, "DERVO_RELEASE_URL is 'ftp://x/'"),
                 ("url", "https://x/?key=secret", 1, "without a query"),
                 ("identifier", "Morvel.Dervo", 0, ""), ("identifier", "Morvel Dervo", 1, "two to eight parts"),
                 ("license", "MIT", 0, ""), ("license", "line\nbreak", 1, "DERVO_LICENSE is")]
        for kind, value, status, message in cases:
            with self.subTest(kind=kind, value=value):
                done = subprocess.run([sys.executable, tool, "check", kind, value], capture_output=True, text=True)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn(message, done.stdout)
                self.assertEqual(done.stderr, "")


class PropertyTableTest(unittest.TestCase):

    def test_an_exported_table_is_read_as_written(self):
        data = ("Property\tValue\r\ns72\tl0\r\nProperty\tProperty\r\nProductCode\t{A}\r\n"
                "ProductName\tDervö Ëditor\r\nNotes\tone\x19two\x10three\x11\r\n").encode("utf-8")
        self.assertEqual(release.parse_property_table(data), {"ProductCode": "{A}", "ProductName": "Dervö Ëditor",
                                                               "Notes": "one\ntwo\tthree\r"})

    def test_the_codes_are_those_of_the_built_msi(self):
        with open(os.path.join(BUILD, "installer", "settings.json"), encoding="utf-8") as handle:
            path = os.path.join(BUILD, "installer", release.msi_file_name(json.load(handle)))
        done = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True, text=True, check=True)
        rows = dict(line.split("\t", 1) for line in done.stdout.splitlines()[3:] if line)
        properties = release.msi_properties(path)
        self.assertEqual({key: properties[key] for key in ("ProductCode", "UpgradeCode", "ProductVersion")},
                         {key: rows[key] for key in ("ProductCode", "UpgradeCode", "ProductVersion")})
        self.assertRegex(properties["ProductCode"], r"^\{[0-9A-F-]{36}\}$")


if __name__ == "__main__":
    unittest.main()
