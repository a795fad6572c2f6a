// A row of the absolutePath tables of both platforms, and its check.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct AbsolutePathCase {
  std::wstring path;
  std::optional<std::wstring> absolute;  // none: the path cannot be resolved within capacity
  size_t capacity;                       // units given to absolutePath, the NUL included
};

// absolutePath resolves test.path as the row says, writing nothing it should not.
inline void ExpectAbsolutePath(const PackagedPlatform& packaged, const AbsolutePathCase& test) {
  SCOPED_TRACE(std::string(test.path.begin(), test.path.end()));
  std::vector<wchar_t> absolute(test.capacity, L'#');
  const bool resolved = packaged.absolutePath(packaged.context, test.path.c_str(), absolute.data(), absolute.size());
  EXPECT_EQ(resolved, test.absolute.has_value());
  if (resolved && test.absolute) {
    EXPECT_EQ(std::wstring(absolute.data()), *test.absolute);
  }
}
