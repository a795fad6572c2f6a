// The packaged build's running editor on Windows: a folder in the user's own %LOCALAPPDATA%\<product>,
// which admits only that user, one per Windows session; the editor's lock a LockFileEx lock (what Java's
// FileChannel.lock takes); renames that never replace an entry.
#include <windows.h>

#include <cwchar>

#include "platform/windows/windows_platform.h"

namespace {

// A rename that meets a file another process has open (a virus scanner's look at a new file) is tried
// again for this long.
constexpr DWORD kSharingRetryMilliseconds = 50;

bool Append(wchar_t* path, size_t* length, const wchar_t* text) {
  const size_t added = wcslen(text);
  if (*length + added >= kEditorPathCapacity) return false;
  wmemcpy(path + *length, text, added + 1);
  *length += added;
  return true;
}

// Appends ASCII text, '/' as '\'.
bool AppendName(wchar_t* path, size_t* length, const char* name) {
  for (; *name != '\0'; ++name) {
    if (*length + 1 >= kEditorPathCapacity) return false;
    path[(*length)++] = *name == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*name));
  }
  path[*length] = 0;
  return true;
}

bool AppendDecimal(wchar_t* path, size_t* length, DWORD value) {
  wchar_t digits[16];
  wchar_t* digit = digits + 15;
  *digit = 0;
  do {
    *--digit = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return Append(path, length, digit);
}

bool MakeFolder(const wchar_t* path) {
  return CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool IsNotFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// name in the editor's folder, joined into the state's buffer slot; null when it does not fit.
const wchar_t* EntryPath(WindowsPlatformState& state, const char* name, int slot = 0) {
  wchar_t* path = state.editorEntryPaths[slot];
  size_t length = wcslen(state.editorFolder);
  wmemcpy(path, state.editorFolder, length + 1);
  if (!Append(path, &length, L"\\") || !AppendName(path, &length, name)) return nullptr;
  return path;
}

// The decimal process id at the start of a file; 0 when it cannot be read. The editor's own lock bars
// reading the lock file itself, so the editor writes its id into "pid" too.
uint32_t ReadProcessId(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char digits[16];
  DWORD count = 0;
  if (!ReadFile(file, digits, sizeof digits - 1, &count, nullptr)) count = 0;
  CloseHandle(file);
  uint32_t value = 0;
  for (DWORD index = 0; index < count && digits[index] >= '0' && digits[index] <= '9'; ++index)
    value = value * 10 + static_cast<uint32_t>(digits[index] - '0');
  return value;
}

uint64_t FileTimeMilliseconds(const FILETIME& time) {
  return ((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000u;
}

// Makes the editor's folder (the state's, length units) whole: made under a name of this run's own with
// inbox, outbox and claimed, then renamed into place in one step, so that a launcher that finds the folder
// finds all three. A launcher that renamed its own first wins; this run's copy is removed then.
void MakeEditorFolder(WindowsPlatformState& state, size_t length) {
  wchar_t* path = state.editorFolder;
  wchar_t target[kEditorPathCapacity];
  wmemcpy(target, path, length + 1);
  size_t building = length;
  if (!Append(path, &building, L".") || !AppendDecimal(path, &building, GetCurrentProcessId()) ||
      !Append(path, &building, L".tmp") || !CreateDirectoryW(path, nullptr)) {
    wmemcpy(path, target, length + 1);
    return;
  }
  static constexpr const char* kParts[] = {"inbox", "outbox", "claimed"};
  for (const char* part : kParts) {
    const wchar_t* entry = EntryPath(state, part);
    if (entry != nullptr) CreateDirectoryW(entry, nullptr);
  }
  if (!MoveFileExW(path, target, 0)) {
    for (const char* part : kParts) {
      const wchar_t* entry = EntryPath(state, part);
      if (entry != nullptr) RemoveDirectoryW(entry);
    }
    RemoveDirectoryW(path);
  }
  wmemcpy(path, target, length + 1);
}

using AllowSetForegroundWindowFunction = BOOL(WINAPI*)(DWORD);

}  // namespace

EditorFolder PackagedWindowsOperations::OpenEditorFolder(WindowsPlatformState& state, const char* productName,
                                                         const char* editorName, wchar_t* folder, size_t capacity) {
  wchar_t* path = state.editorFolder;
  const DWORD found = GetEnvironmentVariableW(L"LOCALAPPDATA", path, kEditorPathCapacity);
  if (found == 0 || found >= kEditorPathCapacity) return EditorFolder::kUnavailable;
  size_t length = found;
  wchar_t product[kProductNameUnits];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, productName, -1, product, kProductNameUnits) == 0)
    return EditorFolder::kUnavailable;
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  if (!Append(path, &length, L"\\") || !Append(path, &length, product)) return EditorFolder::kUnavailable;
  const size_t productLength = length;
  if (!Append(path, &length, L"\\") || !AppendName(path, &length, editorName) || !Append(path, &length, L"-") ||
      !AppendDecimal(path, &length, session))
    return EditorFolder::kUnavailable;
  // After the first run the folder is there, with its three: one call finds it so. Each call into the
  // system costs a start a little, and under Wine a round trip to its server.
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    path[productLength] = 0;
    const bool made = MakeFolder(path);
    path[productLength] = L'\\';
    if (!made) return EditorFolder::kUnavailable;
    MakeEditorFolder(state, length);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return EditorFolder::kUnavailable;
  }
  if (length >= capacity) return EditorFolder::kUnavailable;
  wmemcpy(folder, path, length + 1);
  return EditorFolder::kReady;
}

