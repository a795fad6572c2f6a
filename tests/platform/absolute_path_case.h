// A row of the absolutePath tables of both platforms, and its check.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

struct AbsolutePathCase {
  std::wstring path;
  Resolved resolved;      // what absolutePath says
  std::wstring absolute;  // with kResolved, what it writes
  size_t capacity;        // units given to absolutePath, the NUL included
};

// absolutePath resolves test.path as the row says, writing nothing it should not.
inline void ExpectAbsolutePath(const PackagedPlatform& packaged, const AbsolutePathCase& test) {
  SCOPED_TRACE(std::string(test.path.begin(), test.path.end()));
  std::vector<wchar_t> absolute(test.capacity + 1, L'#');
  const Resolved resolved = packaged.absolutePath(packaged.context, test.path.c_str(), absolute.data(), test.capacity);
  EXPECT_EQ(resolved, test.resolved);
  if (resolved == Resolved::kResolved) {
    EXPECT_EQ(std::wstring(absolute.data()), test.absolute);
  }
  // Nothing beyond the room it was given.
  EXPECT_EQ(absolute[test.capacity], L'#');
}
