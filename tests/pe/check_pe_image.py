#!/usr/bin/python3
"""Checks the built dervo.exe as a Windows image: headers, resources, imports.

Usage: /usr/bin/python3 tests/pe/check_pe_image.py PATH/TO/dervo.exe [PATH/TO/dervo-branding.json]
                                                    [unittest options]
   or: DERVO_EXE=... [DERVO_BRANDING=...] /usr/bin/python3 tests/pe/check_pe_image.py

The branding file is the one the build wrote beside the executable (the
default): the names, the version and the icon it built in. They are the
expected values here, so a packager's branded build is checked against its
own settings.

These are the properties that compiling and running the launcher's own tests
cannot see, but that users hit at once: a console window flashing up, a missing
manifest (UAC virtualisation, wrong OS version reported), a blank icon in
Explorer, or a "libstdc++-6.dll was not found" error on a machine without
MinGW.
"""

import fnmatch
import json
import os
import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

try:
    import pefile
except ImportError:
    sys.stderr.write("check_pe_image.py: the pefile module is missing; "
                     "run this with /usr/bin/python3 (Debian's python3-pefile)\n")
    sys.exit(2)


RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
RESOURCE_TYPE_NAMES = {RT_ICON: "RT_ICON", RT_GROUP_ICON: "RT_GROUP_ICON",
                       RT_VERSION: "RT_VERSION", RT_MANIFEST: "RT_MANIFEST"}

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13

# The sizes Explorer and the Start menu ask for at normal DPI; a packager's icon may add more.
REQUIRED_ICON_SIZES = {(32, 32), (16, 16)}

# DLLs that ship with every supported Windows. Anything else would have to be
# installed next to the launcher, which we never do.
SYSTEM_DLLS = {
    "kernel32.dll", "kernelbase.dll", "ntdll.dll", "user32.dll", "gdi32.dll",
    "shell32.dll", "shlwapi.dll", "advapi32.dll", "ole32.dll", "oleaut32.dll",
    "comctl32.dll", "comdlg32.dll", "version.dll", "userenv.dll", "bcrypt.dll",
    "crypt32.dll", "ws2_32.dll", "rpcrt4.dll", "psapi.dll", "msvcrt.dll",
    "ucrtbase.dll",
}
SYSTEM_DLL_PATTERNS = ("api-ms-win-crt-*.dll",)

# What each build imports: KERNEL32, and msvcrt.dll for the static runtime's start-up. The exact build
# adds SHELL32 for CommandLineToArgvW alone, the system's splitting of the command line by which its
# behaviour is defined. The packaged build splits its command line itself: SHELL32 would bring USER32,
# GDI32 and a dozen more DLLs into every start.
RUNTIME_IMPORTS = {"kernel32.dll", "msvcrt.dll"}
IMPORTS = {"packaged": {dll: None for dll in RUNTIME_IMPORTS},
           "exact": dict({dll: None for dll in RUNTIME_IMPORTS}, **{"shell32.dll": ["CommandLineToArgvW"]})}

# The MinGW runtime DLLs a default (non-static) link pulls in; named in the
# failure so the cause is obvious.
MINGW_RUNTIME_DLLS = {
    "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
    "libgcc_s_dw2-1.dll", "libgcc_s_sjlj-1.dll", "libssp-0.dll",
}

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
# Windows accepts trustInfo in either namespace.
TRUST_NAMESPACES = ("urn:schemas-microsoft-com:asm.v3", "urn:schemas-microsoft-com:asm.v2")


def paths_from(argv, environ):
    """Takes the image and branding paths off argv (leading non-option arguments) or from
    DERVO_EXE and DERVO_BRANDING; returns them and the rest of argv for unittest."""
    rest = list(argv[1:])
    paths = []
    while rest and not rest[0].startswith("-") and len(paths) < 2:
        paths.append(rest.pop(0))
    exe = paths[0] if len(paths) > 0 else environ.get("DERVO_EXE")
    branding = paths[1] if len(paths) > 1 else environ.get("DERVO_BRANDING")
    if not branding and exe:
        # The build writes its record into the build directory, where dervo.exe is linked too, and the
        # packaged build into packaged/ below it.
        folder = os.path.dirname(os.path.abspath(exe))
        branding = os.path.join(folder, "dervo-branding.json")
        if not os.path.isfile(branding):
            branding = os.path.join(os.path.dirname(folder), "dervo-branding.json")
    return exe, branding, [argv[0]] + rest


