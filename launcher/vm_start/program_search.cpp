#include "launcher/vm_start/program_search.h"

#include <cstring>
#include <iterator>

#include "launcher/launch_settings.h"

namespace {

constexpr char kPathVariable[] = "PATH";
// Programs first, then the batch files that cmd runs.
constexpr const char* kExtensions[] = {".com", ".exe", ".bat", ".cmd"};
constexpr size_t kProgramExtensions = 2;
constexpr size_t kExtensionLength = 4;

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

// Searches for '\', '/', ':' and '.' walk names character by character, so that the second byte of a
// double-byte character is never taken for one of them. Calls visit(index, byte) for each single-byte
// character of text.
template <typename Visit>
void ForEachSingleByteCharacter(const Platform& platform, const char* text, Visit visit) {
  for (size_t index = 0; text[index] != '\0'; ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (platform.isLeadByte(platform.context, byte) && text[index + 1] != '\0') {
      ++index;
    } else {
      visit(index, text[index]);
    }
  }
}

constexpr ptrdiff_t kNotFound = -1;

ptrdiff_t FindFirst(const Platform& platform, const char* text, char wanted) {
  ptrdiff_t found = kNotFound;
  ForEachSingleByteCharacter(platform, text, [&](size_t index, char byte) {
    if (found == kNotFound && byte == wanted) found = static_cast<ptrdiff_t>(index);
  });
  return found;
}

ptrdiff_t FindLastSeparator(const Platform& platform, const char* text) {
  ptrdiff_t found = kNotFound;
  ForEachSingleByteCharacter(platform, text, [&](size_t index, char byte) {
    if (IsSeparator(byte)) found = static_cast<ptrdiff_t>(index);
  });
  return found;
}

// A final '\' that is the second byte of a double-byte character is no separator.
bool EndsWithSeparator(const Platform& platform, const char* text, size_t length) {
  return length > 0 && FindLastSeparator(platform, text) == static_cast<ptrdiff_t>(length - 1);
}

// A network share path (\\server\share, or with '/') begins with two separators.
bool BeginsWithTwoSeparators(const char* path) { return IsSeparator(path[0]) && IsSeparator(path[1]); }

// Forms the candidate for program in a directory from PATH: the directory, a separator unless it ends
// with one, and the program name. False when that reaches kPathCandidateLimit characters, which ends the
// search.
bool FormPathCandidate(const Platform& platform, const char* directory, const char* program,
                       char (&candidate)[kPathCandidateLimit]) {
  size_t length = strlen(directory);
  const size_t programLength = strlen(program);
  const bool addSeparator = !EndsWithSeparator(platform, directory, length);
  if (length + (addSeparator ? 1 : 0) + programLength >= kPathCandidateLimit) return false;
  memcpy(candidate, directory, length);
  if (addSeparator) candidate[length++] = platform.directorySeparator;
  memcpy(candidate + length, program, programLength + 1);
  return true;
}

// A program name and a command line whose first word, the program's own name, are not empty.
bool IsStartable(const char* program, const char* commandLine) {
  return program[0] != '\0' && commandLine[0] != '\0' && commandLine[0] != ' ';
}

// Where the last component of candidate begins: at its last separator, else at its first ':', else,
// with *prefix set to the current directory's prefix, right after that prefix.
size_t LastComponentStart(const Platform& platform, const char* candidate, const char** prefix) {
  const ptrdiff_t lastSeparator = FindLastSeparator(platform, candidate);
  if (lastSeparator != kNotFound) return static_cast<size_t>(lastSeparator);
  const ptrdiff_t firstColon = FindFirst(platform, candidate, ':');
  if (firstColon != kNotFound) return static_cast<size_t>(firstColon);
  *prefix = platform.currentDirectoryPrefix;
  return strlen(*prefix);
}

}  // namespace

bool NextPathEntry(const char** rest, char* directory) {
  const char* cursor = *rest;
  while (*cursor == ';') ++cursor;
  if (*cursor == '\0') return false;

  size_t length = 0;
  bool quoted = false;
  for (; *cursor != '\0' && (quoted || *cursor != ';'); ++cursor) {
    // A quote opens or closes a run in which ';' belongs to the directory; quotes are never copied.
    if (*cursor == '"') {
      quoted = !quoted;
      continue;
    }
    if (length == kPathDirectoryMaxLength) return false;
    directory[length++] = *cursor;
  }
  directory[length] = '\0';
  while (*cursor == ';') ++cursor;
  *rest = cursor;
  return true;
}

