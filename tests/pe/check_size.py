#!/usr/bin/python3
"""Holds dervo.exe to its size budget, and says where the bytes went when it is over.

Usage: /usr/bin/python3 tests/pe/check_size.py PATH/TO/dervo.exe BUDGET_BYTES [unittest options]

The launcher only starts the editor's VM: its image is the start-up code of the runtime, our code, the
manifest, the icon and the version information. A change that makes it grow past the budget (a
heavier runtime function pulled in, an icon stored uncompressed, a lost link option) fails here with
the biggest sections and resources named, so the cause is visible without another tool.
"""

import os
import sys
import unittest

from tools.pe_layout import file_layout, resource_sizes

EXE_PATH = None
BUDGET = None


def over_budget_report(path, budget):
    """The failure message: size, excess, and the biggest parts of the file and of its resources."""
    size = os.path.getsize(path)
    parts = sorted(file_layout(path), key=lambda item: -item[1])
    lines = ["%s is %d bytes, %d over its budget of %d bytes." % (os.path.basename(path), size, size - budget, budget),
             "Biggest sections (bytes in the file, each padded to the file alignment):"]
    lines += ["  %-24s %6d" % (name, nbytes) for name, nbytes in parts if nbytes]
    resources = resource_sizes(path)
    if resources:
        lines.append("Resources (bytes of data, inside .rsrc):")
        lines += ["  %-24s %6d" % (name, nbytes) for name, nbytes in resources]
    return "\n".join(lines)


class SizeBudgetTest(unittest.TestCase):
    longMessage = False

    def test_within_budget(self):
        size = os.path.getsize(EXE_PATH)
        print("%s: %d bytes, budget %d" % (os.path.basename(EXE_PATH), size, BUDGET))
        self.assertLessEqual(size, BUDGET, over_budget_report(EXE_PATH, BUDGET))

    def test_report_accounts_for_every_byte_biggest_first(self):
        # The message a failure gives must be right: the parts add up to the file, biggest first.
        size = os.path.getsize(EXE_PATH)
        parts = file_layout(EXE_PATH)
        self.assertEqual(sum(nbytes for _, nbytes in parts), size, "parts %r do not add up to %d" % (parts, size))
        names = [name for name, _ in parts]
        for expected in (".text", ".rsrc"):
            self.assertIn(expected, names)
        report = over_budget_report(EXE_PATH, 512)
        listed = [line.split()[0] for line in report.splitlines()[2:] if line.startswith("  ")]
        biggest = max(parts, key=lambda item: item[1])[0]
        self.assertEqual(listed[0], biggest.split()[0], report)
        self.assertIn("%d over its budget of 512" % (size - 512), report)
        self.assertIn("manifest", report)
        self.assertIn("icon images", report)


def main(argv):
    global EXE_PATH, BUDGET
    if len(argv) < 3 or not argv[2].isdigit():
        sys.stderr.write("usage: %s PATH/TO/dervo.exe BUDGET_BYTES [unittest options]\n" % argv[0])
        return 2
    EXE_PATH, BUDGET = argv[1], int(argv[2])
    if not os.path.isfile(EXE_PATH):
        sys.stderr.write("%s: no such file: %s\n" % (argv[0], EXE_PATH))
        return 2
    program = unittest.main(argv=[argv[0]] + argv[3:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