def executable_record(branding, exe, branding_path):
    """What the record says of this executable in particular: its entry under "executables", found by
    the executable's path relative to the record's folder. Raises ValueError for an executable the
    record does not describe."""
    relative = os.path.relpath(os.path.abspath(exe), os.path.dirname(os.path.abspath(branding_path)))
    relative = relative.replace(os.sep, "/")
    executables = branding.get("executables", {})
    if relative not in executables:
        raise ValueError("%s does not describe %s (it describes %s)" % (branding_path, relative, sorted(executables)))
    return executables[relative]


def read_ico(path):
    """[(width, height, bits, image bytes)] of every image of an .ico file."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind) != (0, 1):
        raise ValueError("%s is not an .ico file" % path)
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def align4(offset):
    return (offset + 3) & ~3


def version_node(data, start, end):
    """One node of a version resource at start, which must end by end: (key, value, children) and its
    length. A text value (type 1) is the UTF-16 text up to its terminating zero, decoded; a binary
    value is its bytes. Raises ValueError for a length that does not fit the node that holds it, as a
    16-bit length that wrapped around does not."""
    if start + 6 > end:
        raise ValueError("a node at byte %d does not fit before byte %d" % (start, end))
    length, value_length, kind = struct.unpack_from("<HHH", data, start)
    if length < 6 or start + length > end:
        raise ValueError("the node at byte %d says it is %d bytes; it must end by byte %d"
                         % (start, length, end))
    stop = start + length
    key_end = start + 6
    while key_end + 2 <= stop and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    if key_end + 2 > stop:
        raise ValueError("the key of the node at byte %d has no end" % start)
    key = data[start + 6:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    if kind == 1:
        value_end = value_start
        while value_end + 2 <= stop and data[value_end:value_end + 2] != b"\0\0":
            value_end += 2
        value = data[value_start:value_end].decode("utf-16-le") if value_length else ""
        children_start = align4(min(value_end + 2, stop)) if value_length else value_start
    else:
        value = data[value_start:value_start + value_length]
        children_start = align4(value_start + value_length)
    children = []
    at = children_start
    while at < stop:
        child, child_length = version_node(data, at, stop)
        children.append(child)
        at = align4(at + child_length)
    return (key, value, children), length


def version_resource(data):
    """The VS_VERSIONINFO tree of a version resource, whose own length must be the resource's size."""
    root, length = version_node(data, 0, len(data))
    if length != len(data):
        raise ValueError("the version resource is %d bytes, its length field says %d" % (len(data), length))
    return root


def version_strings_of(root):
    """{key: text} of every string table of a VS_VERSIONINFO tree."""
    strings = {}
    for key, _, tables in root[2]:
        if key == "StringFileInfo":
            for _, _, entries in tables:
                strings.update((name, value) for name, value, _ in entries)
    return strings


EXE_PATH = None
BRANDING = None
EXECUTABLE = None  # the record's entry for the executable under test
_pe = None


def image():
    global _pe
    if _pe is None:
        _pe = pefile.PE(EXE_PATH, fast_load=True)
        _pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"],
        ])
    return _pe


def res_key(entry):
    return entry.id if entry.id is not None else str(entry.name)


def subentries(entry):
    directory = getattr(entry, "directory", None)
    return directory.entries if directory is not None else []


