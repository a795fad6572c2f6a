// vm_recorder: stands in for the Java VM launcher in end-to-end tests.
//
// Tests copy it under the names the launcher looks for (javaw.exe, javaw.com, ...). When started it
// records how it was started into vm-record.txt in its current directory, one "key=value" per line:
//   module=HEX     the file that was started (GetModuleFileNameW)
//   cmdline=HEX    GetCommandLineW, exactly
//   cwd=HEX        GetCurrentDirectoryW
//   pid=N          GetCurrentProcessId, decimal
//   acp=N          GetACP, the ANSI code page it runs with (its parent's, in the same environment)
//   argc=N         count from CommandLineToArgvW, decimal
//   argv0=HEX ...  the elements from CommandLineToArgvW
//   path=HEX       the inherited PATH (name matched ignoring case), or a line "path-absent"
// HEX is 4 hex digits per UTF-16 code unit, so any value survives, lone surrogates and line breaks
// included, and the file is plain ASCII. The record is written under a temporary name and then
// renamed, so a poller sees either no record or a whole one.
//
// With DERVO_RECORDER_SLEEP_MS set to a decimal number it sleeps that long after writing the record,
// so a test can see the VM still running once the launcher has ended. Exit code 0, or 1 when the
// record could not be written.
//
// It is a GUI-subsystem program so that starting it from a parent without a console does not make
// the system create one.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t kRecordName[] = L"vm-record.txt";

// Appends the 4-hex-digit form of every UTF-16 code unit of value to *out.
void AppendUnits(const wchar_t* value, size_t length, std::string* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    unsigned unit = static_cast<unsigned short>(value[i]);
    for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kDigits[(unit >> shift) & 0xF]);
  }
}

// Appends the line "key=HEX" for a text value of the given length.
void AppendTextLine(const char* key, const wchar_t* value, size_t length, std::string* out) {
  out->append(key);
  out->push_back('=');
  AppendUnits(value, length, out);
  out->push_back('\n');
}

// Appends the line "key=N" for a number.
void AppendNumberLine(const char* key, unsigned long value, std::string* out) {
  out->append(key).append("=").append(std::to_string(value)).append("\n");
}

// Full path of this program's file, however long; empty when the system cannot tell.
std::wstring ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The current directory, however long; empty when the system cannot tell.
std::wstring CurrentDirectory() {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring buffer(needed, L'\0');
  DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  if (length == 0 || length >= needed) return {};
  buffer.resize(length);
  return buffer;
}

// Looks for an inherited variable by name, ignoring case, in the environment block itself, so an
// empty value and an absent variable stay apart. On a match *value gets the first one's value.
bool FindVariable(const wchar_t* name, std::wstring* value) {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return false;
  bool found = false;
  int nameLength = static_cast<int>(wcslen(name));
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // A leading '=' belongs to the name, as in the per-drive entries "=C:=C:\dir".
    const wchar_t* equals = wcschr(entry + 1, L'=');
    if (equals == nullptr) continue;
    int entryNameLength = static_cast<int>(equals - entry);
    if (CompareStringOrdinal(entry, entryNameLength, name, nameLength, TRUE) == CSTR_EQUAL) {
      value->assign(equals + 1);
      found = true;
      break;
    }
  }
  FreeEnvironmentStringsW(block);
  return found;
}

// Builds the whole record text described at the top of this file.
std::string BuildRecord() {
  std::string record;
  std::wstring module = ModulePath();
  AppendTextLine("module", module.data(), module.size(), &record);
  const wchar_t* commandLine = GetCommandLineW();
  AppendTextLine("cmdline", commandLine, wcslen(commandLine), &record);
  std::wstring cwd = CurrentDirectory();
  AppendTextLine("cwd", cwd.data(), cwd.size(), &record);
  AppendNumberLine("pid", GetCurrentProcessId(), &record);
  AppendNumberLine("acp", GetACP(), &record);

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
  if (argv == nullptr) argc = 0;
  AppendNumberLine("argc", static_cast<unsigned long>(argc), &record);
  for (int i = 0; i < argc; ++i) {
    const std::string key = "argv" + std::to_string(i);
    AppendTextLine(key.c_str(), argv[i], wcslen(argv[i]), &record);
  }
  if (argv != nullptr) LocalFree(argv);

  std::wstring path;
  if (FindVariable(L"PATH", &path)) {
    AppendTextLine("path", path.data(), path.size(), &record);
  } else {
    record.append("path-absent\n");
  }
  return record;
}

// Writes text to a temporary file in the current directory and renames it to kRecordName,
// replacing an older record. False when any step fails; the temporary file is then removed.
bool PublishRecord(const std::string& text) {
  // The process id keeps two recorders started in one directory off each other's file.
  std::wstring temporary = L"vm-record." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  ok = CloseHandle(file) && ok;
  ok = ok && MoveFileExW(temporary.c_str(), kRecordName, MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

// Milliseconds requested by DERVO_RECORDER_SLEEP_MS; 0 when unset or not a decimal number.
DWORD RequestedSleep() {
  std::wstring text;
  if (!FindVariable(L"DERVO_RECORDER_SLEEP_MS", &text) || text.empty()) return 0;
  unsigned long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    value = value * 10 + static_cast<unsigned long long>(c - L'0');
    if (value >= INFINITE) return 0;
  }
  return static_cast<DWORD>(value);
}

}  // namespace

// Records how this process was started, then lingers if asked; see the top of this file.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bool published = PublishRecord(BuildRecord());
  DWORD sleepMs = RequestedSleep();
  if (sleepMs > 0) Sleep(sleepMs);
  return published ? 0 : 1;
}
