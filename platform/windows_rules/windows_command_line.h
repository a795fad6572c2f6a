// Splitting a Windows command line the way a Windows program's C runtime builds its argv.
#pragma once

#include <cstddef>

// Splits line into arguments by the C runtime's rules (see the table in the source). The argument texts
// go into storage (storageCapacity bytes), pointers to them into argv, which is null-terminated
// (argvCapacity entries, the null included). Returns the argument count, or -1 when either does not fit.
int SplitWindowsCommandLine(const char* line, char* storage, size_t storageCapacity, char** argv, size_t argvCapacity);
