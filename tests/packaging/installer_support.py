"""What the installer's suites share: MSIs made with the build's own tool (installer/make_installer.py),
fresh Wine prefixes to install them in, and readers of what an install leaves: the prefix's files, its
registry as Wine saves it, shortcuts, the MSI's tables (msidump) and the stand-in VM's record.

Each suite installs into prefixes of its own, copied from one booted prefix that the suites share
(a copy takes about a second, a new wineboot about fifteen): what one install leaves never reaches
another, and the project's prefix (build/wineprefix), where other suites run, is never touched. Nothing
reaches the machine's own home folder either: the pristine prefix's user folders (Desktop, Documents,
...) are folders of its own, not Wine's links to $HOME, and winemenubuilder, which would copy every
shortcut into the desktop's menus, never runs.

Environment: DERVO_BUILD_DIR (the Windows build: packaged/dervo.exe, resources, installer/),
DERVO_TEST_PROGRAMS (vm_recorder.exe, run_exact.exe), DERVO_PACKAGING_WORK (a scratch directory).
"""

import fcntl
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from installer import release
from tests import support
from tests.e2e import harness, wintools

BUILD = support.setting("DERVO_BUILD_DIR", "windows", ".")
WORK = os.path.join(support.setting("DERVO_PACKAGING_WORK", "windows", "packaging"), "installer")
MAKE_INSTALLER = support.source("installer", "make_installer.py")
PRISTINE = os.path.join(WORK, "pristine-prefix")
DEMO_SETTINGS = os.path.join(BUILD, "installer", "settings.json")
# The Windows user of a Wine prefix made by root.
USER = "root"
USER_PROGRAMS = "drive_c/users/%s/AppData/Local/Programs" % USER
START_MENU = "drive_c/users/%s/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" % USER
DESKTOP = "drive_c/users/%s/Desktop" % USER
PROGRAM_FILES = "drive_c/Program Files"


def program(name):
    return os.path.join(wintools.programs_dir(), name)


def demo_settings():
    """The build's installer settings (what make installer builds from), as a dict."""
    with open(DEMO_SETTINGS, encoding="utf-8") as handle:
        return json.load(handle)


def make_msi(folder, out=None, environment=None, **changes):
    """An MSI made by the build's tool from the build's settings with changes, in folder; returns its
    path. The settings file goes into folder too."""
    values = demo_settings()
    values.update(changes)
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "settings.json")
    with open(settings, "w", encoding="utf-8") as handle:
        json.dump(values, handle, ensure_ascii=False, indent=1)
    arguments = [sys.executable, MAKE_INSTALLER, "build", settings]
    arguments += ["--out", out] if out else ["--out-dir", folder]
    done = subprocess.run(arguments, capture_output=True, text=True, env=environment)
    if done.returncode != 0:
        raise AssertionError("make_installer.py failed:\n" + done.stdout + done.stderr)
    return out or os.path.join(folder, release.msi_file_name(values))


def make_app_directory(folder, files):
    """An editor's folder: files maps paths (with /) to bytes, or to None for an empty folder."""
    shutil.rmtree(folder, ignore_errors=True)
    for path, data in files.items():
        if data is None:
            os.makedirs(os.path.join(folder, path))
        else:
            support.write(os.path.join(folder, path), data)
    return folder


# ---- Wine prefixes -------------------------------------------------------------------------------

def _wine_stamp():
    """What makes a booted prefix out of date: another Wine."""
    done = subprocess.run(["wine", "--version"], capture_output=True, text=True)
    return done.stdout.strip()


def wine_environment(prefix):
    """The environment of Wine in prefix: quiet, without a display, without winemenubuilder."""
    environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d")
    environment.pop("DISPLAY", None)
    return environment


