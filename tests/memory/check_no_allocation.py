#!/usr/bin/python3
"""The POSIX launcher allocates nothing of its own: valgrind's heap summary of a whole run shows no
allocation at all, for a run that starts the VM and for one whose classpath file cannot be opened.

Usage: check_no_allocation.py DERVO VM_STAND_IN WORK_DIRECTORY
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

HEAP_SUMMARY = re.compile(r"total heap usage: ([\d,]+) allocs, ([\d,]+) frees, ([\d,]+) bytes allocated")


class NoAllocationTest(unittest.TestCase):
    launcher = stand_in = work = None

    def run_under_valgrind(self, directory, argv):
        """The heap summary of one run of the launcher (not of the VM it starts): allocs, frees, bytes."""
        completed = subprocess.run(
            ["valgrind", "--trace-children=no", "--error-exitcode=99", self.launcher] + argv,
            cwd=directory, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120,
            env={key: value for key, value in os.environ.items() if key != "PATH"})
        self.assertNotEqual(completed.returncode, 99, completed.stderr)
        summaries = HEAP_SUMMARY.findall(completed.stderr)
        self.assertEqual(len(summaries), 1, completed.stderr)
        return tuple(int(number.replace(",", "")) for number in summaries[0])

    def case_directory(self, name, classpath_file):
        directory = os.path.join(self.work, name)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        if classpath_file:
            with open(os.path.join(directory, "dervoeditorclasspath"), "wb") as handle:
                handle.write(b"lib/a.jar\r\n-Xms64m\r\n-Xmx512m\r\n")
        shutil.copy(self.stand_in, os.path.join(directory, "javaw.exe"))
        return directory

    def test_no_heap_allocation_in_a_whole_run(self):
        cases = [
            ("start", True, ["my document.txt", "x", "javaw"]),
            ("open error", False, ["-cp", "missing"]),
        ]
        for name, classpath_file, argv in cases:
            with self.subTest(name):
                directory = self.case_directory(name.replace(" ", "-"), classpath_file)
                self.assertEqual(self.run_under_valgrind(directory, argv), (0, 0, 0))
                # The run did what it does: the report is there.
                self.assertTrue(os.path.exists(os.path.join(directory, "dervo.out")))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is not installed: make deps installs it")
    NoAllocationTest.launcher, NoAllocationTest.stand_in, NoAllocationTest.work = map(os.path.abspath, sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
