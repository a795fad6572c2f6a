// run_exact: starts a program with an exact command line, environment and current directory, waits
// for it and reports its full 32-bit exit code; or starts it several times at once, each with a
// command line of its own.
//
// Wine rewrites the command line of a program started from a Unix shell and the shell sees only
// the low bits of an exit code, so end-to-end tests start the program under test through this
// driver. Every text input arrives hex-encoded (4 hex digits per UTF-16 code unit) so that it
// passes Wine's command line untouched, lone surrogates, quotes and control characters included.
//
// Options (ASCII only; "--opt VALUE" and "--opt=VALUE" are both accepted):
//   --exe HEX            program to start (lpApplicationName); "-" passes NULL so that the system
//                        takes the program from the command line
//   --cmdline HEX        lpCommandLine; "-" or an empty value means the empty string. Given more than
//                        once, the program is started once for each, all of them created suspended
//                        and then let go together, so that their runs overlap as closely as the
//                        system allows
//   --cwd HEX            lpCurrentDirectory; without it the child gets the driver's directory
//   --set-env NAME=HEX   sets or replaces NAME ("NAME=" or "NAME=-" gives an empty value)
//   --unset-env NAME     removes NAME
//   --timeout-ms N       how long to wait for the child (default 20000)
// Environment edits apply in order and match names case-insensitively.
//
// Standard output receives first the line "driver=ready", before anything else is done, so that a run
// whose output lacks it is one that Wine never started; then one line for each command line, in their
// order: "exit=<code>",
// "error=create <GetLastError>", "error=wait <GetLastError>" or "error=timeout" (the child is then
// terminated), or "error=withheld" for a child that was made but never ran because another of the same
// moment could not be made; or the one line "error=usage".
// Diagnostics go to standard error.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hex_units.h"

namespace {

// Driver exit statuses; anything but kSuccess means no exit code was obtained.
constexpr int kSuccess = 0;
constexpr int kCreateFailed = 1;
constexpr int kUsage = 2;
constexpr int kTimedOut = 3;
constexpr int kWaitFailed = 4;

constexpr DWORD kDefaultTimeoutMs = 20000;

// One requested change to the inherited environment.
struct EnvironmentEdit {
  std::wstring name;   // ASCII variable name, never empty, no '='
  bool remove;         // true: drop the variable; false: set it to value
  std::wstring value;  // new value when !remove
};

// Everything the options ask for.
struct Request {
  bool haveExe = false;
  bool exeIsNull = false;
  std::wstring exe;
  std::vector<std::wstring> cmdlines;  // one child each, in order
  bool haveCwd = false;
  std::wstring cwd;
  std::vector<EnvironmentEdit> edits;
  DWORD timeoutMs = kDefaultTimeoutMs;
};

// The first line of every run's output.
constexpr char kReadyLine[] = "driver=ready";

// Writes one result line to stdout and makes sure it leaves the process. Failures to write are
// dropped: a test that gets no result line fails on that, which is all it could learn.
void PrintResult(const char* line) {
  (void)std::fputs(line, stdout);
  (void)std::fputs("\n", stdout);
  (void)std::fflush(stdout);
}

// Says on stderr why the options are refused ("run_exact: " what value) and returns false, for the
// caller to return. A message that cannot be written is dropped: "error=usage" still tells the test.
bool Refuse(const char* what, const char* value = "") {
  (void)std::fprintf(stderr, "run_exact: %s%s\n", what, value);
  return false;
}

// Value of one hex digit, or -1 when c is not a hex digit.
// Whether name is usable as a variable name here: non-empty printable ASCII without '='.
bool ValidVariableName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c <= ' ' || c > '~' || c == '=') return false;
  }
  return true;
}

// Widens an ASCII text (checked by the caller) one byte per code unit.
std::wstring WidenAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Parses a positive decimal number of milliseconds that fits below INFINITE. False otherwise.
bool ParseTimeout(const char* text, DWORD* out) {
  if (*text == '\0') return false;
  unsigned long long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(*p - '0');
    if (value >= INFINITE) return false;
  }
  if (value == 0) return false;
  *out = static_cast<DWORD>(value);
  return true;
}

