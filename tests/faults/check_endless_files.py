"""Classpath files that never end, or end only after a gigabyte: the launcher reads a bounded number of
bytes from them, counted by strace on every read of the file, and starts no VM.

    check_endless_files.py posix|windows LAUNCHER WORK_DIR

A token longer than its field (8191 bytes) means no VM will be started, so the launcher stops reading at
the byte that does not fit: a file of zero bytes gives up after exactly one field and that byte. Whatever
the file, no more is read than the three fields can hold plus the whitespace before each token. The
Windows build runs under Wine (WINEPREFIX from the environment), where a link to /dev/zero can be opened;
the POSIX build opens regular files only, so there it meets a sparse file instead and refuses the link.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

TOKEN_CAPACITY = 8192        # bytes of one field, its NUL included
THREE_FIELDS = 3 * TOKEN_CAPACITY
GIBIBYTE = 1 << 30
REPORT = "dervo.out"
CLASSPATH_FILE = "dervoeditorclasspath"

# One line per read of the traced file: "PID read(FD, ..., ASKED) = GOT".
READ_LINE = re.compile(r"^\d+\s+(?:read|readv)\(.*\)\s+=\s+(-?\d+)")


class Run:
    def __init__(self, platform, launcher, work):
        self.platform = platform
        self.launcher = launcher
        self.work = work

    def directory(self, name):
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def launch(self, cwd, traced):
        """Runs the launcher in cwd; returns the bytes it read from traced and the report."""
        log = os.path.join(cwd, "reads.log")
        command = [self.launcher] if self.platform == "posix" else ["wine", self.launcher]
        # Only the reads of the traced file stop the traced processes and reach the log. The launcher reads
        # on from where it is (read); Wine itself peeks at the first bytes once with pread64 when it opens
        # a file, which is not the launcher's reading, so reads at an offset are left out.
        strace = ["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=read,readv", "-P", traced, "-o", log]
        environment = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
        # Output goes to files: a wineserver started here must not hold a pipe of ours open.
        with open(os.path.join(cwd, "launcher.out"), "wb") as output:
            subprocess.run(strace + command, cwd=cwd, env=environment, stdin=subprocess.DEVNULL, stdout=output,
                           stderr=subprocess.STDOUT, timeout=300, check=False)
        read = 0
        with open(log, encoding="latin-1") as lines:
            for line in lines:
                match = READ_LINE.match(line)
                if match and int(match.group(1)) > 0:
                    read += int(match.group(1))
        print(f"{os.path.basename(cwd)}: {read} bytes read", file=sys.stderr)
        with open(os.path.join(cwd, REPORT), "rb") as handle:
            return read, handle.read()


def report(*lines):
    return b"".join(line + b"\r\n" for line in lines)


# A first token that does not fit: no VM, the report shows the empty options and no document.
NO_START = report(b"-1", CLASSPATH_FILE.encode(), b"", b"", b"", b"javaw")


class EndlessFiles(unittest.TestCase):
    runner = None

    def sparse_file(self, cwd, head):
        """A classpath file of head followed by zero bytes, a gibibyte in all, holding no data blocks."""
        path = os.path.join(cwd, CLASSPATH_FILE)
        with open(path, "wb") as handle:
            handle.write(head)
        os.truncate(path, GIBIBYTE)
        return path

    def test_sparse_file_of_zero_bytes_is_read_for_one_field(self):
        cwd = self.runner.directory("sparse")
        path = self.sparse_file(cwd, b"")
        read, written = self.runner.launch(cwd, path)
        # 0x00 is a token byte: the first token fills its field and the next byte shows it does not fit.
        self.assertEqual(read, TOKEN_CAPACITY)
        self.assertEqual(written, NO_START)

    def test_sparse_file_after_whitespace_and_two_tokens(self):
        cwd = self.runner.directory("sparse-third")
        head = b"\r\n" * 1000 + b"cp o1 "
        path = self.sparse_file(cwd, head)
        read, written = self.runner.launch(cwd, path)
        self.assertEqual(read, len(head) + TOKEN_CAPACITY)
        self.assertEqual(written, report(b"-1", CLASSPATH_FILE.encode(), b"o1", b"", b"", b"javaw"))

    def test_sparse_tail_after_three_tokens_is_left_unread(self):
        cwd = self.runner.directory("sparse-tail")
        head = b"  cp o1 o2 "
        path = self.sparse_file(cwd, head)
        read, written = self.runner.launch(cwd, path)
        self.assertLessEqual(read, head.count(b" ") + THREE_FIELDS)
        self.assertLess(read, GIBIBYTE // 1024)
        # The tokens fit, so the run goes on to start the VM: there is none here to start.
        self.assertEqual(written, report(b"-1", CLASSPATH_FILE.encode(), b"o1", b"o2", b"", b"javaw"))

    def test_link_to_dev_zero(self):
        cwd = self.runner.directory("zero")
        os.symlink("/dev/zero", os.path.join(cwd, CLASSPATH_FILE))
        read, written = self.runner.launch(cwd, "/dev/zero")
        if self.runner.platform == "windows":
            # Wine opens it: an endless token, read up to the byte that does not fit.
            self.assertEqual(read, TOKEN_CAPACITY)
            self.assertEqual(written, NO_START)
        else:
            # Not a regular file: it cannot be opened, so nothing is read from it.
            self.assertEqual(read, 0)
            self.assertEqual(written, report(b"Error opening =" + CLASSPATH_FILE.encode()))


if __name__ == "__main__":
    EndlessFiles.runner = Run(sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    unittest.main(argv=sys.argv[:1] + ["-v"])
