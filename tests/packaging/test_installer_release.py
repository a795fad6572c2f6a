"""make sign and make dist with the installer: tools/sign, given no file, signs both executables and then
the installer it makes with the signed packaged build, reading a password that comes through a pipe
once; tools/dist ships that installer and refuses a release that mixes signed and unsigned files. The
scripts run in a tree of their own (the build's executables and installer settings copied in), so the
repository's build/signed and build/dist are never touched; the signed installer installs under Wine.
The build's installer is the demonstration's: the release carries it because DERVO_DEMO_RELEASE=1 asks
for it, and without that, or with a product name that the installer cannot take, the executables are
signed alone.

Environment: as tests/packaging/installer_support.py says.
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from tests import support
from tests.packaging import installer_support as msi
from tests.packaging import packaging_support

WORK = os.path.join(msi.WORK, "release")
TREE = os.path.join(WORK, "tree")
PASSWORD = "release pass phrase 3307"
TIME = "1700000000"
# The environment without signing settings, the demonstration asked for.
ENVIRONMENT = dict({k: v for k, v in os.environ.items() if not k.startswith("DERVO_SIGN_")}, DERVO_DEMO_RELEASE="1")


def extracted(path):
    """The files an MSI installs, by their paths under its install folder's parent."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["msiextract", "-C", folder, path], check=True, capture_output=True)
        found = {}
        for root, _, names in os.walk(folder):
            for name in names:
                found[os.path.relpath(os.path.join(root, name), folder)] = support.read(os.path.join(root, name))
        return found


class ReleaseTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        for folder in ("tools", "installer", "docs"):
            shutil.copytree(support.source(folder), os.path.join(TREE, folder),
                            ignore=shutil.ignore_patterns("__pycache__"))
        build = os.path.join(TREE, "build", "windows")
        os.makedirs(os.path.join(build, "packaged"))
        os.makedirs(os.path.join(build, "installer"))
        for name in ("dervo.exe", "packaged/dervo.exe", "dervo-branding.json", "installer/settings.json"):
            shutil.copyfile(os.path.join(msi.BUILD, name), os.path.join(build, name))
        cls.values = msi.demo_settings()
        cls.name = msi.release.msi_file_name(cls.values)
        shutil.copyfile(os.path.join(msi.BUILD, "installer", cls.name), os.path.join(build, "installer", cls.name))
        cls.cert, cls.key, password_file = packaging_support.make_certificate(WORK, PASSWORD)
        # The password through a pipe, as from a keyring: bash's <(...).
        cls.signing = subprocess.run(
            ["bash", "-c", '"$0" --cert "$1" --key "$2" --key-password-file <(cat "$3") --time "$4"',
             os.path.join(TREE, "tools", "sign"), cls.cert, cls.key, password_file, TIME],
            capture_output=True, text=True, stdin=subprocess.DEVNULL, env=ENVIRONMENT)
        cls.signed = os.path.join(TREE, "build", "signed")

    def dist(self, out):
        return subprocess.run([os.path.join(TREE, "tools", "dist"), "--out", out], capture_output=True, text=True,
                              env=ENVIRONMENT)

    def sign_elsewhere(self, name, settings_changes, environment):
        """tools/sign without a file in a tree of its own, beside the release's: the same build, its
        installer settings changed. Returns the run and the folder it signed into."""
        tree = os.path.join(WORK, name)
        shutil.rmtree(tree, ignore_errors=True)
        for folder in ("tools", "installer"):
            shutil.copytree(os.path.join(TREE, folder), os.path.join(tree, folder),
                            ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copytree(os.path.join(TREE, "build", "windows"), os.path.join(tree, "build", "windows"))
        settings = os.path.join(tree, "build", "windows", "installer", "settings.json")
        with open(settings, encoding="utf-8") as handle:
            values = json.load(handle)
        with open(settings, "w", encoding="utf-8") as handle:
            json.dump(dict(values, **settings_changes), handle, ensure_ascii=False)
        done = subprocess.run([os.path.join(tree, "tools", "sign"), "--cert", self.cert, "--key", self.key,
                               "--key-password-file", os.path.join(WORK, "key password.txt"), "--time", TIME],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              env=dict(ENVIRONMENT, **environment))
        return done, os.path.join(tree, "build", "signed")

    def test_sign_leaves_out_what_the_release_does_not_carry(self):
        cases = [
            ("the demonstration not asked for", {}, {"DERVO_DEMO_RELEASE": ""},
             "tools/sign: warning: no installer signed: the installer %s is the demonstration's" % self.name),
            ("the branding example", {"product_name": "Dervö Ëditor — 編集"}, {},
             "tools/sign: warning: no installer signed: the installer cannot be made from this build's settings: "
             "'Dervö Ëditor — 編集' holds 編 (U+7DE8)"),
        ]
        for index, (name, changes, environment, message) in enumerate(cases):
            with self.subTest(name):
                done, signed = self.sign_elsewhere("left out %d" % index, changes, environment)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertTrue(done.stderr.startswith(message), done.stderr)
                self.assertEqual(done.stdout.splitlines(), [
                    "signed %s (no time stamp: valid while the certificate is)" % os.path.join(signed, exe)
                    for exe in ("dervo.exe", "packaged/dervo.exe")])
                self.assertEqual(sorted(os.listdir(signed)), ["dervo.exe", "packaged"])

    def verify(self, path):
        return subprocess.run(["osslsigncode", "verify", "-in", path, "-CAfile", self.cert], capture_output=True,
                              text=True)

    def test_sign_signs_the_executables_then_the_installer(self):
        self.assertEqual(self.signing.returncode, 0, self.signing.stdout + self.signing.stderr)
        self.assertEqual(self.signing.stdout.splitlines(), [
            "signed %s (no time stamp: valid while the certificate is)" % os.path.join(self.signed, name)
            for name in ("dervo.exe", "packaged/dervo.exe", self.name)])
        self.assertNotIn(PASSWORD, self.signing.stdout + self.signing.stderr)
        for name in ("dervo.exe", "packaged/dervo.exe", self.name):
            with self.subTest(name):
                done = self.verify(os.path.join(self.signed, name))
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # The installer holds the signed packaged build, and otherwise what the build's installer holds.
        signed_files = extracted(os.path.join(self.signed, self.name))
        built_files = extracted(os.path.join(TREE, "build", "windows", "installer", self.name))
        launcher = os.path.join(self.values["product_name"], "dervo.exe")
        self.assertEqual(signed_files[launcher], support.read(os.path.join(self.signed, "packaged", "dervo.exe")))
        self.assertEqual(built_files[launcher], support.read(self.values["launcher"]))
        del signed_files[launcher], built_files[launcher]
        self.assertEqual(signed_files, built_files)

    def test_dist_ships_the_signed_installer(self):
        out = os.path.join(WORK, "dist")
        done = self.dist(out)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("(installer and its dervo.exe signed)", done.stdout)
        self.assertEqual(support.read(os.path.join(out, self.name)), support.read(os.path.join(self.signed, self.name)))
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn(self.name + ": OK\n", check.stdout)

    def test_dist_refuses_a_release_that_mixes_signed_and_unsigned(self):
        signed_msi = os.path.join(self.signed, self.name)
        aside = os.path.join(WORK, "aside")
        os.makedirs(aside, exist_ok=True)
        cases = []

        def without_signed_installer():
            shutil.move(signed_msi, os.path.join(aside, self.name))
            return lambda: shutil.move(os.path.join(aside, self.name), signed_msi)
        cases.append(("signed executables, unsigned installer", without_signed_installer,
                      "the packaged build of this release is signed, but there is no signed installer"))

        def without_signed_executables():
            shutil.move(os.path.join(self.signed, "packaged"), os.path.join(aside, "packaged"))
            shutil.move(os.path.join(self.signed, "dervo.exe"), os.path.join(aside, "dervo.exe"))

            def back():
                shutil.move(os.path.join(aside, "packaged"), os.path.join(self.signed, "packaged"))
                shutil.move(os.path.join(aside, "dervo.exe"), os.path.join(self.signed, "dervo.exe"))
            return back
        cases.append(("unsigned executables, signed installer", without_signed_executables,
                      "is a signed installer, but the packaged build of this release is unsigned"))

        def installer_with_the_unsigned_launcher():
            shutil.move(signed_msi, os.path.join(aside, self.name))
            done = subprocess.run([os.path.join(TREE, "tools", "sign"), "--cert", self.cert, "--key", self.key,
                                   "--key-password-file", os.path.join(WORK, "key password.txt"), "--out", signed_msi,
                                   os.path.join(TREE, "build", "windows", "installer", self.name)],
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

            def back():
                os.remove(signed_msi)
                shutil.move(os.path.join(aside, self.name), signed_msi)
            return back
        cases.append(("a signed installer that holds the unsigned executable", installer_with_the_unsigned_launcher,
                      "holds another dervo.exe than the signed packaged build of this release (an unsigned one)"))

        for name, arrange, message in cases:
            with self.subTest(name):
                restore = arrange()
                try:
                    out = os.path.join(WORK, "refused")
                    done = self.dist(out)
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertFalse(os.path.exists(out))
                finally:
                    restore()

    def test_the_signed_installer_installs(self):
        prefix = msi.Prefix("release")
        try:
            code, log = prefix.msiexec("/i", msi.wintools.to_windows_path(os.path.join(self.signed, self.name)), "/qn")
            self.assertEqual(code, 0, log[-3000:])
            installed = prefix.unix_path("%s/%s/dervo.exe" % (msi.USER_PROGRAMS, self.values["product_name"]))
            self.assertEqual(support.read(installed), support.read(os.path.join(self.signed, "packaged", "dervo.exe")))
        finally:
            prefix.stop()


if __name__ == "__main__":
    unittest.main()
