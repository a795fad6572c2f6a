"""Helpers for end-to-end tests that run Windows programs under Wine.

Two Windows programs do the work on the Windows side:
  run_exact.exe    starts a program with an exact command line, environment and current
                   directory and reports its full 32-bit exit code;
  vm_recorder.exe  stands in for the Java VM and writes vm-record.txt describing how it was
                   started.
Text crosses the Unix/Windows boundary as UTF-16 code units written as 4 hex digits each, so
values that Wine's command line handling or a text file would alter (lone surrogates, quotes,
line breaks) arrive intact.

The caller chooses the Wine prefix (WINEPREFIX) and Wine's logging (WINEDEBUG, "-all" when
unset) through the environment of the calling process.
"""

import os
import subprocess
import tempfile
import time

RECORD_NAME = "vm-record.txt"

# Keys of the record whose values are hex-encoded UTF-16 text.
_TEXT_KEYS = ("module", "cmdline", "cwd", "path")
# Keys of the record whose values are decimal numbers.
_NUMBER_KEYS = ("pid", "acp", "argc")

# Time given to Wine itself (start, prefix checks) on top of the child's own timeout.
_WINE_MARGIN_SECONDS = 60


def encode_units(text):
    """Hex form (4 uppercase digits per UTF-16 code unit) of a str; lone surrogates kept."""
    data = text.encode("utf-16-le", "surrogatepass")
    return "".join(
        "%04X" % int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2))


def decode_units(hex_text):
    """The str a hex form of UTF-16 code units stands for.

    Lone surrogates come back as lone surrogates; a valid surrogate pair becomes one code point,
    as it does for any str. Raises ValueError on a malformed hex form.
    """
    if len(hex_text) % 4 != 0:
        raise ValueError("hex text length %d is not a multiple of 4" % len(hex_text))
    data = b"".join(
        int(hex_text[i:i + 4], 16).to_bytes(2, "little") for i in range(0, len(hex_text), 4))
    return data.decode("utf-16-le", "surrogatepass")


def to_windows_path(unix_path):
    """Windows form of a Unix path as Wine's Z: drive shows it (relative paths made absolute)."""
    absolute = os.path.abspath(os.fspath(unix_path))
    return "Z:" + absolute.replace("/", "\\")


def build_tools_dir():
    """Directory holding run_exact.exe and vm_recorder.exe, from DERVO_WINDOWS_TOOLS.

    Raises RuntimeError when the variable is unset or empty.
    """
    directory = os.environ.get("DERVO_WINDOWS_TOOLS", "")
    if not directory:
        raise RuntimeError("DERVO_WINDOWS_TOOLS is not set: point it at the directory of "
                           "run_exact.exe and vm_recorder.exe")
    return directory


def wine_environment():
    """Environment for a wine command: the calling process's, with WINEDEBUG=-all if unset."""
    environment = dict(os.environ)
    environment.setdefault("WINEDEBUG", "-all")
    return environment


def _hex_or_dash(text):
    """Option value for a text: its hex form, or "-" for the empty text."""
    return encode_units(text) if text else "-"


def _check_variable_name(name):
    """Raises ValueError unless name is a usable variable name: printable ASCII without '='."""
    if not name or any(not ("!" <= c <= "~") or c == "=" for c in name):
        raise ValueError("unusable environment variable name %r" % (name,))


def run_exact(driver_exe, exe, cmdline, cwd, set_env=None, unset_env=(), timeout=20):
    """Starts exe under Wine with exactly cmdline through run_exact.exe and waits for it.

    driver_exe, exe and cwd are Unix paths (exe None lets the system take the program from the
    command line, cwd None keeps the driver's directory). cmdline is
    the whole command line as a str, lone surrogates allowed. set_env maps names to values set
    in the child's environment, unset_env lists names removed from it; names match ignoring
    case, and removals apply after the settings. timeout is in seconds.

    Returns the child's exit code as an unsigned 32-bit number. Raises AssertionError, with the
    driver's output, when the driver reports an error or no exit code.
    """
    arguments = ["wine", os.fspath(driver_exe),
                 "--exe", "-" if exe is None else encode_units(to_windows_path(exe)),
                 "--cmdline", _hex_or_dash(cmdline),
                 "--timeout-ms", str(max(1, int(timeout * 1000)))]
    if cwd is not None:
        arguments += ["--cwd", encode_units(to_windows_path(cwd))]
    for name, value in (set_env or {}).items():
        _check_variable_name(name)
        arguments += ["--set-env", "%s=%s" % (name, _hex_or_dash(value))]
    for name in unset_env:
        _check_variable_name(name)
        arguments += ["--unset-env", name]

    # Output goes to files, not pipes: a wineserver started by this call inherits them and
    # lingers after the driver ends, and waiting for a pipe's end would wait for it too.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        completed = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   env=wine_environment(),
                                   timeout=timeout + _WINE_MARGIN_SECONDS)
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode("utf-8", "replace")
        stderr = err.read().decode("utf-8", "replace")
    lines = [line.strip() for line in stdout.splitlines() if line.strip()]
    details = "driver status %d\nstdout:\n%s\nstderr:\n%s" % (completed.returncode, stdout,
                                                              stderr)
    if len(lines) != 1 or not lines[0].startswith("exit="):
        raise AssertionError("run_exact did not report an exit code\n" + details)
    if completed.returncode != 0:
        raise AssertionError("run_exact reported an exit code but failed\n" + details)
    value = lines[0][len("exit="):]
    if not value.isdigit() or int(value) > 0xFFFFFFFF:
        raise AssertionError("run_exact reported a malformed exit code\n" + details)
    return int(value)


def parse_record(text):
    """Dict form of a record's text: str values for text keys, ints for numbers, 'argv' as a list.

    'path' is None when the record says the variable was absent. Raises ValueError on a
    malformed record.
    """
    record = {}
    arguments = {}
    path_absent = False
    for line in text.splitlines():
        if not line:
            continue
        if line == "path-absent":
            path_absent = True
            continue
        key, separator, value = line.partition("=")
        if not separator:
            raise ValueError("record line without '=': %r" % (line,))
        if key in _TEXT_KEYS:
            record[key] = decode_units(value)
        elif key in _NUMBER_KEYS:
            record[key] = int(value)
        elif key.startswith("argv") and key[4:].isdigit():
            arguments[int(key[4:])] = decode_units(value)
        else:
            raise ValueError("unknown record key %r" % (key,))
    if path_absent:
        if "path" in record:
            raise ValueError("record has both path and path-absent")
        record["path"] = None
    for key in _TEXT_KEYS + _NUMBER_KEYS:
        if key not in record:
            raise ValueError("record lacks %r" % (key,))
    if sorted(arguments) != list(range(record["argc"])):
        raise ValueError("record has argc=%d but arguments %r" % (record["argc"],
                                                                 sorted(arguments)))
    record["argv"] = [arguments[i] for i in range(record["argc"])]
    return record


def read_record(directory, timeout=10):
    """Waits up to timeout seconds for vm-record.txt in directory and returns it parsed.

    Returns None when no record appears in time. The recorder renames a finished file into
    place, so a record that exists is whole.
    """
    path = os.path.join(os.fspath(directory), RECORD_NAME)
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path, "r", encoding="ascii", newline="") as handle:
                return parse_record(handle.read())
        except FileNotFoundError:
            pass
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)
