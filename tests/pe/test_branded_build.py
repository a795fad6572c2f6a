"""A packager's branded build: a second Windows build of dervo.exe alone, configured with names outside
ASCII, a copyright with quotes and a backslash, another version and an icon with more sizes, read back
from the image. Then what the branding takes and what it refuses: texts at their limits, icons with
names that a shell or Ninja would read otherwise, and settings that stop the configuration with a message
saying how to clear them.

Every extra build comes from the Windows configure preset, which alone states the toolchain, the
generator and the build type; only the branding and DERVO_BUILD_TESTS=OFF are given here.

Environment (set by the build's ctest entry):
  DERVO_SOURCE_DIR   the source tree
  DERVO_CMAKE        the cmake executable
  DERVO_BRANDED_WORK a scratch directory, emptied first
"""

import json
import os
import shlex
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

from tests import support
from tests.pe import check_pe_image, make_test_icon

SOURCE = support.REPOSITORY
CMAKE = os.environ.get("DERVO_CMAKE", "cmake")
WORK = support.setting("DERVO_BRANDED_WORK", "windows", "branded")
PRESET = "windows"
# A blank in the build folder's name, as a packager's folder may have.
BUILD = os.path.join(WORK, "packager build")
ICON = os.path.join(WORK, "packager icon.ico")
ICON_SIZES = [16, 24, 32, 48, 64]

BRANDING = {
    "DERVO_PRODUCT_NAME": "Dervö Ëditor — 編集",
    "DERVO_COMPANY_NAME": "Ünïted \"Quoted\" Packagers",
    "DERVO_FILE_DESCRIPTION": "Dervö <editor> & launcher",
    "DERVO_COPYRIGHT": "© 2026 \"Dervö\" Ltd. \\ all rights reserved",
    "DERVO_VERSION": "2.15.0.65535",
    "DERVO_MANIFEST_NAME": "United-Packagers.Dervo_Editor.Launcher",
}

TEXT_SETTINGS = ("DERVO_PRODUCT_NAME", "DERVO_COMPANY_NAME", "DERVO_FILE_DESCRIPTION", "DERVO_COPYRIGHT")
# The most characters a text may have, as docs/packaging.md states it.
TEXT_LIMIT = 4000

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)


def configure(build, *options):
    """Configures a build of dervo.exe alone from the preset, from the scratch directory rather than the
    source tree. An option may be bytes, for text that is not UTF-8."""
    arguments = [CMAKE, "-S", SOURCE, "--preset", PRESET, "-B", build, "-DDERVO_BUILD_TESTS=OFF"] + list(options)
    return subprocess.run(arguments, cwd=WORK, capture_output=True, text=True, errors="replace")


def configured(build, *options):
    done = configure(build, *options)
    if done.returncode != 0:
        raise AssertionError("configuring %s failed:\n%s%s" % (build, done.stdout, done.stderr))


def build_dervo(build):
    done = subprocess.run([CMAKE, "--build", build, "--target", "dervo"], capture_output=True, text=True,
                          errors="replace")
    if done.returncode != 0:
        raise AssertionError("building dervo.exe in %s failed:\n%s%s" % (build, done.stdout, done.stderr))
    return os.path.join(build, "dervo.exe")


def define(name, value):
    """-Dname=value, as bytes when the value is."""
    if isinstance(value, bytes):
        return b"-D" + name.encode() + b"=" + value
    return "-D%s=%s" % (name, value)


def flat(text):
    """Text with every run of blanks and line breaks made one blank: CMake wraps its messages."""
    return " ".join(text.split())


def read_record(build):
    with open(os.path.join(build, "dervo-branding.json"), encoding="utf-8") as handle:
        return json.load(handle)


def only(resources, rtype):
    """The data of the one resource of a type (its first name, in its one language)."""
    names = resources.get(rtype, {})
    langs = next(iter(names.values()))
    return langs[0][2]


def embedded_icon(exe):
    """Sorted (width, height, bytes) of every image of the executable's icon group."""
    resources = check_pe_image.resource_types(pefile.PE(exe))
    group = only(resources, RT_GROUP_ICON)
    count = struct.unpack_from("<H", group, 4)[0]
    images = []
    for i in range(count):
        width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((width or 256, height or 256, resources[RT_ICON][icon_id][0][2]))
    return sorted(images)


def icon_file_images(path):
    return sorted((w, h, data) for w, h, _, data in check_pe_image.read_ico(path))


class BrandedBuildTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        subprocess.run([sys.executable, "-m", "tests.pe.make_test_icon", ICON]
                       + [str(s) for s in ICON_SIZES], check=True, cwd=SOURCE)
        # The icon is named relative to the source tree (and cmake runs elsewhere), with a blank in its name.
        options = ["-D%s=%s" % kv for kv in BRANDING.items()] + ["-DDERVO_ICON=" + os.path.relpath(ICON, SOURCE)]
        configured(BUILD, *options)
        cls.exe = build_dervo(BUILD)
        cls.pe = pefile.PE(cls.exe)

    def strings(self):
        found = {}
        for info in self.pe.FileInfo:
            for block in info:
                for table in getattr(block, "StringTable", []):
                    for k, v in table.entries.items():
                        found[k.decode("utf-8")] = v.decode("utf-8")
        return found

    def test_version_strings_are_the_given_text(self):
        strings = self.strings()
        for key, variable in (("ProductName", "DERVO_PRODUCT_NAME"), ("CompanyName", "DERVO_COMPANY_NAME"),
                              ("FileDescription", "DERVO_FILE_DESCRIPTION"), ("LegalCopyright", "DERVO_COPYRIGHT"),
                              ("FileVersion", "DERVO_VERSION"), ("ProductVersion", "DERVO_VERSION")):
            with self.subTest(key=key):
                self.assertEqual(strings.get(key), BRANDING[variable], "version strings: %r" % strings)

    def test_fixed_version_numbers(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), ((2 << 16) | 15, 65535))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), ((2 << 16) | 15, 65535))

    def test_manifest_carries_the_version_and_description(self):
        manifest = None
        for rtype in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if rtype.id == 24:
                data = rtype.directory.entries[0].directory.entries[0].data.struct
                manifest = self.pe.get_data(data.OffsetToData, data.Size)
        self.assertIsNotNone(manifest, "no manifest resource")
        root = ET.fromstring(manifest)
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        self.assertEqual(root.find(ns + "assemblyIdentity").get("version"), "2.15.0.65535")
        self.assertEqual(root.find(ns + "assemblyIdentity").get("name"), "United-Packagers.Dervo_Editor.Launcher")
        self.assertEqual(root.find(ns + "description").text, "Dervö <editor> & launcher")

    def test_icon_group_has_every_size_of_the_packager_icon(self):
        groups = [t for t in self.pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == 14]
        self.assertEqual(len(groups), 1)
        entry = groups[0].directory.entries[0].directory.entries[0].data.struct
        data = self.pe.get_data(entry.OffsetToData, entry.Size)
        count = int.from_bytes(data[4:6], "little")
        sizes = sorted(data[6 + 14 * i] or 256 for i in range(count))
        self.assertEqual(sizes, ICON_SIZES)

    def test_build_record_names_the_packager_icon(self):
        with open(os.path.join(BUILD, "dervo-branding.json"), encoding="utf-8") as handle:
            record = json.load(handle)
        self.assertEqual(record["packager_icon"], ICON)
        self.assertEqual(record["product_name"], BRANDING["DERVO_PRODUCT_NAME"])
        with open(ICON, "rb") as packager, open(record["icon"], "rb") as built:
            self.assertEqual(packager.read(), built.read())

    def test_full_image_check_passes_against_the_build_record(self):
        # The PE check takes every expected value from the branding record the build wrote.
        done = subprocess.run([sys.executable, "-m", "tests.pe.check_pe_image", self.exe,
                               os.path.join(BUILD, "dervo-branding.json")], capture_output=True, text=True, cwd=SOURCE)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)



def with_entry(data, index, **fields):
    """An .ico's bytes with fields of directory entry index changed: width, height, size, offset."""
    layout = {"width": (0, "<B"), "height": (1, "<B"), "size": (8, "<I"), "offset": (12, "<I")}
    data = bytearray(data)
    for name, value in fields.items():
        at, form = layout[name]
        struct.pack_into(form, data, 6 + 16 * index + at, value)
    return bytes(data)


