"""The launcher's side of the hand-over to a running editor, in Python, for the tests and the demo of the
editor's library on POSIX: the steps a launcher takes (test the lock, post a request, wait for its claim,
take it back), written from the protocol alone. Also a stand-in for an editor that holds its lock but
never claims.
"""

import fcntl
import os
import time
from typing import Optional, Tuple

HEADER = b"dervo-request 1\n"
CLAIM_SECONDS = 2.0
_sequence = 0


def request_bytes(document: Optional[str]) -> bytes:
    """A request's file: open the document, or (None) only come to the front."""
    if document is None:
        return HEADER + b"front\n"
    return HEADER + b"open\n" + os.fsencode(document) + b"\n"


def running_editor(folder: str) -> Optional[int]:
    """The running editor's process id when another process holds the folder's lock, else None."""
    try:
        descriptor = os.open(os.path.join(folder, "lock"), os.O_RDWR)
    except FileNotFoundError:
        return None
    try:
        fcntl.lockf(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
    except OSError:
        try:
            with open(os.path.join(folder, "pid"), encoding="ascii") as handle:
                return int(handle.read().strip())
        except (FileNotFoundError, ValueError):
            return 0
    finally:
        # Closing the descriptor releases a lock this test took, and only that.
        os.close(descriptor)
    return None


def post(folder: str, document: Optional[str], content: Optional[bytes] = None) -> str:
    """Writes a request into outbox/ and renames it into the inbox in one step; returns its name."""
    global _sequence
    _sequence += 1
    name = "%d-%x-%d.request" % (os.getpid(), time.monotonic_ns(), _sequence)
    written = os.path.join(folder, "outbox", name)
    with open(written, "xb") as handle:
        handle.write(request_bytes(document) if content is None else content)
    os.rename(written, os.path.join(folder, "inbox", name))
    return name


def take_back(folder: str, name: str) -> bool:
    """Takes a request back unless the editor claimed it: True when this rename won."""
    back = os.path.join(folder, "outbox", name + ".back")
    try:
        os.rename(os.path.join(folder, "inbox", name), back)
    except FileNotFoundError:
        return False
    os.remove(back)
    return True


def hand_over(folder: str, document: Optional[str], bound: float = CLAIM_SECONDS) -> Tuple[bool, float]:
    """A launcher's whole hand-over: post, wait up to bound seconds for the claim, else take back.
    Returns whether the editor took the request, and the seconds from posting to the claim (or to the
    take-back)."""
    started = time.monotonic()
    name = post(folder, document)
    waiting = os.path.join(folder, "inbox", name)
    while os.path.lexists(waiting) and time.monotonic() - started < bound:
        time.sleep(0.0005)
    taken = not take_back(folder, name)
    return taken, time.monotonic() - started


class HeldLock:
    """Holds the folder's lock as an editor would, and never claims: a hung editor."""

    def __init__(self, folder: str):
        self.descriptor = os.open(os.path.join(folder, "lock"), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.lockf(self.descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)

    def release(self):
        os.close(self.descriptor)
