// The packaged build's operations on Windows: its own folder, the user's code page, short names, a report
// in the user's folder for the product, and a message box when nothing could be started.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/parent_folder.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows_rules/final_path.h"
#include "platform/windows_rules/system_text.h"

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

// The units of the character that begins at unit: two for a surrogate pair, else one.
int CharacterUnits(const wchar_t* unit) { return IsHighSurrogate(unit[0]) && IsLowSurrogate(unit[1]) ? 2 : 1; }

// Converts count units of text (-1: up to and with its NUL) into the code page, never with a best-fit
// look-alike. Returns the bytes written (or needed, with no target), or 0 when a character could not be
// converted as it is.
int ToCodePage(UINT codePage, const wchar_t* text, int count, char* target, int capacity) {
  const CodePageConversion conversion = ConversionFor(codePage);
  BOOL usedDefault = FALSE;
  const int length = WideCharToMultiByte(codePage, conversion.flags, text, count, target, capacity, nullptr,
                                         conversion.asksForDefaultCharacter ? &usedDefault : nullptr);
  return usedDefault ? 0 : length;
}

// Writes the first of length bytes of converted that fit capacity with the NUL into target, ending
// between characters: source is what was converted, in the code page, one character at a time.
void CopyWholeCharacters(UINT codePage, const wchar_t* source, const char* converted, char* target, size_t capacity) {
  size_t kept = 0;
  for (const wchar_t* unit = source; *unit != 0;) {
    const int units = CharacterUnits(unit);
    const int bytes = WideCharToMultiByte(codePage, 0, unit, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || kept + static_cast<size_t>(bytes) >= capacity) break;
    kept += static_cast<size_t>(bytes);
    unit += units;
  }
  memcpy(target, converted, kept);
  target[kept] = '\0';
}

// Writes text as UTF-8 into display (capacity bytes with the NUL, at least one), cut between characters
// to fit; scratch holds the whole of it first. A lone surrogate comes out as U+FFFD.
void ToDisplay(const wchar_t* text, char* display, size_t capacity, char* scratch, size_t scratchCapacity) {
  const int room = scratchCapacity > INT_MAX ? INT_MAX : static_cast<int>(scratchCapacity);
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, scratch, room, nullptr, nullptr);
  if (length <= 0) {
    display[0] = '\0';
    return;
  }
  size_t bytes = static_cast<size_t>(length) - 1;
  if (bytes >= capacity) {
    bytes = capacity - 1;
    // Back to the beginning of a character: UTF-8 continuation bytes are 10xxxxxx.
    while (bytes > 0 && (static_cast<unsigned char>(scratch[bytes]) & 0xC0) == 0x80) --bytes;
  }
  memcpy(display, scratch, bytes);
  display[bytes] = '\0';
}

// Appends text to path (capacity units with the NUL) at *length; false when it does not fit.
bool Append(wchar_t* path, size_t capacity, size_t* length, const wchar_t* text) {
  const size_t added = wcslen(text);
  if (*length + added >= capacity) return false;
  wmemcpy(path + *length, text, added + 1);
  *length += added;
  return true;
}

using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

}  // namespace

// Code pages that hold every character, UTF-8 (the system-wide option of recent Windows) and GB 18030,
// refuse the default-character flag and the best-fit one; only a broken UTF-16 name, a lone surrogate,
// fails in them, which WC_ERR_INVALID_CHARS reports. Every other code page is told to convert without a
// best-fit look-alike and to say when it put its default character in.
CodePageConversion ConversionFor(unsigned codePage) {
  if (codePage == CP_UTF8 || codePage == 54936) return CodePageConversion{WC_ERR_INVALID_CHARS, false};
  return CodePageConversion{WC_NO_BEST_FIT_CHARS, true};
}

// The whole text is converted first, into room enough for any argument, so that what fits the target is
// never a guess and a character the code page cannot hold is found wherever it stands.
Narrowed NarrowInCodePage(unsigned codePage, const wchar_t* element, char* target, size_t capacity, uint32_t* character,
                          char* scratch, size_t scratchCapacity) {
  const int room = scratchCapacity > INT_MAX ? INT_MAX : static_cast<int>(scratchCapacity);
  int length = ToCodePage(codePage, element, -1, scratch, room);
  Narrowed result = Narrowed::kWhole;
  if (length == 0) {
    // One character at a time, a surrogate pair being one, up to the first that does not convert.
    const wchar_t* unit = element;
    int units = 1;
    for (; *unit != 0; unit += units) {
      units = CharacterUnits(unit);
      char bytes[8];
      if (ToCodePage(codePage, unit, units, bytes, sizeof bytes) == 0) break;
    }
    *character = units == 2 ? 0x10000 + ((static_cast<uint32_t>(unit[0]) - 0xD800) << 10) + (unit[1] - 0xDC00u)
                            : static_cast<uint16_t>(unit[0]);
    result = Narrowed::kUnrepresentable;
    // What the code page makes of it with its default character in place, never a look-alike, for the
    // report to show (in UTF-8, U+FFFD in place of a lone surrogate).
    length = WideCharToMultiByte(codePage, ConversionFor(codePage).asksForDefaultCharacter ? WC_NO_BEST_FIT_CHARS : 0,
                                 element, -1, scratch, room, nullptr, nullptr);
    if (length == 0) scratch[length++] = '\0';
  }
  const size_t bytes = static_cast<size_t>(length) - 1;
  if (bytes < capacity) {
    memcpy(target, scratch, bytes + 1);
    return result;
  }
  CopyWholeCharacters(codePage, element, scratch, target, capacity);
  return result == Narrowed::kWhole ? Narrowed::kCut : result;
}