def icon_refusals():
    """(file name, .ico bytes, what the refusal says)."""
    good = make_test_icon.ico([16, 32, 48])
    first_image = struct.unpack_from("<I", good, 6 + 12)[0]
    return [
        ("cut in an image.ico", good[:-100], "an .ico file whose image 3 (48x48) lies outside it"),
        ("cut in the directory.ico", good[:30], "an .ico file cut short: its directory of 3 entries takes 54 bytes, "
                                                "the file has 30"),
        ("no images.ico", struct.pack("<HHH", 0, 1, 0), "an .ico file that holds no image"),
        ("no small sizes.ico", make_test_icon.ico([24, 48]),
         "an .ico file without the 16x16 and 32x32 images that Explorer and the Start menu use "
         "(it has 24x24, 48x48)"),
        ("no 32.ico", make_test_icon.ico([16, 64]), "an .ico file without the 32x32 image"),
        ("image in the directory.ico", with_entry(good, 1, offset=6),
         "an .ico file whose image 2 (32x32) lies outside it"),
        ("image past the end.ico", with_entry(good, 0, size=len(good)),
         "an .ico file whose image 1 (16x16) lies outside it"),
        ("empty image.ico", with_entry(good, 0, size=0), "an .ico file whose image 1 (16x16) is empty"),
        ("wrong size.ico", with_entry(good, 0, width=20, height=20),
         "an .ico file whose image 1 (20x20) is 16x16 itself"),
        ("not an image.ico", good[:first_image] + bytes(40) + good[first_image + 40:],
         "an .ico file whose image 1 (16x16) is neither a PNG nor a bitmap"),
    ]


# (setting, value, what the refusal says). A bytes value is given as those bytes.
TEXT_REFUSALS = [
    # What a script in code page 1252 passes for "Société".
    ("DERVO_COMPANY_NAME", b"Soci\xe9t\xe9", "DERVO_COMPANY_NAME is not UTF-8 text: the byte 0xE9 after 'Soci'"),
    ("DERVO_PRODUCT_NAME", b"\x80Dervo", "DERVO_PRODUCT_NAME is not UTF-8 text: the byte 0x80 after ''"),
    ("DERVO_FILE_DESCRIPTION", b"caf\xc3", "the byte 0xC3 after 'caf'"),          # cut inside a character
    ("DERVO_COPYRIGHT", b"\xc0\xaf 2026", "the byte 0xC0 after ''"),              # "/" in two bytes
    ("DERVO_PRODUCT_NAME", b"a\xed\xa0\x80", "the byte 0xED after 'a'"),         # a UTF-16 surrogate
    ("DERVO_COMPANY_NAME", b"\xf4\x90\x80\x80", "the byte 0xF4 after ''"),      # above U+10FFFF
    ("DERVO_FILE_DESCRIPTION", "a\ufffeb", "DERVO_FILE_DESCRIPTION holds U+FFFE, a character XML does not allow"),
    ("DERVO_PRODUCT_NAME", "Dervo\uffff", "DERVO_PRODUCT_NAME holds U+FFFF, a character XML does not allow"),
    ("DERVO_COMPANY_NAME", "two\nlines", "DERVO_COMPANY_NAME holds a control character (code 10, U+000A)"),
    ("DERVO_PRODUCT_NAME", "tab\there", "DERVO_PRODUCT_NAME holds a control character (code 9, U+0009)"),
    ("DERVO_COPYRIGHT", "2026\x7f", "DERVO_COPYRIGHT holds a control character (code 127, U+007F)"),
    # "€" of code page 1252 read as Latin-1.
    ("DERVO_COMPANY_NAME", "\u0080 Ltd.", "DERVO_COMPANY_NAME holds a control character (code 128, U+0080)"),
    ("DERVO_COPYRIGHT", "c" * 33000, "DERVO_COPYRIGHT is 33000 characters long; at most %d fit" % TEXT_LIMIT),
    ("DERVO_FILE_DESCRIPTION", "\U0001D11E" * (TEXT_LIMIT + 1),
     "DERVO_FILE_DESCRIPTION is %d characters long; at most %d fit" % (TEXT_LIMIT + 1, TEXT_LIMIT)),
]

# Every setting a case may give, removed from the cache before the next case, as the messages advise.
RESET = ["-U" + name for name in TEXT_SETTINGS + ("DERVO_VERSION", "DERVO_ICON", "DERVO_MANIFEST_NAME")]


def advice(output):
    """The command that a refusal gives for going back to the default, split as a shell would."""
    for line in output.splitlines():
        if line.strip().startswith("cmake -U "):
            return shlex.split(line.strip())
    return None