def pristine_prefix():
    """A booted prefix that nothing was installed in, made once and shared by the suites (a lock keeps
    two suites from making it at once)."""
    os.makedirs(WORK, exist_ok=True)
    with open(os.path.join(WORK, ".pristine-lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = os.path.join(WORK, "pristine-prefix.stamp")
        if os.path.isdir(PRISTINE) and os.path.isfile(stamp) and support.read(stamp).decode() == _wine_stamp():
            return PRISTINE
        shutil.rmtree(PRISTINE, ignore_errors=True)
        partial = PRISTINE + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        environment = wine_environment(partial)
        subprocess.run(["wineboot", "-i"], env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        users = os.path.join(partial, "drive_c", "users")
        for user in os.listdir(users):
            for name in os.listdir(os.path.join(users, user)):
                path = os.path.join(users, user, name)
                if os.path.islink(path):
                    # With the desktop.ini that Windows keeps in each: an installer may remove a folder it
                    # finds empty.
                    os.remove(path)
                    os.mkdir(path)
                    support.write(os.path.join(path, "desktop.ini"), b"[.ShellClassInfo]\r\n")
        os.rename(partial, PRISTINE)
        support.write(stamp, _wine_stamp().encode())
        return PRISTINE


class Prefix:
    """A Wine prefix of its own, copied from the pristine one. The system's files are hard links (Wine
    never writes them), everything else (the registry above all) a copy."""

    SHARED = re.compile(r"drive_c/windows/(system32|syswow64|winsxs)/.*\.(dll|exe|drv|sys|ocx|acm|cpl|tlb|mui|ax)$",
                        re.I)

    def __init__(self, name):
        self.path = os.path.join(WORK, name + "-prefix")
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)
        pristine = pristine_prefix()

        def copy(source, target):
            relative = os.path.relpath(source, pristine)
            if self.SHARED.match(relative):
                os.link(source, target)
            else:
                shutil.copy2(source, target)
        shutil.copytree(pristine, self.path, symlinks=True, copy_function=copy)

    def environment(self, **more):
        environment = wine_environment(self.path)
        environment.update(more)
        return environment

    def wine(self, *arguments, timeout=180):
        """Runs a wine command in this prefix; returns its exit status and output. The output goes
        through a file: a wineserver it starts keeps pipes open long after."""
        with tempfile.TemporaryFile() as out:
            done = subprocess.run(["wine"] + list(arguments), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                  env=self.environment(), timeout=timeout)
            out.seek(0)
            return done.returncode, out.read().decode("utf-8", "replace")

    def msiexec(self, *arguments):
        """msiexec with arguments; its exit status (the low byte under Wine: 1603 is 67) and its log."""
        log = os.path.join(self.path, "msiexec.log")
        if os.path.exists(log):
            os.remove(log)
        code, output = self.wine("msiexec", *(list(arguments) + ["/l*v", wintools.to_windows_path(log)]))
        text = support.read(log).decode("utf-16-le" if support.read(log)[:2] == b"\xff\xfe" else "utf-8", "replace") \
            if os.path.exists(log) else ""
        return code, output + text

    def run_exact(self, cmdline, cwd, exe=None):
        """A process started with exactly cmdline, in cwd, as the shell starts a registered command."""
        return wintools.run_exact(program("run_exact.exe"), exe, cmdline, cwd, environment=self.environment())

    def settle(self):
        """Waits for the prefix's server to end, which saves the registry to its files."""
        subprocess.run(["wineserver", "-w"], env=self.environment(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def stop(self):
        if os.path.isdir(getattr(self, "path", "")):
            subprocess.run(["wineserver", "-k"], env=self.environment(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def files(self):
        """Every file and folder of the prefix's drive C:, relative to the prefix, as a set."""
        found = set()
        for root, folders, names in os.walk(os.path.join(self.path, "drive_c")):
            for name in folders + names:
                found.add(os.path.relpath(os.path.join(root, name), self.path))
        return found

    def registry(self, hive):
        """The registry hive ("user" or "system") as the settled server saved it."""
        self.settle()
        return read_registry(os.path.join(self.path, hive + ".reg"))

    def windows_path(self, relative):
        """A path of the prefix's drive C: as Windows names it."""
        assert relative.startswith("drive_c/"), relative
        return "C:\\" + relative[len("drive_c/"):].replace("/", "\\")

    def unix_path(self, relative):
        return os.path.join(self.path, relative)


# ---- Wine's registry files ------------------------------------------------------------------------

def _unescape(text):
    """A key or string of Wine's .reg files: backslash escapes, \\xHHHH for characters outside ASCII."""
    result = []
    index = 0
    while index < len(text):
        c = text[index]
        if c != "\\":
            result.append(c)
            index += 1
            continue
        following = text[index + 1]
        if following == "x":
            match = re.match(r"[0-9a-fA-F]{1,4}", text[index + 2:])
            result.append(chr(int(match.group(0), 16)))
            index += 2 + len(match.group(0))
            continue
        result.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(following, following))
        index += 2
    return "".join(result)


def read_registry(path):
    """A Wine .reg file as {key: {name: value}}: keys in lower case, "" for a key's default value, strings
    as str and dwords as int; other kinds as their text."""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="surrogateescape") as handle:
        lines = handle.read().split("\n")
    for line in lines:
        if line.startswith("["):
            current = keys.setdefault(_unescape(line[1:line.rindex("]")]).lower(), {})
        elif current is not None and (line.startswith('"') or line.startswith("@")):
            if line.startswith("@"):
                name, rest = "", line[2:]
            else:
                match = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)\Z', line)
                name, rest = _unescape(match.group(1)), match.group(2)
            if rest.startswith('"'):
                value = _unescape(rest[1:-1])
            elif rest.startswith("dword:"):
                value = int(rest[6:], 16)
            else:
                value = rest
            current[name] = value
    return keys


def values_under(registry, prefixes):
    """The values of every key that starts with one of prefixes (lower case), as {(key, name): value}."""
    return {(key, name): value for key, values in registry.items()
            if any(key == prefix or key.startswith(prefix + "\\") for prefix in prefixes)
            for name, value in values.items()}


# ---- what an MSI holds ----------------------------------------------------------------------------

def msi_tables(path, folder):
    """Every table of the MSI as msidump writes it: {table: [row, ...]}, each row a list of its fields as
    text (msidump writes UTF-8, whatever the database's code page)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["msidump", "-t", "-d", folder, path], check=True, capture_output=True)
    tables = {}
    for name in os.listdir(folder):
        if not name.endswith(".idt"):
            continue
        lines = support.read(os.path.join(folder, name)).decode("utf-8").split("\r\n")
        tables[name[:-4]] = [line.split("\t") for line in lines[3:] if line]
    return tables


def summary_information(path):
    done = subprocess.run(["msiinfo", "suminfo", path], capture_output=True, text=True, check=True)
    return dict(line.split(": ", 1) for line in done.stdout.splitlines() if ": " in line)


def shortcut(path):
    """What a .lnk file says: target (its local base path), working folder, arguments, icon location, and
    the flags that say which it has (MS-SHLLINK)."""
    data = support.read(path)
    flags = struct.unpack_from("<I", data, 0x14)[0]
    found = {"flags": flags, "target": None, "working_dir": None, "arguments": None, "icon": None}
    offset = 0x4C
    if flags & 0x1:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & 0x2:
        size = struct.unpack_from("<I", data, offset)[0]
        info = data[offset:offset + size]
        header_size = struct.unpack_from("<I", info, 4)[0]
        base = struct.unpack_from("<I", info, 16)[0]
        if header_size >= 0x24:
            start = end = struct.unpack_from("<I", info, 28)[0]
            while info[end:end + 2] != b"\0\0":
                end += 2
            found["target"] = info[start:end].decode("utf-16-le")
        else:
            found["target"] = info[base:info.index(b"\0", base)].decode("cp1252")
        offset += size
    for bit, key in ((0x4, None), (0x8, None), (0x10, "working_dir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, offset)[0]
            text = data[offset + 2:offset + 2 + 2 * count].decode("utf-16-le")
            offset += 2 + 2 * count
            if key:
                found[key] = text
    return found


def vm_record(folder, timeout=harness.RECORD_TIMEOUT):
    """The stand-in VM's record in folder, parsed; None when none appears."""
    return harness.read_record(folder, wintools.UNIT_DIGITS, timeout)