Resolved PackagedWindowsOperations::AbsolutePath(const wchar_t* path, wchar_t* absolute, size_t capacity) {
  if (IsFullyQualified(path)) {
    const size_t length = wcslen(path);
    if (length >= capacity) return Resolved::kTooLong;
    wmemcpy(absolute, path, length + 1);
    return Resolved::kResolved;
  }
  const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  const DWORD length = GetFullPathNameW(path, room, absolute, nullptr);
  // Zero is a name that makes no path; a length of room or more is the size the path would need.
  if (length == 0) return Resolved::kInvalid;
  return length < room ? Resolved::kResolved : Resolved::kTooLong;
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
    // A failure, or a final path with no form a folder can be entered by, keeps the module's path.
    wchar_t* final = state.finalPath;
    const DWORD finalLength = GetFinalPathNameByHandleW(file, final, kLongestPathCapacity, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    wchar_t* enterable =
        finalLength != 0 && finalLength < kLongestPathCapacity ? EnterableFormOfFinalPath(final) : nullptr;
    if (enterable != nullptr) path = enterable;
  }
  const size_t folder = ParentFolderLength(path, PathKind::kWindows);
  if (folder == 0) return false;
  path[folder] = L'\0';
  return SetCurrentDirectoryW(path) != FALSE;
}

Narrowed PackagedWindowsOperations::NarrowArgument(WindowsPlatformState& state, const wchar_t* element, char* target,
                                                   size_t capacity, uint32_t* character) {
  return NarrowInCodePage(GetACP(), element, target, capacity, character, state.conversion, kConversionCapacity);
}

// A volume whose short names are turned off gives the long name back, which the caller then finds the
// code page cannot hold either.
bool PackagedWindowsOperations::ShortPath(const wchar_t* path, wchar_t* shortPath, size_t capacity) {
  const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  const DWORD length = GetShortPathNameW(path, shortPath, room);
  return length != 0 && length < room;
}

unsigned PackagedWindowsOperations::CodePage() { return GetACP(); }

// The wide form: the folder as it is, never a best-fit look-alike of it.
bool PackagedWindowsOperations::CurrentDirectory(wchar_t* directory, size_t capacity) {
  const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  const DWORD length = GetCurrentDirectoryW(room, directory);
  return length != 0 && length < room;
}

void PackagedWindowsOperations::DisplayArgument(WindowsPlatformState& state, const wchar_t* text, char* display,
                                                size_t capacity) {
  ToDisplay(text, display, capacity, state.conversion, kConversionCapacity);
}

void PackagedWindowsOperations::DisplayNarrow(WindowsPlatformState& state, const char* text, char* display,
                                              size_t capacity) {
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, state.widened, kLongestPathCapacity) == 0) state.widened[0] = 0;
  ToDisplay(state.widened, display, capacity, state.conversion, kConversionCapacity);
}

// The system's text, without the line end it comes with, and with the program's name where the text has
// a place for a name (%1, as in "%1 is not a valid Win32 application"); empty when the system has none.
// Its inserts are never expanded by FormatMessage itself: a text with a %2 would read past the one value.
uint32_t PackagedWindowsOperations::DescribeStartFailure(WindowsPlatformState& state, const char* program, char* text,
                                                         size_t capacity) {
  wchar_t* system = state.messageText;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                state.lastStartError, 0, system, kMessageTextCapacity, nullptr);
  while (length > 0 && (system[length - 1] == L'\r' || system[length - 1] == L'\n' || system[length - 1] == L' '))
    --length;
  system[length] = 0;
  wchar_t programName[kCandidateNameUnits];
  if (MultiByteToWideChar(CP_ACP, 0, program, -1, programName, kCandidateNameUnits) == 0) programName[0] = 0;
  PutProgramName(system, programName, state.widened, kLongestPathCapacity);
  ToDisplay(state.widened, text, capacity, state.conversion, kConversionCapacity);
  return state.lastStartError;
}

