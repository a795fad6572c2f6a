// The Windows rules that are translations without a system call, natively and under Wine: the form of the
// launcher's own final path that its folder is entered by, the sorting of error codes, and the program's
// name in the system's words. No share or volume without a drive letter can be staged under Wine, most of the
// codes are never given by it, and no system text with a %10 can be had on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>

#include "platform/windows_rules/error_outcome.h"
#include "platform/windows_rules/final_path.h"
#include "platform/windows_rules/system_text.h"

namespace {

TEST(EnterableFormOfFinalPath, GivesTheDriveOrShareFormOfEachFinalPath) {
  const struct {
    const wchar_t* finalPath;
    const wchar_t* enterable;  // null: none, the module's own path is kept
  } cases[] = {
      {L"\\\\?\\C:\\Program Files\\Dervo\\dervo.exe", L"C:\\Program Files\\Dervo\\dervo.exe"},
      {L"\\\\?\\z:\\dervo.exe", L"z:\\dervo.exe"},
      {L"\\\\?\\C:\\", L"C:\\"},
      {L"\\\\?\\C:\\Dervo\\", L"C:\\Dervo\\"},
      {L"\\\\?\\UNC\\server\\share\\Dervo\\dervo.exe", L"\\\\server\\share\\Dervo\\dervo.exe"},
      {L"\\\\?\\UNC\\server\\share\\dervo.exe", L"\\\\server\\share\\dervo.exe"},
      {L"\\\\?\\UNC\\server\\share\\", L"\\\\server\\share\\"},
      // The system matches the names of its namespaces whatever their case.
      {L"\\\\?\\unc\\server\\share\\dervo.exe", L"\\\\server\\share\\dervo.exe"},
      {L"\\\\?\\UNC\\192.168.1.5\\share\\dervo.exe", L"\\\\192.168.1.5\\share\\dervo.exe"},
      // No server: no share to enter.
      {L"\\\\?\\UNC\\", nullptr},
      {L"\\\\?\\UNC\\\\share\\dervo.exe", nullptr},
      // A volume with no drive letter: its GUID path, which no folder of the parent rule is.
      {L"\\\\?\\Volume{26a6d1a0-2b1c-4f7e-9a3d-0c1e2f3a4b5c}\\Dervo\\dervo.exe", nullptr},
      {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\Dervo\\dervo.exe", nullptr},
      // A drive without its root is relative to that drive's current folder.
      {L"\\\\?\\C:dervo.exe", nullptr},
      {L"\\\\?\\", nullptr},
      // Not the forms the system gives: kept as the module's path.
      {L"\\\\.\\C:\\Dervo\\dervo.exe", nullptr},
      {L"C:\\Dervo\\dervo.exe", nullptr},
      {L"\\\\server\\share\\dervo.exe", nullptr},
      {L"//?/C:/Dervo/dervo.exe", nullptr},
      {L"", nullptr},
  };
  for (const auto& test : cases) {
    std::wstring buffer = test.finalPath;
    const wchar_t* enterable = EnterableFormOfFinalPath(buffer.data());
    const std::string trace(test.finalPath, test.finalPath + wcslen(test.finalPath));
    SCOPED_TRACE(trace);
    if (test.enterable == nullptr) {
      EXPECT_EQ(enterable, nullptr);
      continue;
    }
    ASSERT_NE(enterable, nullptr);
    EXPECT_EQ(std::wstring(enterable), test.enterable);
    // Made within the buffer it was given, whose end it keeps.
    EXPECT_GE(enterable, buffer.data());
    EXPECT_EQ(enterable + wcslen(enterable), buffer.data() + buffer.size());
  }
}

TEST(OutcomeOfError, SortsEachErrorAsNotFoundOrAnotherFailure) {
  const struct {
    const char* name;
    uint32_t error;
    Outcome outcome;
  } cases[] = {
      {"ERROR_FILE_NOT_FOUND", 2, Outcome::kNotFound},
      {"ERROR_PATH_NOT_FOUND", 3, Outcome::kNotFound},
      {"ERROR_INVALID_DRIVE", 15, Outcome::kNotFound},
      {"ERROR_NO_MORE_FILES", 18, Outcome::kNotFound},
      {"ERROR_BAD_NETPATH", 53, Outcome::kNotFound},
      {"ERROR_BAD_NET_NAME", 67, Outcome::kNotFound},
      {"ERROR_BAD_PATHNAME", 161, Outcome::kNotFound},
      {"ERROR_FILENAME_EXCED_RANGE", 206, Outcome::kNotFound},
      // Others, the neighbours of those among them.
      {"ERROR_SUCCESS", 0, Outcome::kFailed},
      {"ERROR_INVALID_FUNCTION", 1, Outcome::kFailed},
      {"ERROR_TOO_MANY_OPEN_FILES", 4, Outcome::kFailed},
      {"ERROR_ACCESS_DENIED", 5, Outcome::kFailed},
      {"ERROR_NOT_ENOUGH_MEMORY", 8, Outcome::kFailed},
      {"ERROR_CURRENT_DIRECTORY", 16, Outcome::kFailed},
      {"ERROR_SHARING_VIOLATION", 32, Outcome::kFailed},
      {"ERROR_REM_NOT_LIST", 51, Outcome::kFailed},
      {"ERROR_BAD_DEV_TYPE", 66, Outcome::kFailed},
      {"ERROR_TOO_MANY_NAMES", 68, Outcome::kFailed},
      {"ERROR_INVALID_NAME", 123, Outcome::kFailed},
      {"ERROR_BAD_EXE_FORMAT", 193, Outcome::kFailed},
      {"ERROR_ELEVATION_REQUIRED", 740, Outcome::kFailed},
      {"ERROR_INTERNAL_ERROR", 1359, Outcome::kFailed},
      {"the high bit and the code of a missing file", 0x80000002u, Outcome::kFailed},
      {"the largest code", 0xFFFFFFFFu, Outcome::kFailed},
  };
  for (const auto& test : cases) EXPECT_EQ(OutcomeOfError(test.error), test.outcome) << test.name;
}

TEST(PutProgramName, PutsTheProgramWhereTheSystemsWordsHaveAPlaceForIt) {
  const struct {
    const wchar_t* system;
    size_t capacity;
    const wchar_t* composed;
  } cases[] = {
      {L"%1 is not a valid Win32 application.", 64, L"javaw.exe is not a valid Win32 application."},
      {L"Cannot run %1", 64, L"Cannot run javaw.exe"},
      {L"%1 or %1", 64, L"javaw.exe or javaw.exe"},
      // Other values, and a %1 that a digit follows, which names value 10 and up.
      {L"%2 needs %1", 64, L"%2 needs javaw.exe"},
      {L"%10 and %19 stay", 64, L"%10 and %19 stay"},
      {L"%1%10", 64, L"javaw.exe%10"},
      {L"100% sure, % 1", 64, L"100% sure, % 1"},
      {L"%", 64, L"%"},
      {L"", 64, L""},
      // Cut to fit: a name that does not fit whole is left out, and the text ends there.
      {L"abcdef", 4, L"abc"},
      {L"ab %1 cd", 13, L"ab javaw.exe"},
      {L"ab %1 cd", 12, L"ab "},
      {L"x", 1, L""},
  };
  for (const auto& test : cases) {
    wchar_t composed[80];
    std::fill(std::begin(composed), std::end(composed), L'#');
    PutProgramName(test.system, L"javaw.exe", composed, test.capacity);
    const std::wstring system = test.system;
    SCOPED_TRACE(std::string(system.begin(), system.end()) + " in " + std::to_string(test.capacity));
    EXPECT_EQ(std::wstring(composed), test.composed);
    // Nothing written past the capacity.
    EXPECT_EQ(composed[test.capacity], L'#');
  }
}

}  // namespace
