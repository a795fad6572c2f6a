// The launcher's operations on POSIX systems. They mirror the Windows ones: the logic above them is the
// same, down to reading PATH and the candidate names.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/process_arguments.h"
#include "platform/posix/windows_command_line.h"

namespace {

int processArgumentCount = 0;
char** processArguments = nullptr;

// The same bound as a Windows command line: 32767 characters and the NUL.
constexpr size_t kChildArgumentStorage = 32768;
// A line of n characters holds at most n / 2 + 1 arguments, plus the terminating null.
constexpr size_t kChildArgumentCapacity = kChildArgumentStorage / 2 + 2;
char childArgumentText[kChildArgumentStorage];
char* childArguments[kChildArgumentCapacity];

// Each byte of each argument becomes the code unit of the same value, so narrowing gives back the exact
// bytes. One allocation holds the pointers and the texts, released as one block.
bool ObtainArgumentVector(ArgumentVector* vector) {
  if (processArguments == nullptr) return false;
  const auto count = static_cast<size_t>(processArgumentCount);
  size_t units = 0;
  for (size_t index = 0; index < count; ++index) units += strlen(processArguments[index]) + 1;

  void* block = malloc((count + 1) * sizeof(wchar_t*) + units * sizeof(wchar_t));
  if (block == nullptr) return false;
  auto** elements = static_cast<wchar_t**>(block);
  auto* text = reinterpret_cast<wchar_t*>(elements + count + 1);
  for (size_t index = 0; index < count; ++index) {
    elements[index] = text;
    for (const char* byte = processArguments[index]; *byte != '\0'; ++byte) {
      *text++ = static_cast<wchar_t>(static_cast<unsigned char>(*byte));
    }
    *text++ = 0;
  }
  elements[count] = nullptr;
  vector->count = processArgumentCount;
  vector->elements = elements;
  return true;
}

void ReleaseArgumentVector(ArgumentVector* vector) {
  free(vector->elements);
  vector->elements = nullptr;
  vector->count = 0;
}

// An entry of any kind counts, a dangling symbolic link included.
bool EntryExists(const char* name) {
  struct stat status;
  return lstat(name, &status) == 0;
}

// Non-blocking, so that a FIFO or a device cannot hold the launcher; only a regular file is data.
bool OpenForReading(const char* name, FileHandle* file) {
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

ptrdiff_t ReadBytes(FileHandle file, char* buffer, size_t capacity) {
  ssize_t count = 0;
  do {
    count = read(static_cast<int>(file), buffer, capacity);
  } while (count < 0 && errno == EINTR);
  return count;
}

// Non-blocking, so that a FIFO named like the report cannot hold the launcher.
bool CreateForWriting(const char* name, FileHandle* file) {
  const int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  *file = descriptor;
  return true;
}

bool WriteBytes(FileHandle file, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(static_cast<int>(file), bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

void CloseFile(FileHandle file) { close(static_cast<int>(file)); }

bool CandidateExists(const char* path, PlatformError* error) {
  struct stat status;
  if (stat(path, &status) == 0) return true;
  *error = static_cast<PlatformError>(errno);
  return false;
}

// The child's argv is the command line split again as a Windows VM launcher would read it, so it gets
// exactly what it would get there: the document without its grouping quotes, no empty arguments.
bool CreateChildProcess(const char* program, const char* commandLine, int32_t* startResult, PlatformError* error) {
  if (SplitWindowsCommandLine(commandLine, childArgumentText, sizeof childArgumentText, childArguments,
                              kChildArgumentCapacity) < 1) {
    *error = ENOMEM;
    return false;
  }
  pid_t child = 0;
  const int failure = posix_spawn(&child, program, nullptr, nullptr, childArguments, environ);
  if (failure != 0) {
    *error = static_cast<PlatformError>(failure);
    return false;
  }
  *startResult = static_cast<int32_t>(child);
  return true;
}

// The exact name wins; otherwise the first variable whose name matches without regard to case, as on
// Windows, where "Path" is PATH.
bool EnvironmentValue(const char* name, const char** value) {
  *value = getenv(name);
  if (*value != nullptr) return true;
  const size_t nameLength = strlen(name);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (strncasecmp(*entry, name, nameLength) == 0 && (*entry)[nameLength] == '=') {
      *value = *entry + nameLength + 1;
      return true;
    }
  }
  return true;
}

// Names are UTF-8 here, in which no byte of a multi-byte character looks like '\', '/', ':' or '.'.
bool IsLeadByte(unsigned char /*byte*/) { return false; }

bool IsNotFoundError(PlatformError error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

constexpr Platform kPosixPlatform = {
    ObtainArgumentVector,
    ReleaseArgumentVector,
    EntryExists,
    OpenForReading,
    ReadBytes,
    CreateForWriting,
    WriteBytes,
    CloseFile,
    CandidateExists,
    CreateChildProcess,
    EnvironmentValue,
    IsLeadByte,
    IsNotFoundError,
    ENOMEM,
    '/',
    "./",
};

}  // namespace

void RecordProcessArguments(int argc, char** argv) {
  processArgumentCount = argc;
  processArguments = argv;
}

const Platform& SystemPlatform() { return kPosixPlatform; }
