"""Helpers for end-to-end tests of the POSIX launcher.

The stand-in VM (tests/programs/posix/vm_recorder.cpp) writes the record that harness.read_record
reads: text as hex bytes, UNIT_DIGITS digits each.
"""

import os
import subprocess
import tempfile

from tests import support

# Hex digits per unit of text in the stand-in VM's record: bytes.
UNIT_DIGITS = 2
# The exit status of a run that started nothing, -1, as the shell sees it: its low byte.
NO_PROCESS = 255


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


def run_together(launcher, argvs, cwd, path=None, extra_env=None, timeout=30):
    """Runs the launcher once for each argv of argvs, all at the same moment: each waits, in a shell, at a
    gate (a FIFO) until every one waits there, and then all become the launcher at once. Element 0 of each
    argv is left out: the shell starts the launcher by its path, which is then its element 0; the others
    are taken as in run. Returns the exit statuses in the order of argvs."""
    environment = {key: value for key, value in os.environ.items() if key.upper() != "PATH"}
    if path is not None:
        environment["PATH"] = path
    environment.update(extra_env or {})
    with tempfile.TemporaryDirectory() as gate_folder:
        gate = os.path.join(gate_folder, "gate")
        os.mkfifo(gate)
        # Read and write: the shells' opens for reading never wait for a writer, and a line written for
        # each of them stays in the FIFO until it reads it.
        gate_descriptor = os.open(gate, os.O_RDWR)
        processes = []
        try:
            for argv in argvs:
                arguments = [a if isinstance(a, bytes) else a.encode("latin-1") for a in argv[1:]]
                processes.append(subprocess.Popen(["/bin/sh", "-c", 'read _ < "$0"; exec "$@"', gate, launcher]
                                                  + arguments, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL))

            def waiting(process):
                try:
                    return os.readlink("/proc/%d/fd/0" % process.pid) == gate
                except OSError:
                    return False
            # A shell that comes late still finds its line: it only starts later.
            support.wait_for(lambda: all(waiting(process) for process in processes), 5)
            os.write(gate_descriptor, b"\n" * len(processes))
            return [process.wait(timeout) for process in processes]
        finally:
            os.close(gate_descriptor)
            for process in processes:
                if process.poll() is None:
                    process.kill()
                    process.wait()


def user_environment(folder):
    """The environment that makes folder the user's state folder (XDG_STATE_HOME), where the packaged
    build writes its report."""
    return {"XDG_STATE_HOME": folder}
