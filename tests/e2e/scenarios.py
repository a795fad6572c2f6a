"""Launch scenarios shared by the Windows and the POSIX end-to-end tests.

A scenario is a current directory (files, directories, stand-ins for the VM launcher), the
launcher's argument vector, and the outcome: the launch report byte for byte, the exit status,
and what the VM received. Text is str; shared scenarios use characters up to U+00FF only, so the
POSIX tests can pass each as the byte of the same value and expect the same report.
"""

import os
import shutil
import tempfile

DIRECTORY = object()  # a directory entry instead of a file

MAIN_CLASS = "com.morvel.editor.Editor"
LIBRARY_PATH = "-Djava.library.path=.\\lib\\Win32"
TOKENS = ("lib\\a.jar;lib\\b.jar", "-Xms64m", "-Xmx512m")
CLASSPATH_TEXT = b"lib\\a.jar;lib\\b.jar\r\n-Xms64m\r\n-Xmx512m\r\n"
OTHER_TEXT = b"other.jar -Dother=1 -Dother=2"
# The classpath file as Notepad saves it as "Unicode": UTF-16 with its byte-order mark.
UTF16_TEXT = b"\xff\xfe" + CLASSPATH_TEXT.decode("ascii").encode("utf-16-le")
DEFAULT = {"dervoeditorclasspath": CLASSPATH_TEXT}


def place(directory, name, content):
    """Puts a file (bytes) or, for DIRECTORY, a directory named name into directory."""
    target = os.path.join(directory, name)
    if content is DIRECTORY:
        os.makedirs(target)
    else:
        with open(target, "wb") as handle:
            handle.write(content)


def case_directory(parent, files=None):
    """A fresh directory under parent holding files (name -> bytes or DIRECTORY)."""
    path = tempfile.mkdtemp(prefix="case-", dir=parent)
    for name, content in (files or {}).items():
        place(path, name, content)
    return path


class CaseDirectories:
    """What both end-to-end suites do with directories: a scratch area emptied once per suite, a fresh
    directory per case, and the report read back. The suite supplies place_program."""

    @classmethod
    def reset_work(cls, work):
        cls.work = work
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)

    def directory(self, files=None, programs=None):
        """A fresh directory holding files (name -> bytes or DIRECTORY) and programs (name -> a kind
        that place_program knows)."""
        path = case_directory(self.work, files)
        for name, kind in (programs or {}).items():
            self.place_program(path, name, kind)
        return path

    @staticmethod
    def report(cwd):
        with open(os.path.join(cwd, "dervo.out"), "rb") as handle:
            return handle.read()


class Launch:
    """A run that reads its classpath file and makes a start attempt."""

    def __init__(self, document="", classpath_file="dervoeditorclasspath", launcher="javaw", tokens=TOKENS,
                 editor_args=None, starts=True):
        self.document = document              # documentArg as the VM gets it
        self.classpath_file = classpath_file
        self.launcher = launcher              # "javaw" or "java"
        self.tokens = tokens                  # class path and the two options
        self.editor_args = editor_args or []  # what the VM's argv holds after the main class
        self.starts = starts                  # whether a VM launcher is there to start

    def command_line(self):
        """The command line the VM gets: single spaces, nothing quoted."""
        return " ".join([self.launcher, "-cp", self.tokens[0], LIBRARY_PATH, self.tokens[1], self.tokens[2],
                         MAIN_CLASS, self.document])

    def vm_argv(self):
        """The VM's argv as its runtime splits the command line; empty options leave no argument."""
        words = [self.launcher, "-cp", self.tokens[0], LIBRARY_PATH, self.tokens[1], self.tokens[2], MAIN_CLASS]
        return [word for word in words if word] + self.editor_args

    def report(self, start_result):
        lines = [str(start_result), self.classpath_file, self.tokens[1], self.tokens[2], self.document,
                 self.launcher]
        return "".join(line + "\n" for line in lines).replace("\n", "\r\n").encode("latin-1")


class OpenError:
    """A run whose classpath file cannot be opened: one report line, no VM."""

    def __init__(self, classpath_file):
        self.classpath_file = classpath_file
        self.starts = False

    def report(self, start_result=None):
        return ("Error opening =" + self.classpath_file + "\r\n").encode("latin-1")


class Scenario:
    def __init__(self, name, argv, files, outcome, vm=("javaw",)):
        self.name = name
        self.argv = argv        # the launcher's argument vector, element 0 first
        self.files = files      # name -> bytes or DIRECTORY, in the current directory
        self.outcome = outcome  # Launch or OpenError
        self.vm = vm            # VM launcher names offered as programs in the current directory


