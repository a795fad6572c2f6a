// The search for the VM launcher, case by case, in one table that three columns run: the scripted platform
// (tests/unit/vm_start_test.cpp), and real folders with the real operations, natively on POSIX and for
// Windows under Wine (tests/platform/). A case names the entries that exist and their kind, PATH, the names
// the search tests in order, the names it starts, and the entry whose program then runs.
//
// Paths are written as the launcher writes them on Windows; each column spells them its own way (Render):
//   .\x     x in the current directory, with the platform's current-directory prefix
//   {a}     the case's folder a, absolute; it exists when an entry lies in it or is it
//   {\\a}   the same folder by a path that begins with two separators, the form of a network share, which
//           the launcher treats as one (\\?\ before it on Windows, one more / on POSIX)
//   {//a}   the same with forward slashes (//?/ on Windows, one more / on POSIX)
//   \       the platform's separator
// Entries lie in the case's folder, which is the current directory while the search runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

enum class EntryKind {
  kProgram,    // a program
  kScript,     // a script that the system starts by itself: a batch file on Windows, a shell script on POSIX
  kCorrupt,    // a file that is no program: its start fails, and not for want of a file
  kDirectory,  // a directory: it exists, so a name of it is taken, but it cannot be started
  // What only the scripted platform gives on demand:
  kVanished,  // exists when tested, but its start fails for want of the file: it went away in between
  kDenied,    // its test fails with an error other than not-found
};

struct SearchEntry {
  std::string path;  // relative to the case's folder, with '\'
  EntryKind kind;
};

// The folder whose absolute form, as {folder} spells it, is exactly length characters: it is padded with
// folders of its own, so that names reach the bounds of the search.
struct FolderLength {
  std::string folder;
  size_t length;
};

enum class Systems {
  kAll,           // the scripted platform (under the Windows name rules), POSIX and Windows under Wine
  kWindows,       // the scripted platform under the Windows name rules, and Windows under Wine
  kPosix,         // the scripted platform without them, and POSIX
  kScriptedOnly,  // no real system gives this on demand
};

struct ProgramSearchCase {
  std::string name = {};
  std::string program = "javaw";
  std::vector<SearchEntry> entries = {};
  std::optional<std::string> path = {};   // PATH; none: absent
  std::vector<std::string> tested = {};   // names given to candidateExists, in order
  std::vector<std::string> started = {};  // names given to createChildProcess, in order
  std::optional<std::string> runs = {};   // the entry the search's result stands for; none: kNoProcess
  bool readsPath = true;                  // whether the search looks PATH up
  Systems systems = Systems::kAll;
  std::string why = {};                    // for a row that not every system runs: why
  std::vector<FolderLength> lengths = {};  // folders of an exact length
  bool pathUnavailable = false;            // PATH cannot be held (scripted only)
  // On Windows a batch file runs through cmd, which is handed the command line and looks its first word
  // up by a search of its own: the entry that then runs, where that differs from runs ("" for none).
  std::optional<std::string> cmdRuns = {};
};

// The command line every start is given: the program's own name first.
inline std::string CommandLineOf(const ProgramSearchCase& row) { return row.program + " -cp x d"; }

// The names a stem stands for, in the order the search tests them, up to and including the one with the
// extension last.
inline std::vector<std::string> Upto(const std::string& stem, const std::string& last = ".cmd") {
  std::vector<std::string> names;
  for (const char* extension : {".com", ".exe", ".bat", ".cmd"}) {
    names.push_back(stem + extension);
    if (last == extension) break;
  }
  return names;
}

inline std::vector<std::string> Names(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> names;
  for (const std::vector<std::string>& part : parts) names.insert(names.end(), part.begin(), part.end());
  return names;
}

