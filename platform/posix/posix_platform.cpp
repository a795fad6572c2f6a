// The launcher's operations on POSIX systems. They mirror the Windows ones: the logic above them is the
// same, down to reading PATH and the candidate names.
#include "platform/posix/posix_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/windows_rules/windows_command_line.h"

namespace {

// The errors that mean "not there"; everything else is another failure.
Outcome FailureOf(int error) {
  const bool notFound = error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
  return notFound ? Outcome::kNotFound : Outcome::kFailed;
}

// The operations, each named like the entry of the table it fills.
struct PosixOperations {
  // Each byte of each argument becomes the code unit of the same value, so narrowing gives back the exact
  // bytes. The units and the pointers live in the state; an argument list beyond their bounds gives no
  // vector at all, never a shortened one.
  static bool ObtainArgumentVector(PosixPlatformState& state, ArgumentVector* vector) {
    if (state.arguments == nullptr || state.argumentCount < 0) return false;
    const auto count = static_cast<size_t>(state.argumentCount);
    if (count > kArgumentElementCapacity) return false;

    size_t used = 0;
    for (size_t index = 0; index < count; ++index) {
      const char* argument = state.arguments[index];
      const size_t length = strlen(argument);
      if (length >= kArgumentUnitCapacity - used) return false;
      state.argumentElements[index] = state.argumentUnits + used;
      for (size_t byte = 0; byte < length; ++byte) {
        state.argumentUnits[used++] = static_cast<wchar_t>(static_cast<unsigned char>(argument[byte]));
      }
      state.argumentUnits[used++] = 0;
    }
    state.argumentElements[count] = nullptr;
    vector->count = state.argumentCount;
    vector->elements = state.argumentElements;
    return true;
  }

  // The vector lives in the state: nothing to free.
  static void ReleaseArgumentVector(ArgumentVector* vector) {
    vector->elements = nullptr;
    vector->count = 0;
  }

  // An entry of any kind counts, a dangling symbolic link included.
  static bool EntryExists(const char* name) {
    struct stat status;
    return lstat(name, &status) == 0;
  }

  // Non-blocking, so that a FIFO or a device cannot hold the launcher; only a regular file is data.
  static bool OpenForReading(const char* name, FileHandle* file) {
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(descriptor);
      return false;
    }
    *file = descriptor;
    return true;
  }

  static ptrdiff_t ReadBytes(FileHandle file, char* buffer, size_t capacity) {
    ssize_t count = 0;
    do {
      count = read(static_cast<int>(file), buffer, capacity);
    } while (count < 0 && errno == EINTR);
    return count;
  }

  // Non-blocking, so that a FIFO named like the report cannot hold the launcher.
  static bool CreateForWriting(const char* name, FileHandle* file) {
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    *file = descriptor;
    return true;
  }

  static bool WriteBytes(FileHandle file, const char* bytes, size_t count) {
    while (count > 0) {
      const ssize_t written = write(static_cast<int>(file), bytes, count);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes += written;
      count -= static_cast<size_t>(written);
    }
    return true;
  }

  static void CloseFile(FileHandle file) { close(static_cast<int>(file)); }

  static Outcome CandidateExists(const char* path) {
    struct stat status;
    if (stat(path, &status) == 0) return Outcome::kSucceeded;
    return FailureOf(errno);
  }

  // The child's argv is the command line split again as a Windows VM launcher would read it, so it gets
  // exactly what it would get there: the document without its grouping quotes, no empty arguments.
  static Outcome CreateChildProcess(PosixPlatformState& state, const char* program, const char* commandLine,
                                    int32_t* startResult) {
    if (SplitWindowsCommandLine(commandLine, state.childArgumentText, sizeof state.childArgumentText,
                                state.childArguments,
                                sizeof state.childArguments / sizeof state.childArguments[0]) < 1) {
      return Outcome::kFailed;
    }
    pid_t child = 0;
    const int failure = posix_spawn(&child, program, nullptr, nullptr, state.childArguments, environ);
    if (failure != 0) {
      // Kept for the packaged build's message.
      state.lastStartError = failure;
      return FailureOf(failure);
    }
    *startResult = static_cast<int32_t>(child);
    return Outcome::kSucceeded;
  }

  // The exact name wins; otherwise the first variable whose name matches without regard to case, as on
  // Windows, where "Path" is PATH. An empty value counts as absent, as it does there.
  static bool EnvironmentValue(const char* name, const char** value) {
    const char* found = getenv(name);
    const size_t nameLength = strlen(name);
    for (char** entry = environ; found == nullptr && entry != nullptr && *entry != nullptr; ++entry) {
      if (strncasecmp(*entry, name, nameLength) == 0 && (*entry)[nameLength] == '=') found = *entry + nameLength + 1;
    }
    *value = found != nullptr && *found != '\0' ? found : nullptr;
    return true;
  }

  // Names are UTF-8 here, in which no byte of a multi-byte character looks like '\', '/', ':' or '.'.
  static bool IsLeadByte(unsigned char /*byte*/) { return false; }

  static constexpr char kDirectorySeparator = '/';
  static constexpr const char* kCurrentDirectoryPrefix = "./";
};

}  // namespace

Platform PosixPlatform(PosixPlatformState& state, int argc, char** argv) {
  state.argumentCount = argc;
  state.arguments = argv;
  return TableOf<PosixOperations>(state);
}
