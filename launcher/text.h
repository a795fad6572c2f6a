// Bounded copies into the launcher's fixed text fields.
#pragma once

#include <cstddef>

// Copies source into target, which holds capacity bytes with its NUL (capacity > 0). Text that does not
// fit is cut to capacity - 1 bytes. Returns true when the whole source fit.
[[nodiscard]] bool CopyText(char* target, size_t capacity, const char* source);

// Exact, case-sensitive, byte-wise equality of two whole strings.
[[nodiscard]] bool TextEquals(const char* left, const char* right);
