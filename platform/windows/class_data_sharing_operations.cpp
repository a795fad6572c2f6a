// The packaged build's operations for class-data sharing on Windows: the archive's folder, which is the
// report's, named in the user's code page since the VM reads its options in it, and the files in it.
#include <windows.h>

#include <cstring>

#include "platform/windows/windows_platform.h"

namespace {

bool EndsWith(const char* text, size_t length, const char* suffix) {
  const size_t suffixLength = strlen(suffix);
  return length >= suffixLength && memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

// Narrows a whole path into the process's code page; false when a character does not fit or it is cut.
bool NarrowWhole(WindowsPlatformState& state, const wchar_t* path, char* target, size_t capacity) {
  uint32_t character = 0;
  return NarrowInCodePage(GetACP(), path, target, capacity, &character, state.conversion, kConversionCapacity) ==
         Narrowed::kWhole;
}

}  // namespace

// %LOCALAPPDATA%\<product>, where the report goes, made when missing: by its short name when the code
// page cannot hold its own.
bool PackagedWindowsOperations::ArchiveFolder(WindowsPlatformState& state, const char* productName, char* folder,
                                              size_t capacity) {
  wchar_t* path = state.widened;
  const DWORD found = GetEnvironmentVariableW(L"LOCALAPPDATA", path, kLongestPathCapacity);
  if (found == 0 || found >= kLongestPathCapacity - kProductNameUnits - 1) return false;
  path[found] = L'\\';
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, productName, -1, path + found + 1, kProductNameUnits) == 0)
    return false;
  if (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  if (NarrowWhole(state, path, folder, capacity)) return true;
  wchar_t* shortPath = state.finalPath;
  const DWORD length = GetShortPathNameW(path, shortPath, kLongestPathCapacity);
  return length > 0 && length < kLongestPathCapacity && NarrowWhole(state, shortPath, folder, capacity);
}

bool PackagedWindowsOperations::FileStampOf(const char* path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  stamp->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp->time = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                     data.ftLastWriteTime.dwLowDateTime);
  stamp->folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// A rename on the same volume keeps the file's time; it fails while another process has either file
// open without sharing its deletion, which is how a VM maps its archive.
bool PackagedWindowsOperations::MoveIntoPlace(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool PackagedWindowsOperations::RemoveFile(const char* path) {
  return DeleteFileA(path) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The pattern finds short names too, so each long name is held to the prefix and suffix itself.
bool PackagedWindowsOperations::FindEntry(const char* folder, const char* prefix, const char* suffix, char* name,
                                          size_t capacity) {
  char pattern[MAX_PATH];
  const size_t folderLength = strlen(folder);
  const size_t prefixLength = strlen(prefix);
  if (folderLength + prefixLength + 3 > sizeof pattern) return false;
  memcpy(pattern, folder, folderLength);
  pattern[folderLength] = '\\';
  memcpy(pattern + folderLength + 1, prefix, prefixLength);
  memcpy(pattern + folderLength + 1 + prefixLength, "*", 2);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    const size_t length = strlen(entry.cFileName);
    found = length < capacity && strncmp(entry.cFileName, prefix, prefixLength) == 0 &&
            EndsWith(entry.cFileName, length, suffix);
    if (found) memcpy(name, entry.cFileName, length + 1);
  } while (!found && FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

uint32_t PackagedWindowsOperations::ProcessId() { return GetCurrentProcessId(); }
