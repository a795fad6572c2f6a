"""The branding settings' checker (resources/check_branding.py) as the build calls it: KIND NAME -- VALUE.
The real configures with branded settings are tests/pe/test_branded_build.py."""

import contextlib
import io
import unittest

from resources import check_branding


def checked(*arguments: str) -> tuple[int, str]:
    """The exit status and the printed line of one call."""
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        status = check_branding.main(arguments)
    return status, printed.getvalue().strip()


class ValueAfterDashesTest(unittest.TestCase):
    def test_a_value_that_begins_with_a_dash_is_checked_as_a_value(self) -> None:
        # (kind, value, the exit status, a part of the line printed)
        cases = [
            ("folder", "-x", 0, ""),
            ("text", "--help", 0, ""),
            ("text", "-", 0, ""),
            ("folder", "-a/b", 1, "it holds '/'"),
            ("folder", "-name.", 1, "it ends in a dot"),
            # CMake keeps a trailing blank only from a cache or preset file; Windows drops it from a folder's name.
            ("folder", "Dervo ", 1, "it ends in a blank"),
        ]
        for kind, value, status, line in cases:
            with self.subTest(kind=kind, value=value):
                seen_status, seen_line = checked(kind, "DERVO_PRODUCT_NAME", "--", value)
                self.assertEqual(seen_status, status, seen_line)
                self.assertIn(line, seen_line)
                if status == 0:
                    self.assertEqual(seen_line, "")


if __name__ == "__main__":
    unittest.main()
