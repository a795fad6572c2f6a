// The folder that holds a path's last component, by one rule for the paths of every platform.
#pragma once

#include <cstddef>

// Which paths: POSIX paths, separated by '/' alone, or Windows paths, separated by '\' or '/', with
// drives and shares.
enum class PathKind { kPosix, kWindows };

// The length of the folder part of path: all of it before its last separator, except that a root keeps
// its separator, since without it the root names something else ("C:" is the current folder of drive C,
// not its root). The roots are "/" (and on Windows "\"), a drive's "C:\" and a share's "\\server\share\".
// 0 when path has no separator, or when on Windows it names a share's server alone ("\\server"), which is
// no folder.
//
//   path                  folder
//   /x                    /                  the root
//   /a/b/x                /a/b
//   //x (POSIX)           /                  the root, however many separators name it
//   C:\x                  C:\                the drive's root
//   C:\a\x                C:\a
//   \\server\share\x      \\server\share\    the share's root
//   \\server\share\a\x    \\server\share\a
template <typename Unit>
size_t ParentFolderLength(const Unit* path, PathKind kind) {
  const auto isSeparator = [kind](Unit unit) { return unit == '/' || (kind == PathKind::kWindows && unit == '\\'); };
  size_t last = 0;
  bool found = false;
  for (size_t index = 0; path[index] != 0; ++index) {
    if (isSeparator(path[index])) {
      last = index;
      found = true;
    }
  }
  if (!found) return 0;
  if (kind == PathKind::kWindows) {
    if (last == 2 && path[1] == ':') return 3;
    if (isSeparator(path[0]) && isSeparator(path[1])) {
      if (last == 1) return 0;
      // The share's root ends at the separator after the share's name.
      size_t separators = 0;
      for (size_t index = 2; index < last; ++index) {
        if (isSeparator(path[index]) && ++separators == 2) return last;
      }
      return separators == 1 ? last + 1 : 0;
    }
  }
  // The root, however many separators begin the path: "/x", "//x".
  size_t leading = 0;
  while (isSeparator(path[leading])) ++leading;
  return last < leading ? 1 : last;
}