// The rows for a PATH folder a near the bounds of the search, before a folder e that holds the program:
// a folder of length characters, with or without a separator of its own (counted in length). Usable
// folders make names of 263 characters, more than the Windows calls take.
inline void AddLongFolderRows(std::vector<ProgramSearchCase>& rows, const std::string& program, size_t length,
                              bool separator, bool usable) {
  const std::string name = program + ", a PATH folder of " + std::to_string(length) + " characters " +
                           (separator ? "with" : "without") + " a separator of its own";
  ProgramSearchCase row{
      .name = name,
      .program = program,
      .entries = {{"a\\" + program + ".exe", EntryKind::kProgram}, {"e\\" + program + ".exe", EntryKind::kProgram}},
      .path = separator ? "{a}\\;{e}" : "{a};{e}",
      .lengths = {{"a", separator ? length - 1 : length}},
  };
  const std::vector<std::string> here = Upto(".\\" + program);
  if (!usable) {
    row.name += " ends the search";
    row.tested = here;
    rows.push_back(row);
    return;
  }
  ProgramSearchCase windows = row;
  windows.name += " makes names too long for Windows: not found, the search goes on";
  windows.tested = Names({here, Upto("{a}\\" + program), Upto("{e}\\" + program, ".exe")});
  windows.started = {"{e}\\" + program + ".exe"};
  windows.runs = "e\\" + program + ".exe";
  windows.systems = Systems::kWindows;
  windows.why = "names of more than 260 characters";
  rows.push_back(windows);
  ProgramSearchCase posix = row;
  posix.name += " is searched";
  posix.tested = Names({here, Upto("{a}\\" + program, ".exe")});
  posix.started = {"{a}\\" + program + ".exe"};
  posix.runs = "a\\" + program + ".exe";
  posix.systems = Systems::kPosix;
  posix.why = "names of more than 260 characters";
  rows.push_back(posix);
}

