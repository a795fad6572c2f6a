"""The checker of the packaged build's messages (resources/make_message_texts.py), its functions called
directly on files in a scratch folder: what it refuses, the limit on a text's length against the launcher's
room for a message, and the build's rule that runs it again when it changes. The real configures with a
packager's file are tests/packaging/test_message_texts.py.

Environment (set by the build's ctest entry): DERVO_BUILD_DIR, the configured build folder whose rules are
read; without it, build/posix.
"""

import os
import re
import tempfile
import unittest

from resources import make_message_texts as checker
from tests import support

DEFAULTS = support.source("resources", "messages.txt")


def read_constant(relative: str, name: str) -> int:
    """The value of `constexpr size_t name = N;` in a source of the launcher."""
    with open(support.source(*relative.split("/")), encoding="utf-8") as handle:
        found = re.search(r"constexpr size_t %s = (\d+);" % name, handle.read())
    if found is None:
        raise AssertionError("%s defines no %s" % (relative, name))
    return int(found.group(1))


def longest_values() -> dict[str, int]:
    """The most bytes each value can take in a message, as launcher/failure/failure_message.cpp writes it."""
    name_capacity = read_constant("launcher/failure/failure_message.cpp", "kNameCapacity")
    shown_characters = read_constant("launcher/failure/failure_message.cpp", "kShownCharacters")
    # A name is shown whole up to kShownCharacters characters of at most 4 bytes, else cut and "..." added.
    shown_name = min(shown_characters * 4 + len("..."), name_capacity - 1)
    decimal = len(str(2**32 - 1))
    return {
        "o": shown_name, "d": shown_name, "f": shown_name, "a": shown_name, "p": shown_name,
        # The report's location and the system's words are shown whole, as far as their buffers go.
        "R": name_capacity - 1, "e": name_capacity - 1,
        # One of the value_ texts, each within the limit itself.
        "t": checker.TEXT_LIMIT,
        "n": decimal, "P": decimal,
        # A character of at most 4 bytes, then " (U+" and up to 8 hexadecimal digits and ")".
        "c": 4 + len(" (U+") + 8 + len(")"),
        "v": len("javaw"),
        # cmake/packaged_build.cmake refuses a longer DERVO_RUNTIME_DIRECTORY.
        "r": 200,
    }


def placeholder_letters(text: str) -> list[str]:
    """The letter of every value a template uses, a repeated one as often as it stands there."""
    return re.findall(r"%([^%])", text.replace("%%", ""))


class Scratch(unittest.TestCase):
    def setUp(self) -> None:
        self.folder = tempfile.TemporaryDirectory(prefix="dervo-messages-")
        self.addCleanup(self.folder.cleanup)

    def messages_file(self, replace: dict[str, str]) -> str:
        """Our own English file with replace's texts (written as the file writes them) in place of theirs."""
        lines = []
        with open(DEFAULTS, encoding="utf-8") as handle:
            for line in handle:
                key = line.partition(":")[0]
                lines.append("%s: %s\n" % (key, replace[key]) if key in replace else line)
        path = os.path.join(self.folder.name, "messages.txt")
        with open(path, "w", encoding="utf-8") as handle:
            handle.writelines(lines)
        return path

    def assert_refused(self, replace: dict[str, str], reason: str) -> None:
        with self.assertRaises(checker.Refused) as refused:
            checker.check(self.messages_file(replace), DEFAULTS)
        self.assertIn(reason, str(refused.exception))


class PercentSignTest(Scratch):
    def test_percent_signs_and_values(self) -> None:
        # (the support text as the file writes it, the template the header receives, in which the launcher
        # reads %% as a percent sign, or why it is refused)
        cases = [
            ("Call 100%%\\nor write", "Call 100%%\nor write", None),
            ("100%% free", "100%% free", None),
            ("ends in 100%%", "ends in 100%%", None),
            ("%%%%", "%%%%", None),
            ("Call 100%\\nor write", None, "right before a line break"),
            ("Call 100%%%\\nor write", None, "right before a line break"),
            ("ends in 100%", None, "ends with a lone %"),
            ("ends in 100%%%", None, "ends with a lone %"),
            ("100% free", None, "uses % , which it has no value for"),
            ("see %d", None, "uses %d, which it has no value for"),
        ]
        for written, text, reason in cases:
            with self.subTest(written):
                if reason is None:
                    self.assertEqual(checker.check(self.messages_file({"support": written}), DEFAULTS)["support"],
                                     text)
                else:
                    self.assert_refused({"support": written}, reason)

    def test_a_value_before_a_line_break_is_a_value(self) -> None:
        texts = checker.check(self.messages_file({"report": "Report:\\n%R\\nend"}), DEFAULTS)
        self.assertEqual(texts["report"], "Report:\n%R\nend")


class TextLimitTest(Scratch):
    def test_a_text_is_at_most_the_limit_in_bytes(self) -> None:
        # Ω takes two bytes in UTF-8: the limit counts bytes, not characters.
        for length, accepted in ((checker.TEXT_LIMIT, True), (checker.TEXT_LIMIT + 1, False)):
            text = "Ω" * (length // 2) + "x" * (length % 2)
            with self.subTest(length=length):
                if accepted:
                    self.assertEqual(checker.check(self.messages_file({"support": text}), DEFAULTS)["support"], text)
                else:
                    self.assert_refused({"support": text}, "the text of support is %d bytes long; at most %d fit"
                                        % (length, checker.TEXT_LIMIT))

    def test_every_message_at_its_longest_fits_the_launchers_room(self) -> None:
        # A message is its text, then the report text and the support text as paragraphs of their own, each
        # at the limit, with the values its English text uses at their longest.
        capacity = read_constant("launcher/failure/failure_message.h", "kFailureMessageCapacity")
        longest = longest_values()
        defaults = checker.read_texts(DEFAULTS)

        def at_longest(key: str) -> int:
            letters = placeholder_letters(defaults[key][0])
            return checker.TEXT_LIMIT - 2 * len(letters) + sum(longest[letter] for letter in letters)

        paragraphs = len("\n\n") + at_longest("report") + len("\n\n") + at_longest("support")
        for key in defaults:
            if key in ("report", "support") or key.startswith("value_"):
                continue
            with self.subTest(key):
                # The NUL that ends the text takes a byte too.
                self.assertLessEqual(at_longest(key) + paragraphs + 1, capacity)


class RebuildTest(unittest.TestCase):
    def test_the_header_is_made_again_when_the_checker_changes(self) -> None:
        # The header is made when the build is configured; the build configures again when a file that
        # configuring read has changed, the checker among them.
        build = os.environ.get("DERVO_BUILD_DIR") or support.source("build", "posix")
        with open(os.path.join(build, "build.ninja"), encoding="utf-8") as handle:
            rules = handle.read()
        rerun = re.search(r"^build build\.ninja: RERUN_CMAKE \|(.*)$", rules, re.MULTILINE)
        self.assertIsNotNone(rerun, "no rule configures the build again")
        assert rerun is not None
        inputs = rerun.group(1).split()
        for script in ("make_message_texts.py", "messages.txt"):
            with self.subTest(script):
                self.assertIn(os.path.join(support.REPOSITORY, "resources", script), inputs)


if __name__ == "__main__":
    unittest.main()
