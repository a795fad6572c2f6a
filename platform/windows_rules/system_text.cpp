#include "platform/windows_rules/system_text.h"

#include <cwchar>

void PutProgramName(const wchar_t* system, const wchar_t* program, wchar_t* composed, size_t capacity) {
  size_t used = 0;
  for (const wchar_t* unit = system; *unit != 0 && used + 1 < capacity; ++unit) {
    if (unit[0] == L'%' && unit[1] == L'1' && (unit[2] < L'0' || unit[2] > L'9')) {
      const size_t length = wcslen(program);
      if (used + length >= capacity) break;
      wmemcpy(composed + used, program, length);
      used += length;
      ++unit;
      continue;
    }
    composed[used++] = *unit;
  }
  composed[used] = 0;
}
