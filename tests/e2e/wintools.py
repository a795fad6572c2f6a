"""Helpers for end-to-end tests that run Windows programs under Wine.

Two Windows programs do the work on the Windows side:
  run_exact.exe    starts a program with an exact command line, environment and current
                   directory and reports its full 32-bit exit code (run_exact), or starts it
                   several times at the same moment (run_exact_together);
  vm_recorder.exe  stands in for the Java VM and writes vm-record.txt describing how it was
                   started (harness.read_record reads it, with UNIT_DIGITS).
(message_box.exe, which reads and answers a program's message box, is for test_failure_message.py.)
Text crosses the Unix/Windows boundary as UTF-16 code units written as 4 hex digits each, so
values that Wine's command line handling or a text file would alter (lone surrogates, quotes,
line breaks) arrive intact.

The caller chooses the Wine prefix (WINEPREFIX) and Wine's logging (WINEDEBUG, "-all" when
unset) through the environment of the calling process. The packaged build writes its report into the
user's folder that LOCALAPPDATA names: user_environment gives a run a folder of its own, and
prefix_user_folder finds the prefix's own, which a program started as the shell starts it gets.

On a busy machine Wine now and then refuses the driver's own CreateProcessW ("error=create 1359") before
the program under test ran: run_refused_again, the one place for that rule, runs the driver again a
bounded number of times and says so on standard error. A run in which the program under test ran is
never run again, whatever it did.
"""

import collections
import os
import re
import subprocess
import sys
import tempfile

from tests import support
from tests.e2e import harness
from tools import wine_folders

# Hex digits per unit of text in the stand-in VM's record: UTF-16 code units.
UNIT_DIGITS = 4
# The exit code of a run that started nothing, -1, as a Windows parent sees it.
NO_PROCESS = 0xFFFFFFFF

# Time given to Wine itself (start, prefix checks) on top of the child's own timeout.
_WINE_MARGIN_SECONDS = 60


def encode_units(text):
    """Hex form (4 uppercase digits per UTF-16 code unit) of a str; lone surrogates kept."""
    data = text.encode("utf-16-le", "surrogatepass")
    return "".join(
        "%04X" % int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2))


def to_windows_path(unix_path):
    """Windows form of a Unix path as Wine's Z: drive shows it (relative paths made absolute)."""
    absolute = os.path.abspath(os.fspath(unix_path))
    return "Z:" + absolute.replace("/", "\\")


def programs_dir():
    """Directory holding run_exact.exe, vm_recorder.exe and hold_file.exe: DERVO_TEST_PROGRAMS, else
    the Windows preset's build/windows/test-programs."""
    return support.setting("DERVO_TEST_PROGRAMS", "windows", "test-programs")


def launchers():
    """The two builds' dervo.exe by variant: "exact" (DERVO_EXE, else the Windows preset's dervo.exe) and
    "packaged" (DERVO_PACKAGED_EXE, else its packaged/dervo.exe)."""
    return {
        "exact": support.setting("DERVO_EXE", "windows", "dervo.exe"),
        "packaged": support.setting("DERVO_PACKAGED_EXE", "windows", os.path.join("packaged", "dervo.exe")),
    }


def test_program(name):
    """The path of one of the test programs (run_exact.exe, vm_recorder.exe, ...) in programs_dir()."""
    return os.path.join(programs_dir(), name)


def wine_environment():
    """Environment for a wine command: the calling process's, with WINEDEBUG=-all if unset and, like
    tools/wine-run, the project's prefix build/wineprefix when WINEPREFIX is unset."""
    environment = dict(os.environ)
    environment.setdefault("WINEDEBUG", "-all")
    environment.setdefault("WINEPREFIX", os.path.join(support.REPOSITORY, "build", "wineprefix"))
    return environment