def resource_types(pe):
    """{type: {name: [(lang, sublang, bytes)]}} for every resource in the image."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return found
    for rtype in root.entries:
        names = found.setdefault(res_key(rtype), {})
        for rname in subentries(rtype):
            langs = names.setdefault(res_key(rname), [])
            for rlang in subentries(rname):
                d = rlang.data.struct
                langs.append((rlang.data.lang, rlang.data.sublang,
                              pe.get_data(d.OffsetToData, d.Size)))
    return found


def describe_resources(found):
    if not found:
        return "the image has no resources"
    parts = []
    for rtype, names in sorted(found.items(), key=lambda kv: str(kv[0])):
        items = ", ".join("%s(%s)" % (n, "/".join("%d bytes" % len(b) for _, _, b in langs))
                          for n, langs in sorted(names.items(), key=lambda kv: str(kv[0])))
        parts.append("%s: %s" % (RESOURCE_TYPE_NAMES.get(rtype, "type %s" % rtype), items))
    return "resources found: " + "; ".join(parts)


def is_system_dll(name):
    name = name.lower()
    return name in SYSTEM_DLLS or any(fnmatch.fnmatchcase(name, p) for p in SYSTEM_DLL_PATTERNS)


def dll_names(entries):
    return [e.dll.decode("ascii", "replace") for e in entries]


DLL_NAME = re.compile(rb"[A-Za-z0-9_.+-]+\.dll", re.IGNORECASE)


def scan_delay_descriptors(pe):
    """DLL names of the delay-load descriptors found anywhere in the image.

    GNU ld links the descriptors of a dlltool delay-import library but leaves
    the delay-import data directory empty, so the directory alone can miss
    them. A 64-bit descriptor is eight dwords: attributes (always 1, RVA-based),
    then the RVAs of the DLL name, module handle, IAT and name table, which
    must all lie in the image, and the name must read as a DLL file name.
    """
    size = pe.OPTIONAL_HEADER.SizeOfImage
    names = []
    for section in pe.sections:
        data = section.get_data()
        off = -1
        while True:
            off = data.find(b"\x01\x00\x00\x00", off + 1)
            if off < 0 or off + 32 > len(data):
                break
            name_rva, hmod, iat, int_rva = struct.unpack_from("<4I", data, off + 4)
            if not all(0 < rva < size for rva in (name_rva, hmod, iat, int_rva)):
                continue
            try:
                name = pe.get_string_at_rva(name_rva, 260)
            except pefile.PEFormatError:
                continue
            if name and DLL_NAME.fullmatch(name):
                text = name.decode("ascii")
                if text not in names:
                    names.append(text)
    return names


class PeImageTest(unittest.TestCase):

    def setUp(self):
        self.pe = image()
        self.resources = resource_types(self.pe)

    def only_resource(self, rtype, name):
        """The data of resource (rtype, name), which must exist in exactly one language."""
        langs = self.resources.get(rtype, {}).get(name)
        self.assertTrue(langs, "no %s resource with id %s; %s"
                        % (RESOURCE_TYPE_NAMES.get(rtype, rtype), name,
                           describe_resources(self.resources)))
        self.assertEqual(len(langs), 1, "resource type %s id %s exists in %d languages: %s"
                         % (rtype, name, len(langs), [(l, s) for l, s, _ in langs]))
        return langs[0][2]

    def test_amd64_gui_image(self):
        fh, oh = self.pe.FILE_HEADER, self.pe.OPTIONAL_HEADER
        self.assertEqual(fh.Machine, IMAGE_FILE_MACHINE_AMD64,
                         "machine is 0x%04x, not AMD64 (0x8664)" % fh.Machine)
        self.assertEqual(oh.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS,
                         "optional header magic is 0x%x, not PE32+" % oh.Magic)
        # A console subsystem opens a console window every time the editor starts.
        self.assertEqual(oh.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI,
                         "subsystem is %d (%s), not 2 (Windows GUI)"
                         % (oh.Subsystem, pefile.SUBSYSTEM_TYPE.get(oh.Subsystem, "unknown")))

    def manifest(self):
        """The parsed manifest and its text, for failure messages."""
        data = self.only_resource(RT_MANIFEST, 1)
        text = data.decode("utf-8", "replace")
        try:
            return ET.fromstring(data), text
        except ET.ParseError as e:
            self.fail("manifest resource 1 is not well-formed XML (%s):\n%s" % (e, text))

    def test_manifest_runs_as_invoker(self):
        root, text = self.manifest()
        self.assertEqual(root.tag, "{%s}assembly" % ASM_V1,
                         "manifest root element is %r" % root.tag)
        levels = []
        for ns in TRUST_NAMESPACES:
            path = "{%s}trustInfo/{%s}security/{%s}requestedPrivileges/{%s}requestedExecutionLevel" \
                % (ns, ns, ns, ns)
            levels.extend(root.findall(path))
        self.assertEqual(len(levels), 1,
                         "expected one trustInfo/security/requestedPrivileges/requestedExecutionLevel "
                         "in namespace %s, found %d; manifest:\n%s"
                         % (" or ".join(TRUST_NAMESPACES), len(levels), text))
        attrs = dict(levels[0].attrib)
        self.assertEqual(attrs.get("level"), "asInvoker",
                         "requestedExecutionLevel attributes: %r" % attrs)
        self.assertEqual(attrs.get("uiAccess"), "false",
                         "requestedExecutionLevel attributes: %r" % attrs)

    def test_manifest_identity_is_amd64_with_the_version(self):
        # A manifest naming another architecture makes the loader refuse to start the program.
        root, text = self.manifest()
        ident = root.find("{%s}assemblyIdentity" % ASM_V1)
        self.assertIsNotNone(ident, "manifest has no assemblyIdentity:\n%s" % text)
        self.assertEqual(ident.get("processorArchitecture"), "amd64",
                         "assemblyIdentity attributes: %r" % dict(ident.attrib))
        self.assertEqual(ident.get("type"), "win32",
                         "assemblyIdentity attributes: %r" % dict(ident.attrib))
        # The packager's name for it, or ours.
        self.assertEqual(ident.get("name"), BRANDING["manifest_name"],
                         "assemblyIdentity attributes: %r" % dict(ident.attrib))
        # The same version as the version information, from the one setting of the build.
        self.assertEqual(ident.get("version"), BRANDING["version"],
                         "assemblyIdentity attributes: %r" % dict(ident.attrib))
        description = root.find("{%s}description" % ASM_V1)
        self.assertIsNotNone(description, "manifest has no description:\n%s" % text)
        self.assertEqual(description.text, BRANDING["file_description"], "manifest:\n%s" % text)

    def icon_group(self):
        """[(width, height, bits, bytes, icon id)] of the one icon group's entries."""
        groups = self.resources.get(RT_GROUP_ICON, {})
        self.assertEqual(len(groups), 1, "expected one icon group, found ids %r; %s"
                         % (sorted(groups, key=str), describe_resources(self.resources)))
        group_id = next(iter(groups))
        data = self.only_resource(RT_GROUP_ICON, group_id)
        self.assertGreaterEqual(len(data), 6, "icon group is %d bytes" % len(data))
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        self.assertEqual((reserved, kind), (0, 1), "icon group header is %r" % ((reserved, kind),))
        self.assertEqual(len(data), 6 + 14 * count,
                         "icon group of %d entries is %d bytes" % (count, len(data)))
        entries = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(count)]
        return [(w or 256, h or 256, bits, nbytes, icon_id)
                for w, h, _, _, _, bits, nbytes, icon_id in entries]

    def test_icon_group_is_the_built_icon(self):
        group = self.icon_group()
        sizes = [(w, h) for w, h, *_ in group]
        built = read_ico(BRANDING["icon"])
        self.assertEqual(sorted(sizes), sorted((w, h) for w, h, _, _ in built),
                         "icon group entries are %r; the build's icon %s has %r"
                         % (sizes, BRANDING["icon"], [(w, h) for w, h, _, _ in built]))
        self.assertTrue(REQUIRED_ICON_SIZES <= set(sizes),
                        "icon group entries are %r; Explorer needs 32x32 and 16x16" % sizes)

        icons = self.resources.get(RT_ICON, {})
        by_size = {(w, h): (bits, img) for w, h, bits, img in built}
        for width, height, bits, nbytes, icon_id in group:
            with self.subTest(size="%dx%d" % (width, height), icon_id=icon_id):
                self.assertIn(icon_id, icons, "icon image %d of the group is missing; RT_ICON ids: %r"
                              % (icon_id, sorted(icons, key=str)))
                img = self.only_resource(RT_ICON, icon_id)
                self.assertEqual(len(img), nbytes, "icon image %d is %d bytes, its group entry says %d"
                                 % (icon_id, len(img), nbytes))
                self.check_icon_image(img, width, height, bits)
                self.assertEqual(img, by_size[(width, height)][1],
                                 "the %dx%d image differs from the one in %s"
                                 % (width, height, BRANDING["icon"]))

    def check_icon_image(self, img, width, height, group_bits):
        if img[:8] == b"\x89PNG\r\n\x1a\n":
            self.assertGreaterEqual(len(img), 24, "truncated PNG icon")
            w, h = struct.unpack_from(">II", img, 16)
            self.assertEqual((w, h), (width, height), "PNG icon is %dx%d" % (w, h))
            return
        self.assertGreaterEqual(len(img), 40, "icon image of %d bytes has no BITMAPINFOHEADER" % len(img))
        size, w, h, planes, bits, compression = struct.unpack_from("<IiiHHI", img, 0)
        self.assertGreaterEqual(size, 40, "icon image header size is %d" % size)
        # The DIB height covers the colour image and the mask.
        self.assertEqual((w, h), (width, 2 * height),
                         "icon BITMAPINFOHEADER is %dx%d for a %dx%d group entry"
                         % (w, h, width, height))
        self.assertEqual(planes, 1, "icon image has %d planes" % planes)
        self.assertEqual(bits, group_bits, "icon image is %d bpp, its group entry says %d"
                         % (bits, group_bits))
        self.assertEqual(compression, 0, "icon image compression is %d, not BI_RGB" % compression)
        palette = 4 * (1 << bits) if bits <= 8 else 0
        xor_stride = ((width * bits + 31) // 32) * 4
        and_stride = ((width + 31) // 32) * 4
        need = size + palette + (xor_stride + and_stride) * height
        self.assertGreaterEqual(len(img), need, "icon image is %d bytes, a %dx%d %d bpp image needs %d"
                                % (len(img), width, height, bits, need))
        if bits == 32:
            pixels = img[size:size + xor_stride * height]
            alphas = pixels[3::4]
            self.assertTrue(any(alphas), "every pixel of the %dx%d icon is fully transparent"
                            % (width, height))

    def imported_dlls(self):
        names = dll_names(getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", []))
        self.assertTrue(names, "the image imports nothing, so the import table was not read; "
                        "pefile warnings: %r" % self.pe.get_warnings())
        return names

    def check_system_only(self, names, what):
        runtime = [n for n in names if n.lower() in MINGW_RUNTIME_DLLS]
        self.assertFalse(runtime, "%s MinGW runtime DLLs %r (the link is not static); all %s: %r"
                         % (what, runtime, what, names))
        other = [n for n in names if not is_system_dll(n)]
        self.assertFalse(other, "%s non-system DLLs %r; all %s: %r" % (what, other, what, names))

    def test_imports_only_system_dlls(self):
        self.check_system_only(self.imported_dlls(), "imports")

    def test_no_delay_imports_of_other_dlls(self):
        directory = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT]
        names = dll_names(getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
        if directory.VirtualAddress and directory.Size:
            self.assertTrue(names, "delay-import directory at 0x%x (%d bytes) could not be read; "
                            "pefile warnings: %r"
                            % (directory.VirtualAddress, directory.Size, self.pe.get_warnings()))
        found = names + [n for n in scan_delay_descriptors(self.pe) if n not in names]
        self.check_system_only(found, "delay-imports")

    def test_imports_no_user32(self):
        # The launcher shows nothing unless the packaged build has to say why it started nothing; it then
        # loads USER32 itself, from the system folder. An import would load it into every run.
        names = self.imported_dlls() + dll_names(getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
        names += scan_delay_descriptors(self.pe)
        self.assertNotIn("user32.dll", [name.lower() for name in names], "imports and delay-imports: %r" % names)

    def test_imports_what_its_build_needs(self):
        expected = IMPORTS[EXECUTABLE["variant"]]
        entries = {e.dll.decode("ascii", "replace").lower(): e for e in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", [])}
        self.assertEqual(set(entries), set(expected), "the %s build's imports" % EXECUTABLE["variant"])
        for dll, functions in expected.items():
            if functions is not None:
                names = [i.name.decode("ascii", "replace") for i in entries[dll].imports if i.name]
                self.assertEqual(names, functions, "imported from %s" % dll)
        delayed = dll_names(getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])) + scan_delay_descriptors(self.pe)
        self.assertEqual([name for name in delayed if name.lower() not in expected], [], "delay-imports")

    def version_strings(self):
        # Read here rather than by pefile, which gives a character outside the Basic Multilingual Plane
        # as two escaped halves.
        data = self.only_resource(RT_VERSION, 1)
        try:
            return version_strings_of(version_resource(data))
        except ValueError as e:
            self.fail("the version resource (%d bytes) cannot be read: %s" % (len(data), e))

    def test_version_resource_lengths_hold_its_nodes(self):
        # Its lengths are 16-bit: a resource of 64 KiB or more has one that wrapped around, and Windows
        # then finds only the strings before the point where it thinks the resource ends.
        data = self.only_resource(RT_VERSION, 1)
        try:
            root = version_resource(data)
        except ValueError as e:
            self.fail("the version resource (%d bytes) cannot be read: %s" % (len(data), e))
        self.assertEqual(root[0], "VS_VERSION_INFO")
        self.assertEqual([key for key, _, _ in root[2]], ["StringFileInfo", "VarFileInfo"])

    def test_version_info_carries_the_branding(self):
        strings = self.version_strings()
        expected = {
            "ProductName": BRANDING["product_name"],
            "CompanyName": BRANDING["company_name"],
            "FileDescription": EXECUTABLE["file_description"],
            "LegalCopyright": BRANDING["copyright"],
            "FileVersion": BRANDING["version"],
            "ProductVersion": BRANDING["version"],
            "InternalName": "dervo",
            "OriginalFilename": "dervo.exe",
        }
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(strings.get(key), value, "version strings: %r" % strings)

    def test_the_packaged_build_says_it_is_one(self):
        # The two executables of a build cannot be told apart by name; their version information says
        # which is which: the packaged build carries SpecialBuild and the flag that announces it.
        strings = self.version_strings()
        special = EXECUTABLE["special_build"]
        flagged = (self.pe.VS_FIXEDFILEINFO[0].FileFlags & 0x20) != 0  # VS_FF_SPECIALBUILD
        self.assertEqual(strings.get("SpecialBuild", ""), special, "version strings: %r" % strings)
        self.assertEqual(strings.get("Comments", ""), EXECUTABLE["comments"], "version strings: %r" % strings)
        self.assertEqual(flagged, special != "")
        self.assertEqual(EXECUTABLE["variant"] == "packaged", special != "")
        self.assertEqual(EXECUTABLE["variant"] == "packaged", EXECUTABLE["comments"] != "")
        # What users see, in Task Manager among other places, is the product's own description in both.
        self.assertEqual(strings.get("FileDescription"), BRANDING["file_description"], "version strings: %r" % strings)

    def test_fixed_version_numbers_match_the_strings(self):
        # Explorer shows the fixed numbers and the strings in different places; they must agree.
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        for what, ms, ls in (("FILEVERSION", fixed.FileVersionMS, fixed.FileVersionLS),
                             ("PRODUCTVERSION", fixed.ProductVersionMS, fixed.ProductVersionLS)):
            numbers = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
            self.assertEqual(numbers, BRANDING["version"], "%s is %s" % (what, numbers))


def main(argv):
    global EXE_PATH, BRANDING
    EXE_PATH, branding_path, rest = paths_from(argv, os.environ)
    if not EXE_PATH or not branding_path:
        sys.stderr.write("usage: %s PATH/TO/dervo.exe PATH/TO/dervo-branding.json [unittest options] "
                         "(or set DERVO_EXE and DERVO_BRANDING)\n" % argv[0])
        return 2
    for path in (EXE_PATH, branding_path):
        if not os.path.isfile(path):
            sys.stderr.write("%s: no such file: %s\n" % (argv[0], path))
            return 2
    global EXECUTABLE
    with open(branding_path, encoding="utf-8") as f:
        BRANDING = json.load(f)
    try:
        EXECUTABLE = executable_record(BRANDING, EXE_PATH, branding_path)
    except ValueError as error:
        sys.stderr.write("%s: %s\n" % (argv[0], error))
        return 2
    print("checking %s against %s" % (EXE_PATH, branding_path), flush=True)
    program = unittest.main(argv=rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
