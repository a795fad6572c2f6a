"""tools/sign with a throwaway certificate made by openssl at test time.

The signed dervo.exe must verify, still start the editor under Wine exactly as the unsigned one does,
and give back the build's bytes when the signature is removed. Credentials never appear in what the
script prints. There is no network here: the time-stamp server is a closed local port, which shows that
the URL is used (the signing fails) and stays hidden.

Environment: DERVO_EXE (the build's dervo.exe), DERVO_SOURCE_DIR, DERVO_TEST_PROGRAMS (run_exact.exe,
vm_recorder.exe), DERVO_PACKAGING_WORK (a scratch directory), WINEPREFIX.
"""

import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

SOURCE = os.environ["DERVO_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import packaging_support  # noqa: E402
from packaging_support import read  # noqa: E402
import wintools  # noqa: E402

SIGN = os.path.join(SOURCE, "tools", "sign")
EXE = os.environ["DERVO_EXE"]
WORK = os.path.join(os.environ["DERVO_PACKAGING_WORK"], "signing")
PASSWORD = "throwaway pass phrase 7781"
CLASSPATH = b"lib\\editor.jar;lib\\text.jar\r\n-Xms16m\r\n-Xmx256m\r\n"
NO_PROCESS = 0xFFFFFFFF


def run(arguments, env=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_SIGN_")}
    environment.update(env or {})
    return subprocess.run(arguments, capture_output=True, text=True, env=environment, stdin=subprocess.DEVNULL,
                          timeout=60)


def closed_port():
    """A local TCP port that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SigningTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.cert, cls.key, cls.password_file = packaging_support.make_certificate(WORK, PASSWORD)
        cls.pfx = os.path.join(WORK, "signing.pfx")
        # openssl reads a second line for -passout when both name the same file: a copy serves it.
        shutil.copyfile(cls.password_file, cls.password_file + ".out")
        subprocess.run(["openssl", "pkcs12", "-export", "-in", cls.cert, "-inkey", cls.key,
                        "-passin", "file:" + cls.password_file, "-passout", "file:" + cls.password_file + ".out",
                        "-out", cls.pfx], check=True, capture_output=True)
        cls.unsigned = os.path.join(WORK, "unsigned", "dervo.exe")
        os.makedirs(os.path.dirname(cls.unsigned))
        shutil.copyfile(EXE, cls.unsigned)
        # A fixed signing time makes two signatures of the same bytes with the same key identical.
        cls.time = str(int(time.time()))
        cls.signed = os.path.join(WORK, "signed", "dervo.exe")
        os.makedirs(os.path.dirname(cls.signed))
        done = run([SIGN, "--cert", cls.cert, "--key", cls.key, "--key-password-file", cls.password_file,
                    "--time", cls.time, "--out", cls.signed, cls.unsigned])
        if done.returncode != 0:
            raise AssertionError("signing failed:\n" + done.stdout + done.stderr)

    def assert_nothing_secret(self, text):
        for secret in (self.cert, self.key, self.pfx, self.password_file, PASSWORD,
                       os.path.basename(self.cert), os.path.basename(self.key), os.path.basename(self.password_file)):
            self.assertNotIn(secret, text)

    def verify(self, path):
        return run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", path])

    def test_signature_verifies(self):
        done = self.verify(self.signed)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Signature verification: ok", done.stdout)
        # The unsigned build has no signature to verify.
        self.assertNotEqual(self.verify(self.unsigned).returncode, 0)

    def test_every_way_of_giving_the_credentials_signs_alike(self):
        ways = {
            "options": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", self.password_file,
                         "--time", self.time], {}),
            "variables": ([SIGN], {"DERVO_SIGN_CERT": self.cert, "DERVO_SIGN_KEY": self.key,
                                   "DERVO_SIGN_KEY_PASSWORD_FILE": self.password_file, "DERVO_SIGN_TIME": self.time}),
            "an option over its variable": ([SIGN, "--key", self.key, "--time", self.time],
                                            {"DERVO_SIGN_CERT": self.cert, "DERVO_SIGN_KEY": "/nonexistent/key.pem",
                                             "DERVO_SIGN_KEY_PASSWORD_FILE": self.password_file}),
        }
        for name, (arguments, env) in ways.items():
            with self.subTest(name):
                target = os.path.join(WORK, "way-" + name.replace(" ", "-") + ".exe")
                shutil.copyfile(self.unsigned, target)
                done = run(arguments + [target], env)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assert_nothing_secret(done.stdout + done.stderr)
                # Signed in place: the same bytes as the signature made in setUpClass.
                self.assertEqual(read(target), read(self.signed))
        with self.subTest("a .pfx"):
            target = os.path.join(WORK, "way-pfx.exe")
            done = run([SIGN, "--pkcs12", self.pfx, "--key-password-file", self.password_file, "--out", target,
                        self.unsigned])
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assert_nothing_secret(done.stdout + done.stderr)
            done = self.verify(target)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_removing_the_signature_gives_back_the_build(self):
        stripped = os.path.join(WORK, "stripped.exe")
        done = run(["osslsigncode", "remove-signature", "-in", self.signed, "-out", stripped])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotEqual(read(self.signed), read(EXE))
        self.assertEqual(read(stripped), read(EXE))

    def test_failures_sign_nothing_and_show_no_credential(self):
        wrong_password = os.path.join(WORK, "wrong password.txt")
        with open(wrong_password, "w") as handle:
            handle.write("not the password\n")
        url = "http://127.0.0.1:%d/private-tsa-path" % closed_port()
        cases = {
            # The time-stamp server is asked, so signing fails without the network.
            "time-stamp server unreachable": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file",
                                               self.password_file, "--timestamp-url", url], {}, "could not sign"),
            "time-stamp server from the environment": (
                [SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", self.password_file],
                {"DERVO_SIGN_TIMESTAMP_URL": url}, "could not sign"),
            "wrong password": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", wrong_password],
                               {}, "could not sign"),
            # An encrypted key without its password fails at once instead of waiting for terminal input.
            "no password": ([SIGN, "--cert", self.cert, "--key", self.key], {}, "could not sign"),
            "no credentials": ([SIGN], {}, "no signing credentials"),
            "missing key file": ([SIGN, "--cert", self.cert, "--key", self.key + ".missing"], {},
                                 "the key file given does not exist"),
            "both kinds of credentials": ([SIGN, "--pkcs12", self.pfx, "--cert", self.cert], {},
                                          "either a .pfx"),
            "already signed": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file",
                                self.password_file], {}, "is already signed"),
        }
        for name, (arguments, env, message) in cases.items():
            with self.subTest(name):
                target = os.path.join(WORK, "failure.exe")
                shutil.copyfile(self.signed if name == "already signed" else self.unsigned, target)
                before = read(target)
                done = run(arguments + [target], env)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assert_nothing_secret(done.stdout + done.stderr)
                self.assertNotIn("private-tsa-path", done.stdout + done.stderr)
                self.assertEqual(read(target), before)

    def test_without_a_file_it_signs_the_build_into_build_signed(self):
        # A copy of the script in a tree of its own, so that the repository's build/ is not touched.
        top = os.path.join(WORK, "tree")
        os.makedirs(os.path.join(top, "tools"))
        os.makedirs(os.path.join(top, "build", "windows"))
        shutil.copy2(SIGN, os.path.join(top, "tools", "sign"))
        built = os.path.join(top, "build", "windows", "dervo.exe")
        shutil.copyfile(self.unsigned, built)
        done = run([os.path.join(top, "tools", "sign"), "--time", self.time],
                   {"DERVO_SIGN_CERT": self.cert, "DERVO_SIGN_KEY": self.key,
                    "DERVO_SIGN_KEY_PASSWORD_FILE": self.password_file})
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(read(built), read(self.unsigned))
        self.assertEqual(read(os.path.join(top, "build", "signed", "dervo.exe")), read(self.signed))

    def launch(self, exe, name):
        """Runs exe as dervo.exe in a fresh install folder with the stand-in VM as javaw.exe."""
        folder = os.path.join(WORK, "run-" + name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copyfile(exe, os.path.join(folder, "dervo.exe"))
        shutil.copyfile(packaging_support.program("vm_recorder.exe"), os.path.join(folder, "javaw.exe"))
        with open(os.path.join(folder, "dervoeditorclasspath"), "wb") as handle:
            handle.write(CLASSPATH)
        code = wintools.run_exact(packaging_support.program("run_exact.exe"),
                                  os.path.join(folder, "dervo.exe"), 'dervo.exe "Notes for 2027.txt"', folder,
                                  unset_env=("PATH",))
        return code, read(os.path.join(folder, "dervo.out")), packaging_support.read_vm_arguments(folder)

    def test_signed_exe_starts_the_editor_under_wine(self):
        code, report, argv = self.launch(self.signed, "signed")
        self.assertNotEqual(code, NO_PROCESS)
        self.assertGreater(code, 0)
        lines = report.split(b"\r\n")
        self.assertEqual(lines[0], str(code).encode())
        self.assertEqual(lines[1:], [b"dervoeditorclasspath", b"-Xms16m", b"-Xmx256m", b'"Notes for 2027.txt"',
                                     b"javaw", b""])
        self.assertIsNotNone(argv, "the stand-in VM was not started")
        self.assertEqual(argv, ["javaw", "-cp", "lib\\editor.jar;lib\\text.jar",
                                          "-Djava.library.path=.\\lib\\Win32", "-Xms16m", "-Xmx256m",
                                          "com.morvel.editor.Editor", "Notes for 2027.txt"])
        # The unsigned build does exactly the same.
        unsigned_code, unsigned_report, unsigned_argv = self.launch(self.unsigned, "unsigned")
        self.assertGreater(unsigned_code, 0)
        self.assertEqual(unsigned_report.split(b"\r\n")[1:], lines[1:])
        self.assertEqual(unsigned_argv, argv)


if __name__ == "__main__":
    unittest.main()
