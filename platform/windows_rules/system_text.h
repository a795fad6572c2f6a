// The system's words for why a program did not start, with the program's name where they have a place
// for it. Code without a system call: every platform builds it, so that the native tests run its table too
// (no system text with a %10 can be had on demand).
#pragma once

#include <cstddef>

// Writes system into composed (capacity units with the NUL, at least one), each %1 that no digit follows
// (as in "%1 is not a valid Win32 application") replaced by program; %10 and the like, which name other
// values, stay as they are. What does not fit is left out: a name that does not fit ends the text there.
void PutProgramName(const wchar_t* system, const wchar_t* program, wchar_t* composed, size_t capacity);
