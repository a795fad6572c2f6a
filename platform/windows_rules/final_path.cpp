#include "platform/windows_rules/final_path.h"

namespace {

bool IsSeparator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }
bool IsAsciiLetter(wchar_t unit) { return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z'); }

// Whether text begins with prefix, ASCII letters matched whatever their case, as Windows matches the
// names of its namespaces.
bool StartsWithIgnoringCase(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    const wchar_t folded = IsAsciiLetter(*text) ? static_cast<wchar_t>(*text | 0x20) : *text;
    const wchar_t wanted = IsAsciiLetter(*prefix) ? static_cast<wchar_t>(*prefix | 0x20) : *prefix;
    if (folded != wanted) return false;
  }
  return true;
}

}  // namespace

wchar_t* EnterableFormOfFinalPath(wchar_t* finalPath) {
  // Exactly \\?\: the prefix that turns off the system's parsing of the rest, never a look-alike.
  if (finalPath[0] != L'\\' || finalPath[1] != L'\\' || finalPath[2] != L'?' || finalPath[3] != L'\\') return nullptr;
  wchar_t* rest = finalPath + 4;
  if (IsAsciiLetter(rest[0]) && rest[1] == L':' && IsSeparator(rest[2])) return rest;
  // UNC\server\... becomes \\server\...: the C of UNC turned into the second backslash.
  if (StartsWithIgnoringCase(rest, L"UNC\\") && rest[4] != 0 && !IsSeparator(rest[4])) {
    rest += 2;
    rest[0] = L'\\';
    return rest;
  }
  return nullptr;
}