// Applies one option with its value to *request. False (with a message on stderr) when the value
// is malformed.
bool ApplyOption(const std::string& option, const char* value, Request* request) {
  if (option == "--exe") {
    request->haveExe = true;
    request->exeIsNull = std::strcmp(value, "-") == 0;
    if (!DecodeUnits(value, &request->exe)) {
      return Refuse("bad hex for --exe");
    }
    return true;
  }
  if (option == "--cmdline") {
    std::wstring cmdline;
    if (!DecodeUnits(value, &cmdline)) {
      return Refuse("bad hex for --cmdline");
    }
    request->cmdlines.push_back(std::move(cmdline));
    return true;
  }
  if (option == "--cwd") {
    request->haveCwd = true;
    if (!DecodeUnits(value, &request->cwd) || request->cwd.empty()) {
      return Refuse("bad or empty hex for --cwd");
    }
    return true;
  }
  if (option == "--set-env") {
    const char* equals = std::strchr(value, '=');
    if (equals == nullptr) {
      return Refuse("--set-env needs NAME=HEX");
    }
    std::string name(value, static_cast<size_t>(equals - value));
    EnvironmentEdit edit{WidenAscii(name), false, {}};
    if (!ValidVariableName(name) || !DecodeUnits(equals + 1, &edit.value)) {
      return Refuse("bad --set-env ", value);
    }
    request->edits.push_back(std::move(edit));
    return true;
  }
  if (option == "--unset-env") {
    if (!ValidVariableName(value)) {
      return Refuse("bad --unset-env ", value);
    }
    request->edits.push_back(EnvironmentEdit{WidenAscii(value), true, {}});
    return true;
  }
  if (option == "--timeout-ms") {
    if (!ParseTimeout(value, &request->timeoutMs)) {
      return Refuse("bad --timeout-ms ", value);
    }
    return true;
  }
  return Refuse("unknown option ", option.c_str());
}

// Fills *request from the driver's arguments. False (with a message on stderr) on any unknown,
// missing or malformed option, or a second --exe or --cwd.
bool ParseArguments(int argc, char** argv, Request* request) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    const char* value = nullptr;
    size_t equals = option.find('=');
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = argv[i] + equals + 1;
      option.resize(equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return Refuse("a value is missing after ", option.c_str());
    }
    bool seen = (option == "--exe" && request->haveExe) || (option == "--cwd" && request->haveCwd);
    if (seen) return Refuse("given twice: ", option.c_str());
    if (!ApplyOption(option, value, request)) return false;
  }
  if (!request->haveExe || request->cmdlines.empty()) {
    return Refuse("--exe and --cmdline are required");
  }
  return true;
}

// The name part of an environment entry "NAME=VALUE". A leading '=' belongs to the name, as in
// the per-drive entries "=C:=C:\dir".
std::wstring EntryName(const std::wstring& entry) {
  size_t equals = entry.find(L'=', 1);
  return equals == std::wstring::npos ? entry : entry.substr(0, equals);
}

// Ordinal comparison of two names ignoring case, the way the system orders and matches them.
// Negative, zero or positive like strcmp.
int CompareNames(const std::wstring& left, const std::wstring& right) {
  int result = CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                    static_cast<int>(right.size()), TRUE);
  return result - CSTR_EQUAL;
}

// Splits the driver's own environment into its entries, in their order.
std::vector<std::wstring> OwnEnvironment() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(block);
  return entries;
}

