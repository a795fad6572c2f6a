"""The packaged build's messages chosen at build time, DERVO_MESSAGES: real configures of the POSIX preset in
a scratch folder. A packager's file (here a German translation with a support line) is checked and built in,
and the packaged build, started where it finds no classpath file, says so in those words on standard error;
a file that cannot be used stops the configure with a message that names the setting and what is wrong, and
how to clear it. The Windows build takes the same header from the same check; its message box shows the
text the unit tests hold.

Environment (set by the build's ctest entry): DERVO_SOURCE_DIR (the source tree, where the presets are),
DERVO_CMAKE (the cmake executable), DERVO_SETTING_WORK (a scratch directory, emptied first).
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
                    "message-texts")
BUILD = os.path.join(WORK, "build")
DEFAULTS = os.path.join(SOURCE, "resources", "messages.txt")

# The German texts: every key of ours, each with the values its English text uses.
GERMAN = {
    "default_file_missing": "Der Editor startet nicht: seine Klassenpfad-Datei (dervoeditorclasspath oder "
                            "classpath) fehlt im Ordner \"%d\".\\n\\nInstallieren Sie den Editor neu.",
    "support": "Hilfe: https://example.org/dervo/hilfe (100 %% kostenlos)",
}


def read_defaults():
    """[(key, text)] of our own file, as written there."""
    entries = []
    with open(DEFAULTS, encoding="utf-8") as handle:
        for line in handle:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                key, _, text = line.partition(":")
                entries.append((key, text[1:] if text.startswith(" ") else text))
    return entries


def messages_file(name, replace=None, drop=(), extra="", raw=None):
    """A messages file in the scratch folder: our own texts, with replace's texts in place of theirs,
    without the keys in drop and with the lines of extra added; or raw bytes as they are."""
    path = os.path.join(WORK, name)
    if raw is None:
        lines = ["# %s" % name]
        for key, text in read_defaults():
            if key not in drop:
                lines.append("%s: %s" % (key, (replace or {}).get(key, text)))
        raw = ("\n".join(lines) + "\n" + extra).encode("utf-8")
    with open(path, "wb") as handle:
        handle.write(raw)
    return path


def one_line(text):
    return re.sub(r"\s+", " ", text)


def configure(*options):
    done = subprocess.run([CMAKE, "--preset", "posix", "-B", BUILD, "-DDERVO_BUILD_TESTS=OFF", "-UDERVO_MESSAGES"]
                          + list(options), cwd=SOURCE, stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, one_line((done.stdout + done.stderr).decode("utf-8", "surrogateescape"))


class MessageTextsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)

    def test_a_translation_with_a_support_line_is_what_the_user_reads(self):
        status, output = configure("-DDERVO_MESSAGES=" + messages_file("deutsch.txt", GERMAN))
        self.assertEqual(status, 0, output)
        subprocess.run([CMAKE, "--build", BUILD, "--target", "dervo_packaged"], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)
        install = os.path.join(WORK, "install")
        os.makedirs(install)
        launcher = os.path.join(install, "dervo")
        shutil.copy(os.path.join(BUILD, "packaged", "dervo"), launcher)
        state = os.path.join(WORK, "state")
        environment = dict(os.environ, XDG_STATE_HOME=state)
        done = subprocess.run([launcher], cwd=WORK, env=environment, stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(done.returncode, 255)
        report = os.path.join(state, "Dervo", "dervo.out")
        self.assertEqual(support.read(report), b"Error opening =classpath\r\n")
        self.assertEqual(done.stderr.decode("utf-8"),
                         "Dervo: Der Editor startet nicht: seine Klassenpfad-Datei (dervoeditorclasspath oder classpath) "
                         "fehlt im Ordner \"%s\".\n\nInstallieren Sie den Editor neu.\n\nThe launch report is in \"%s\"."
                         "\n\nHilfe: https://example.org/dervo/hilfe (100 %% kostenlos)\n" % (install, report))

    def test_files_that_cannot_be_used_are_refused(self):
        cases = [
            ("a value left out", messages_file("lacking.txt", {"report": "Bericht: siehe Ordner."}),
             "the text of report lacks %R"),
            ("a value it has no value for", messages_file("extra.txt", {"empty_file_name": "Leerer Name in %d."}),
             "the text of empty_file_name uses %d, which it has no value for"),
            ("a key left out", messages_file("missing.txt", drop=("no_java",)), "missing.txt lacks no_java"),
            ("an unknown key", messages_file("unknown.txt", extra="greeting: Hallo\n"),
             "greeting is no message of the launcher"),
            ("a lone percent sign", messages_file("percent.txt", {"support": "100 % frei"}),
             "uses % , which it has no value for"),
            ("not UTF-8", messages_file("latin1.txt", raw=b"report: Bericht in \xe4 %R\n"), "is not UTF-8 text"),
            ("an escape it does not know", messages_file("escape.txt", {"own_folder": "Ordner\\tfehlt"}),
             "a backslash must be followed by n"),
            ("an empty text", messages_file("empty.txt", {"no_java": ""}), "the text of no_java is empty"),
            ("no file", os.path.join(WORK, "absent.txt"), "which is not a file"),
        ]
        for name, path, problem in cases:
            with self.subTest(name):
                status, output = configure("-DDERVO_MESSAGES=" + path)
                self.assertNotEqual(status, 0, output)
                self.assertIn("DERVO_MESSAGES", output)
                self.assertIn(problem, output)
                self.assertIn("cmake -U DERVO_MESSAGES ", output)


if __name__ == "__main__":
    unittest.main()
