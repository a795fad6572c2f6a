// The packaged build's operations on Windows: its own folder, the user's code page, and a message box
// when nothing could be started.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/windows/windows_platform.h"

namespace {

bool IsSeparator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

// A path that names its drive and root (C:\x) or a share (\\server\share) depends on no current
// directory; \x and C:x do: they are relative to the current drive, or to that drive's directory.
bool IsFullyQualified(const wchar_t* path) {
  if (IsSeparator(path[0])) return IsSeparator(path[1]);
  return path[0] != 0 && path[1] == L':' && IsSeparator(path[2]);
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Code pages that hold every character, UTF-8 (the system-wide option of recent Windows) and GB 18030,
// refuse the default-character flag and the best-fit one; only a broken UTF-16 name, a lone surrogate,
// fails in them.
bool HoldsEveryCharacter(UINT codePage) { return codePage == CP_UTF8 || codePage == 54936; }

// Converts count units of element (-1: up to and with its NUL) into the code page, never with a best-fit
// look-alike. Returns the bytes written, or 0 when a character could not be converted as it is.
int ToCodePage(UINT codePage, const wchar_t* element, int count, char* target, int capacity) {
  BOOL usedDefault = FALSE;
  const bool holdsEveryCharacter = HoldsEveryCharacter(codePage);
  const int length =
      WideCharToMultiByte(codePage, holdsEveryCharacter ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, element, count,
                          target, capacity, nullptr, holdsEveryCharacter ? nullptr : &usedDefault);
  return usedDefault ? 0 : length;
}

using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

}  // namespace

bool PackagedWindowsOperations::AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity) {
  if (IsFullyQualified(path)) {
    const size_t length = wcslen(path);
    if (length >= capacity) return false;
    wmemcpy(absolute, path, length + 1);
    return true;
  }
  const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  const DWORD length = GetFullPathNameW(path, room, absolute, nullptr);
  // Zero is a failure; a length of room or more is the size the path would need.
  return length != 0 && length < room;
}

// The folder of the launcher's own file, a symbolic link to it followed to the file itself: the install
// folder is where the launcher really lies, with its classpath file and its runtime, wherever a link
// to it was made (as on POSIX, where the launcher follows the links it was started through).
bool PackagedWindowsOperations::EnterExecutableDirectory(WindowsPlatformState& state) {
  wchar_t* path = state.executablePath;
  DWORD length = GetModuleFileNameW(nullptr, path, kLongestPathCapacity);
  if (length == 0 || length >= kLongestPathCapacity) return false;
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // The final path comes as \\?\C:\... or \\?\UNC\server\share\...; a failure keeps the module's path.
    wchar_t* final = state.finalPath;
    const DWORD finalLength = GetFinalPathNameByHandleW(file, final, kLongestPathCapacity, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (finalLength != 0 && finalLength < kLongestPathCapacity && wcsncmp(final, L"\\\\?\\", 4) == 0) {
      path = final + 4;
      if (wcsncmp(path, L"UNC\\", 4) == 0) {
        path += 2;
        *path = L'\\';
      }
    }
  }
  // The folder is all of the path before its last '\'.
  wchar_t* lastSeparator = wcsrchr(path, L'\\');
  if (lastSeparator == nullptr) return false;
  // A drive's root keeps its separator: "C:\dervo.exe" lies in "C:\", not in "C:".
  if (lastSeparator == path + 2 && path[1] == L':') ++lastSeparator;
  *lastSeparator = L'\0';
  return SetCurrentDirectoryW(path) != FALSE;
}

// The whole argument is converted first, into room enough for any argument, so that what fits the
// target is never a guess and a character the code page cannot hold is found wherever it stands.
Narrowed PackagedWindowsOperations::NarrowArgument(WindowsPlatformState& state, const wchar_t* element, char* target,
                                                   size_t capacity, uint32_t* character) {
  const UINT codePage = GetACP();
  char* narrowed = state.narrowedArgument;
  int length = ToCodePage(codePage, element, -1, narrowed, kNarrowedArgumentCapacity);
  Narrowed result = Narrowed::kWhole;
  if (length == 0) {
    // One character at a time, a surrogate pair being one, up to the first that does not convert.
    const wchar_t* unit = element;
    int units = 1;
    for (; *unit != 0; unit += units) {
      units = IsHighSurrogate(unit[0]) && IsLowSurrogate(unit[1]) ? 2 : 1;
      char bytes[8];
      if (ToCodePage(codePage, unit, units, bytes, sizeof bytes) == 0) break;
    }
    *character = units == 2 ? 0x10000 + ((static_cast<uint32_t>(unit[0]) - 0xD800) << 10) + (unit[1] - 0xDC00u)
                            : static_cast<uint16_t>(unit[0]);
    result = Narrowed::kUnrepresentable;
    // What the code page makes of it with its default character in place, never a look-alike, for the
    // report to show (in UTF-8, U+FFFD in place of a lone surrogate).
    length = WideCharToMultiByte(codePage, HoldsEveryCharacter(codePage) ? 0 : WC_NO_BEST_FIT_CHARS, element, -1,
                                 narrowed, kNarrowedArgumentCapacity, nullptr, nullptr);
    if (length == 0) narrowed[length++] = '\0';
  }
  const size_t bytes = static_cast<size_t>(length) - 1;
  if (bytes < capacity) {
    memcpy(target, narrowed, bytes + 1);
    return result;
  }
  memcpy(target, narrowed, capacity - 1);
  target[capacity - 1] = '\0';
  return result == Narrowed::kWhole ? Narrowed::kCut : result;
}

unsigned PackagedWindowsOperations::CodePage() { return GetACP(); }

bool PackagedWindowsOperations::CurrentDirectory(char* directory, size_t capacity) {
  const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  const DWORD length = GetCurrentDirectoryA(room, directory);
  return length != 0 && length < room;
}

// The system's text, without the line end it comes with; empty when the system has none.
uint32_t PackagedWindowsOperations::DescribeStartFailure(WindowsPlatformState& state, char* text, size_t capacity) {
  const DWORD room = capacity > 0xFFFF ? 0xFFFF : static_cast<DWORD>(capacity);
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                state.lastStartError, 0, text, room, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
  text[length] = '\0';
  return state.lastStartError;
}

// The launcher does not import USER32 itself: it asks for it here, from the system folder alone, so
// that a run that starts its VM loads nothing the exact build does not, and no user32.dll planted
// beside the launcher is ever loaded. (SHELL32, which both builds import for CommandLineToArgvW, brings
// USER32 into every run of either; showing a box adds the display driver and what it needs.)
void PackagedWindowsOperations::ShowFailure(WindowsPlatformState& state, const char* title, const char* text) {
  HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (user32 == nullptr) return;
  // GetProcAddress's result is cast through the one function type that matches any other.
  const auto messageBox =
      reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "MessageBoxW")));
  if (messageBox == nullptr) return;
  // A title or text that does not fit its buffer comes out empty rather than cut mid-character.
  if (MultiByteToWideChar(CP_UTF8, 0, title, -1, state.messageTitle, kMessageTitleCapacity) == 0)
    state.messageTitle[0] = 0;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, state.messageText, kMessageTextCapacity) == 0) state.messageText[0] = 0;
  // Without a desktop the box cannot be shown; the call then fails at once and the run ends as it would.
  static_cast<void>(
      messageBox(nullptr, state.messageText, state.messageTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND));
}
