"""What every Python suite of the launcher shares: where the builds put things, reading and writing
files, waiting for a file that another process writes, and the install folder that a launcher runs from.
"""

import os
import shutil
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The classpath file tokens of an install folder, and of one planted where the launcher must not look.
INSTALL_TOKENS = b"lib\\install.jar\r\n-Dfrom=install\r\n-Xmx256m\r\n"
PLANTED_TOKENS = b"planted.jar -Dfrom=planted -Xmx1m"
# The VM arguments the install folder's tokens give, after "-cp".
INSTALL_ARGUMENTS = ["lib\\install.jar", "-Djava.library.path=.\\lib\\Win32", "-Dfrom=install", "-Xmx256m"]
CLASSPATH_FILE = "dervoeditorclasspath"


def setting(name, preset, relative):
    """The environment variable name, or else where the build of that CMake preset puts the thing:
    build/<preset>/<relative> in this repository. ctest sets every variable; the defaults let a suite
    run by hand after `make build`."""
    return os.environ.get(name) or os.path.join(REPOSITORY, "build", preset, relative)


def source(*parts):
    """A path in the source tree."""
    return os.path.join(REPOSITORY, *parts)


def read(path):
    """The bytes of a file."""
    with open(path, "rb") as handle:
        return handle.read()


def read_or_none(path):
    """The bytes of a file, or None when there is none."""
    try:
        return read(path)
    except FileNotFoundError:
        return None


def write(path, data):
    """Writes bytes into a file, making its folder first."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def wait_for(path_or_predicate, timeout, interval=0.02):
    """Waits up to timeout seconds until the file path exists (or the predicate returns true).
    Returns whether it did; the condition is tested once more at the deadline."""
    if callable(path_or_predicate):
        condition = path_or_predicate
    else:
        def condition():
            return os.path.exists(path_or_predicate)
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            return condition()
        time.sleep(interval)
    return True


def make_install_folder(folder, launcher=None, launcher_name="dervo.exe", vm=None, vm_names=("javaw.exe",),
                        runtime="runtime/bin", beside=False, tokens=INSTALL_TOKENS):
    """An install folder as packagers lay it out: the launcher (copied as launcher_name, when given), its
    classpath file with tokens (none when tokens is None) and the stand-in VM program vm under each of
    vm_names in the bundled runtime's folder runtime (None: no runtime) and, with beside, in the folder
    itself, where only the exact build looks. Returns folder."""
    os.makedirs(folder, exist_ok=True)
    if launcher is not None:
        shutil.copyfile(launcher, os.path.join(folder, launcher_name))
        shutil.copymode(launcher, os.path.join(folder, launcher_name))
    if tokens is not None:
        write(os.path.join(folder, CLASSPATH_FILE), tokens)
    places = ([os.path.join(folder, runtime)] if runtime is not None else []) + ([folder] if beside else [])
    for place in places if vm is not None else []:
        os.makedirs(place, exist_ok=True)
        for name in vm_names:
            shutil.copyfile(vm, os.path.join(place, name))
            shutil.copymode(vm, os.path.join(place, name))
    return folder


def plant(folder, vm=None, vm_names=("javaw.exe",), tokens=PLANTED_TOKENS):
    """What someone may have put in a document's folder: a classpath file and VM launchers that no
    launcher started for an association may use."""
    return make_install_folder(folder, vm=vm, vm_names=vm_names, runtime=None, beside=True, tokens=tokens)
