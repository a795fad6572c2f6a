"""Helpers for end-to-end tests of the POSIX launcher.

The stand-in VM (tests/programs/posix/vm_recorder.cpp) writes the record that harness.read_record
reads: text as hex bytes, UNIT_DIGITS digits each.
"""

import os
import subprocess
import tempfile

# Hex digits per unit of text in the stand-in VM's record: bytes.
UNIT_DIGITS = 2


def _completed(launcher, argv, cwd, path, extra_env, timeout, stderr):
    environment = {key: value for key, value in os.environ.items() if key.upper() != "PATH"}
    if path is not None:
        environment["PATH"] = path
    environment.update(extra_env or {})
    arguments = [a if isinstance(a, bytes) else a.encode("latin-1") for a in argv]
    return subprocess.run(arguments, executable=launcher, cwd=cwd, env=environment,
                          stdin=subprocess.DEVNULL, stderr=stderr, timeout=timeout)


def run(launcher, argv, cwd, path=None, extra_env=None, timeout=30):
    """Runs the launcher with exactly this argv (element 0 included; str elements are taken as
    latin-1 bytes) in cwd. PATH is removed unless given. Returns the exit status (0 to 255)."""
    return _completed(launcher, argv, cwd, path, extra_env, timeout, None).returncode


def run_capturing_errors(launcher, argv, cwd, path=None, extra_env=None, timeout=30):
    """As run; returns the exit status and what standard error held when the launcher ended. It goes to
    a file rather than a pipe: a VM that the launcher started inherits it, and reading a pipe to its end
    would wait for the VM too."""
    with tempfile.TemporaryFile() as errors:
        code = _completed(launcher, argv, cwd, path, extra_env, timeout, errors).returncode
        errors.seek(0)
        return code, errors.read()
