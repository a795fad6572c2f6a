// The reference model of narrowing and quoting a command-line element, which the fuzz targets check the
// launcher against: written from the rules, not from the launcher's code.
#pragma once

#include <string>

struct Narrowed {
  std::string text;  // units 1..0xFF as bytes, up to the first unit outside that range
  bool stopped;      // a unit outside 1..0xFF ended the text
};

inline Narrowed Narrow(const std::wstring& element) {
  Narrowed narrowed{"", false};
  for (const wchar_t unit : element) {
    if (unit < 1 || unit > 0xFF) {
      narrowed.stopped = true;
      break;
    }
    narrowed.text.push_back(static_cast<char>(unit));
  }
  return narrowed;
}

// The standard Windows quoting: a run of n backslashes before an inner quote or the closing quote becomes
// 2n, an inner quote becomes \", every other byte stays. The quoted form loses its closing quote when
// narrowing stopped, and with it the doubling of the backslashes that end the text.
inline std::string Quoted(const Narrowed& narrowed) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char byte : narrowed.text) {
    if (byte == '"') quoted += std::string(backslashes + 1, '\\');
    quoted.push_back(byte);
    backslashes = byte == '\\' ? backslashes + 1 : 0;
  }
  if (!narrowed.stopped) quoted += std::string(backslashes, '\\') + "\"";
  return quoted;
}