class RefusedSettingsTest(unittest.TestCase):
    """Settings that cannot be built as given stop the configuration with a message that names the
    setting, says why, and says how to take the value out of the cache again."""

    @classmethod
    def setUpClass(cls):
        cls.icons = os.path.join(WORK, "refused icons")
        os.makedirs(cls.icons)

    def icon(self, name, data):
        path = os.path.join(self.icons, name)
        with open(path, "wb") as handle:
            handle.write(data)
        return path

    def test_bad_settings_are_refused_at_configure_time(self):
        not_an_icon = self.icon("not-an-icon.ico", b"\x89PNG\r\n\x1a\n")
        line_break = self.icon("two\nlines.ico", make_test_icon.ico([16, 32]))
        not_utf8 = self.icon(os.fsdecode(b"logo\xe9.ico"), make_test_icon.ico([16, 32]))
        cases = [
            ("DERVO_VERSION", ["-DDERVO_VERSION=1.2.3"], "DERVO_VERSION is '1.2.3'"),
            ("DERVO_VERSION", ["-DDERVO_VERSION=1.2.3.4.5"], "DERVO_VERSION is '1.2.3.4.5'"),
            ("DERVO_VERSION", ["-DDERVO_VERSION=1.02.3.4"], "without leading zeros"),
            ("DERVO_VERSION", ["-DDERVO_VERSION=1.2.3.65536"], "65536 is above 65535"),
            ("DERVO_VERSION", ["-DDERVO_VERSION=1.2.3.x"], "DERVO_VERSION is '1.2.3.x'"),
            ("DERVO_ICON", ["-DDERVO_ICON=" + not_an_icon], "which is not an .ico file"),
            ("DERVO_ICON", ["-DDERVO_ICON=" + os.path.join(WORK, "missing.ico")], "which is not a file"),
            ("DERVO_COMPANY_NAME", ["-DDERVO_COMPANY_NAME=two\nlines"], "DERVO_COMPANY_NAME holds a control character"),
            ("DERVO_ICON", ["-DDERVO_ICON=" + line_break], "DERVO_ICON holds a line break (U+000A)"),
            ("DERVO_ICON", [b"-DDERVO_ICON=" + os.fsencode(not_utf8)], "DERVO_ICON is not UTF-8 text: the byte 0xE9"),
            # The product name also names the user's folder for the packaged build's report.
            ("DERVO_PRODUCT_NAME", ["-DDERVO_PRODUCT_NAME=Dervo/Editor"], "which a folder's name cannot hold"),
            ("DERVO_PRODUCT_NAME", ["-DDERVO_PRODUCT_NAME=Dervo."], "it ends in a dot"),
            ("DERVO_PRODUCT_NAME", ["-DDERVO_PRODUCT_NAME=com1"], "a name that Windows keeps for a device"),
            ("DERVO_MANIFEST_NAME", ["-DDERVO_MANIFEST_NAME=Dervo Launcher"], "DERVO_MANIFEST_NAME is 'Dervo Launcher'"),
            ("DERVO_MANIFEST_NAME", ["-DDERVO_MANIFEST_NAME=Dervo..Launcher"], "joined by single dots"),
            ("DERVO_MANIFEST_NAME", ["-DDERVO_MANIFEST_NAME=D\u00e9rvo"], "parts of ASCII letters"),
        ]
        cases += [(name, [define(name, value)], message) for name, value, message in TEXT_REFUSALS]
        cases += [("DERVO_ICON", ["-DDERVO_ICON=" + self.icon(file_name, data)], "DERVO_ICON names '%s', %s"
                   % (os.path.join(self.icons, file_name), message))
                  for file_name, data, message in icon_refusals()]
        # One scratch build directory: every case first takes the settings out of the cache again, so that
        # a refused value left there by the case before does not count.
        scratch = os.path.join(WORK, "refused")
        for name, options, message in cases:
            with self.subTest(options=[str(option)[:80] for option in options]):
                done = configure(scratch, *(RESET + options))
                output = done.stdout + done.stderr
                self.assertNotEqual(done.returncode, 0, output)
                self.assertIn(message, flat(output))
                self.assertEqual(advice(output), ["cmake", "-U", name, scratch], output)
        # The same directory configures with the defaults: the refusals above came from the values alone.
        done = configure(scratch, *RESET)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_a_refused_value_stays_until_cleared_as_the_message_says(self):
        defaults = os.path.join(WORK, "defaults")
        configured(defaults)
        cut_icon = self.icon("cut.ico", make_test_icon.ico([16, 32])[:-1])
        cases = [("DERVO_COMPANY_NAME", b"Soci\xe9t\xe9", "company_name"),
                 ("DERVO_VERSION", "1.2.3", "version"),
                 ("DERVO_ICON", cut_icon, "packager_icon")]
        for name, value, key in cases:
            with self.subTest(setting=name):
                # A folder name that the command in the message has to quote for the shell.
                scratch = os.path.join(WORK, "refused %s, it's kept" % name)
                refused = configure(scratch, define(name, value))
                self.assertNotEqual(refused.returncode, 0, refused.stdout + refused.stderr)
                # Configured again without the setting, as make build, make sign and make dist do: the
                # cache still holds the value, and the configuration stops on it again.
                again = configure(scratch)
                self.assertNotEqual(again.returncode, 0, again.stdout + again.stderr)
                self.assertEqual(advice(again.stderr), advice(refused.stderr))
                # The command the message gives, run as it stands, brings the default back.
                command = advice(again.stderr)
                self.assertEqual(command[:3], ["cmake", "-U", name], again.stderr)
                cleared = subprocess.run([CMAKE] + command[1:], cwd=WORK, capture_output=True, text=True,
                                         errors="replace")
                self.assertEqual(cleared.returncode, 0, cleared.stdout + cleared.stderr)
                self.assertEqual(read_record(scratch)[key], read_record(defaults)[key])
                self.assertEqual(configure(scratch).returncode, 0)


