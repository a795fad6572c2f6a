"""tools/sign with a throwaway certificate made by openssl at test time.

The signed dervo.exe must verify, still start the editor under Wine exactly as the unsigned one does,
and give back the build's bytes when the signature is removed. Credentials never appear in what the
script prints. There is no network here: the time-stamp server is a closed local port, which shows that
the URL is used (the signing fails) and stays hidden, or a local port that takes the request and never
answers, which keeps osslsigncode busy while the tests look at it or interrupt the script with real
signals. Runs at a terminal are real ones: util-linux's script gives the signer a pseudo-terminal.

Environment: DERVO_EXE (the build's dervo.exe), DERVO_SOURCE_DIR, DERVO_TEST_PROGRAMS (run_exact.exe,
vm_recorder.exe), DERVO_PACKAGING_WORK (a scratch directory), WINEPREFIX.
"""

import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import time
import unittest

from tests import support
from tests.e2e import wintools
from tests.packaging import packaging_support
from tests.support import read

SOURCE = support.REPOSITORY

SIGN = os.path.join(SOURCE, "tools", "sign")
EXE = support.setting("DERVO_EXE", "windows", "dervo.exe")
WORK = os.path.join(support.setting("DERVO_PACKAGING_WORK", "windows", "packaging"), "signing")
PASSWORD = "throwaway pass phrase 7781"
CLASSPATH = b"lib\\editor.jar;lib\\text.jar\r\n-Xms16m\r\n-Xmx256m\r\n"
NO_PROCESS = 0xFFFFFFFF


# The latest signing time osslsigncode writes correctly: 2049-12-31 23:59:59 UTC.
LATEST_TIME = 2524607999


def environment(env=None):
    """This process's environment without any DERVO_SIGN_ setting, plus env."""
    result = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_SIGN_")}
    result.update(env or {})
    return result


def run(arguments, env=None):
    return subprocess.run(arguments, capture_output=True, text=True, env=environment(env), stdin=subprocess.DEVNULL,
                          timeout=60)


def closed_port():
    """A local TCP port that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def interruptible():
    """Runs in the child before it starts: Ctrl-C ends a program at a terminal, whatever the test runner
    that started these tests does with SIGINT (an ignored signal stays ignored across exec)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def at_a_terminal(arguments):
    """arguments run by util-linux's script on a pseudo-terminal of their own, which becomes their
    controlling terminal; script's exit status is theirs (128 + N when signal N ended them)."""
    return ["script", "-qec", shlex.join(arguments), "/dev/null"]


def in_a_shell(arguments):
    """arguments run by sh, which then prints the exit status it saw (128 + N for signal N)."""
    return ["sh", "-c", '"$0" "$@"; echo "status $?"'] + arguments


def start(command, env=None):
    """Starts command in a session of its own (the test can end all of it), input from a pipe."""
    return subprocess.Popen(command, env=environment(env), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=interruptible)


def finish(process, timeout):
    """process's output and exit status once it ends; ends its session and fails if it takes longer
    than timeout seconds. Its input stays open until it has ended: script, given the end of its input
    while what was typed lies unread, waits two seconds for it to be read."""
    deadline = time.monotonic() + timeout
    output = b""
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([process.stdout], [], [], remaining)[0]:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise AssertionError("still running after %d s:\n%s" % (timeout, output.decode(errors="replace")))
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            break
        output += chunk
    status = process.wait(timeout=max(deadline - time.monotonic(), 1))
    process.stdin.close()
    process.stdout.close()
    return output.decode(errors="replace"), status


def processes_naming(text):
    """Process ids whose command line contains text."""
    found = []
    for name in os.listdir("/proc"):
        try:
            with open(os.path.join("/proc", name, "cmdline"), "rb") as handle:
                if name.isdigit() and text.encode() in handle.read():
                    found.append(int(name))
        except OSError:
            pass
    return found


def command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as handle:
        return handle.read().decode(errors="replace").split("\0")


