"""The packaged build's runtime folder, DERVO_RUNTIME_DIRECTORY, as cmake/packaged_build.cmake checks it when
the build is configured: a real configure of the POSIX preset in a scratch folder for each value. An
accepted value reaches the launcher's generated header with POSIX separators, with a warning when its last
part is not bin (where a jlink image keeps its VM launcher); a refused one stops the configure with a
message that names the value and what is wrong with it, and no header is written.

The values go one after another into the same scratch folder: after the first configure, each takes a
fraction of a second.

Environment (set by the build's ctest entry): DERVO_SOURCE_DIR (the source tree, where the presets are),
DERVO_CMAKE (the cmake executable), DERVO_SETTING_WORK (a scratch directory, emptied first).
"""

import collections
import os
import re
import shutil
import subprocess
import unittest

from tests import support
from tests.e2e import harness

SOURCE = support.REPOSITORY
CMAKE = os.environ.get("DERVO_CMAKE", "cmake")
WORK = os.environ.get("DERVO_SETTING_WORK") or os.path.join(SOURCE, "build", "posix", "runtime-directory-setting")
BUILD = os.path.join(WORK, "build")
HEADER = os.path.join(BUILD, "generated", "launcher", "entry", "packaged_build.h")

SEPARATOR = "it begins with a separator, so it would not be relative to the install folder"
DRIVE = "it names a drive, so it would not be relative to the install folder"
PARENT = "it has a .. component, which would leave the install folder"
QUOTE = "it holds a quote or a semicolon"
CHARACTER = "it holds a control character or a character outside ASCII (printable ASCII only)"
FORBIDDEN = "it holds a character that Windows does not allow in a name (< > : | ? *)"

# accepted: the value as the header holds it, None when it is refused with the message problem.
Row = collections.namedtuple("Row", "name value accepted problem")


def accepted(name, value, header_value):
    return Row(name, value, header_value, None)


def refused(name, value, problem):
    return Row(name, value, None, problem)


ROWS = [
    accepted("the default", "runtime\\bin", "runtime/bin"),
    accepted("forward slash", "runtime/bin", "runtime/bin"),
    accepted("one folder", "jre", "jre"),
    # What jre\bin becomes when a POSIX shell reads it unquoted: accepted, with a warning.
    accepted("a backslash lost to the shell", "jrebin", "jrebin"),
    accepted("bin in capitals", "runtime\\BIN", "runtime/BIN"),
    accepted("empty: no bundled runtime", "", ""),
    accepted("200 bytes", "r" * 200, "r" * 200),
    # Only the value is written: CMake's own syntax in it stays text.
    accepted("CMake's references are text", "@DERVO_PRODUCT_NAME@/${CMAKE_COMMAND}", "@DERVO_PRODUCT_NAME@/${CMAKE_COMMAND}"),
    accepted("three dots are a name", "runtime/.../bin", "runtime/.../bin"),
    refused("absolute POSIX path", "/opt/jre/bin", SEPARATOR),
    refused("leading backslash", "\\jre\\bin", SEPARATOR),
    refused("share", "\\\\server\\jre", SEPARATOR),
    refused("absolute Windows path", "C:\\jre\\bin", DRIVE),
    refused("drive-relative path", "C:x", DRIVE),
    refused("lower-case drive alone", "d:", DRIVE),
    refused(".. alone", "..", PARENT),
    refused("leading ..", "..\\jre\\bin", PARENT),
    refused(".. in the middle", "runtime/../../jre", PARENT),
    refused("trailing ..", "runtime\\..", PARENT),
    refused("quote", 'run"time', QUOTE),
    refused("semicolon", "runtime;bin", QUOTE),
    refused("a colon after the drive's place", "rt:x\\bin", FORBIDDEN),
    refused("wildcards and a pipe", "run|time<>?", FORBIDDEN),
    refused("an asterisk", "runtime\\*", FORBIDDEN),
    refused("tab", "run\ttime", CHARACTER),
    refused("line feed", "run\ntime", CHARACTER),
    refused("control character 0x01", "run\x01time", CHARACTER),
    refused("delete 0x7F", "run\x7ftime", CHARACTER),
    refused("non-ASCII", "runtim\u00e9\\bin", CHARACTER),
    refused("201 bytes", "r" * 201, "it is 201 bytes long; at most 200 are allowed"),
    # Bytes, not characters: 101 characters of two bytes each.
    refused("202 bytes in 101 characters", "\u00e9" * 101, "it is 202 bytes long; at most 200 are allowed"),
]


def configure(value):
    """Configures the POSIX preset in the scratch folder with the value; the tests are not configured,
    which the check does not depend on. Returns the exit status and the output, whitespace runs made one
    blank (CMake wraps its messages)."""
    done = subprocess.run([CMAKE, "--preset", "posix", "-B", BUILD, "-DDERVO_BUILD_TESTS=OFF",
                           "-DDERVO_RUNTIME_DIRECTORY=" + value],
                          cwd=SOURCE, stdin=subprocess.DEVNULL, capture_output=True)
    output = (done.stdout + done.stderr).decode("utf-8", "surrogateescape")
    return done.returncode, one_line(output)


def one_line(text):
    return re.sub(r"\s+", " ", text)


class RuntimeDirectorySettingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.outcomes = {}
        for row in ROWS:
            # A header left by an earlier value must not pass for this one's.
            if os.path.exists(HEADER):
                os.remove(HEADER)
            status, output = configure(row.value)
            written = harness.read_packaged_build_header(HEADER)[0] if os.path.exists(HEADER) else None
            cls.outcomes[row.name] = status, output, written

    def test_each_value(self):
        for row in ROWS:
            status, output, written = self.outcomes[row.name]
            with self.subTest(row.name):
                if row.accepted is not None:
                    self.assertEqual(status, 0, output)
                    self.assertEqual(written, row.accepted)
                    # A folder whose last part is not bin, where a jlink image keeps javaw.exe, draws a warning.
                    last = re.split(r"[\\/]", row.value.rstrip("\\/"))[-1].lower()
                    warning = one_line("DERVO_RUNTIME_DIRECTORY is '%s': its last part is not bin," % row.value)
                    self.assertEqual(warning in output, row.value != "" and last != "bin", output)
                    continue
                self.assertNotEqual(status, 0, "the configure accepted %r" % (row.value,))
                self.assertIsNone(written, "the header was written for a refused value")
                self.assertIn(one_line("DERVO_RUNTIME_DIRECTORY is '%s': %s." % (row.value, row.problem)), output)
                self.assertIn("Give a folder relative to the install folder, such as runtime\\bin, or the empty "
                              "text for none.", output)
                # The refused value stays in the cache: the message says how to clear it.
                self.assertIn("cmake -U DERVO_RUNTIME_DIRECTORY ", output)

    # The advice is one sentence, then how to clear the cache: no list separator of CMake's between its
    # parts.
    def test_the_advice_reads_as_one_sentence(self):
        status, output, _ = self.outcomes["absolute POSIX path"]
        self.assertNotEqual(status, 0)
        self.assertIn("or the empty text for none. The cache of this build keeps the value", one_line(output))
        self.assertNotIn(";", one_line(output).split("DERVO_RUNTIME_DIRECTORY is")[1].split("goes back to its default")[0])


if __name__ == "__main__":
    unittest.main()
