"""The install folder as the MSI lays it out: the editor's files, the runtime image under its folder and
the packaged build, each file with the source it is copied from.

Names are checked here as Windows will hold them: a name Windows does not allow, or two names that
differ only in case (one file on Windows), stop the build with the paths involved. Links to files are
followed; a link to a folder or to nothing, and anything but files and folders, are refused.
"""

import os
import stat
from typing import Dict, Iterator, List, Sequence, Tuple

from installer.settings import Refused, name_problem


class Folder:
    """A folder of the install tree; path is its parts from the install folder."""

    def __init__(self, path: Tuple[str, ...]) -> None:
        self.path = path  # tuple of names from the install folder; () for the install folder itself
        self.folders: Dict[str, Folder] = {}  # lower-case name -> Folder
        self.files: Dict[str, File] = {}  # lower-case name -> File

    @property
    def name(self) -> str:
        return self.path[-1] if self.path else ""


class File:
    def __init__(self, path: Tuple[str, ...], source: str, origin: str) -> None:
        self.path = path  # tuple of names from the install folder
        self.source = source  # the file whose bytes are installed
        self.origin = origin  # what put it there, for messages: the setting or the build

    @property
    def name(self) -> str:
        return self.path[-1]


def shown_path(parts: Sequence[str]) -> str:
    return "\\".join(parts)


class InstallTree:
    def __init__(self) -> None:
        self.root = Folder(())

    def folder(self, parts: Sequence[str], origin: str) -> Folder:
        """The folder at parts, made as needed."""
        folder = self.root
        for index, name in enumerate(parts):
            key = name.lower()
            if key in folder.files:
                raise Refused("%s puts a folder at %s, where %s puts a file" % (
                    origin, shown_path(parts[:index + 1]), folder.files[key].origin))
            if key not in folder.folders:
                problem = name_problem(name)
                if problem:
                    raise Refused("%s has a folder named %s: %s" % (origin, shown_path(parts[:index + 1]), problem))
                folder.folders[key] = Folder(folder.path + (name,))
            elif folder.folders[key].name != name:
                raise Refused("%s has a folder %s, and another part of the install folder has %s: Windows holds one "
                              "folder for names that differ only in case" % (
                                  origin, shown_path(parts[:index + 1]), shown_path(folder.folders[key].path)))
            folder = folder.folders[key]
        return folder

    def add_file(self, parts: Sequence[str], source: str, origin: str) -> None:
        folder = self.folder(parts[:-1], origin)
        name = parts[-1]
        key = name.lower()
        problem = name_problem(name)
        if problem:
            raise Refused("%s has a file named %s: %s" % (origin, shown_path(parts), problem))
        if key in folder.folders:
            raise Refused("%s puts a file at %s, where a folder of the install tree is" % (origin, shown_path(parts)))
        if key in folder.files:
            other = folder.files[key]
            raise Refused("%s and %s both put a file at %s%s" % (
                other.origin, origin, shown_path(parts),
                "" if other.name == name else " (%s and %s differ only in case, which Windows holds as one name)"
                % (other.name, name)))
        folder.files[key] = File(tuple(parts), source, origin)

    def add_folder_tree(self, parts: Tuple[str, ...], directory: str, origin: str) -> None:
        """Every file and folder of directory, at parts."""
        self.folder(parts, origin)
        for name in sorted(os.listdir(directory)):
            source = os.path.join(directory, name)
            try:
                mode = os.stat(source).st_mode
            except OSError:
                raise Refused("%s holds %s, a link that leads nowhere" % (origin, source)) from None
            if stat.S_ISDIR(mode):
                if os.path.islink(source):
                    raise Refused("%s holds %s, a link to a folder: put the folder itself there" % (origin, source))
                self.add_folder_tree(parts + (name,), source, origin)
            elif stat.S_ISREG(mode):
                self.add_file(parts + (name,), source, origin)
            else:
                raise Refused("%s holds %s, which is neither a file nor a folder" % (origin, source))

    def folders(self) -> Iterator[Folder]:
        """Every folder, parents before children, in a fixed order."""
        pending = [self.root]
        while pending:
            folder = pending.pop(0)
            yield folder
            pending.extend(folder.folders[key] for key in sorted(folder.folders))

    def files(self) -> Iterator[File]:
        for folder in self.folders():
            for key in sorted(folder.files):
                yield folder.files[key]


def build_tree(app_directory: str, runtime: List[Tuple[str, List[str], str, str]], launcher: str) -> InstallTree:
    """The install tree: app_directory copied whole, runtime (a list of (parts, source, origin) entries:
    an image's tree or the stand-in VM) and the launcher as dervo.exe."""
    tree = InstallTree()
    tree.add_folder_tree((), app_directory, "DERVO_APP_DIRECTORY (%s)" % app_directory)
    for kind, parts, source, origin in runtime:
        if kind == "tree":
            tree.add_folder_tree(tuple(parts), source, origin)
        else:
            tree.add_file(tuple(parts), source, origin)
    tree.add_file(("dervo.exe",), launcher, "the packaged build")
    return tree
