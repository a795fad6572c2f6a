// The packaged build's operations for class-data sharing on POSIX systems: the archive's folder, which is
// the report's, and the files in it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_platform.h"

namespace {

bool EndsWith(const char* text, size_t length, const char* suffix) {
  const size_t suffixLength = strlen(suffix);
  return length >= suffixLength && memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

}  // namespace

// $XDG_STATE_HOME/<product> or ~/.local/state/<product>, where the report goes: names are bytes already.
bool PackagedPosixOperations::ArchiveFolder(const char* productName, char* folder, size_t capacity) {
  const char* stateHome = getenv("XDG_STATE_HOME");
  const char* home = getenv("HOME");
  int written = -1;
  if (stateHome != nullptr && stateHome[0] == '/') {
    written = snprintf(folder, capacity, "%s/%s", stateHome, productName);
  } else if (home != nullptr && home[0] == '/') {
    written = snprintf(folder, capacity, "%s/.local/state/%s", home, productName);
  }
  if (written < 0 || static_cast<size_t>(written) >= capacity) return false;
  return MakeFolders(folder);
}

bool PackagedPosixOperations::FileStampOf(const char* path, FileStamp* stamp) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  stamp->size = static_cast<uint64_t>(status.st_size);
  constexpr int64_t kNanoseconds = 1000000000;
  stamp->time = static_cast<int64_t>(status.st_mtim.tv_sec) * kNanoseconds + status.st_mtim.tv_nsec;
  stamp->folder = S_ISDIR(status.st_mode);
  return true;
}

// rename keeps the file's time and replaces the target in one step, also one that a VM maps.
bool PackagedPosixOperations::MoveIntoPlace(const char* from, const char* to) { return rename(from, to) == 0; }

bool PackagedPosixOperations::RemoveFile(const char* path) { return unlink(path) == 0 || errno == ENOENT; }

// The folder's entries are read with getdents64 into a buffer of the call's own: opendir would allocate,
// and the launcher allocates nothing.
bool PackagedPosixOperations::FindEntry(const char* folder, const char* prefix, const char* suffix, char* name,
                                        size_t capacity) {
  const int directory = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  alignas(dirent64) char entries[8192];
  const size_t prefixLength = strlen(prefix);
  bool found = false;
  for (ssize_t count = getdents64(directory, entries, sizeof entries); count > 0 && !found;
       count = getdents64(directory, entries, sizeof entries)) {
    for (ssize_t at = 0; at < count && !found;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      const size_t length = strlen(entry->d_name);
      found = length < capacity && strncmp(entry->d_name, prefix, prefixLength) == 0 &&
              EndsWith(entry->d_name, length, suffix);
      if (found) memcpy(name, entry->d_name, length + 1);
      at += entry->d_reclen;
    }
  }
  close(directory);
  return found;
}

uint32_t PackagedPosixOperations::ProcessId() { return static_cast<uint32_t>(getpid()); }
