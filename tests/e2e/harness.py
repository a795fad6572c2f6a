"""What the end-to-end suites share besides their scenarios: where the builds put things, waiting for a
file that another process writes, running cases side by side, the stand-in VM's record, and where the
packaged build's report is (UserFolder) with the checks of it (PackagedReports).

The stand-in VM (tests/programs/windows/vm_recorder.cpp, tests/programs/posix/vm_recorder.cpp) writes
vm-record.txt into its current directory: one key=value per line; text values as hex, a fixed number
of digits per unit (4 for a UTF-16 code unit on Windows, 2 for a byte on POSIX); numbers in decimal;
the arguments as argv0, argv1, ...; a line "path-absent" when it inherited no PATH. It writes the
record under another name and renames it into place, so a record that exists is whole.
"""

import concurrent.futures
import os
import re
import shutil

from tests import support
from tests.e2e import program_search, scenarios

RECORD_NAME = "vm-record.txt"

_TEXT_KEYS = ("module", "cmdline", "cwd", "path")
_NUMBER_KEYS = ("pid", "acp", "argc")
# Keys that every recorder writes; "cmdline" and "acp" exist on Windows only.
_REQUIRED_KEYS = ("module", "cwd", "path", "pid", "argc")

# Cases that run at once. Each has a directory of its own; what they wait for is mostly Wine starting
# processes, so more cases than processors pay off.
_CASES_AT_ONCE = 8


