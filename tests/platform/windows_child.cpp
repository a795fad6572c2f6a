// The program the Windows platform tests start. It records what it was started with in files of its
// current directory (UTF-16, no terminator): the file that was started, its command line, current
// directory, process id and the variable DERVO_CHILD_MARK. When DERVO_CHILD_HANDLE holds a handle value, it writes
// "inherited" through that handle. It ends with code 42.
#include <windows.h>

#include <cwchar>

namespace {

void Record(const wchar_t* name, const wchar_t* text) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int main() {
  Record(L"child_command_line", GetCommandLineW());

  static wchar_t text[32768];
  const DWORD module = GetModuleFileNameW(nullptr, text, 32768);
  if (module > 0 && module < 32768) Record(L"child_module", text);

  const DWORD length = GetCurrentDirectoryW(32768, text);
  if (length > 0 && length < 32768) Record(L"child_directory", text);

  wchar_t digits[16];
  wchar_t* first = digits + 15;
  *first = L'\0';
  for (DWORD id = GetCurrentProcessId(); first == digits + 15 || id != 0; id /= 10) {
    *--first = static_cast<wchar_t>(L'0' + id % 10);
  }
  Record(L"child_process_id", first);

  if (GetEnvironmentVariableW(L"DERVO_CHILD_MARK", text, 32768) > 0) Record(L"child_mark", text);

  if (GetEnvironmentVariableW(L"DERVO_CHILD_HANDLE", text, 32768) > 0) {
    HANDLE inherited = reinterpret_cast<HANDLE>(static_cast<intptr_t>(wcstoll(text, nullptr, 10)));
    DWORD written = 0;
    WriteFile(inherited, "inherited", 9, &written, nullptr);
  }
  return 42;
}
