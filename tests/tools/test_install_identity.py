"""tools/install_identity.py: the install's identity changes whenever a file's name or content does, and
only then; it is written whole, in its documented format."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from tests import support

sys.path.insert(0, support.source("tools"))
import install_identity  # noqa: E402  (a script of tools/, imported by its path)


class InstallIdentityTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dervo-identity-")
        self.addCleanup(shutil.rmtree, self.folder)
        support.write(os.path.join(self.folder, "editor.jar"), b"classes")
        support.write(os.path.join(self.folder, "runtime", "lib", "modules"), b"modules")
        support.write(os.path.join(self.folder, "dervoeditorclasspath"), b"editor.jar\r\n")

    def digest(self):
        return install_identity.install_digest(self.folder)

    def test_the_digest_follows_names_and_contents_not_times(self):
        first = self.digest()
        jar = os.path.join(self.folder, "editor.jar")
        os.utime(jar, (1, 1))
        self.assertEqual(self.digest(), first, "a time changed the identity")
        changes = [
            # The same size and, as a reproducible installer gives it, the same time.
            ("a jar of other classes of the same size", lambda: support.write(jar, b"CLASSES")),
            ("a file renamed", lambda: os.rename(jar, os.path.join(self.folder, "editor2.jar"))),
            ("a file added", lambda: support.write(os.path.join(self.folder, "lib", "extra.jar"), b"")),
            ("the runtime changed", lambda: support.write(os.path.join(self.folder, "runtime", "lib", "modules"),
                                                          b"modulez")),
        ]
        seen = {first}
        for name, change in changes:
            with self.subTest(name):
                change()
                digest = self.digest()
                self.assertNotIn(digest, seen)
                seen.add(digest)

    def test_the_launcher_is_not_part_of_it(self):
        # Signing changes the launcher's bytes, not the classes or the runtime that an archive is made of.
        support.write(os.path.join(self.folder, "dervo.exe"), b"MZ unsigned")
        before = self.digest()
        support.write(os.path.join(self.folder, "dervo.exe"), b"MZ signed, with its certificate table")
        self.assertEqual(self.digest(), before)

    def test_its_own_file_is_not_part_of_it(self):
        before = self.digest()
        install_identity.write_identity(self.folder)
        self.assertEqual(self.digest(), before)

    def test_the_format(self):
        # Worked out by hand from the documented rule.
        expected = hashlib.sha256()
        for relative in (b"dervoeditorclasspath", b"editor.jar", b"runtime/lib/modules"):
            with open(os.path.join(self.folder, *relative.decode().split("/")), "rb") as handle:
                content = handle.read()
            expected.update(relative + b"\0" + len(content).to_bytes(8, "little") + hashlib.sha256(content).digest())
        script = support.source("tools", "install_identity.py")
        subprocess.run([sys.executable, script, self.folder], check=True)
        with open(os.path.join(self.folder, "dervo.identity"), "rb") as handle:
            self.assertEqual(handle.read(), b"dervo-identity 1\nsha256 %s\n" % expected.hexdigest().encode())
        self.assertEqual(sorted(name for name in os.listdir(self.folder) if name.startswith("dervo.identity")),
                         ["dervo.identity"], "a partial file was left")
        printed = subprocess.run([sys.executable, script, "--print", self.folder], check=True,
                                 capture_output=True).stdout
        self.assertEqual(printed, b"dervo-identity 1\nsha256 %s\n" % expected.hexdigest().encode())

    def test_a_folder_that_is_not_there(self):
        result = subprocess.run([sys.executable, support.source("tools", "install_identity.py"),
                                 os.path.join(self.folder, "missing")], capture_output=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"is not a folder", result.stderr)


if __name__ == "__main__":
    unittest.main()