inline std::vector<ProgramSearchCase> ProgramSearchCases() {
  using enum EntryKind;
  const std::vector<std::string> here = Upto(".\\javaw");
  std::vector<ProgramSearchCase> rows = {
      // The order: the current directory first, then each PATH folder; .com, .exe, .bat, .cmd in each.
      {.name = "nothing anywhere: the current directory, then each PATH folder in order",
       .entries = {{"a", kDirectory}, {"b", kDirectory}},
       .path = "{a};{b}\\",
       .tested = Names({here, Upto("{a}\\javaw"), Upto("{b}\\javaw")})},
      {.name = "the current directory before PATH",
       .entries = {{"javaw.exe", kProgram}, {"a\\javaw.com", kProgram}},
       .path = "{a};{b}",
       .tested = Upto(".\\javaw", ".exe"),
       .started = {".\\javaw.exe"},
       .runs = "javaw.exe",
       .readsPath = false},
      {.name = "a .cmd here before an .exe on PATH",
       .entries = {{"javaw.cmd", kScript}, {"a\\javaw.exe", kProgram}},
       .path = "{a};{b}",
       .tested = here,
       .started = {".\\javaw.cmd"},
       .runs = "javaw.cmd",
       .readsPath = false},
      {.name = "a .bat here before a .cmd",
       .entries = {{"javaw.bat", kScript}, {"javaw.cmd", kScript}},
       .tested = Upto(".\\javaw", ".bat"),
       .started = {".\\javaw.bat"},
       .runs = "javaw.bat",
       .readsPath = false},
      {.name = "a .com before an .exe",
       .entries = {{"a\\javaw.exe", kProgram}, {"a\\javaw.com", kProgram}},
       .path = "{a};{b}",
       .tested = Names({here, Upto("{a}\\javaw", ".com")}),
       .started = {"{a}\\javaw.com"},
       .runs = "a\\javaw.com"},
      {.name = "an .exe before a .bat",
       .entries = {{"a\\javaw.bat", kScript}, {"a\\javaw.exe", kProgram}},
       .path = "{a};{b}",
       .tested = Names({here, Upto("{a}\\javaw", ".exe")}),
       .started = {"{a}\\javaw.exe"},
       .runs = "a\\javaw.exe"},
      {.name = "a .bat before a .cmd",
       .entries = {{"a\\javaw.cmd", kScript}, {"a\\javaw.bat", kScript}},
       .path = "{a};{b}",
       .tested = Names({here, Upto("{a}\\javaw", ".bat")}),
       .started = {"{a}\\javaw.bat"},
       .runs = "a\\javaw.bat"},
      {.name = "the first PATH folder wins",
       .entries = {{"b\\javaw.com", kProgram}, {"a\\javaw.cmd", kScript}},
       .path = "{a};{b}",
       .tested = Names({here, Upto("{a}\\javaw")}),
       .started = {"{a}\\javaw.cmd"},
       .runs = "a\\javaw.cmd"},
      {.name = "a name without extension is never started",
       .entries = {{"javaw", kProgram}, {"a\\javaw", kProgram}, {"b\\javaw.exe", kProgram}},
       .path = "{a};{b}",
       .tested = Names({here, Upto("{a}\\javaw"), Upto("{b}\\javaw", ".exe")}),
       .started = {"{b}\\javaw.exe"},
       .runs = "b\\javaw.exe"},
      {.name = "java: its own names only",
       .program = "java",
       .entries = {{"javaw.exe", kProgram}, {"a\\java.exe", kProgram}},
       .path = "{a};{b}",
       .tested = Names({Upto(".\\java"), Upto("{a}\\java", ".exe")}),
       .started = {"{a}\\java.exe"},
       .runs = "a\\java.exe"},
      {.name = "a PATH folder that does not exist is passed over",
       .entries = {{"b\\javaw.exe", kProgram}},
       .path = "{missing};{b}",
       .tested = Names({here, Upto("{missing}\\javaw"), Upto("{b}\\javaw", ".exe")}),
       .started = {"{b}\\javaw.exe"},
       .runs = "b\\javaw.exe"},

      // A failure other than not-found ends the search, except on a share.
      {.name = "a corrupt program here: PATH is not searched",
       .entries = {{"javaw.exe", kCorrupt}, {"a\\javaw.exe", kProgram}},
       .path = "{a}",
       .tested = Upto(".\\javaw", ".exe"),
       .started = {".\\javaw.exe"},
       .readsPath = false},
      {.name = "a directory named javaw.com here: PATH is not searched",
       .entries = {{"javaw.com", kDirectory}, {"a\\javaw.exe", kProgram}},
       .path = "{a}",
       .tested = Upto(".\\javaw", ".com"),
       .started = {".\\javaw.com"},
       .readsPath = false},
      {.name = "a program here that vanished before its start: PATH is searched",
       .entries = {{"javaw.com", kVanished}, {"a\\javaw.exe", kProgram}},
       .path = "{a}",
       .tested = Names({Upto(".\\javaw", ".com"), Upto("{a}\\javaw", ".exe")}),
       .started = {".\\javaw.com", "{a}\\javaw.exe"},
       .runs = "a\\javaw.exe",
       .systems = Systems::kScriptedOnly,
       .why = "a file that goes away between its test and its start"},
      {.name = "the last test here denied: PATH is not searched",
       .entries = {{"javaw.cmd", kDenied}, {"a\\javaw.exe", kProgram}},
       .path = "{a}",
       .tested = here,
       .readsPath = false,
       .systems = Systems::kScriptedOnly,
       .why = "one name of a folder denied, its others not (and root passes every permission)"},
      {.name = "a corrupt program on PATH ends the search",
       .entries = {{"a\\javaw.exe", kCorrupt}, {"b\\javaw.exe", kProgram}},
       .path = "{a};{b}",
       .tested = Names({here, Upto("{a}\\javaw", ".exe")}),
       .started = {"{a}\\javaw.exe"}},
      {.name = "a failed start on a share goes on",
       .entries = {{"a\\javaw.exe", kCorrupt}, {"b\\javaw.exe", kProgram}},
       .path = "{\\\\a};{b}",
       .tested = Names({here, Upto("{\\\\a}\\javaw", ".exe"), Upto("{b}\\javaw", ".exe")}),
       .started = {"{\\\\a}\\javaw.exe", "{b}\\javaw.exe"},
       .runs = "b\\javaw.exe"},
      {.name = "a failed start on a share written with slashes goes on",
       .entries = {{"a\\javaw.exe", kCorrupt}, {"b\\javaw.exe", kProgram}},
       .path = "{//a};{b}",
       .tested = Names({here, Upto("{//a}\\javaw", ".exe"), Upto("{b}\\javaw", ".exe")}),
       .started = {"{//a}\\javaw.exe", "{b}\\javaw.exe"},
       .runs = "b\\javaw.exe"},
      {.name = "a share that cannot be reached goes on",
       .entries = {{"b\\javaw.exe", kProgram}},
       .path = "\\\\dervo-nohost\\jdk;{b}",
       .tested = Names({here, Upto("\\\\dervo-nohost\\jdk\\javaw"), Upto("{b}\\javaw", ".exe")}),
       .started = {"{b}\\javaw.exe"},
       .runs = "b\\javaw.exe"},
      {.name = "a batch file found past a share: cmd looks javaw up again and meets the corrupt program",
       .entries = {{"a\\javaw.exe", kCorrupt}, {"b\\javaw.bat", kScript}},
       .path = "{\\\\a};{b}",
       .tested = Names({here, Upto("{\\\\a}\\javaw", ".exe"), Upto("{b}\\javaw", ".bat")}),
       .started = {"{\\\\a}\\javaw.exe", "{b}\\javaw.bat"},
       .runs = "b\\javaw.bat",
       .cmdRuns = ""},
      {.name = "a PATH folder named with a character no file name holds ends the search",
       .entries = {{"b\\javaw.exe", kProgram}},
       .path = "{a}\\<x>;{b}",
       .tested = Names({here, Upto("{a}\\<x>\\javaw")}),
       .systems = Systems::kWindows,
       .why = "ERROR_INVALID_NAME, another failure than not-found"},
      {.name = "a PATH folder named with < and > is just absent",
       .entries = {{"b\\javaw.exe", kProgram}},
       .path = "{a}\\<x>;{b}",
       .tested = Names({here, Upto("{a}\\<x>\\javaw"), Upto("{b}\\javaw", ".exe")}),
       .started = {"{b}\\javaw.exe"},
       .runs = "b\\javaw.exe",
       .systems = Systems::kPosix,
       .why = "any byte but '/' and NUL may stand in a POSIX name"},

      // PATH itself.
      {.name = "PATH absent", .entries = {{"a\\javaw.exe", kProgram}}, .tested = here},
      {.name = "PATH empty", .entries = {{"a\\javaw.exe", kProgram}}, .path = "", .tested = here},
      {.name = "PATH of separators only", .entries = {{"a\\javaw.exe", kProgram}}, .path = ";;", .tested = here},
      {.name = "PATH beginning with quotes alone",
       .entries = {{"a\\javaw.exe", kProgram}},
       .path = "\"\";{a}",
       .tested = here},
      {.name = "PATH that cannot be held",
       .entries = {{"a\\javaw.exe", kProgram}},
       .path = "{a}",
       .tested = here,
       .systems = Systems::kScriptedOnly,
       .why = "a value longer than the system lets a variable hold",
       .pathUnavailable = true},

      // A name with a directory is tested as it stands, and never along PATH.
      {.name = "a name with '/' is never looked for along PATH",
       .program = "bin/javaw",
       .entries = {{"a\\bin\\javaw.exe", kProgram}},
       .path = "{a}",
       .tested = Upto("bin/javaw"),
       .readsPath = false},
      {.name = "a name with '/' is found where it points",
       .program = "bin/javaw",
       .entries = {{"bin\\javaw.exe", kProgram}},
       .path = "{a}",
       .tested = Upto("bin/javaw", ".exe"),
       .started = {"bin/javaw.exe"},
       .runs = "bin\\javaw.exe",
       .readsPath = false},

      // Bounds: a PATH folder of more than 257 characters, or one that makes a name of 260 or more without
      // its extension, ends the search.
      {.name = "a PATH folder of 258 characters ends the search",
       .entries = {{"e\\javaw.exe", kProgram}},
       .path = "{a};{e}",
       .tested = here,
       .lengths = {{"a", 258}}},
      {.name = "a name of 260 characters with its extension is found, but Windows cannot start it: the search goes on",
       .entries = {{"a\\javaw.exe", kProgram}, {"e\\javaw.exe", kProgram}},
       .path = "{a};{e}",
       .tested = Names({here, Upto("{a}\\javaw", ".exe"), Upto("{e}\\javaw", ".exe")}),
       .started = {"{a}\\javaw.exe", "{e}\\javaw.exe"},
       .runs = "e\\javaw.exe",
       .systems = Systems::kWindows,
       .why = "a start of a name of 260 characters fails with ERROR_FILE_NOT_FOUND",
       .lengths = {{"a", 250}}},
      {.name = "a name of 260 characters with its extension is started",
       .entries = {{"a\\javaw.exe", kProgram}, {"e\\javaw.exe", kProgram}},
       .path = "{a};{e}",
       .tested = Names({here, Upto("{a}\\javaw", ".exe")}),
       .started = {"{a}\\javaw.exe"},
       .runs = "a\\javaw.exe",
       .systems = Systems::kPosix,
       .why = "names of 260 characters",
       .lengths = {{"a", 250}}},
  };
  const struct {
    const char* program;
    size_t length;
    bool separator;
    bool usable;
  } bounds[] = {
      {"javaw", 254, true, true},   {"javaw", 255, true, false}, {"javaw", 253, false, true},
      {"javaw", 254, false, false}, {"java", 255, true, true},   {"java", 256, true, false},
      {"java", 254, false, true},   {"java", 255, false, false},
  };
  for (const auto& bound : bounds) AddLongFolderRows(rows, bound.program, bound.length, bound.separator, bound.usable);
  return rows;
}

