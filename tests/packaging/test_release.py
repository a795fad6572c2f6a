"""What a release carries of the installer (installer/release.py, make_installer.py's release commands):
the demonstration's installer is named as such and left out unless DERVO_DEMO_RELEASE=1 asks for it; an
installer that the settings cannot make (the guide's branding example, whose name the database's code
page cannot hold) is left out with its reason; make installer shows the upgrade code every time. No
Wine: the build's settings (DERVO_BUILD_DIR) and wixl.
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

from installer import make_installer, release
from tests import support
from tests.packaging import installer_support as msi

WORK = os.path.join(msi.WORK, "release-plan")
TOOL = support.source("installer", "make_installer.py")
BRANDING_EXAMPLE = "Dervö Ëditor — 編集"


def make_product_folders(root):
    """An editor's folder and a runtime image of a product, not the demonstration's."""
    app = msi.make_app_directory(os.path.join(root, "editor"), {"dervoeditorclasspath": b"lib\\editor.jar\r\n",
                                                                "lib/editor.jar": b"PK"})
    image = os.path.join(root, "image")
    support.write(os.path.join(image, "bin", "javaw.exe"), support.read(msi.program("vm_recorder.exe")))
    return app, image


def tool(*arguments, environment=None):
    return subprocess.run([sys.executable, TOOL] + list(arguments), capture_output=True, text=True,
                          env=dict(os.environ, **(environment or {})))


class DemonstrationTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.values = msi.demo_settings()
        cls.app, cls.image = make_product_folders(WORK)
        cls.product = dict(cls.values, app_directory=cls.app, runtime_image=cls.image)

    def test_what_makes_an_installer_the_demonstrations(self):
        other_tree = os.path.join("/elsewhere", "clone", "tests", "packaging", "example-editor")
        cases = [
            ("the build's own settings", {}, ["example editor", "stand-in VM"]),
            ("no editor folder given", {"app_directory": ""}, ["example editor", "stand-in VM"]),
            ("the example editor of another clone", {"app_directory": other_tree, "runtime_image": self.image},
             ["example editor"]),
            ("an editor, no runtime image", {"app_directory": self.app}, ["stand-in VM"]),
            ("an editor and a runtime image", {"app_directory": self.app, "runtime_image": self.image}, []),
            ("an editor and no bundled runtime", {"app_directory": self.app, "runtime_directory": ""}, []),
        ]
        for name, changes, parts in cases:
            with self.subTest(name):
                values = dict(self.values, **changes)
                found = release.demonstration_parts(values)
                self.assertEqual(len(found), len(parts), found)
                for part, words in zip(found, parts):
                    self.assertIn(words, part)
                stem = "%s-%s-windows-x64" % (values["product_name"], values["version"])
                self.assertEqual(release.msi_file_name(values), stem + ("-demonstration.msi" if parts else ".msi"))

    def test_the_demonstration_is_left_out_unless_asked_for_by_name(self):
        cases = [({}, True), ({"DERVO_DEMO_RELEASE": "1"}, False), ({"DERVO_DEMO_RELEASE": "yes"}, True),
                 ({"DERVO_DEMO_RELEASE": ""}, True), ({"DERVO_DEMO_RELEASE": "0"}, True)]
        for environment, left_out in cases:
            with self.subTest(environment):
                reason = make_installer.why_left_out(self.values, environment)
                if left_out:
                    self.assertIn("is the demonstration's", reason)
                    self.assertIn("set DERVO_DEMO_RELEASE=1", reason)
                    self.assertIn(release.msi_file_name(self.values), reason)
                else:
                    self.assertIsNone(reason)
        # A product's installer is carried whatever the variable says.
        self.assertIsNone(make_installer.why_left_out(self.product, {}))

    def test_an_installer_the_settings_cannot_make_is_left_out_with_its_reason(self):
        for values in (dict(self.product, product_name=BRANDING_EXAMPLE),
                       dict(self.values, product_name=BRANDING_EXAMPLE)):
            with self.subTest(values["app_directory"]):
                reason = make_installer.why_left_out(values, {"DERVO_DEMO_RELEASE": "1"})
                self.assertIn("the installer cannot be made from this build's settings", reason)
                self.assertIn("(U+7DE8), which the installer's database cannot hold", reason)

    def test_the_release_command(self):
        settings = os.path.join(WORK, "settings.json")
        cases = [
            ("the demonstration", self.values, {}, 3, "is the demonstration's"),
            ("the demonstration asked for", self.values, {"DERVO_DEMO_RELEASE": "1"}, 0,
             release.msi_file_name(self.values) + "\n"),
            ("a product", self.product, {}, 0, release.msi_file_name(self.product) + "\n"),
            ("the branding example", dict(self.product, product_name=BRANDING_EXAMPLE), {}, 3,
             "which the installer's database cannot hold"),
        ]
        for name, values, environment, status, output in cases:
            with self.subTest(name):
                with open(settings, "w", encoding="utf-8") as handle:
                    json.dump(values, handle)
                done = tool("release", settings, environment=dict(environment, DERVO_DEMO_RELEASE=environment.get(
                    "DERVO_DEMO_RELEASE", "")))
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn(output, done.stdout)
                self.assertEqual(done.stderr, "")
                if status == 3:
                    # make sign and make dist build nothing that the release leaves out.
                    out = os.path.join(WORK, "for-release " + name)
                    done = tool("build-for-release", settings, "--out-dir", out,
                                environment={"DERVO_DEMO_RELEASE": ""})
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    self.assertFalse(os.path.exists(out))


class UpgradeCodeTest(unittest.TestCase):
    """The guide tells packagers to copy the upgrade code from what make installer prints."""

    def test_the_codes_are_printed_every_time(self):
        folder = os.path.join(WORK, "codes")
        shutil.rmtree(folder, ignore_errors=True)
        values = msi.demo_settings()
        made = msi.make_msi(folder)
        codes = release.msi_properties(made)
        line = "(upgrade code %s, product code %s" % (codes["UpgradeCode"], codes["ProductCode"])
        settings = os.path.join(folder, "settings.json")
        again = tool("build", settings, "--out-dir", folder)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, "%s is up to date %s)\n" % (made, line))
        published = os.path.join(folder, "published")
        done = tool("publish", settings, folder, published)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "wrote %s %s)\n" % (os.path.join(published, release.msi_file_name(values)),
                                                          line))


class HelpTest(unittest.TestCase):
    """The release's tools say how to run them when asked, on standard output, and end with status 0."""

    def test_help(self):
        cases = [("tools/sign", ["--cert FILE", "--key FILE", "--pkcs12 FILE", "--key-password-file FILE",
                                 "--timestamp-url URL", "--description TEXT", "--time SECONDS", "--out FILE",
                                 "DERVO_DEMO_RELEASE=1"]),
                 ("tools/dist", ["--build BUILD", "--signed SIGNED", "--out OUT", "DERVO_DEMO_RELEASE=1"]),
                 ("installer/winget.py", ["check"])]
        for name, words in cases:
            for option in ("--help", "-h"):
                with self.subTest(name=name, option=option):
                    done = subprocess.run([support.source(*name.split("/")), option], capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stderr, "")
                    for word in words:
                        self.assertIn(word, " ".join(done.stdout.split()))
        done = subprocess.run([support.source("tools", "sign"), "--no-such-option"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("unrecognized arguments: --no-such-option (tools/sign --help shows the options)", done.stderr)


if __name__ == "__main__":
    unittest.main()