// Builds the child's environment block: the driver's entries with the edits applied in order,
// sorted by name ignoring case, each NUL-terminated, with the closing NUL (two for no entries).
std::vector<wchar_t> BuildEnvironmentBlock(const std::vector<EnvironmentEdit>& edits) {
  std::vector<std::wstring> entries = OwnEnvironment();
  for (const EnvironmentEdit& edit : edits) {
    std::erase_if(entries, [&](const std::wstring& entry) { return CompareNames(EntryName(entry), edit.name) == 0; });
    if (!edit.remove) entries.push_back(edit.name + L"=" + edit.value);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& left, const std::wstring& right) {
    return CompareNames(EntryName(left), EntryName(right)) < 0;
  });
  std::vector<wchar_t> block;
  for (const std::wstring& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// One child of the driver: its process, once created, and the line that reports it.
struct Child {
  HANDLE process = nullptr;  // null when it could not be created
  HANDLE thread = nullptr;   // its first thread while it waits, suspended, to be let go
  char line[64] = {};        // every result line fits, so snprintf's count is not needed
  int status = kSuccess;     // the driver's exit status as far as this child goes
};

// Creates the child of one command line, suspended when it is to be let go with others.
void Create(const Request& request, const std::wstring& cmdline, std::vector<wchar_t>& environment, bool suspended,
            Child* child) {
  // CreateProcessW may write into the command line, so it gets its own NUL-terminated copy.
  std::vector<wchar_t> commandLine(cmdline.begin(), cmdline.end());
  commandLine.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0);
  BOOL created =
      CreateProcessW(request.exeIsNull ? nullptr : request.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                     flags, environment.data(), request.haveCwd ? request.cwd.c_str() : nullptr, &startup, &process);
  if (!created) {
    (void)std::snprintf(child->line, sizeof(child->line), "error=create %lu",
                        static_cast<unsigned long>(GetLastError()));
    child->status = kCreateFailed;
    return;
  }
  child->process = process.hProcess;
  if (suspended) {
    child->thread = process.hThread;
    return;
  }
  CloseHandle(process.hThread);
}

// Waits for a created child until deadline (GetTickCount64) and fills its line with the outcome.
void Wait(ULONGLONG deadline, Child* child) {
  const ULONGLONG now = GetTickCount64();
  const DWORD remaining = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  DWORD waited = WaitForSingleObject(child->process, remaining);
  DWORD exitCode = 0;
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(child->process, 1);
    WaitForSingleObject(child->process, 5000);
    (void)std::snprintf(child->line, sizeof(child->line), "error=timeout");
    child->status = kTimedOut;
  } else if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(child->process, &exitCode)) {
    (void)std::snprintf(child->line, sizeof(child->line), "error=wait %lu", static_cast<unsigned long>(GetLastError()));
    child->status = kWaitFailed;
  } else {
    (void)std::snprintf(child->line, sizeof(child->line), "exit=%lu", static_cast<unsigned long>(exitCode));
  }
  CloseHandle(child->process);
}

// Ends a child that was created suspended and never let go, and says so in its line.
void Withhold(Child* child) {
  TerminateProcess(child->process, 1);
  WaitForSingleObject(child->process, 5000);
  CloseHandle(child->process);
  child->process = nullptr;
  (void)std::snprintf(child->line, sizeof(child->line), "error=withheld");
  child->status = kCreateFailed;
}

// Starts the requested program once for each command line, waits for every child and prints their
// result lines. Returns the driver's exit status: that of the first child that gave no exit code.
int Run(const Request& request) {
  std::vector<wchar_t> environment = BuildEnvironmentBlock(request.edits);
  const bool together = request.cmdlines.size() > 1;
  std::vector<Child> children(request.cmdlines.size());
  for (size_t i = 0; i < children.size(); ++i)
    Create(request, request.cmdlines[i], environment, together, &children[i]);
  // The slow part of a start, making the process, is done for all of them before any runs. Where one
  // could not be made, none runs: the others are ended unstarted, so that the run as a whole can be
  // tried again with nothing of the program under test having run.
  const bool withhold =
      std::any_of(children.begin(), children.end(), [](const Child& child) { return child.status == kCreateFailed; });
  for (Child& child : children) {
    if (child.thread == nullptr) continue;
    if (withhold) {
      Withhold(&child);
    } else {
      ResumeThread(child.thread);
    }
    CloseHandle(child.thread);
  }
  const ULONGLONG deadline = GetTickCount64() + request.timeoutMs;
  int status = kSuccess;
  for (Child& child : children) {
    if (child.process != nullptr) Wait(deadline, &child);
    PrintResult(child.line);
    if (status == kSuccess) status = child.status;
  }
  return status;
}

}  // namespace

// Parses the options, runs the program and reports; see the top of this file.
int main(int argc, char** argv) {
  // The result line ends in a bare LF whatever the C runtime's text mode would make of it.
  _setmode(_fileno(stdout), _O_BINARY);
  PrintResult(kReadyLine);
  Request request;
  if (!ParseArguments(argc, argv, &request)) {
    PrintResult("error=usage");
    return kUsage;
  }
  return Run(request);
}
