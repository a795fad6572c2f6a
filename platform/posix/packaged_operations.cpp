// The packaged build's operations on POSIX systems: its own folder, arguments that are bytes already, and
// a message on standard error when nothing could be started.
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

// A path that begins with '/' is absolute already; any other is joined to the current directory. One
// unit stands for one byte, as in the argument vector.
bool PackagedPosixOperations::AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity) {
  if (path[0] == 0 || capacity == 0) return false;
  size_t used = 0;
  if (path[0] != L'/') {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr) return false;
    for (const char* byte = directory; *byte != '\0'; ++byte) {
      if (used + 1 >= capacity) return false;
      absolute[used++] = static_cast<wchar_t>(static_cast<unsigned char>(*byte));
    }
    if (used + 1 >= capacity) return false;
    if (used == 0 || absolute[used - 1] != L'/') absolute[used++] = L'/';
  }
  for (const wchar_t* unit = path; *unit != 0; ++unit) {
    if (used + 1 >= capacity) return false;
    absolute[used++] = *unit;
  }
  absolute[used] = 0;
  return true;
}

// The folder of the launcher's own file, links to it followed to the file itself; it is all of the
// file's path before the last '/'.
bool PackagedPosixOperations::EnterExecutableDirectory(PosixPlatformState& state) {
  char* path = state.executablePath;
  if (!FindOwnFile(path, sizeof state.executablePath)) return false;
  char* lastSeparator = strrchr(path, '/');
  // A bare name was found in the current directory, which is its folder already.
  if (lastSeparator == nullptr) return true;
  // The root keeps its separator.
  if (lastSeparator == path) ++lastSeparator;
  *lastSeparator = '\0';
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

unsigned PackagedPosixOperations::CodePage() { return 0; }

bool PackagedPosixOperations::CurrentDirectory(char* directory, size_t capacity) {
  return getcwd(directory, capacity) != nullptr;
}

uint32_t PackagedPosixOperations::DescribeStartFailure(PosixPlatformState& state, char* text, size_t capacity) {
  const char* reason = strerror(state.lastStartError);
  const size_t length = strnlen(reason, capacity - 1);
  memcpy(text, reason, length);
  text[length] = '\0';
  return static_cast<uint32_t>(state.lastStartError);
}

void PackagedPosixOperations::ShowFailure(const char* title, const char* text) {
  WriteError(title);
  WriteError(": ");
  WriteError(text);
  WriteError("\n");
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