// %LOCALAPPDATA%\<product>\dervo.out, written first as dervo.out.<process id>.tmp: each run has a file of
// its own, and no other run writes into it.
bool PackagedWindowsOperations::CreateReport(WindowsPlatformState& state, const char* productName, FileHandle* file) {
  state.reportPublished = false;
  wchar_t* folder = state.reportPath;
  const DWORD found = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, kLongestPathCapacity);
  if (found == 0 || found >= kLongestPathCapacity) return false;
  size_t length = found;
  wchar_t product[kProductNameUnits];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, productName, -1, product, kProductNameUnits) == 0)
    return false;
  if (!Append(folder, kLongestPathCapacity, &length, L"\\") || !Append(folder, kLongestPathCapacity, &length, product))
    return false;
  if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;

  wchar_t* temporary = state.reportTemporaryPath;
  size_t temporaryLength = 0;
  wchar_t process[16];
  wchar_t* digit = process + 15;
  *digit = 0;
  for (DWORD id = GetCurrentProcessId(); digit == process + 15 || id != 0; id /= 10) *--digit = L'0' + id % 10;
  if (!Append(temporary, kLongestPathCapacity, &temporaryLength, folder) ||
      !Append(temporary, kLongestPathCapacity, &temporaryLength, L"\\dervo.out.") ||
      !Append(temporary, kLongestPathCapacity, &temporaryLength, digit) ||
      !Append(temporary, kLongestPathCapacity, &temporaryLength, L".tmp") ||
      !Append(folder, kLongestPathCapacity, &length, L"\\dervo.out"))
    return false;
  // Not shared for writing: this run alone writes it. Handles from CreateFileW are not inherited.
  HANDLE handle =
      CreateFileW(temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *file = reinterpret_cast<FileHandle>(handle);
  return true;
}

bool PackagedWindowsOperations::PublishReport(WindowsPlatformState& state, FileHandle file, bool complete) {
  CloseHandle(reinterpret_cast<HANDLE>(file));
  // One rename replaces the last report whole: a reader sees the old one or the new one.
  if (complete && MoveFileExW(state.reportTemporaryPath, state.reportPath, MOVEFILE_REPLACE_EXISTING)) {
    state.reportPublished = true;
    return true;
  }
  DeleteFileW(state.reportTemporaryPath);
  return false;
}

bool PackagedWindowsOperations::ReportLocation(WindowsPlatformState& state, char* display, size_t capacity) {
  if (!state.reportPublished) return false;
  ToDisplay(state.reportPath, display, capacity, state.conversion, kConversionCapacity);
  return true;
}

// The launcher does not import USER32 itself: it asks for it here, from the system folder alone, so
// that a run that starts its VM loads nothing the exact build does not, and no user32.dll planted
// beside the launcher is ever loaded. (SHELL32, which the exact build alone imports, for CommandLineToArgvW,
// brings USER32 into each of its runs; the packaged build splits its command line itself and loads USER32
// only here, with the display driver and what it needs.)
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
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, state.messageText, kMessageTextCapacity) == 0) state.messageText[0] = 0;
  // Without a desktop the box cannot be shown; the call then fails at once and the run ends as it would.
  static_cast<void>(
      messageBox(nullptr, state.messageText, state.messageTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND));
}

// %LOCALAPPDATA%\<product>: the folder that holds the report too.
bool PackagedWindowsOperations::UserConfigFolder(const char* productName, wchar_t* folder, size_t capacity) {
  const DWORD room = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  const DWORD found = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, room);
  if (found == 0 || found >= room) return false;
  size_t length = found;
  wchar_t product[kProductNameUnits];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, productName, -1, product, kProductNameUnits) == 0)
    return false;
  return Append(folder, capacity, &length, L"\\") && Append(folder, capacity, &length, product);
}

// A folder, a device or a pipe of that name is no options file; neither is what GetFileType does not call
// a disk file. Not inherited: CreateFileW's handles are not, without security attributes that ask for it.
FileStart PackagedWindowsOperations::ReadFileStart(const wchar_t* path, char* bytes, size_t capacity, size_t* count) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileStart::kMissing
                                                                          : FileStart::kUnreadable;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileStart::kNotRegular;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileStart::kUnreadable;
  FileStart result = FileStart::kRead;
  *count = 0;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result = FileStart::kNotRegular;
  } else {
    while (*count < capacity) {
      const size_t left = capacity - *count;
      DWORD got = 0;
      if (!ReadFile(file, bytes + *count, left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left), &got, nullptr)) {
        result = FileStart::kUnreadable;
        break;
      }
      if (got == 0) break;
      *count += got;
    }
  }
  CloseHandle(file);
  return result;
}