// One attempt with a candidate path:
//
//   candidate          last component   names tested, in order
//   javaw              (none: .\ put    .\javaw.com  .\javaw.exe  .\javaw.bat  .\javaw.cmd
//                       in front) javaw
//   C:\jdk\bin\javaw   \javaw           C:\jdk\bin\javaw.com ... C:\jdk\bin\javaw.cmd
//   C:javaw            :javaw           C:javaw.com ... C:javaw.cmd
//   bin\javaw.exe      \javaw.exe       bin\javaw.exe only: a '.' in the last component means the name is
//                                       complete
//
// The first name that exists is started and no later one is tried, whether its start succeeds or not;
// a directory of that name counts as existing. When none exists, the outcome is that of the last test.
Outcome TryStartCandidate(const Platform& platform, const char* candidate, const char* commandLine,
                          int32_t* startResult, SearchTrace* trace, CandidateNames names) {
  char name[kCandidateNameCapacity];
  const char* prefix = "";
  const size_t componentStart = LastComponentStart(platform, candidate, &prefix);

  const size_t prefixLength = strlen(prefix);
  const size_t candidateLength = strlen(candidate);
  // A name that does not fit counts as exhausted memory, which ends the search like any other failure.
  if (prefixLength + candidateLength + kExtensionLength >= sizeof name) return Outcome::kFailed;
  memcpy(name, prefix, prefixLength);
  memcpy(name + prefixLength, candidate, candidateLength + 1);
  const size_t nameLength = prefixLength + candidateLength;

  if (FindFirst(platform, name + componentStart, '.') == kNotFound) {
    Outcome tested = Outcome::kNotFound;
    const size_t extensions = names == CandidateNames::kProgramsOnly ? kProgramExtensions : std::size(kExtensions);
    for (size_t index = 0; index < extensions; ++index) {
      memcpy(name + nameLength, kExtensions[index], kExtensionLength + 1);
      tested = platform.candidateExists(platform.context, name);
      if (tested == Outcome::kSucceeded) break;
    }
    if (tested != Outcome::kSucceeded) return tested;
  } else {
    const Outcome tested = platform.candidateExists(platform.context, name);
    if (tested != Outcome::kSucceeded) return tested;
  }
  const Outcome started = platform.createChildProcess(platform.context, name, commandLine, startResult);
  if (started != Outcome::kSucceeded && trace != nullptr) {
    trace->startFailed = true;
    memcpy(trace->program, name, sizeof name);
  }
  return started;
}

// The search for a program named without a directory:
//  1. The current directory, always and first, whatever directory the launcher itself lies in.
//  2. Only when that failed for want of a file (a not-found error) and the name has no '/': each
//     directory of PATH in order. A PATH directory ends the search when it is empty, too long, or when
//     it makes a name of kPathCandidateLimit characters or more, so no later directory is tried.
//  3. A failure other than not-found ends the search too, unless the candidate lies on a network share,
//     where a server that cannot be reached must not hide the next directory.
// System directories and the launcher's own directory are searched only when PATH lists them. Every
// attempt is given the same command line, which the caller joined before the search began.
int32_t StartProgramNoWait(const Platform& platform, const char* program, const char* commandLine, SearchTrace* trace) {
  if (!IsStartable(program, commandLine)) return kNoProcess;

  int32_t startResult = kNoProcess;
  Outcome attempt = TryStartCandidate(platform, program, commandLine, &startResult, trace);
  if (attempt == Outcome::kSucceeded) return startResult;
  if (attempt != Outcome::kNotFound || FindFirst(platform, program, '/') != kNotFound) return kNoProcess;

  // An absent PATH and an empty one both come back as null.
  const char* path = nullptr;
  if (!platform.environmentValue(platform.context, kPathVariable, &path) || path == nullptr) return kNoProcess;

  char directory[kPathDirectoryMaxLength + 1];
  char candidate[kPathCandidateLimit];
  while (NextPathEntry(&path, directory) && directory[0] != '\0') {
    if (!FormPathCandidate(platform, directory, program, candidate)) break;
    attempt = TryStartCandidate(platform, candidate, commandLine, &startResult, trace);
    if (attempt == Outcome::kSucceeded) return startResult;
    if (attempt != Outcome::kNotFound && !BeginsWithTwoSeparators(candidate)) break;
  }
  return kNoProcess;
}

// A bundled runtime is the one the editor was tested with: when it is missing, nothing else stands in
// for it, not a VM launcher in the current directory and not one along PATH.
int32_t StartProgramInDirectory(const Platform& platform, const char* directory, const char* program,
                                const char* commandLine, SearchTrace* trace) {
  if (!IsStartable(program, commandLine)) return kNoProcess;
  char candidate[kPathCandidateLimit];
  if (!FormPathCandidate(platform, directory, program, candidate)) return kNoProcess;
  int32_t startResult = kNoProcess;
  const Outcome attempt =
      TryStartCandidate(platform, candidate, commandLine, &startResult, trace, CandidateNames::kProgramsOnly);
  return attempt == Outcome::kSucceeded ? startResult : kNoProcess;
}
