// The launcher's operations on Windows, in the single-byte (ANSI) forms of the system calls.
#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "platform/platform.h"

namespace {

// The longest value an environment variable can have is 32767 UTF-16 units; in a double-byte code page
// each may take two bytes.
constexpr DWORD kEnvironmentValueCapacity = 2 * 32767 + 1;
char environmentValueBuffer[kEnvironmentValueCapacity];

// CreateProcessA takes at most 32767 characters of command line, NUL included.
constexpr size_t kCommandLineCopyCapacity = 32768;
char commandLineCopy[kCommandLineCopyCapacity];

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle FromHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

bool ObtainArgumentVector(ArgumentVector* vector) {
  int count = 0;
  wchar_t** elements = CommandLineToArgvW(GetCommandLineW(), &count);
  if (elements == nullptr) return false;
  vector->count = count;
  vector->elements = elements;
  return true;
}

void ReleaseArgumentVector(ArgumentVector* vector) {
  LocalFree(vector->elements);
  vector->elements = nullptr;
  vector->count = 0;
}

bool EntryExists(const char* name) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool OpenForReading(const char* name, FileHandle* file) {
  HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN) {
    CloseHandle(handle);
    return false;
  }
  *file = FromHandle(handle);
  return true;
}

ptrdiff_t ReadBytes(FileHandle file, char* buffer, size_t capacity) {
  DWORD count = 0;
  const DWORD asked = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  if (!ReadFile(ToHandle(file), buffer, asked, &count, nullptr)) return -1;
  return static_cast<ptrdiff_t>(count);
}

bool CreateForWriting(const char* name, FileHandle* file) {
  // No FILE_SHARE_DELETE: others may read and write the report while it is written, not remove it.
  HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *file = FromHandle(handle);
  return true;
}

bool WriteBytes(FileHandle file, const char* bytes, size_t count) {
  while (count > 0) {
    const DWORD asked = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(ToHandle(file), bytes, asked, &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

void CloseFile(FileHandle file) { CloseHandle(ToHandle(file)); }

bool CandidateExists(const char* path, PlatformError* error) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
  *error = GetLastError();
  return false;
}

bool CreateChildProcess(const char* program, const char* commandLine, int32_t* startResult, PlatformError* error) {
  // CreateProcess may write to the command line it is given, so it gets a copy and the caller's line
  // serves the next attempt unchanged.
  const size_t length = strlen(commandLine);
  if (length >= kCommandLineCopyCapacity) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  memcpy(commandLineCopy, commandLine, length + 1);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created = {};
  const BOOL started = CreateProcessA(program,          // the resolved candidate, never searched again
                                      commandLineCopy,  // first word is the bare VM launcher name
                                      nullptr,          // default security for the process
                                      nullptr,          // and for its thread
                                      TRUE,             // the VM inherits the inheritable handles
                                      0,                // no creation flags
                                      nullptr,          // the VM inherits the environment
                                      nullptr,          // and the current directory
                                      &startup, &created);
  if (!started) {
    *error = GetLastError();
    return false;
  }
  // The process handle stays open until the launcher ends; its value is the start result.
  CloseHandle(created.hThread);
  *startResult = static_cast<int32_t>(reinterpret_cast<intptr_t>(created.hProcess));
  return true;
}

bool EnvironmentValue(const char* name, const char** value) {
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableA(name, environmentValueBuffer, kEnvironmentValueCapacity);
  if (length >= kEnvironmentValueCapacity) return false;
  // Zero means absent or empty; either way there is nothing to search.
  *value = length == 0 ? nullptr : environmentValueBuffer;
  return true;
}

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

bool IsNotFoundError(PlatformError error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

constexpr Platform kWindowsPlatform = {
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
    ERROR_NOT_ENOUGH_MEMORY,
    '\\',
    ".\\",
};

}  // namespace

const Platform& SystemPlatform() { return kWindowsPlatform; }
