// The packaged build's operations on POSIX systems: its own folder, arguments that are bytes already, a
// report in the user's state folder for the product, and a message on standard error when nothing could
// be started.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/parent_folder.h"
#include "platform/posix/posix_platform.h"

namespace {

// Writes all of text to standard error; what cannot be written is lost, as nothing else could say so.
void WriteError(const char* text) {
  size_t count = strlen(text);
  while (count > 0) {
    const ssize_t written = write(STDERR_FILENO, text, count);
    if (written <= 0) return;
    text += written;
    count -= static_cast<size_t>(written);
  }
}

// Written out rather than strncmp: the library's comparison would be one more page of code to fault in.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// Links at most followed in a chain, as Linux follows them when it opens a path.
constexpr int kMostLinksFollowed = 40;

// The launcher's own file into path (capacity bytes with the NUL), links to it followed. The name the
// process was started by, which the kernel hands every process (AT_EXECFN), comes first: following it
// takes one readlink a link and costs next to nothing, where asking /proc/self/exe costs a few hundredths
// of a whole start on some virtual machines. That name is relative to the current directory at the start,
// which nothing has changed yet. /proc/self/exe answers when the name cannot be followed, or names a
// descriptor (fexecve) rather than a file.
bool FindOwnFile(char* path, size_t capacity) {
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started != nullptr && !StartsWith(started, "/dev/fd/") && !StartsWith(started, "/proc/")) {
    const size_t length = strnlen(started, capacity);
    if (length > 0 && length < capacity) {
      memcpy(path, started, length + 1);
      if (FollowLinksToFile(path, capacity)) return true;
    }
  }
  const ssize_t length = readlink("/proc/self/exe", path, capacity - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return true;
}

// Appends text to path (capacity bytes with the NUL) at *length; false when it does not fit.
bool Append(char* path, size_t capacity, size_t* length, const char* text) {
  const size_t added = strlen(text);
  if (*length + added >= capacity) return false;
  memcpy(path + *length, text, added + 1);
  *length += added;
  return true;
}

// Copies text into display (capacity bytes with the NUL, at least one), cut to fit before a byte that
// continues a UTF-8 character, so that a name in UTF-8 is never cut within a character.
void CopyDisplay(const char* text, char* display, size_t capacity) {
  size_t length = strnlen(text, capacity);
  if (length >= capacity) {
    length = capacity - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  memcpy(display, text, length);
  display[length] = '\0';
}

}  // namespace

// A path that begins with '/' is absolute already; any other is joined to the current directory. One
// unit stands for one byte, as in the argument vector.
Resolved PackagedPosixOperations::AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity) {
  if (path[0] == 0 || capacity == 0) return Resolved::kInvalid;
  size_t used = 0;
  if (path[0] != L'/') {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr)
      return errno == ERANGE ? Resolved::kTooLong : Resolved::kInvalid;
    for (const char* byte = directory; *byte != '\0'; ++byte) {
      if (used + 1 >= capacity) return Resolved::kTooLong;
      absolute[used++] = static_cast<wchar_t>(static_cast<unsigned char>(*byte));
    }
    if (used + 1 >= capacity) return Resolved::kTooLong;
    if (used == 0 || absolute[used - 1] != L'/') absolute[used++] = L'/';
  }
  for (const wchar_t* unit = path; *unit != 0; ++unit) {
    if (used + 1 >= capacity) return Resolved::kTooLong;
    absolute[used++] = *unit;
  }
  absolute[used] = 0;
  return Resolved::kResolved;
}

// The folder of the launcher's own file, links to it followed to the file itself.
bool PackagedPosixOperations::EnterExecutableDirectory(PosixPlatformState& state) {
  char* path = state.executablePath;
  if (!FindOwnFile(path, sizeof state.executablePath)) return false;
  const size_t folder = ParentFolderLength(path, PathKind::kPosix);
  // A bare name was found in the current directory, which is its folder already.
  if (folder == 0) return true;
  path[folder] = '\0';
  return chdir(path) == 0;
}