# Rows of the command-line grammar, the classpath file and the report.
SHARED = [
    Scenario("no arguments", ["dervo"], DEFAULT, Launch()),
    Scenario("fallback classpath file", ["dervo"], {"classpath": CLASSPATH_TEXT}, Launch(classpath_file="classpath")),
    Scenario("document with blanks", ["dervo", "C:\\my docs\\a b.txt"], DEFAULT,
             Launch('"C:\\my docs\\a b.txt"', editor_args=["C:\\my docs\\a b.txt"])),
    Scenario("document with its own quotes", ["dervo", '"q r"'], DEFAULT, Launch('"q r"', editor_args=["q r"])),
    Scenario("empty document", ["dervo", ""], DEFAULT, Launch('""', editor_args=[""])),
    Scenario("-cp names the file", ["dervo", "-cp", "my.cp"],
             {"dervoeditorclasspath": OTHER_TEXT, "my.cp": CLASSPATH_TEXT}, Launch(classpath_file="my.cp")),
    Scenario("-cp as the last argument", ["dervo", "-cp"], DEFAULT, OpenError("")),
    Scenario("third argument names the file", ["dervo", "d.txt", "x", "third.cp", "more"],
             {"dervoeditorclasspath": OTHER_TEXT, "third.cp": CLASSPATH_TEXT},
             Launch('"d.txt"', "third.cp", editor_args=["d.txt"])),
    Scenario("-cp F G", ["dervo", "-cp", "f.cp", "g.cp"], {"f.cp": OTHER_TEXT, "g.cp": CLASSPATH_TEXT},
             Launch(classpath_file="g.cp")),
    Scenario("java as third argument", ["dervo", "d.txt", "x", "java"], DEFAULT,
             Launch('"d.txt"', launcher="java", editor_args=["d.txt"]), vm=("javaw", "java")),
    Scenario("javaw as third argument", ["dervo", "d.txt", "x", "javaw"], DEFAULT,
             Launch('"d.txt"', editor_args=["d.txt"]), vm=("javaw", "java")),
    Scenario("launcher's own name is java", ["java"], DEFAULT, Launch(launcher="java"), vm=("javaw", "java")),
    Scenario("java as the document", ["dervo", "java"], DEFAULT,
             Launch('"java"', launcher="java", editor_args=["java"]), vm=("java",)),
    Scenario("-cp java", ["dervo", "-cp", "java"], {"java": CLASSPATH_TEXT},
             Launch(classpath_file="java", launcher="java"), vm=("java",)),
    Scenario("Java differs in case", ["dervo", "d.txt", "x", "Java"], {"Java": CLASSPATH_TEXT},
             Launch('"d.txt"', "Java", editor_args=["d.txt"]), vm=("javaw", "java")),
    Scenario("-CP is a document", ["dervo", "-CP", "x"], DEFAULT, Launch('"-CP"', editor_args=["-CP"])),
    Scenario("neither classpath file", ["dervo"], {}, OpenError("classpath")),
    Scenario("directory named dervoeditorclasspath", ["dervo", "d.txt"],
             {"dervoeditorclasspath": DIRECTORY, "classpath": CLASSPATH_TEXT}, OpenError("dervoeditorclasspath")),
    Scenario("empty third argument", ["dervo", "d.txt", "x", ""], DEFAULT, OpenError("")),
    Scenario("no VM launcher anywhere", ["dervo", "d.txt"], DEFAULT, Launch('"d.txt"', starts=False), vm=()),
    Scenario("latin-1 document", ["dervo", "caf\u00e9 \u00a0.txt"], DEFAULT,
             Launch('"caf\u00e9 \u00a0.txt"', editor_args=["caf\u00e9 \u00a0.txt"])),
    Scenario("line feed in the document", ["dervo", "a\nb"], DEFAULT, Launch('"a\nb"', editor_args=["a\nb"])),
    Scenario("fewer than three tokens", ["dervo"], {"dervoeditorclasspath": b"cp\t-Xss1m\r\n"},
             Launch(tokens=("cp", "-Xss1m", ""))),
    Scenario("tokens spread over lines and blanks", ["dervo"],
             {"dervoeditorclasspath": b"\r\n  cp.jar\r\n\r\n\t-Da=1 \x0b -Db=2\r\n# more words\r\n"},
             Launch(tokens=("cp.jar", "-Da=1", "-Db=2"))),
    # The bytes are read as they are, and a value ends at its first NUL byte (the second byte of an ASCII
    # letter in UTF-16): the class path after the mark and its first letter, and both options at once, as
    # each begins with the NUL byte that follows a line end's CR or LF.
    Scenario("classpath file saved as UTF-16", ["dervo", "d.txt"], {"dervoeditorclasspath": UTF16_TEXT},
             Launch('"d.txt"', tokens=("\xff\xfel", "", ""), editor_args=["d.txt"])),
    Scenario("Ctrl-Z ends the content", ["dervo"], {"dervoeditorclasspath": b"cp.jar -Da=1\x1a-Db=2"},
             Launch(tokens=("cp.jar", "-Da=1", ""))),
    # The quotes the launcher adds come with the Windows escapes, so the editor gets the document whole.
    Scenario("drive root as the document", ["dervo", "C:\\"], DEFAULT,
             Launch('"C:' + "\\" * 2 + '"', editor_args=["C:\\"])),
    Scenario("folder with a trailing backslash", ["dervo", "C:\\my docs\\"], DEFAULT,
             Launch('"C:\\my docs' + "\\" * 2 + '"', editor_args=["C:\\my docs\\"])),
    Scenario("quotes inside the document", ["dervo", 'say "hi" now'], DEFAULT,
             Launch('"say \\"hi\\" now"', editor_args=['say "hi" now'])),
    Scenario("backslashes before an inner quote", ["dervo", "a" + "\\" * 2 + '"b\\c'], DEFAULT,
             Launch('"a' + "\\" * 5 + '"b\\c"', editor_args=["a" + "\\" * 2 + '"b\\c'])),
]