# Texts that must be taken as they are: what XML, windres and CMake would each read as something else,
# and the edges of the characters XML allows.
ACCEPTED_TEXTS = [
    "Société Générale",
    "a ]]> b & <c> 'd' \"e\" &amp; &#65;",
    "\ud7ff \ue000 \ufffd \U00010000 \U0001D11E \U0010FFFF",
    "back\\slash, and one at the end \\",
    "??/ ??= ??' /* not a comment */ // nor this",
    "${NOT_EXPANDED} @DERVO_VERSION@ $1 %PATH% semi;colon",
    "e\u0301 \u200f\u05d0\u05d1 \u00a0 \u2028",
    "",
    "x" * TEXT_LIMIT,
    "\U0001D11E" * TEXT_LIMIT,
]


def usable_as_folder(text):
    """Whether the build takes text as the product's name, which also names the user's folder for the
    packaged build's report (resources/check_branding.py folder)."""
    done = subprocess.run([sys.executable, os.path.join(SOURCE, "resources", "check_branding.py"), "folder",
                           "DERVO_PRODUCT_NAME", text], capture_output=True)
    return done.returncode == 0


class ProductFolderNameTest(unittest.TestCase):
    """What no folder's name can be is refused by the check itself, also what a -D on the command line would
    not pass as it is (CMake drops a trailing blank there, but not from a cache or preset file)."""

    def test_the_product_name_must_be_usable_as_a_folder(self):
        for text, usable in (("Dervo", True), ("\u00c9dition \u03a9", True), ("Dervo Editor", True),
                             ("Dervo ", False), ("Dervo.", False), (" ", False), ("com1", False),
                             ("Dervo/Editor", False)):
            with self.subTest(text=text):
                self.assertEqual(usable_as_folder(text), usable)


class AcceptedTextTest(unittest.TestCase):
    """Every text the build takes gives a well-formed manifest with the text as its description, and the
    build record holds the text as given. The product's name takes those of them that can name a folder."""

    def test_accepted_texts_give_a_well_formed_manifest(self):
        scratch = os.path.join(WORK, "accepted")
        for text in ACCEPTED_TEXTS:
            with self.subTest(text=text[:40], length=len(text)):
                names = [name for name in TEXT_SETTINGS if name != "DERVO_PRODUCT_NAME" or usable_as_folder(text)]
                configured(scratch, "-UDERVO_PRODUCT_NAME", *(define(name, text) for name in names))
                with open(os.path.join(scratch, "resources", "dervo.manifest"), "rb") as handle:
                    manifest = handle.read()
                try:
                    root = ET.fromstring(manifest)
                except ET.ParseError as e:
                    self.fail("the manifest is not well-formed XML (%s): %r" % (e, manifest[:300]))
                self.assertEqual(root.find(ASM_V1 + "description").text or "", text)
                values = read_record(scratch)
                for name in names:
                    self.assertEqual(values[name[len("DERVO_"):].lower()], text, name)