// Each unit is one byte of the argument already, so narrowing gives back the exact bytes: no code page
// stands between them and the names of the files.
Narrowed PackagedPosixOperations::NarrowArgument(const wchar_t* element, char* target, size_t capacity,
                                                 uint32_t* /*character*/) {
  size_t used = 0;
  for (; element[used] != 0; ++used) {
    if (used + 1 >= capacity) {
      target[used] = '\0';
      return Narrowed::kCut;
    }
    target[used] = static_cast<char>(element[used]);
  }
  target[used] = '\0';
  return Narrowed::kWhole;
}

// Every name is held as it is: there is no second, short name.
bool PackagedPosixOperations::ShortPath(const wchar_t* /*path*/, wchar_t* /*shortPath*/, size_t /*capacity*/) {
  return false;
}

unsigned PackagedPosixOperations::CodePage() { return 0; }

bool PackagedPosixOperations::CurrentDirectory(wchar_t* directory, size_t capacity) {
  char bytes[PATH_MAX];
  if (getcwd(bytes, sizeof bytes) == nullptr) return false;
  size_t used = 0;
  for (; bytes[used] != '\0'; ++used) {
    if (used + 1 >= capacity) return false;
    directory[used] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[used]));
  }
  directory[used] = 0;
  return true;
}

// Names are bytes, shown as they are: a terminal reads them as the UTF-8 they nearly always are.
void PackagedPosixOperations::DisplayArgument(const wchar_t* text, char* display, size_t capacity) {
  char bytes[PATH_MAX];
  size_t used = 0;
  for (; text[used] != 0 && used + 1 < sizeof bytes; ++used) bytes[used] = static_cast<char>(text[used]);
  bytes[used] = '\0';
  CopyDisplay(bytes, display, capacity);
}

void PackagedPosixOperations::DisplayNarrow(const char* text, char* display, size_t capacity) {
  CopyDisplay(text, display, capacity);
}

uint32_t PackagedPosixOperations::DescribeStartFailure(PosixPlatformState& state, const char* /*program*/, char* text,
                                                       size_t capacity) {
  CopyDisplay(strerror(state.lastStartError), text, capacity);
  return static_cast<uint32_t>(state.lastStartError);
}

// $XDG_STATE_HOME/<product>/dervo.out, or ~/.local/state/<product>/dervo.out when XDG_STATE_HOME is not an
// absolute path (the XDG rules say to ignore a relative one); written first as dervo.out.<process id>.tmp,
// a file of this run's own.
bool PackagedPosixOperations::CreateReport(PosixPlatformState& state, const char* productName, FileHandle* file) {
  state.reportPublished = false;
  char* path = state.reportPath;
  size_t length = 0;
  path[0] = '\0';
  const char* stateHome = getenv("XDG_STATE_HOME");
  const char* home = getenv("HOME");
  if (stateHome != nullptr && stateHome[0] == '/') {
    if (!Append(path, PATH_MAX, &length, stateHome)) return false;
  } else if (home != nullptr && home[0] == '/') {
    if (!Append(path, PATH_MAX, &length, home) || !Append(path, PATH_MAX, &length, "/.local/state")) return false;
  } else {
    return false;
  }
  if (!Append(path, PATH_MAX, &length, "/") || !Append(path, PATH_MAX, &length, productName) || !MakeFolders(path))
    return false;
  char* temporary = state.reportTemporaryPath;
  const int written = snprintf(temporary, PATH_MAX, "%s/dervo.out.%ld.tmp", path, static_cast<long>(getpid()));
  if (written < 0 || written >= PATH_MAX || !Append(path, PATH_MAX, &length, "/dervo.out")) return false;
  const int descriptor = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  *file = descriptor;
  return true;
}

bool PackagedPosixOperations::PublishReport(PosixPlatformState& state, FileHandle file, bool complete) {
  const bool closed = close(static_cast<int>(file)) == 0;
  // One rename replaces the last report whole: a reader sees the old one or the new one.
  if (complete && closed && rename(state.reportTemporaryPath, state.reportPath) == 0) {
    state.reportPublished = true;
    return true;
  }
  unlink(state.reportTemporaryPath);
  return false;
}

