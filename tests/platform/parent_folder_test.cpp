// The one rule for the folder that holds a path's last component, on both kinds of paths.
#include "platform/parent_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParentFolderLength, KeepsTheSeparatorOfARoot) {
  const struct {
    const char* path;
    PathKind kind;
    const char* folder;  // null: none
  } cases[] = {
      {"/x", PathKind::kPosix, "/"},
      {"/dervo", PathKind::kPosix, "/"},
      {"//dervo", PathKind::kPosix, "/"},
      {"/a/b/x", PathKind::kPosix, "/a/b"},
      {"a/x", PathKind::kPosix, "a"},
      {"x", PathKind::kPosix, nullptr},
      // A backslash is a letter of a POSIX name.
      {"a\\x", PathKind::kPosix, nullptr},
      {"C:\\x", PathKind::kWindows, "C:\\"},
      {"C:\\dervo.exe", PathKind::kWindows, "C:\\"},
      {"C:/x", PathKind::kWindows, "C:/"},
      {"C:\\a\\x", PathKind::kWindows, "C:\\a"},
      {"\\x", PathKind::kWindows, "\\"},
      {"\\\\server\\share\\x", PathKind::kWindows, "\\\\server\\share\\"},
      {"\\\\server\\share\\a\\x", PathKind::kWindows, "\\\\server\\share\\a"},
      {"//server/share/x", PathKind::kWindows, "//server/share/"},
      // A share's server alone is no folder.
      {"\\\\server\\share", PathKind::kWindows, nullptr},
      {"\\\\server", PathKind::kWindows, nullptr},
      {"C:x", PathKind::kWindows, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    const std::string path = test.path;
    const size_t length = ParentFolderLength(path.c_str(), test.kind);
    if (test.folder == nullptr) {
      EXPECT_EQ(length, 0u);
    } else {
      EXPECT_EQ(path.substr(0, length), test.folder);
    }
    // The same rule for the wide paths of Windows.
    const std::wstring wide(path.begin(), path.end());
    EXPECT_EQ(ParentFolderLength(wide.c_str(), test.kind), length);
  }
}

}  // namespace