# The longest texts: each at the limit, in characters of two UTF-16 units (the most bytes a character
# can take there), after the characters that need escaping; and the longest version. The product's name
# names a folder too, which holds at most FOLDER_LIMIT characters.
FOLDER_LIMIT = 100
LONGEST = {name: (prefix + "\U0001D11E" * TEXT_LIMIT)[:limit] for name, prefix, limit in (
    ("DERVO_PRODUCT_NAME", "\U0010FFFF ", FOLDER_LIMIT),
    ("DERVO_COMPANY_NAME", "\"quoted\" \\ ", TEXT_LIMIT),
    ("DERVO_FILE_DESCRIPTION", "<a> & ]]> ", TEXT_LIMIT),
    ("DERVO_COPYRIGHT", "\u00a9 \ufffd ", TEXT_LIMIT))}
LONGEST_VERSION = "65535.65535.65535.65535"


class LongestTextBuildTest(unittest.TestCase):
    """The longest texts the build takes fit the version information: its 16-bit lengths hold it, and
    every string reads back whole."""

    @classmethod
    def setUpClass(cls):
        cls.build = os.path.join(WORK, "longest")
        configured(cls.build, *(define(name, text) for name, text in LONGEST.items()),
                   "-DDERVO_VERSION=" + LONGEST_VERSION)
        cls.exe = build_dervo(cls.build)
        cls.resources = check_pe_image.resource_types(pefile.PE(cls.exe))

    def test_every_string_reads_back_whole(self):
        data = only(self.resources, RT_VERSION)
        strings = check_pe_image.version_strings_of(check_pe_image.version_resource(data))
        for key, name in (("ProductName", "DERVO_PRODUCT_NAME"), ("CompanyName", "DERVO_COMPANY_NAME"),
                          ("FileDescription", "DERVO_FILE_DESCRIPTION"), ("LegalCopyright", "DERVO_COPYRIGHT")):
            with self.subTest(key=key):
                self.assertEqual(strings.get(key), LONGEST[name])
        self.assertEqual(strings.get("ProductVersion"), LONGEST_VERSION)

    def test_manifest_is_well_formed_with_the_description(self):
        root = ET.fromstring(only(self.resources, RT_MANIFEST))
        self.assertEqual(root.find(ASM_V1 + "description").text, LONGEST["DERVO_FILE_DESCRIPTION"])

    def test_full_image_check_passes_against_the_build_record(self):
        done = subprocess.run([sys.executable, "-m", "tests.pe.check_pe_image", self.exe,
                               os.path.join(self.build, "dervo-branding.json")], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


# Icon file names that a shell or Ninja would read as something else: each must reach the executable
# as the very file it names.
ODD_ICON_NAMES = ["logo$1.ico", "semi;colon.ico", "q\"uote.ico", "tab\there.ico", "it's $(echo x) `y` #z.ico",
                  "dollar $$ and a blank.ico"]


class IconNameTest(unittest.TestCase):

    def test_odd_icon_names_embed_the_named_file(self):
        folder = os.path.join(WORK, "icon names")
        os.makedirs(folder)
        # What logo$1.ico would turn into if a shell expanded it.
        decoy = os.path.join(folder, "logo.ico")
        with open(decoy, "wb") as handle:
            handle.write(make_test_icon.ico([16, 32, 48]))
        scratch = os.path.join(WORK, "icon name build")
        for number, name in enumerate(ODD_ICON_NAMES):
            path = os.path.join(folder, name)
            with open(path, "wb") as handle:
                # A size of its own for each, so that no two of these icons are alike.
                handle.write(make_test_icon.ico([16, 32, 40 + 4 * number]))
            with self.subTest(name=name):
                configured(scratch, "-DDERVO_ICON=" + path)
                exe = build_dervo(scratch)
                self.assertEqual(embedded_icon(exe), icon_file_images(path))
                self.assertEqual(read_record(scratch)["packager_icon"], path)

    def test_a_changed_icon_is_checked_again(self):
        # The icon is checked and copied when configuring; a change to it makes the build configure again.
        scratch = os.path.join(WORK, "changed icon build")
        path = os.path.join(WORK, "changed icon.ico")
        with open(path, "wb") as handle:
            handle.write(make_test_icon.ico([16, 32]))
        configured(scratch, "-DDERVO_ICON=" + path)
        with open(path, "wb") as handle:
            handle.write(make_test_icon.ico([16]))
        done = subprocess.run([CMAKE, "--build", scratch, "--target", "dervo"], capture_output=True, text=True,
                              errors="replace")
        self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("an .ico file without the 32x32 image", flat(done.stdout + done.stderr))


if __name__ == "__main__":
    unittest.main()