bool PackagedPosixOperations::ReportLocation(PosixPlatformState& state, char* display, size_t capacity) {
  if (!state.reportPublished) return false;
  CopyDisplay(state.reportPath, display, capacity);
  return true;
}

void PackagedPosixOperations::ShowFailure(const char* title, const char* text) {
  WriteError(title);
  WriteError(": ");
  WriteError(text);
  WriteError("\n");
}

// $XDG_CONFIG_HOME/<product>, or ~/.config/<product> when XDG_CONFIG_HOME is not an absolute path (the
// XDG rules say to ignore a relative one). One unit a byte, as in the argument vector.
bool PackagedPosixOperations::UserConfigFolder(const char* productName, wchar_t* folder, size_t capacity) {
  char path[PATH_MAX];
  size_t length = 0;
  path[0] = '\0';
  const char* configHome = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    if (!Append(path, sizeof path, &length, configHome)) return false;
  } else if (home != nullptr && home[0] == '/') {
    if (!Append(path, sizeof path, &length, home) || !Append(path, sizeof path, &length, "/.config")) return false;
  } else {
    return false;
  }
  if (!Append(path, sizeof path, &length, "/") || !Append(path, sizeof path, &length, productName) ||
      length >= capacity)
    return false;
  for (size_t index = 0; index <= length; ++index)
    folder[index] = static_cast<wchar_t>(static_cast<unsigned char>(path[index]));
  return true;
}

FileStart PackagedPosixOperations::ReadFileStart(const wchar_t* path, char* bytes, size_t capacity, size_t* count) {
  char name[PATH_MAX];
  size_t length = 0;
  for (; path[length] != 0; ++length) {
    if (length + 1 >= sizeof name) return FileStart::kUnreadable;
    name[length] = static_cast<char>(path[length]);
  }
  name[length] = '\0';
  struct stat status;
  if (stat(name, &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileStart::kMissing : FileStart::kUnreadable;
  if (!S_ISREG(status.st_mode)) return FileStart::kNotRegular;
  const int descriptor = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return FileStart::kUnreadable;
  *count = 0;
  FileStart result = FileStart::kRead;
  while (*count < capacity) {
    const ssize_t got = read(descriptor, bytes + *count, capacity - *count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = FileStart::kUnreadable;
    if (got <= 0) break;
    *count += static_cast<size_t>(got);
  }
  close(descriptor);
  return result;
}

// Makes every folder of path that is missing, as the user's alone (0700), as the XDG rules ask of a
// program that writes into its state folder. False when the last is then no folder. The folder itself
// is tried first: after the first run it exists, and its parents are not walked on every start.
bool MakeFolders(char* path) {
  if (mkdir(path, 0700) != 0 && errno == ENOENT) {
    for (char* separator = strchr(path + 1, '/'); separator != nullptr; separator = strchr(separator + 1, '/')) {
      *separator = '\0';
      static_cast<void>(mkdir(path, 0700));
      *separator = '/';
    }
    static_cast<void>(mkdir(path, 0700));
  }
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool FollowLinksToFile(char* path, size_t capacity) {
  char target[PATH_MAX];
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    const ssize_t length = readlink(path, target, sizeof target);
    // EINVAL: an entry that is no link, the file itself.
    if (length < 0) return errno == EINVAL;
    if (static_cast<size_t>(length) >= sizeof target) return false;
    target[length] = '\0';
    // A relative target stands in the folder of the link: all of its path up to the last '/'.
    size_t kept = 0;
    if (target[0] != '/') {
      const char* lastSeparator = strrchr(path, '/');
      if (lastSeparator != nullptr) kept = static_cast<size_t>(lastSeparator - path) + 1;
    }
    if (kept + static_cast<size_t>(length) >= capacity) return false;
    memcpy(path + kept, target, static_cast<size_t>(length) + 1);
  }
  return false;
}