def run_side_by_side(function, items):
    """function(item) for every item, several at once. Returns the futures in the order of items:
    result() gives each value or raises what that call raised, so a caller can check each case in a
    subTest of its own."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=_CASES_AT_ONCE) as pool:
        futures = [pool.submit(function, item) for item in items]
        concurrent.futures.wait(futures)
    return futures


def decode_hex(hex_text, unit_digits):
    """The value a hex form stands for: with 4 digits a unit, the str of those UTF-16 code units (lone
    surrogates kept, a valid pair joined into one code point); with 2, the bytes. Raises ValueError on
    a malformed form."""
    if unit_digits not in (2, 4):
        raise ValueError("no text has units of %r hex digits" % (unit_digits,))
    if len(hex_text) % unit_digits != 0:
        raise ValueError("hex text length %d is not a multiple of %d" % (len(hex_text), unit_digits))
    units = [int(hex_text[i:i + unit_digits], 16) for i in range(0, len(hex_text), unit_digits)]
    if unit_digits == 2:
        return bytes(units)
    return b"".join(unit.to_bytes(2, "little") for unit in units).decode("utf-16-le", "surrogatepass")


def parse_record(text, unit_digits):
    """Dict form of a record: text values decoded (see decode_hex), numbers as ints, 'argv' as a list,
    'path' None when the record says PATH was absent. Raises ValueError on a malformed record."""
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
            record[key] = decode_hex(value, unit_digits)
        elif key in _NUMBER_KEYS:
            record[key] = int(value)
        elif key.startswith("argv") and key[4:].isdigit():
            arguments[int(key[4:])] = decode_hex(value, unit_digits)
        else:
            raise ValueError("unknown record key %r" % (key,))
    if path_absent:
        if "path" in record:
            raise ValueError("record has both path and path-absent")
        record["path"] = None
    for key in _REQUIRED_KEYS:
        if key not in record:
            raise ValueError("record lacks %r" % (key,))
    if sorted(arguments) != list(range(record["argc"])):
        raise ValueError("record has argc=%d but arguments %r" % (record["argc"], sorted(arguments)))
    record["argv"] = [arguments[i] for i in range(record["argc"])]
    return record


# How long a started VM has to leave its record: well under a second as a rule, but a machine that runs
# many suites at once can hold a Wine start up for many seconds. Only a failing case waits this long.
RECORD_TIMEOUT = 30


def read_record(directory, unit_digits, timeout=RECORD_TIMEOUT):
    """The record in directory, parsed, once it exists; None when none appears within timeout seconds."""
    path = os.path.join(os.fspath(directory), RECORD_NAME)
    if not support.wait_for(path, timeout):
        return None
    with open(path, "r", encoding="ascii", newline="") as handle:
        return parse_record(handle.read(), unit_digits)


# A report left by an earlier run, longer than any new one: every run must replace it whole.
OLD_REPORT = b"123\r\nold\r\nsix\r\nline\r\nreport\r\njavaw\r\n" + b"x" * 4000 + b"\r\n"


class SharedCases:
    """The cases that both suites run: the shared scenarios and the program search's own-folder rule. A
    suite mixes this into its test case together with scenarios.CaseDirectories and supplies:
      LAUNCHER_NAME, UNIT_DIGITS   the launcher's file name, the record's hex digits per unit
      launcher, recorder           the built launcher and the stand-in VM
      path_form(unix_path)         a directory as the launcher sees it in PATH
      launch(cwd, argv, path=None, launcher=None)
                                   runs the launcher (PATH removed unless given) and returns its exit
                                   status once a VM it may have started had time to leave its record
      NO_PROCESS                   the exit status of a run that started nothing, as the suite sees it
      check_started(cwd, code, outcome, program)"""

    def place_program(self, directory, name, kind):
        """Puts a program of a program_search kind into directory."""
        if kind != program_search.VM:
            raise ValueError(kind)
        shutil.copy(self.recorder, os.path.join(directory, name))

    def check_each(self, cases, run, check):
        """Runs run(case) for all cases side by side, then check(case, *what run returned) for each,
        in a subTest named after the case."""
        for case, future in zip(cases, run_side_by_side(run, cases)):
            with self.subTest(case.name):
                check(case, *future.result())

    def check_outcome(self, cwd, code, outcome, program=None):
        """Started, with program (by default the outcome's launcher here), or not started, as outcome says."""
        if outcome.starts:
            self.check_started(cwd, code, outcome, program or outcome.launcher + ".exe")
        else:
            self.check_not_started(cwd, code, outcome)

    def check_not_started(self, cwd, code, outcome):
        """Called after launch, which gave a VM started by mistake the time to leave its record."""
        self.assertEqual(code, self.NO_PROCESS)
        self.assertEqual(self.report(cwd), outcome.report(-1))
        self.assertIsNone(read_record(cwd, self.UNIT_DIGITS, timeout=0), "a VM launcher was started")

    def run_scenario(self, scenario):
        cwd = self.directory(scenario.files, {name + ".exe": program_search.VM for name in scenario.vm})
        scenarios.place(cwd, "dervo.out", OLD_REPORT)
        return cwd, self.launch(cwd, scenario.argv)

    def test_shared_scenarios(self):
        self.check_each(scenarios.SHARED, self.run_scenario, lambda scenario, cwd, code:
                        self.check_outcome(cwd, code, scenario.outcome))

    def test_own_folder_is_not_searched(self):
        # A VM launcher beside the launcher is not found, although PATH names an existing folder: the
        # search looks in the current directory and along PATH only.
        cwd = self.directory(scenarios.DEFAULT)
        os.makedirs(os.path.join(cwd, "A"))
        home = self.directory({}, {"javaw.exe": program_search.VM})
        launcher = os.path.join(home, self.LAUNCHER_NAME)
        shutil.copy(self.launcher, launcher)
        code = self.launch(cwd, ["dervo", "d"], path=self.path_form(os.path.join(cwd, "A")), launcher=launcher)
        self.check_not_started(cwd, code, scenarios.Launch('"d"', editor_args=["d"], starts=False))
        self.assertIsNone(read_record(home, self.UNIT_DIGITS, timeout=0), "a VM beside the launcher ran")


# The launch report's file name, in the folder the exact build works in and in the user's folder for the
# product, where the packaged build writes it.
REPORT_NAME = "dervo.out"


class UserFolder:
    """The user's own folder of a packaged run (LOCALAPPDATA on Windows, XDG_STATE_HOME on POSIX: see
    wintools.user_environment and posixtools.user_environment). The packaged build writes its report into
    <folder>/<product>/dervo.out, by way of dervo.out.<process id>.tmp beside it, which it renames into
    place once the report is whole."""

    def __init__(self, folder, product):
        self.folder = folder                                         # the folder itself
        self.report_folder = os.path.join(folder, product)           # the product's folder in it
        self.report_path = os.path.join(self.report_folder, REPORT_NAME)
        # A user's folder exists; the product's folder in it is the launcher's to make.
        os.makedirs(folder, exist_ok=True)

    def report(self):
        """The report's bytes, or None when there is none."""
        return support.read_or_none(self.report_path)

    def leftovers(self):
        """The files of the report folder that are not the report: what a run did not put in place."""
        if not os.path.isdir(self.report_folder):
            return []
        return sorted(name for name in os.listdir(self.report_folder) if name != REPORT_NAME)


class PackagedReports:
    """Checks of the packaged build's report, for a suite's test case to mix in."""

    def packaged_report(self, user, *elsewhere):
        """The report in the user folder user (None when there is none), once no report was found in any
        folder of elsewhere (the install folder, the document's folder: where a launcher has written it)
        and nothing but the report is left in its folder."""
        for folder in elsewhere:
            self.assertFalse(os.path.exists(os.path.join(folder, REPORT_NAME)), "a report in " + folder)
        self.assertEqual(user.leftovers(), [], "left beside the report")
        return user.report()

    def check_one_whole_report(self, user, expected, first_line_matches, elsewhere=()):
        """After runs that wrote into the same user folder at the same time: the report is, whole, the one
        of a single run. expected holds a pair for each run: its exit status, and the report it would write
        without its first line, the start result (the runs differ in a value of theirs, their document);
        first_line_matches(line, status) tells whether a first line is the start result of the run that
        ended with that status."""
        report = self.packaged_report(user, *elsewhere)
        self.assertIsNotNone(report, "no report")
        first, separator, rest = report.partition(b"\r\n")
        self.assertTrue(separator, report)
        runs = [status for status, tail in expected if tail == rest]
        self.assertEqual(len(runs), 1, "the report is of no run, or a mix of runs: %r" % (report,))
        self.assertTrue(first_line_matches(first, runs[0]),
                        "line 1 %r is not the start result of the run that wrote lines 2 to 6, which ended with %d"
                        % (first, runs[0]))
        return report


def packaged_build_settings(preset):
    """The runtime folder (with the platform's separators, empty for none) and the product name that the
    packaged build of that preset was compiled with, from the header the build generated from its cache:
    DERVO_PACKAGED_BUILD_HEADER or build/<preset>/generated/launcher/entry/packaged_build.h."""
    return read_packaged_build_header(support.setting("DERVO_PACKAGED_BUILD_HEADER", preset,
                                              os.path.join("generated", "launcher", "entry", "packaged_build.h")))


def read_packaged_build_header(header):
    """The runtime folder and the product name that the generated header at path header holds."""
    with open(header, encoding="utf-8") as handle:
        text = handle.read()
    values = []
    for name in ("kRuntimeDirectory", "kProductName"):
        found = re.search(r'\b%s\[\] = "((?:[^"\\]|\\.)*)";' % name, text)
        if found is None:
            raise ValueError("%s names no %s" % (header, name))
        # The header escapes a backslash and a quote, and nothing else.
        values.append(re.sub(r"\\(.)", r"\1", found.group(1)))
    return tuple(values)
