// Text as the end-to-end tests hand it to the Windows test programs and read it back: 4 hex digits per
// UTF-16 code unit, so that quotes, line breaks and lone surrogates cross the Unix/Windows boundary
// intact (tests/e2e/wintools.py writes and reads the same form).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes 4 hex digits per UTF-16 code unit into *out. "-" and "" decode to the empty string. Any code
// unit is accepted, lone surrogates included. False on a malformed text.
inline bool DecodeUnits(const char* hex, std::wstring* out) {
  out->clear();
  if (std::strcmp(hex, "-") == 0) return true;
  const size_t length = std::strlen(hex);
  if (length % 4 != 0) return false;
  for (size_t i = 0; i < length; i += 4) {
    unsigned unit = 0;
    for (size_t j = 0; j < 4; ++j) {
      const int digit = HexDigit(hex[i + j]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    out->push_back(static_cast<wchar_t>(unit));
  }
  return true;
}

// The other way: 4 upper-case hex digits per UTF-16 code unit.
inline std::string EncodeUnits(const std::wstring& text) {
  std::string hex;
  char unit[8];
  for (const wchar_t c : text) {
    (void)std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(static_cast<uint16_t>(c)));
    hex += unit;
  }
  return hex;
}
