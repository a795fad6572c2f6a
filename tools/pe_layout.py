"""Where the bytes of a PE image go: its headers and sections, and its resources by type. The size
budget test (tests/pe/check_size.py) names them when an executable is over budget, and make bench
(bench/run) tabulates them.

Needs pefile: run with Debian's /usr/bin/python3 (python3-pefile).
"""

import os

import pefile

# [(name, bytes)]
Sizes = list[tuple[str, int]]

RESOURCE_TYPE_NAMES = {3: "icon images", 14: "icon group", 16: "version information", 24: "manifest"}


def file_layout(path: str) -> Sizes:
    """[(part, bytes in the file)] covering the whole file: headers, each section, anything after."""
    pe = pefile.PE(path, fast_load=True)
    size = os.path.getsize(path)
    parts = [("headers", pe.OPTIONAL_HEADER.SizeOfHeaders)]
    end = pe.OPTIONAL_HEADER.SizeOfHeaders
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        parts.append((name, section.SizeOfRawData))
        if section.SizeOfRawData:
            end = max(end, section.PointerToRawData + section.SizeOfRawData)
    if size > end:
        parts.append(("after the last section", size - end))
    return parts


def resource_sizes(path: str) -> Sizes:
    """[(resource type, bytes of data)] of the image's resources."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    sizes: dict[str, int] = {}
    for rtype in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None) and pe.DIRECTORY_ENTRY_RESOURCE.entries or []:
        name = RESOURCE_TYPE_NAMES.get(rtype.id, "type %s" % (rtype.id if rtype.id is not None else rtype.name))
        for entry in rtype.directory.entries:
            for lang in entry.directory.entries:
                sizes[name] = sizes.get(name, 0) + lang.data.struct.Size
    return sorted(sizes.items(), key=lambda item: -item[1])