enum class Column { kScripted, kPosix, kWindows };

inline bool RunsIn(const ProgramSearchCase& row, Column column) {
  switch (column) {
    case Column::kScripted:
      return true;
    case Column::kPosix:
      return row.systems == Systems::kAll || row.systems == Systems::kPosix;
    case Column::kWindows:
      return row.systems == Systems::kAll || row.systems == Systems::kWindows;
  }
  return false;
}

// How a column writes the paths of a case.
struct Spelling {
  std::string root;                    // the case's folder, absolute
  char separator;                      // the platform's directorySeparator
  std::string currentDirectoryPrefix;  // the platform's currentDirectoryPrefix
  std::string shareForm;               // put before an absolute path for {\\a}
  std::string slashShareForm;          // and for {//a}
};

// path with folders of up to 200 characters each put after it, until it is length characters long.
inline std::string Padded(std::string path, size_t length, char separator) {
  while (path.size() < length) {
    const size_t remaining = length - path.size();
    if (remaining == 1) {
      path += 'd';
      break;
    }
    size_t part = std::min<size_t>(remaining - 1, 200);
    // Never leave a single character, which would need a separator of its own.
    if (remaining - 1 - part == 1) --part;
    path += separator + std::string(part, 'd');
  }
  return path;
}

// The absolute path of one of the case's folders, padded to the length the case asks of it.
inline std::string FolderPath(const Spelling& spelling, const ProgramSearchCase& row, const std::string& folder) {
  const std::string path = spelling.root + spelling.separator + folder;
  const auto wanted = std::find_if(row.lengths.begin(), row.lengths.end(),
                                   [&](const FolderLength& length) { return length.folder == folder; });
  return wanted == row.lengths.end() ? path : Padded(path, wanted->length, spelling.separator);
}

