// The Windows operations that both executables share (windows_operations.h), in the single-byte (ANSI)
// forms of the system calls.
#include <windows.h>

#include <cstring>

#include "platform/windows/windows_operations.h"
#include "platform/windows_rules/error_outcome.h"

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle FromHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

}  // namespace

bool WindowsOperations::EntryExists(const char* name) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool WindowsOperations::OpenForReading(const char* name, FileHandle* file) {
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

ptrdiff_t WindowsOperations::ReadBytes(FileHandle file, char* buffer, size_t capacity) {
  DWORD count = 0;
  const DWORD asked = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  if (!ReadFile(ToHandle(file), buffer, asked, &count, nullptr)) return -1;
  return static_cast<ptrdiff_t>(count);
}

bool WindowsOperations::CreateForWriting(const char* name, FileHandle* file) {
  // No FILE_SHARE_DELETE: others may read and write the report while it is written, not remove it.
  HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *file = FromHandle(handle);
  return true;
}

bool WindowsOperations::WriteBytes(FileHandle file, const char* bytes, size_t count) {
  while (count > 0) {
    const DWORD asked = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(ToHandle(file), bytes, asked, &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

void WindowsOperations::CloseFile(FileHandle file) { CloseHandle(ToHandle(file)); }

Outcome WindowsOperations::CandidateExists(const char* path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return Outcome::kSucceeded;
  return OutcomeOfError(GetLastError());
}

Outcome WindowsOperations::CreateChildProcess(WindowsPlatformState& state, const char* program, const char* commandLine,
                                              int32_t* startResult) {
  // CreateProcess may write to the command line it is given, so it gets a copy and the caller's line
  // serves the next attempt unchanged. A line longer than CreateProcess takes is refused here.
  char* copy = state.commandLineCopy;
  const size_t length = strlen(commandLine);
  if (length >= kCommandLineCopyCapacity) return Outcome::kFailed;
  memcpy(copy, commandLine, length + 1);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created = {};
  const BOOL started = CreateProcessA(program,  // the resolved candidate, never searched again
                                      copy,     // first word is the bare VM launcher name
                                      nullptr,  // default security for the process
                                      nullptr,  // and for its thread
                                      TRUE,     // the VM inherits the inheritable handles
                                      0,        // no creation flags
                                      nullptr,  // the VM inherits the environment
                                      nullptr,  // and the current directory
                                      &startup, &created);
  if (!started) {
    // Kept for the packaged build's message, which comes after other calls have set their own.
    state.lastStartError = GetLastError();
    return OutcomeOfError(state.lastStartError);
  }
  // The process handle stays open until the launcher ends; its value is the start result.
  CloseHandle(created.hThread);
  *startResult = static_cast<int32_t>(reinterpret_cast<intptr_t>(created.hProcess));
  return Outcome::kSucceeded;
}

bool WindowsOperations::EnvironmentValue(WindowsPlatformState& state, const char* name, const char** value) {
  char* buffer = state.environmentValue;
  const DWORD length = GetEnvironmentVariableA(name, buffer, kEnvironmentValueCapacity);
  if (length >= kEnvironmentValueCapacity) return false;
  // Zero means absent or empty; either way there is nothing to search.
  *value = length == 0 ? nullptr : buffer;
  return true;
}

bool WindowsOperations::IsLeadByte(unsigned char value) { return IsDBCSLeadByte(value) != FALSE; }
