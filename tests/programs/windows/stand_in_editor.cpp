// Stands in for an editor that takes documents from the launcher while it runs, in the end-to-end tests
// under Wine: started by the launcher in place of the VM, it speaks the protocol of
// docs/running-editor.md as the Java library does (its lock a LockFileEx lock of the whole file, its
// process id in "pid"), and records what it received into stand-in-record.<pid>.txt in its current
// directory (the install folder), one line a document as the demonstration editor writes them:
// "open <path>" (UTF-8, the name as it arrived), or "front" for a request without a document. Its
// command line's document comes first. One record file per editor process: the tests count the editors
// by them.
//
// DERVO_STAND_IN_MODE: "take" (the default) takes every request; "hold" holds its lock but never claims;
// "crash" takes its lock, then ends at once, leaving its lock file and any request behind.
// DERVO_STAND_IN_LIFETIME_MS: how long it runs (default 4000); it ends sooner once a file
// stand-in-quit appears in its current directory.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "launcher/running_editor/request.h"

namespace {

constexpr wchar_t kFolderOption[] = L"-Ddervo.instance.folder=";
constexpr wchar_t kMainClass[] = L"com.morvel.editor.Editor";

std::wstring g_record;

std::string Utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  return utf8;
}

void Record(const std::string& line) {
  HANDLE file = CreateFileW(g_record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::wstring Variable(const wchar_t* name, const wchar_t* fallback) {
  wchar_t value[64];
  const DWORD length = GetEnvironmentVariableW(name, value, 64);
  return length > 0 && length < 64 ? std::wstring(value, length) : std::wstring(fallback);
}

// Locks the whole lock file, as FileChannel.lock does; null when another editor holds it. A launcher
// that tests the lock holds its first byte for a moment, so a refusal is tried again for a while.
HANDLE LockEditor(const std::wstring& folder) {
  HANDLE file = CreateFileW((folder + L"\\lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD start = GetTickCount();
  for (;;) {
    OVERLAPPED whole = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) break;
    if (GetTickCount() - start >= 500) {
      CloseHandle(file);
      return nullptr;
    }
    Sleep(1);
  }
  const std::string id = std::to_string(GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
  SetEndOfFile(file);
  const std::wstring temporary = folder + L"\\pid." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE editor =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (editor != INVALID_HANDLE_VALUE) {
    WriteFile(editor, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
    CloseHandle(editor);
    MoveFileExW(temporary.c_str(), (folder + L"\\pid").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  return file;
}

// Reads one claimed request and records it; anything that is not one is dropped.
void ReadClaimed(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string bytes(kLargestRequest + 1, '\0');
  DWORD count = 0;
  if (file == INVALID_HANDLE_VALUE || !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr))
    count = 0;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  DeleteFileW(path.c_str());
  bytes.resize(count);
  Request request = {};
  if (!ReadRequest(bytes.data(), bytes.size(), &request)) return;
  Record(request.action == RequestAction::kFront ? "front" : "open " + std::string(request.path, request.pathLength));
}

uint64_t Time(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// Claims every request in the inbox, oldest first.
void ClaimAll(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\inbox\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::pair<uint64_t, std::wstring>> waiting;
  do {
    const std::string name = Utf8(found.cFileName);
    if (IsRequestName(name.c_str())) waiting.emplace_back(Time(found.ftLastWriteTime), found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(waiting.begin(), waiting.end());
  for (const auto& [time, name] : waiting) {
    std::wstring claimed = folder;
    claimed.append(L"\\claimed\\").append(name);
    std::wstring waitingPath = folder;
    waitingPath.append(L"\\inbox\\").append(name);
    if (MoveFileExW(waitingPath.c_str(), claimed.c_str(), 0)) ReadClaimed(claimed);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  g_record = L"stand-in-record." + std::to_wstring(GetCurrentProcessId()) + L".txt";
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring folder;
  std::wstring document;
  for (int index = 1; arguments != nullptr && index < count; ++index) {
    if (wcsncmp(arguments[index], kFolderOption, wcslen(kFolderOption)) == 0)
      folder = arguments[index] + wcslen(kFolderOption);
    if (wcscmp(arguments[index], kMainClass) == 0 && index + 1 < count) document = arguments[index + 1];
  }
  Record(document.empty() ? "front" : "open " + Utf8(document));
  const std::wstring mode = Variable(L"DERVO_STAND_IN_MODE", L"take");
  const DWORD lifetime =
      static_cast<DWORD>(wcstoul(Variable(L"DERVO_STAND_IN_LIFETIME_MS", L"4000").c_str(), nullptr, 10));
  const DWORD start = GetTickCount();
  // Without a folder, or with another editor holding the lock, it is an editor of its own.
  HANDLE lock = folder.empty() ? nullptr : LockEditor(folder);
  if (lock != nullptr) DeleteFileW((folder + L"\\starting").c_str());
  if (lock != nullptr && mode == L"crash") ExitProcess(3);
  while (GetTickCount() - start < lifetime && GetFileAttributesW(L"stand-in-quit") == INVALID_FILE_ATTRIBUTES) {
    if (lock != nullptr && mode == L"take") ClaimAll(folder);
    Sleep(1);
  }
  return 0;
}
