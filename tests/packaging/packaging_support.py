"""What the packaging suites share: the Windows test programs, the stand-in VM's record and a throwaway
signing certificate.

The stand-in VM (vm_recorder.exe, copied as javaw.exe) writes vm-record.txt into its current directory,
one key=value a line, its arguments as argv0, argv1, ... in hex, four digits a UTF-16 code unit; it
renames the finished file into place, so a record that exists is whole.
"""

import os
import subprocess
import time

RECORD_NAME = "vm-record.txt"


def programs_dir():
    """The folder of run_exact.exe and vm_recorder.exe, from DERVO_TEST_PROGRAMS (set by ctest)."""
    directory = os.environ.get("DERVO_TEST_PROGRAMS", "")
    if not directory:
        raise RuntimeError("DERVO_TEST_PROGRAMS is not set: point it at the folder of run_exact.exe")
    return directory


def program(name):
    return os.path.join(programs_dir(), name)


def read_vm_arguments(directory, timeout=10):
    """The argument vector the stand-in VM recorded in directory, or None when it left no record."""
    path = os.path.join(directory, RECORD_NAME)
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.02)
    arguments = {}
    with open(path, "r", encoding="ascii") as handle:
        for line in handle.read().splitlines():
            key, _, value = line.partition("=")
            if key.startswith("argv") and key[4:].isdigit():
                units = bytes.fromhex(value)
                # Four hex digits a unit, most significant first.
                text = b"".join(units[i:i + 2][::-1] for i in range(0, len(units), 2)).decode("utf-16-le")
                arguments[int(key[4:])] = text
    return [arguments[i] for i in sorted(arguments)]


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
