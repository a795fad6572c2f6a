"""DERVO_CLASS_DATA_SHARING, the packaged build's setting: real configures of the POSIX preset in a scratch
folder. ON (the default) and OFF are taken in CMake's spellings and anything else stops the configure with
a message that names the setting; a packaged build made with OFF gives the VM the command line it always
had, where the build with ON adds its archive's option. The VM here is a script that records its arguments,
in a runtime folder with a release file and a base archive.

Environment (set by the build's ctest entry): DERVO_SOURCE_DIR, DERVO_CMAKE, DERVO_SETTING_WORK, and
DERVO_PACKAGED_EXE (the build's own packaged launcher, made with the default).
"""

import os
import re
import shutil
import subprocess
import unittest

from tests import support

SOURCE = support.REPOSITORY
CMAKE = os.environ.get("DERVO_CMAKE", "cmake")
WORK = os.path.join(os.environ.get("DERVO_SETTING_WORK") or os.path.join(SOURCE, "build", "posix", "settings"),
                    "class-data-sharing")
BUILD = os.path.join(WORK, "build")
HEADER = os.path.join(BUILD, "generated", "launcher", "entry", "packaged_build.h")
RECORDER = '#!/bin/sh\nfor argument in "$@"; do printf "%s\\n" "$argument"; done > "$0.arguments"\n'


def configure(*options):
    done = subprocess.run([CMAKE, "--preset", "posix", "-B", BUILD, "-DDERVO_BUILD_TESTS=OFF",
                           "-UDERVO_CLASS_DATA_SHARING"] + list(options),
                          cwd=SOURCE, stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, " ".join((done.stdout + done.stderr).decode("utf-8", "surrogateescape").split())


def header_value():
    with open(HEADER, encoding="utf-8") as handle:
        return re.search(r"kClassDataSharing = (\w+);", handle.read()).group(1)


def vm_arguments(launcher, name):
    """The arguments the packaged launcher gives a VM of a JDK 17 runtime with a base archive."""
    install = os.path.join(WORK, name)
    shutil.rmtree(install, ignore_errors=True)
    support.write(os.path.join(install, "runtime", "release"), b'JAVA_VERSION="17.0.15"\n')
    support.write(os.path.join(install, "runtime", "lib", "server", "classes.jsa"), b"base")
    support.write(os.path.join(install, "editor.jar"), b"classes")
    support.write(os.path.join(install, "dervoeditorclasspath"), b"editor.jar -Xmx64m -Dx=y\n")
    vm = os.path.join(install, "runtime", "bin", "javaw.exe")
    support.write(vm, RECORDER.encode())
    os.chmod(vm, 0o755)
    shutil.copy(launcher, os.path.join(install, "dervo"))
    environment = dict(os.environ, XDG_STATE_HOME=os.path.join(install, "state"))
    subprocess.run([os.path.join(install, "dervo")], cwd=install, env=environment, stdin=subprocess.DEVNULL,
                   check=False)
    assert support.wait_for(vm + ".arguments", 10), "the VM did not run"
    support.wait_for(lambda: support.read(vm + ".arguments").endswith(b"com.morvel.editor.Editor\n"), 10)
    return support.read(vm + ".arguments").decode().split("\n")[:-1]


class ClassDataSharingSettingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)

    def test_spellings(self):
        for value, expected in (("ON", "true"), ("on", "true"), ("1", "true"), ("OFF", "false"), ("no", "false")):
            with self.subTest(value):
                self.assertEqual(configure("-DDERVO_CLASS_DATA_SHARING=" + value)[0], 0)
                self.assertEqual(header_value(), expected)
        code, output = configure("-DDERVO_CLASS_DATA_SHARING=maybe")
        self.assertNotEqual(code, 0)
        self.assertIn("DERVO_CLASS_DATA_SHARING is 'maybe': give ON or OFF.", output)
        # The default, with the refused value's cache entry dropped.
        self.assertEqual(configure()[0], 0)
        self.assertEqual(header_value(), "true")

    def test_off_leaves_the_command_line_as_it_was(self):
        self.assertEqual(configure("-DDERVO_CLASS_DATA_SHARING=OFF")[0], 0)
        subprocess.run([CMAKE, "--build", BUILD, "--target", "dervo_packaged"], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)
        base = ["-cp", "editor.jar", "-Djava.library.path=.\\lib\\Win32", "-Xmx64m", "-Dx=y"]
        self.assertEqual(vm_arguments(os.path.join(BUILD, "packaged", "dervo"), "off"),
                         base + ["com.morvel.editor.Editor"])
        managed = vm_arguments(support.setting("DERVO_PACKAGED_EXE", "posix", os.path.join("packaged", "dervo")), "on")
        self.assertEqual(managed[:5] + managed[6:], base + ["com.morvel.editor.Editor"])
        self.assertRegex(managed[5], r"^-XX:ArchiveClassesAtExit=.*/state/Dervo/dervo-[0-9a-f]{16}\.jsa\.\d+\.training$")


if __name__ == "__main__":
    unittest.main()
