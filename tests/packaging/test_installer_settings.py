"""The installer's settings as packagers give them: real configures of the Windows preset in a scratch
folder (the tests not configured), one value after another. A value that cannot be used stops the
configure with a message that names it, says why and how to clear it (cmake -U); an accepted one reaches
the settings file that make installer builds from. What only the MSI's making can judge (the version's
numbers, the product name as a folder, the editor's file names) stops make_installer.py before anything
is written where the MSI goes.

Environment: as tests/packaging/installer_support.py says, and DERVO_CMAKE.
"""

import collections
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

from tests import support
from tests.packaging import installer_support as msi

CMAKE = os.environ.get("DERVO_CMAKE", "cmake")
WORK = os.path.join(msi.WORK, "settings")
BUILD = os.path.join(WORK, "build")
SETTINGS = os.path.join(BUILD, "installer", "settings.json")
GUID = "{4B0D1A6E-2F7C-4E8B-9A3D-5C6F7E8A9B0C}"
DEFAULTS = {"DERVO_APP_DIRECTORY": "", "DERVO_RUNTIME_IMAGE": "", "DERVO_FILE_TYPES": "dervo=Dervo document",
            "DERVO_UPGRADE_CODE": "", "DERVO_RUNTIME_DIRECTORY": "runtime\\bin", "DERVO_HELP_URL": "",
            "DERVO_ABOUT_URL": "", "DERVO_CONTACT": ""}

# settings: the values given (the others their defaults); refusal: the setting named and the text of its
# message, None when the configure accepts them.
Case = collections.namedtuple("Case", "name settings refusal")


def one_line(text):
    return re.sub(r"\s+", " ", text)


def folders():
    """The scratch folders the cases name: an editor's folder without a classpath file, one with its own
    dervo.exe, runtimes without a VM launcher, with a Linux one, with a Windows one."""
    root = os.path.join(WORK, "inputs")
    shutil.rmtree(root, ignore_errors=True)
    made = {
        "no classpath": msi.make_app_directory(os.path.join(root, "no classpath"), {"lib/a.jar": b"jar"}),
        "own launcher": msi.make_app_directory(os.path.join(root, "own launcher"), {
            "dervoeditorclasspath": b"a b c", "dervo.exe": b"MZ"}),
        "empty runtime": msi.make_app_directory(os.path.join(root, "empty runtime"), {"lib/modules": b"x"}),
        "linux runtime": msi.make_app_directory(os.path.join(root, "linux runtime"), {"bin/java": b"\x7fELF"}),
        "windows runtime": msi.make_app_directory(os.path.join(root, "windows runtime"), {
            "bin/javaw.exe": support.read(msi.program("vm_recorder.exe")), "lib/modules": b"x"}),
        "editor": msi.make_app_directory(os.path.join(root, "editor"), {"dervoeditorclasspath": b"a b c"}),
    }
    return made