def keep_server_running(linger_seconds=10):
    """Starts the prefix's Wine server, unless one runs already, so that it stays up linger_seconds
    after its last program ends. A server that ends with each program makes every start pay for a new
    one, and a program that starts while the server is ending can fail without a word."""
    subprocess.run(["wineserver", "-p%d" % linger_seconds], env=wine_environment(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def _hex_or_dash(text):
    """Option value for a text: its hex form, or "-" for the empty text."""
    return encode_units(text) if text else "-"


def _check_variable_name(name):
    """Raises ValueError unless name is a usable variable name: printable ASCII without '='."""
    if not name or any(not ("!" <= c <= "~") or c == "=" for c in name):
        raise ValueError("unusable environment variable name %r" % (name,))


def run_exact(driver_exe, exe, cmdline, cwd, set_env=None, unset_env=(), timeout=20, environment=None,
              host_env=None):
    """Starts exe under Wine with exactly cmdline through run_exact.exe and waits for it.

    driver_exe, exe and cwd are Unix paths (exe None lets the system take the program from the
    command line, cwd None keeps the driver's directory). cmdline is
    the whole command line as a str, lone surrogates allowed. set_env maps names to values set
    in the child's environment, unset_env lists names removed from it; names match ignoring
    case, and removals apply after the settings. timeout is in seconds. environment is the wine
    command's own environment, wine_environment() when None; host_env then maps names to values in it,
    None removing a name: every Windows process started from it inherits them, the locale
    (code_page_locales.environment) that sets the ANSI code page among them.

    Returns the child's exit code as an unsigned 32-bit number. Raises AssertionError, with the
    driver's output, when the driver reports an error or no exit code.
    """
    return run_exact_logged(driver_exe, exe, cmdline, cwd, set_env, unset_env, timeout, environment, host_env)[0]


def run_exact_logged(driver_exe, exe, cmdline, cwd, set_env=None, unset_env=(), timeout=20, environment=None,
                     host_env=None, windows=to_windows_path):
    """run_exact, returning the exit code and what the Wine processes wrote to standard error meanwhile:
    Wine's debug channels among it, the child's too when set_env gives it a WINEDEBUG of its own.
    windows(path) gives exe and cwd as Windows names them: on the Z: drive unless given."""
    codes, stderr = _drive(driver_exe, exe, [cmdline], cwd, set_env, unset_env, timeout, environment, host_env,
                           windows)
    return codes[0], stderr


def run_exact_together(driver_exe, exe, cmdlines, cwd, set_env=None, unset_env=(), timeout=20, environment=None,
                       host_env=None):
    """Starts exe once for each command line of cmdlines, all at the same moment: run_exact.exe creates
    every child suspended and then lets them all go, so that their runs overlap. The other values are
    those of run_exact. Returns the exit codes in the order of cmdlines."""
    return _drive(driver_exe, exe, list(cmdlines), cwd, set_env, unset_env, timeout, environment, host_env,
                  to_windows_path)[0]


# How often a driver whose starts Wine refused is run in all before its case fails on that.
DRIVER_ATTEMPTS = 3

# What Wine's CreateProcessW says, now and then on a busy machine, when it refuses to make a process for
# no fault of the request: ERROR_INTERNAL_ERROR. A real system never gives it for a program that exists.
WINE_REFUSALS = frozenset({1359})
# The driver's first line, written before it does anything else.
READY_LINE = "driver=ready"

# The result of one run of a driver: its exit status and what it wrote to standard output and error.
DriverRun = collections.namedtuple("DriverRun", "status stdout stderr")


def wine_refusal(stdout):
    """Why no program under test ran in a driver's run, when Wine is the cause: the driver's own start was
    refused (its output lacks its first line, "driver=ready": the driver never ran), or each line says Wine
    refused to create a child ("error=create 1359") or is a child the driver then let go without ever
    running it ("error=withheld"). None when a child ran, or the driver failed otherwise."""
    lines = [line.strip() for line in stdout.splitlines() if line.strip()]
    if not lines or lines[0] != READY_LINE:
        return "the driver itself did not start"
    lines = lines[1:]
    refusals = [line for line in lines if line.startswith("error=create ")
                and line[len("error=create "):].isdigit() and int(line[len("error=create "):]) in WINE_REFUSALS]
    if refusals and all(line in refusals or line == "error=withheld" for line in lines):
        return refusals[0]
    return None


def run_refused_again(run_once, attempts=DRIVER_ATTEMPTS, say=None):
    """run_once() (a DriverRun) again while Wine refused to create the program under test, at most
    attempts times in all, saying each time why (say(text), on standard error when None). A run in which
    a program under test ran is returned as it is, whatever it did: its failure is the case's."""
    say = say or (lambda text: print(text, file=sys.stderr, flush=True))
    for attempt in range(1, attempts + 1):
        run = run_once()
        refusal = wine_refusal(run.stdout)
        if refusal is None or attempt == attempts:
            return run
        say("driver: Wine refused to create the program under test (%s) before it ran; try %d of %d"
            % (refusal, attempt + 1, attempts))
    raise ValueError("a driver is run at least once, not %r times" % (attempts,))


def _run_wine(arguments, environment, timeout):
    """One run of a driver under Wine: a DriverRun."""
    # Output goes to files, not pipes: a wineserver started by this call inherits them and
    # lingers after the driver ends, and waiting for a pipe's end would wait for it too.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        completed = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   env=environment,
                                   timeout=timeout + _WINE_MARGIN_SECONDS)
        out.seek(0)
        err.seek(0)
        return DriverRun(completed.returncode, out.read().decode("utf-8", "replace"),
                         err.read().decode("utf-8", "replace"))


def _drive(driver_exe, exe, cmdlines, cwd, set_env, unset_env, timeout, environment, host_env, windows,
           run_once=_run_wine):
    """Runs run_exact.exe for cmdlines, again where Wine refused to create them (run_refused_again); returns
    their exit codes and Wine's standard error. run_once(arguments, environment, timeout) runs it once."""
    arguments = ["wine", os.fspath(driver_exe),
                 "--exe", "-" if exe is None else encode_units(windows(exe)),
                 "--timeout-ms", str(max(1, int(timeout * 1000)))]
    for cmdline in cmdlines:
        arguments += ["--cmdline", _hex_or_dash(cmdline)]
    if cwd is not None:
        arguments += ["--cwd", encode_units(windows(cwd))]
    for name, value in (set_env or {}).items():
        _check_variable_name(name)
        arguments += ["--set-env", "%s=%s" % (name, _hex_or_dash(value))]
    for name in unset_env:
        _check_variable_name(name)
        arguments += ["--unset-env", name]

    environment = dict(wine_environment() if environment is None else environment)
    for name, value in (host_env or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value

    run = run_refused_again(lambda: run_once(arguments, environment, timeout))
    return _exit_codes(run, len(cmdlines)), run.stderr


def _exit_codes(run, expected):
    """The exit codes that a driver's run reports, one for each of expected command lines. Raises
    AssertionError, with the driver's output, when it reports an error or no exit code."""
    lines = [line.strip() for line in run.stdout.splitlines() if line.strip()]
    if lines[:1] == [READY_LINE]:
        lines = lines[1:]
    details = "driver status %d\nstdout:\n%s\nstderr:\n%s" % (run.status, run.stdout, run.stderr)
    if len(lines) != expected or not all(line.startswith("exit=") for line in lines):
        raise AssertionError("run_exact did not report an exit code for each command line\n" + details)
    if run.status != 0:
        raise AssertionError("run_exact reported exit codes but failed\n" + details)
    values = [line[len("exit="):] for line in lines]
    if not all(value.isdigit() and int(value) <= 0xFFFFFFFF for value in values):
        raise AssertionError("run_exact reported a malformed exit code\n" + details)
    return [int(value) for value in values]


def user_environment(folder, windows=to_windows_path):
    """The child's environment that makes folder (a Unix path, which windows(path) names as Windows does)
    the user's own folder for programs, where the packaged build writes its report: LOCALAPPDATA."""
    return {"LOCALAPPDATA": windows(folder)}


def prefix_local_app_data(environment=None):
    """The user's own folder for programs (LOCALAPPDATA), as Windows names it, that the Wine prefix of
    environment (wine_environment() when None) gives its programs: what a program started as the shell
    starts it sees, with no environment of a test's own. wine_folders.unix_path finds it in the prefix."""
    environment = wine_environment() if environment is None else environment
    return wine_folders.local_app_data(["wine"], environment, _WINE_MARGIN_SECONDS)


def prefix_user_folder(product, environment=None):
    """The user's folder (a harness.UserFolder for product) that the Wine prefix of environment
    (wine_environment() when None) gives its programs: see prefix_local_app_data."""
    environment = wine_environment() if environment is None else environment
    return harness.UserFolder(
        wine_folders.unix_path(prefix_local_app_data(environment), environment["WINEPREFIX"]), product)


# Wine's log of the DLLs each thread loads (WINEDEBUG=LOADDLL), each line headed by its process and
# thread ids: '0124:0128:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\kernel32.dll" at ...'.
LOADDLL = "+pid,+loaddll"
_LOADED = re.compile(r'^([0-9a-f]+:[0-9a-f]+):trace:loaddll:\w+ Loaded L"(.*?)" at ')


def loaded_dlls(log, program):
    """The DLLs (lowercase file names) that the thread which loaded program (a file name) loaded, from a
    LOADDLL log. Only that thread's: Wine's own helper processes, started meanwhile, load DLLs of their
    own in the same log."""
    by_thread = collections.defaultdict(list)
    for line in log.splitlines():
        match = _LOADED.match(line)
        if match:
            by_thread[match.group(1)].append(match.group(2).replace("\\\\", "\\").rsplit("\\", 1)[-1].lower())
    threads = [names for names in by_thread.values() if names and names[0] == program.lower()]
    if len(threads) != 1:
        raise AssertionError("the log shows %d threads that loaded %s:\n%s" % (len(threads), program, log))
    dlls = set(threads[0][1:])
    if "kernel32.dll" not in dlls:
        raise AssertionError("the log lists no kernel32.dll for %s:\n%s" % (program, log))
    return dlls
