// The packaged build's operations on POSIX systems: its own folder, arguments that are bytes already, and
// a message on standard error when nothing could be started.
#include <unistd.h>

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

// The operations, each named like the entry of the table it fills.
struct PackagedPosixOperations {
  // A path that begins with '/' is absolute already; any other is joined to the current directory. One
  // unit stands for one byte, as in the argument vector.
  static bool AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity) {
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

  // The kernel names the running executable in /proc/self/exe; its folder is all before the last '/'.
  static bool EnterExecutableDirectory(PosixPlatformState& state) {
    char* path = state.executablePath;
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    char* lastSeparator = strrchr(path, '/');
    if (lastSeparator == nullptr) return false;
    // The root keeps its separator.
    if (lastSeparator == path) ++lastSeparator;
    *lastSeparator = '\0';
    return chdir(path) == 0;
  }

  // Each unit is one byte of the argument already, so narrowing gives back the exact bytes: no code page
  // stands between them and the names of the files.
  static Narrowed NarrowArgument(const wchar_t* element, char* target, size_t capacity, uint32_t* /*character*/) {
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

  static unsigned CodePage() { return 0; }

  static bool CurrentDirectory(char* directory, size_t capacity) { return getcwd(directory, capacity) != nullptr; }

  static uint32_t DescribeStartFailure(PosixPlatformState& state, char* text, size_t capacity) {
    const char* reason = strerror(state.lastStartError);
    const size_t length = strnlen(reason, capacity - 1);
    memcpy(text, reason, length);
    text[length] = '\0';
    return static_cast<uint32_t>(state.lastStartError);
  }

  static void ShowFailure(const char* title, const char* text) {
    WriteError(title);
    WriteError(": ");
    WriteError(text);
    WriteError("\n");
  }
};

}  // namespace

PackagedPlatform PackagedPosixPlatform(PosixPlatformState& state) {
  return PackagedTableOf<PackagedPosixOperations>(state);
}