def cases(inputs):
    missing = os.path.join(WORK, "no such folder")
    return [
        Case("the defaults", {}, None),
        Case("the editor's folder and a Windows runtime", {"DERVO_APP_DIRECTORY": inputs["editor"],
                                                           "DERVO_RUNTIME_IMAGE": inputs["windows runtime"]}, None),
        Case("types with dots, own and shared", {"DERVO_FILE_TYPES": ".dervo=Dervo document;txt=Text file:shared"},
             None),
        Case("no file types", {"DERVO_FILE_TYPES": ""}, None),
        Case("links and a contact for Add/Remove Programs", {
            "DERVO_HELP_URL": "https://example.org/help?topic=1", "DERVO_ABOUT_URL": "http://example.org",
            "DERVO_CONTACT": "Morvel support, +44 20 7946 0000"}, None),
        Case("a help link that is no address", {"DERVO_HELP_URL": "example.org/help"},
             ("DERVO_HELP_URL", "it is not an address that starts with http:// or https://")),
        Case("an about link with a blank", {"DERVO_ABOUT_URL": "https://example.org/about us"},
             ("DERVO_ABOUT_URL", "it is not an address that starts with http:// or https:// and holds no blank")),
        Case("an extension that other programs own, as the editor's own", {
            "DERVO_FILE_TYPES": "dervo=Dervo document;TXT=Text file"},
             ("DERVO_FILE_TYPES", "other programs own .txt on nearly every machine, and the editor must not take "
                                  "it: add :shared (TXT=Text file:shared)")),
        Case("an upgrade code without braces, in lower case", {"DERVO_UPGRADE_CODE": GUID.strip("{}").lower()}, None),
        Case("a missing editor's folder", {"DERVO_APP_DIRECTORY": missing},
             ("DERVO_APP_DIRECTORY", "DERVO_APP_DIRECTORY is '%s', which is not a folder" % missing)),
        Case("an editor's folder without a classpath file", {"DERVO_APP_DIRECTORY": inputs["no classpath"]},
             ("DERVO_APP_DIRECTORY", "which holds no classpath file (dervoeditorclasspath or classpath)")),
        Case("an editor's folder with its own dervo.exe", {"DERVO_APP_DIRECTORY": inputs["own launcher"]},
             ("DERVO_APP_DIRECTORY", "which holds dervo.exe: the installer puts the packaged build there itself")),
        Case("a missing runtime", {"DERVO_RUNTIME_IMAGE": missing},
             ("DERVO_RUNTIME_IMAGE", "DERVO_RUNTIME_IMAGE is '%s', which is not a folder" % missing)),
        Case("a runtime without a VM launcher", {"DERVO_RUNTIME_IMAGE": inputs["empty runtime"]},
             ("DERVO_RUNTIME_IMAGE", "which holds no VM launcher bin\\javaw.exe or bin\\java.exe")),
        Case("a runtime for Linux", {"DERVO_RUNTIME_IMAGE": inputs["linux runtime"]},
             ("DERVO_RUNTIME_IMAGE", "it holds bin/java, a runtime for Linux or macOS")),
        Case("a runtime for a folder that is not bin", {"DERVO_RUNTIME_IMAGE": inputs["windows runtime"],
                                                        "DERVO_RUNTIME_DIRECTORY": "jre"},
             ("DERVO_RUNTIME_DIRECTORY", "with DERVO_RUNTIME_IMAGE set, the runtime directory's last part must be bin")),
        Case("a program's extension", {"DERVO_FILE_TYPES": "dervo=Dervo document;exe=Program"},
             ("DERVO_FILE_TYPES", "Windows runs or opens .exe files as programs or links")),
        Case("an extension with a dot inside", {"DERVO_FILE_TYPES": "der.vo=Dervo document"},
             ("DERVO_FILE_TYPES", "the extension 'der.vo' is not 1 to 16 letters")),
        Case("an extension given twice", {"DERVO_FILE_TYPES": "dervo=Dervo document;DERVO=Again"},
             ("DERVO_FILE_TYPES", "the extension 'DERVO' is given twice")),
        Case("no description", {"DERVO_FILE_TYPES": "dervo"},
             ("DERVO_FILE_TYPES", "it has no '=' between the extension and its description")),
        Case("an upgrade code that is no GUID", {"DERVO_UPGRADE_CODE": "4B0D1A6E-2F7C-4E8B-9A3D"},
             ("DERVO_UPGRADE_CODE", "DERVO_UPGRADE_CODE is '4B0D1A6E-2F7C-4E8B-9A3D', which is not a GUID")),
        Case("the nil GUID", {"DERVO_UPGRADE_CODE": "{00000000-0000-0000-0000-000000000000}"},
             ("DERVO_UPGRADE_CODE", "the nil GUID, which names no product")),
    ]