def parent(pid):
    with open("/proc/%d/stat" % pid) as handle:
        return int(handle.read().rsplit(")", 1)[1].split()[1])


def running(pid):
    """Whether pid is a live process (a zombie, ended but not yet collected, is not)."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            return handle.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class SilentTimeStampServer:
    """A local time-stamp server that takes the request and never answers: osslsigncode waits on it."""

    def __enter__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(4)
        self.socket.settimeout(15)
        self.url = "http://127.0.0.1:%d/private-tsa-path" % self.socket.getsockname()[1]
        self.connections = []
        return self

    def wait_for_request(self):
        """Returns once osslsigncode has connected, so that it is waiting for the answer."""
        self.connections.append(self.socket.accept()[0])

    def __exit__(self, *exc):
        for connection in self.connections:
            connection.close()
        self.socket.close()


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
                os.chmod(target, 0o751)
                done = run(arguments + [target], env)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assert_nothing_secret(done.stdout + done.stderr)
                # Signed in place: the same bytes as the signature made in setUpClass, the same mode, and
                # nothing left of the copy that was renamed over the file.
                self.assertEqual(read(target), read(self.signed))
                self.assertEqual(os.stat(target).st_mode & 0o7777, 0o751)
                self.assertEqual([entry for entry in os.listdir(WORK) if entry.startswith(".dervo-sign")], [])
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
        empty = os.path.join(WORK, "empty password.txt")
        open(empty, "w").close()
        url = "http://127.0.0.1:%d/private-tsa-path" % closed_port()
        cases = {
            # The time-stamp server is asked, so signing fails without the network.
            "time-stamp server unreachable": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file",
                                               self.password_file, "--timestamp-url", url], {}, "could not sign"),
            "time-stamp server from the environment": (
                [SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", self.password_file],
                {"DERVO_SIGN_TIMESTAMP_URL": url}, "could not sign"),
            "wrong password": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", wrong_password],
                               {}, "wrong or missing password for the key"),
            # An encrypted key without its password fails at once instead of waiting for terminal input.
            "no password": ([SIGN, "--cert", self.cert, "--key", self.key], {},
                            "wrong or missing password for the key"),
            "wrong password of a .pfx": ([SIGN, "--pkcs12", self.pfx, "--key-password-file", wrong_password], {},
                                         "wrong or missing password for the .pfx file"),
            "empty password file": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", empty],
                                    {}, "wrong or missing password: the password file given holds none"),
            "missing password file": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file",
                                       self.password_file + ".missing"], {}, "the password file given does not exist"),
            "password file a folder": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", WORK], {},
                                       "the password file given is a folder"),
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

    def sign_options(self, *more):
        return [SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file", self.password_file] + list(more)

    def test_it_never_waits_for_a_password_at_a_terminal(self):
        # The runs below do have a terminal.
        output, status = finish(start(at_a_terminal(["tty"])), 10)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.startswith("/dev/pts/"), output)
        wrong_password = os.path.join(WORK, "wrong password.txt")
        with open(wrong_password, "w") as handle:
            handle.write("not the password\n")
        # OpenSSL itself asks on the terminal for a password it was not given, or was given wrong. The
        # password is typed at once: a signer that read the terminal would sign with it.
        cases = {
            "no password for the key": ([SIGN, "--cert", self.cert, "--key", self.key],
                                        "wrong or missing password for the key"),
            "wrong password for the key": ([SIGN, "--cert", self.cert, "--key", self.key, "--key-password-file",
                                            wrong_password], "wrong or missing password for the key"),
            "no password for the .pfx": ([SIGN, "--pkcs12", self.pfx], "wrong or missing password for the .pfx file"),
            "wrong password for the .pfx": ([SIGN, "--pkcs12", self.pfx, "--key-password-file", wrong_password],
                                            "wrong or missing password for the .pfx file"),
        }
        for name, (arguments, message) in cases.items():
            with self.subTest(name):
                target = os.path.join(WORK, "at a terminal.exe")
                shutil.copyfile(self.unsigned, target)
                started = time.monotonic()
                process = start(at_a_terminal(arguments + [target]))
                process.stdin.write((PASSWORD + "\n").encode())
                process.stdin.flush()
                output, status = finish(process, 20)
                self.assertLess(time.monotonic() - started, 10)
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)
                self.assertNotIn("Enter PEM pass phrase", output)
                self.assertEqual(read(target), read(self.unsigned))

    def test_the_password_may_come_through_a_pipe(self):
        # The way a packager gives it from a keyring: bash's <(secret-tool lookup ...), here <(cat FILE).
        # The script sees /dev/fd/N, the reading end of a pipe. Keys are read twice, so they cannot.
        pipe = '<(cat "$PASSWORD_FILE")'
        cases = {
            "the key's password": ('"$0" --cert "$CERT" --key "$KEY" --key-password-file %s --time "$TIME" '
                                   '--out "$OUT" "$IN"' % pipe, 0, None),
            "the .pfx's password": ('"$0" --pkcs12 "$PFX" --key-password-file %s --out "$OUT" "$IN"' % pipe, 0, None),
            "the key itself": ('"$0" --cert "$CERT" --key <(cat "$KEY") --key-password-file "$PASSWORD_FILE" '
                               '--out "$OUT" "$IN"', 1, "the key file given is not a plain file"),
        }
        for name, (script, code, message) in cases.items():
            with self.subTest(name):
                target = os.path.join(WORK, "piped.exe")
                if os.path.exists(target):
                    os.remove(target)
                done = run(["bash", "-c", script, SIGN],
                           {"CERT": self.cert, "KEY": self.key, "PFX": self.pfx, "PASSWORD_FILE": self.password_file,
                            "TIME": self.time, "IN": self.unsigned, "OUT": target})
                self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                self.assert_nothing_secret(done.stdout + done.stderr)
                if message:
                    self.assertIn(message, done.stderr)
                    self.assertFalse(os.path.exists(target))
                    continue
                verified = self.verify(target)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                if "--time" in script:
                    self.assertEqual(read(target), read(self.signed))

    def test_a_time_stamp_url_with_credentials_draws_a_warning(self):
        # The URL has to be on osslsigncode's command line; the warning says so, the URL is not shown.
        port = closed_port()
        cases = {
            "user name and password": ("http://signer:secret-4471@127.0.0.1:%d/tsa", "holds a user name or password"),
            "access key in the query": ("http://127.0.0.1:%d/tsa?key=secret-4471", "holds a query"),
            "neither": ("http://127.0.0.1:%d/tsa/secret-4471", None),
            "an @ in the path only": ("http://127.0.0.1:%d/tsa/@secret-4471", None),
        }
        for name, (url, warning) in cases.items():
            with self.subTest(name):
                target = os.path.join(WORK, "warned.exe")
                shutil.copyfile(self.unsigned, target)
                done = run(self.sign_options("--timestamp-url", url % port, target))
                # Nothing listens on the port: the signing fails after the warning.
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("could not sign", done.stderr)
                self.assertNotIn("secret-4471", done.stdout + done.stderr)
                if warning:
                    self.assertIn("warning: the time-stamp URL " + warning, done.stderr)
                    self.assertIn("every local user can read", done.stderr)
                else:
                    self.assertNotIn("warning", done.stderr)

    def signing_in_progress(self, name, wrap):
        """Starts wrap(signing command) against a time-stamp server that never answers and waits until
        osslsigncode is waiting for it. Returns the server (to be closed), the process, osslsigncode's
        process id, the script's, the file being signed and the script's folder for temporary files."""
        temporary = os.path.join(WORK, "in progress", name)
        shutil.rmtree(temporary, ignore_errors=True)
        os.makedirs(temporary)
        target = os.path.join(WORK, "in progress.exe")
        shutil.copyfile(self.unsigned, target)
        server = SilentTimeStampServer().__enter__()
        self.addCleanup(server.__exit__)
        process = start(wrap(self.sign_options("--timestamp-url", server.url, target)),
                        {"TMPDIR": temporary})
        self.addCleanup(lambda: process.poll() is not None or os.killpg(process.pid, signal.SIGKILL))
        server.wait_for_request()
        # Only osslsigncode names the temporary folder on its command line (its output goes there).
        signers = processes_naming(temporary)
        self.assertEqual(len(signers), 1)
        self.assertEqual(os.path.basename(command_line(signers[0])[0]), "osslsigncode")
        return server, process, signers[0], parent(signers[0]), target, temporary

    def test_what_other_users_see_while_it_signs(self):
        # Every local user can read each process's command line (ps). The password is never on it; the
        # time-stamp URL is, as the guide says: osslsigncode takes it nowhere else.
        server, process, signer, script, target, _ = self.signing_in_progress("command line", in_a_shell)
        arguments = command_line(signer)
        os.kill(script, signal.SIGTERM)
        finish(process, 15)
        server.__exit__()
        self.assertIn("-readpass", arguments)
        self.assertNotIn(PASSWORD, " ".join(arguments))
        self.assertIn(server.url, arguments)

    def test_an_interrupt_ends_it_at_once_and_cleans_up(self):
        def signal_to_the_script(number):
            return lambda process, script: os.kill(script, number)

        def ctrl_c(process, script):
            process.stdin.write(b"\x03")
            process.stdin.flush()

        def timeout_at_a_terminal(arguments):
            return at_a_terminal(["timeout", "2"] + arguments)

        # How the script runs, how it is interrupted, and the status its caller sees: a shell's report,
        # or script's exit status, which is that of the command at the terminal.
        cases = {
            "INT": (in_a_shell, signal_to_the_script(signal.SIGINT), "status 130"),
            "TERM": (in_a_shell, signal_to_the_script(signal.SIGTERM), "status 143"),
            "HUP": (in_a_shell, signal_to_the_script(signal.SIGHUP), "status 129"),
            "Ctrl-C at a terminal": (at_a_terminal, ctrl_c, 130),
            # timeout sends TERM after 2 seconds, and reports 124 when that ended the command.
            "timeout at a terminal": (timeout_at_a_terminal, lambda process, script: None, 124),
        }
        for name, (wrap, interrupt, expected) in cases.items():
            with self.subTest(name):
                server, process, signer, script, target, temporary = self.signing_in_progress(name, wrap)
                started = time.monotonic()
                interrupt(process, script)
                output, status = finish(process, 15)
                self.assertLess(time.monotonic() - started, 5, output)
                # osslsigncode is stopped too, not left waiting for the server.
                self.assertFalse(running(signer), output)
                server.__exit__()
                if isinstance(expected, str):
                    self.assertEqual(output.splitlines()[-1], expected, output)
                else:
                    self.assertEqual(status, expected, output)
                self.assertEqual(os.listdir(temporary), [])
                self.assertEqual(read(target), read(self.unsigned))
                self.assertNotIn("awk", output)
                self.assertNotIn("private-tsa-path", output)
                self.assert_nothing_secret(output)

    def test_signing_time_out_of_osslsigncodes_range_is_refused(self):
        # Tried with osslsigncode 2.9: a later time comes out as a malformed UTCTime, larger ones fail or
        # crash it, those just under 2^64 wrap round to 1969, and 2^64 - 1 or more become the current time.
        refused = {
            "past 64 bits": ("99999999999999999999", {}),
            "the largest 64-bit number": ("18446744073709551615", {}),
            "just under 2^64": ("18446744073709551614", {}),
            "2^63": ("9223372036854775808", {}),
            "2100": ("4102444800", {}),
            "the first second of 2050": (str(LATEST_TIME + 1), {}),
            "from the environment": (None, {"DERVO_SIGN_TIME": str(LATEST_TIME + 1)}),
        }
        for name, (value, env) in refused.items():
            with self.subTest(name):
                target = os.path.join(WORK, "timed.exe")
                shutil.copyfile(self.unsigned, target)
                done = run(self.sign_options(*(["--time", value] if value else []), target), env)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("--time must be at most %d (2049-12-31 23:59:59 UTC)" % LATEST_TIME, done.stderr)
                self.assertEqual(read(target), read(self.unsigned))
        for value in ("12a", "-1", "1.5"):
            with self.subTest(value):
                done = run(self.sign_options("--time", value, target))
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("--time takes whole seconds since 1970", done.stderr)
        accepted = {
            "the last second of 2049": (str(LATEST_TIME), "Dec 31 23:59:59 2049 GMT"),
            "leading zeros": ("000000000000" + str(LATEST_TIME), "Dec 31 23:59:59 2049 GMT"),
            "the first second of 1970": ("0", "Jan  1 00:00:00 1970 GMT"),
        }
        for name, (value, shown) in accepted.items():
            with self.subTest(name):
                target = os.path.join(WORK, "timed.exe")
                shutil.copyfile(self.unsigned, target)
                done = run(self.sign_options("--time", value, target))
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                verified = self.verify(target)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("Signing time: " + shown + "\n", verified.stdout)

    def test_a_symbolic_link_is_not_signed_in_place(self):
        folder = os.path.join(WORK, "links")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        real = os.path.join(folder, "dervo.exe")
        shutil.copyfile(self.unsigned, real)
        link = os.path.join(folder, "link.exe")
        os.symlink("dervo.exe", link)
        other = os.path.join(folder, "other.exe")
        shutil.copyfile(self.unsigned, other)
        cases = {
            "in place": ([link], "link.exe is a symbolic link: signing it in place would replace the link"),
            "--out a link": (["--out", link, other], "link.exe is a symbolic link: writing there would replace"),
        }
        for name, (arguments, message) in cases.items():
            with self.subTest(name):
                done = run(self.sign_options("--time", self.time, *arguments))
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(os.readlink(link), "dervo.exe")
                self.assertEqual(read(real), read(self.unsigned))
                self.assertEqual(read(other), read(self.unsigned))
        with self.subTest("a link read, the signed file written elsewhere"):
            signed = os.path.join(folder, "signed.exe")
            done = run(self.sign_options("--time", self.time, "--out", signed, link))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(read(signed), read(self.signed))
            self.assertEqual(os.readlink(link), "dervo.exe")
            self.assertEqual(read(real), read(self.unsigned))

    def test_without_a_file_it_signs_the_build_into_build_signed(self):
        # A copy of the script in a tree of its own, so that the repository's build/ is not touched. The
        # tree's build has both executables and no installer settings: both are signed, and no installer.
        # (dervo_installer_release signs a release with its installer.)
        top = os.path.join(WORK, "tree")
        os.makedirs(os.path.join(top, "tools"))
        os.makedirs(os.path.join(top, "build", "windows", "packaged"))
        shutil.copy2(SIGN, os.path.join(top, "tools", "sign"))
        for name in ("dervo.exe", "packaged/dervo.exe"):
            shutil.copyfile(self.unsigned, os.path.join(top, "build", "windows", name))
        done = run([os.path.join(top, "tools", "sign"), "--time", self.time],
                   {"DERVO_SIGN_CERT": self.cert, "DERVO_SIGN_KEY": self.key,
                    "DERVO_SIGN_KEY_PASSWORD_FILE": self.password_file})
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for name in ("dervo.exe", "packaged/dervo.exe"):
            with self.subTest(name):
                self.assertEqual(read(os.path.join(top, "build", "windows", name)), read(self.unsigned))
                self.assertEqual(read(os.path.join(top, "build", "signed", name)), read(self.signed))
        self.assertEqual(sorted(os.listdir(os.path.join(top, "build", "signed"))), ["dervo.exe", "packaged"])
        # --out goes with a file: the release has three.
        done = run([os.path.join(top, "tools", "sign"), "--out", os.path.join(WORK, "x.exe")],
                   {"DERVO_SIGN_CERT": self.cert, "DERVO_SIGN_KEY": self.key})
        self.assertEqual(done.returncode, 1)
        self.assertIn("--out goes with a FILE", done.stderr)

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
