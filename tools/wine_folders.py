"""Wine's folders as its programs name them, and where they lie on this machine: the user's own folder for
programs (LOCALAPPDATA), where the packaged build writes its report, for the tests, the demo and the
bench alike."""

import os
import subprocess
import tempfile
from typing import Mapping


def local_app_data(wine: list[str], environment: Mapping[str, str] | None = None,
                   timeout: float | None = None) -> str:
    """The user's own folder for programs (LOCALAPPDATA), as Windows names it, that the Wine prefix of
    environment (this process's when None) gives a program started with wine (a command, as a list):
    Wine sets it from the prefix's user profile, whatever the caller's environment holds."""
    # Into a file, not a pipe: a wineserver that the call starts keeps its standard output open, and a
    # pipe would not end before it does.
    with tempfile.TemporaryFile() as out:
        subprocess.run(wine + ["cmd", "/c", "echo", "%LOCALAPPDATA%"], env=environment, timeout=timeout,
                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, check=True)
        out.seek(0)
        return out.read().decode("ascii", "replace").strip()


def unix_path(windows_path: str, prefix: str) -> str:
    """The Unix path of a Windows path on Wine's Z: drive or on drive C: of the Wine prefix prefix."""
    drive, _, rest = windows_path.partition(":\\")
    parts = [part for part in rest.split("\\") if part]
    if drive.upper() == "Z":
        return os.path.join("/", *parts)
    if drive.upper() == "C":
        return os.path.join(prefix, "drive_c", *parts)
    raise ValueError("%r is on neither drive C: nor Z:" % (windows_path,))