def configure(settings):
    values = dict(DEFAULTS, **settings)
    arguments = [CMAKE, "--preset", "windows", "-B", BUILD, "-DDERVO_BUILD_TESTS=OFF"]
    arguments += ["-D%s=%s" % (name, value) for name, value in sorted(values.items())]
    done = subprocess.run(arguments, cwd=support.REPOSITORY, stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, one_line((done.stdout + done.stderr).decode("utf-8", "surrogateescape"))


class ConfigureTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(BUILD, ignore_errors=True)
        cls.inputs = folders()
        cls.outcomes = {}
        for case in cases(cls.inputs):
            if os.path.exists(SETTINGS):
                os.remove(SETTINGS)
            status, output = configure(case.settings)
            written = None
            if os.path.exists(SETTINGS):
                with open(SETTINGS, encoding="utf-8") as handle:
                    written = json.load(handle)
            cls.outcomes[case.name] = status, output, written

    def test_each_case(self):
        for case in cases(self.inputs):
            status, output, written = self.outcomes[case.name]
            with self.subTest(case.name):
                if case.refusal is None:
                    self.assertEqual(status, 0, output)
                    values = dict(DEFAULTS, **case.settings)
                    self.assertEqual(written["app_directory"], values["DERVO_APP_DIRECTORY"] or
                                     support.source("tests", "packaging", "example-editor"))
                    self.assertEqual(written["runtime_image"], values["DERVO_RUNTIME_IMAGE"])
                    self.assertEqual(written["file_types"], values["DERVO_FILE_TYPES"])
                    self.assertEqual(written["upgrade_code"], values["DERVO_UPGRADE_CODE"])
                    for key in ("help_url", "about_url", "contact"):
                        self.assertEqual(written[key], values["DERVO_" + key.upper()], key)
                    continue
                name, message = case.refusal
                self.assertNotEqual(status, 0, "the configure accepted it")
                self.assertIsNone(written, "the settings were written")
                self.assertIn(one_line(message), output)
                self.assertIn("cmake -U %s " % name, output)


# What make_installer.py refuses when it makes the MSI: (name, the settings' changes, the message).
def build_refusals(inputs):
    odd = msi.make_app_directory(os.path.join(WORK, "inputs", "odd names"), {
        "dervoeditorclasspath": b"a b c", "lib/a:b.jar": b"x"})
    twice = msi.make_app_directory(os.path.join(WORK, "inputs", "names twice"), {
        "dervoeditorclasspath": b"a b c", "lib/Editor.jar": b"x", "lib/editor.jar": b"y"})
    return [
        ("a version above 255", {"version": "256.0.0.0"},
         "DERVO_VERSION is '256.0.0.0': Windows Installer takes at most 255 for the first two numbers"),
        ("a version whose fourth number is above 65535", {"version": "1.0.0.65536"},
         "DERVO_VERSION is '1.0.0.65536': Windows Installer takes at most 255 for the first two numbers"),
        ("a product name longer than Windows Installer takes", {"product_name": "D" * 64},
         "it is 64 characters long; Windows Installer takes a product name of at most 63"),
        ("a product name that is no folder name", {"product_name": "Dervo/Editor"},
         "DERVO_PRODUCT_NAME is 'Dervo/Editor': the installer makes it the name of the install folder"),
        ("a product name that is a device", {"product_name": "CON"}, "CON is a device name on Windows"),
        ("a product name outside code page 1252", {"product_name": "Редактор"},
         "'Редактор' holds Р (U+0420), which the installer's database cannot hold"),
        ("a file name Windows does not allow", {"app_directory": odd},
         "has a file named lib\\a:b.jar: it holds the character :, which Windows does not allow in a name"),
        ("two names that differ only in case", {"app_directory": twice},
         "(Editor.jar and editor.jar differ only in case, which Windows holds as one name)"),
    ]


class BuildRefusalTest(unittest.TestCase):
    """Nothing half-made is left: the folder the MSI goes to stays as it was."""

    def test_each_refusal(self):
        inputs = folders()
        for name, changes, message in build_refusals(inputs):
            with self.subTest(name):
                folder = os.path.join(WORK, "refused", re.sub(r"\W", "-", name))
                shutil.rmtree(folder, ignore_errors=True)
                out = os.path.join(folder, "dist")
                os.makedirs(out)
                values = dict(msi.demo_settings(), **changes)
                settings = os.path.join(folder, "settings.json")
                with open(settings, "w", encoding="utf-8") as handle:
                    json.dump(values, handle, ensure_ascii=False)
                done = subprocess.run([sys.executable, msi.MAKE_INSTALLER, "build", settings, "--out-dir", out],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    unittest.main()