// A lock of the first byte that fails at once with a lock violation: another process holds it.
Outcome PackagedWindowsOperations::TestEditorLock(WindowsPlatformState& state, uint32_t* processId) {
  const wchar_t* path = EntryPath(state, "lock");
  if (path == nullptr) return Outcome::kFailed;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IsNotFound(GetLastError()) ? Outcome::kNotFound : Outcome::kFailed;
  OVERLAPPED first = {};
  Outcome outcome = Outcome::kFailed;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
    UnlockFileEx(file, 0, 1, 0, &first);
    outcome = Outcome::kNotFound;
  } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
    outcome = Outcome::kSucceeded;
  }
  CloseHandle(file);
  if (outcome == Outcome::kSucceeded) {
    const wchar_t* pid = EntryPath(state, "pid");
    *processId = pid != nullptr ? ReadProcessId(pid) : 0;
  }
  return outcome;
}

bool PackagedWindowsOperations::CreateEditorEntry(WindowsPlatformState& state, const char* name, FileHandle* file) {
  const wchar_t* path = EntryPath(state, name);
  if (path == nullptr) return false;
  HANDLE handle =
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *file = reinterpret_cast<FileHandle>(handle);
  return true;
}

Outcome PackagedWindowsOperations::RenameEditorEntry(WindowsPlatformState& state, const char* from, const char* to) {
  const wchar_t* source = EntryPath(state, from, 0);
  const wchar_t* target = EntryPath(state, to, 1);
  if (source == nullptr || target == nullptr) return Outcome::kFailed;
  const DWORD start = GetTickCount();
  for (;;) {
    if (MoveFileExW(source, target, 0)) return Outcome::kSucceeded;
    const DWORD error = GetLastError();
    if (IsNotFound(error)) return Outcome::kNotFound;
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
        GetTickCount() - start >= kSharingRetryMilliseconds)
      return Outcome::kFailed;
    Sleep(1);
  }
}

bool PackagedWindowsOperations::RemoveEditorEntry(WindowsPlatformState& state, const char* name) {
  const wchar_t* path = EntryPath(state, name);
  return path != nullptr && DeleteFileW(path);
}

Outcome PackagedWindowsOperations::EditorEntryAge(WindowsPlatformState& state, const char* name,
                                                  uint32_t* milliseconds) {
  const wchar_t* path = EntryPath(state, name);
  if (path == nullptr) return Outcome::kFailed;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &attributes))
    return IsNotFound(GetLastError()) ? Outcome::kNotFound : Outcome::kFailed;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t written = FileTimeMilliseconds(attributes.ftLastWriteTime);
  const uint64_t current = FileTimeMilliseconds(now);
  const uint64_t age = current > written ? current - written : 0;
  *milliseconds = age > MAXDWORD ? MAXDWORD : static_cast<uint32_t>(age);
  return Outcome::kSucceeded;
}

uint32_t PackagedWindowsOperations::MonotonicMilliseconds() { return GetTickCount(); }

void PackagedWindowsOperations::SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

// WC_ERR_INVALID_CHARS: a lone surrogate fails rather than come out as U+FFFD, another name.
bool PackagedWindowsOperations::ExactText(const wchar_t* text, char* utf8, size_t capacity) {
  const int room = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8, room, nullptr, nullptr) != 0;
}

// As for the message box: USER32 from the system folder alone, and only when a running editor is there.
void PackagedWindowsOperations::AllowToFront(uint32_t processId) {
  if (processId == 0) return;
  HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (user32 == nullptr) return;
  const auto allow = reinterpret_cast<AllowSetForegroundWindowFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "AllowSetForegroundWindow")));
  if (allow != nullptr) static_cast<void>(allow(processId));
}
