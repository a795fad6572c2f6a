"""Helpers for end-to-end tests of the POSIX launcher.

The stand-in VM (tests/posix/vm_recorder) writes vm-record.txt: one key=value per line, text as
hex bytes, argv as argv0, argv1, ...
"""

import os
import subprocess
import time

RECORD_NAME = "vm-record.txt"


def run(launcher, argv, cwd, path=None, extra_env=None, timeout=30):
    """Runs the launcher with exactly this argv (element 0 included; str elements are taken as
    latin-1 bytes) in cwd. PATH is removed unless given. Returns the exit status (0 to 255)."""
    environment = {key: value for key, value in os.environ.items() if key.upper() != "PATH"}
    if path is not None:
        environment["PATH"] = path
    environment.update(extra_env or {})
    arguments = [a if isinstance(a, bytes) else a.encode("latin-1") for a in argv]
    completed = subprocess.run(arguments, executable=launcher, cwd=cwd, env=environment,
                               stdin=subprocess.DEVNULL, timeout=timeout)
    return completed.returncode


def parse_record(text):
    record = {"argv": {}}
    for line in text.splitlines():
        if line == "path-absent":
            record["path"] = None
            continue
        key, _, value = line.partition("=")
        if key in ("pid", "argc"):
            record[key] = int(value)
        elif key.startswith("argv"):
            record["argv"][int(key[4:])] = bytes.fromhex(value)
        else:
            record[key] = bytes.fromhex(value)
    record["argv"] = [record["argv"][index] for index in range(record["argc"])]
    return record


def read_record(directory, timeout=10):
    """Waits up to timeout seconds for the record in directory; None when none appears."""
    path = os.path.join(directory, RECORD_NAME)
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path, "r", encoding="ascii") as handle:
                return parse_record(handle.read())
        except FileNotFoundError:
            pass
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.02)
