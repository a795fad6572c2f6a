// How fuzz_command_line_splitting reads its input as a command line, and how the Windows platform tests
// read its corpus again to replay it against the system's own splitting under Wine. Each byte is one
// UTF-16 unit: ASCII as it is (blanks, quotes, backslashes and control characters among it), and the
// bytes from 0x80 as the units below, which are plain to the splitting but not to everything else:
// spaces that are no blanks, line separators, a byte-order mark, halves of surrogate pairs. A NUL byte
// ends no line: it is left out, since a command line holds none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::wstring CommandLineOfInput(const uint8_t* data, size_t size) {
  static constexpr wchar_t kHighUnits[16] = {0x0085, 0x00A0, 0x00FF, 0x0100, 0x1680, 0x2000, 0x2028, 0x3000,
                                             0xFEFF, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x00E9, 0x4E2D};
  std::wstring line;
  for (size_t index = 0; index < size; ++index) {
    const uint8_t value = data[index];
    if (value == 0) continue;
    line.push_back(value < 0x80 ? static_cast<wchar_t>(value) : kHighUnits[value & 0x0F]);
  }
  return line;
}
