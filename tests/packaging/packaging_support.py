"""What the packaging suites share beyond tests/support.py: the Windows test programs and the stand-in
VM's record, as the end-to-end suites read them (tests/e2e/harness.py, wintools.py), and a throwaway
signing certificate."""

import os
import subprocess

from tests.e2e import harness, wintools


def program(name):
    """A Windows test program of the build under test (DERVO_TEST_PROGRAMS)."""
    return os.path.join(wintools.programs_dir(), name)


def read_vm_arguments(directory, timeout=harness.RECORD_TIMEOUT):
    """The argument vector the stand-in VM recorded in directory, or None when it left no record."""
    record = harness.read_record(directory, wintools.UNIT_DIGITS, timeout)
    return None if record is None else record["argv"]


def make_certificate(directory, password):
    """A throwaway code-signing certificate and its key, encrypted with password, made by openssl in
    directory; returns the paths of the certificate, the key and a file holding the password."""
    password_file = os.path.join(directory, "key password.txt")
    with open(password_file, "w") as handle:
        handle.write(password + "\n")
    cert = os.path.join(directory, "signing cert.pem")
    key = os.path.join(directory, "signing key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2",
                    "-subj", "/CN=Dervo throwaway code signing", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", key, "-out", cert, "-passout", "file:" + password_file],
                   check=True, capture_output=True)
    return cert, key, password_file