// A name or PATH of the table as the column writes it.
inline std::string Render(const Spelling& spelling, const ProgramSearchCase& row, const std::string& text) {
  std::string rendered;
  size_t index = 0;
  if (text.rfind(".\\", 0) == 0) {
    rendered = spelling.currentDirectoryPrefix;
    index = 2;
  }
  while (index < text.size()) {
    if (text[index] == '{') {
      const size_t close = text.find('}', index);
      std::string folder = text.substr(index + 1, close - index - 1);
      if (folder.rfind("\\\\", 0) == 0) {
        rendered += spelling.shareForm;
        folder.erase(0, 2);
      } else if (folder.rfind("//", 0) == 0) {
        rendered += spelling.slashShareForm;
        folder.erase(0, 2);
      }
      rendered += FolderPath(spelling, row, folder);
      index = close + 1;
    } else {
      rendered += text[index] == '\\' ? spelling.separator : text[index];
      ++index;
    }
  }
  return rendered;
}

inline std::vector<std::string> RenderAll(const Spelling& spelling, const ProgramSearchCase& row,
                                          const std::vector<std::string>& texts) {
  std::vector<std::string> rendered;
  for (const std::string& text : texts) rendered.push_back(Render(spelling, row, text));
  return rendered;
}

// The absolute path of an entry: its first component is one of the case's folders.
inline std::string EntryPath(const Spelling& spelling, const ProgramSearchCase& row, const std::string& entry) {
  const size_t separator = entry.find('\\');
  if (separator == std::string::npos) return spelling.root + spelling.separator + entry;
  std::string text = "{";
  text.append(entry, 0, separator).append("}").append(entry, separator);
  return Render(spelling, row, text);
}
