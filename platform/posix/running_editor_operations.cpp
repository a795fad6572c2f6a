// The packaged build's running editor on POSIX systems: a folder of the user's alone in the user's state
// folder for the product, the editor's lock a POSIX record lock (what Java's FileChannel.lock takes), and
// renames that never replace an entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/posix_platform.h"

namespace {

// Appends text to path (PATH_MAX bytes with the NUL) at *length; false when it does not fit.
bool Append(char* path, size_t* length, const char* text) {
  const size_t added = strlen(text);
  if (*length + added >= PATH_MAX) return false;
  memcpy(path + *length, text, added + 1);
  *length += added;
  return true;
}

// A folder that only this user can enter and write: made with mode 0700 when missing, and then a real
// folder (no link), owned by the effective user, with no permission for the group or others. Anything
// else may be another user's trap: a request written there could be read or replaced by them.
// Looked at first: after the first run every folder is there, and one call finds it so.
bool IsUsersAloneFolder(const char* path) {
  struct stat status;
  if (lstat(path, &status) != 0) {
    if (errno != ENOENT || (mkdir(path, 0700) != 0 && errno != EEXIST) || lstat(path, &status) != 0) return false;
  }
  return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

// Makes every folder above the last part of path that is missing, as the user's alone (0700), as the
// report does; failures show when the last part is made.
void MakeParents(char* path) {
  for (char* separator = strchr(path + 1, '/'); separator != nullptr; separator = strchr(separator + 1, '/')) {
    *separator = '\0';
    static_cast<void>(mkdir(path, 0700));
    *separator = '/';
  }
}

// The user's folder for the product, as the report finds it.
bool ProductFolder(const char* productName, char* path, size_t* length) {
  *length = 0;
  path[0] = '\0';
  const char* stateHome = getenv("XDG_STATE_HOME");
  const char* home = getenv("HOME");
  bool found = false;
  if (stateHome != nullptr && stateHome[0] == '/') {
    found = Append(path, length, stateHome);
  } else if (home != nullptr && home[0] == '/') {
    found = Append(path, length, home) && Append(path, length, "/.local/state");
  }
  if (!found || !Append(path, length, "/") || !Append(path, length, productName)) return false;
  struct stat status;
  if (lstat(path, &status) != 0 && errno == ENOENT) MakeParents(path);
  return true;
}

// name in the editor's folder, joined into the state's buffer; null when it does not fit.
const char* EntryPath(PosixPlatformState& state, const char* name) {
  size_t length = strlen(state.editorFolder);
  memcpy(state.editorEntryPath, state.editorFolder, length + 1);
  if (!Append(state.editorEntryPath, &length, "/") || !Append(state.editorEntryPath, &length, name)) return nullptr;
  return state.editorEntryPath;
}

// Makes the editor's folder at path whole: made under a name of this run's own with inbox/, outbox/ and
// claimed/, then renamed into place in one step, so that a launcher that finds the folder finds all three
// (and after the first run one call finds it so). A launcher that renamed its own first wins; this run's
// copy is removed then.
void MakeEditorFolder(PosixPlatformState& state, const char* path) {
  char* building = state.editorFolder;
  char target[PATH_MAX];
  size_t length = strlen(path);
  memcpy(target, path, length + 1);
  char suffix[32];
  static_cast<void>(snprintf(suffix, sizeof suffix, ".%ld.tmp", static_cast<long>(getpid())));
  if (!Append(building, &length, suffix) || mkdir(building, 0700) != 0) {
    memcpy(state.editorFolder, target, strlen(target) + 1);
    return;
  }
  static constexpr const char* kParts[] = {"inbox", "outbox", "claimed"};
  for (const char* part : kParts) {
    const char* entry = EntryPath(state, part);
    if (entry != nullptr) static_cast<void>(mkdir(entry, 0700));
  }
  if (renameat2(AT_FDCWD, building, AT_FDCWD, target, RENAME_NOREPLACE) != 0) {
    for (const char* part : kParts) {
      const char* entry = EntryPath(state, part);
      if (entry != nullptr) static_cast<void>(rmdir(entry));
    }
    static_cast<void>(rmdir(building));
  }
  memcpy(state.editorFolder, target, strlen(target) + 1);
}

uint64_t Milliseconds(const timespec& time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000u + static_cast<uint64_t>(time.tv_nsec) / 1000000u;
}

// The decimal process id at the start of the lock file; 0 when there is none.
uint32_t ReadProcessId(int descriptor) {
  char digits[16];
  const ssize_t count = pread(descriptor, digits, sizeof digits - 1, 0);
  uint32_t value = 0;
  for (ssize_t index = 0; index < count && digits[index] >= '0' && digits[index] <= '9'; ++index)
    value = value * 10 + static_cast<uint32_t>(digits[index] - '0');
  return value;
}

}  // namespace

EditorFolder PackagedPosixOperations::OpenEditorFolder(PosixPlatformState& state, const char* productName,
                                                       const char* editorName, wchar_t* folder, size_t capacity) {
  char* path = state.editorFolder;
  size_t length = 0;
  if (!ProductFolder(productName, path, &length)) return EditorFolder::kUnavailable;
  if (!IsUsersAloneFolder(path)) return EditorFolder::kNotUsersAlone;
  if (!Append(path, &length, "/") || !Append(path, &length, editorName)) return EditorFolder::kUnavailable;
  struct stat status;
  if (lstat(path, &status) != 0) {
    if (errno != ENOENT) return EditorFolder::kUnavailable;
    MakeEditorFolder(state, path);
  }
  if (!IsUsersAloneFolder(path)) return EditorFolder::kNotUsersAlone;
  if (length >= capacity) return EditorFolder::kUnavailable;
  for (size_t index = 0; index <= length; ++index)
    folder[index] = static_cast<wchar_t>(static_cast<unsigned char>(path[index]));
  return EditorFolder::kReady;
}

// F_GETLK asks whether a lock would be refused, and by whom, without taking one.
Outcome PackagedPosixOperations::TestEditorLock(PosixPlatformState& state, uint32_t* processId) {
  const char* path = EntryPath(state, "lock");
  if (path == nullptr) return Outcome::kFailed;
  const int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return errno == ENOENT ? Outcome::kNotFound : Outcome::kFailed;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  Outcome outcome = Outcome::kFailed;
  if (fcntl(descriptor, F_GETLK, &lock) == 0) {
    outcome = lock.l_type == F_UNLCK ? Outcome::kNotFound : Outcome::kSucceeded;
    if (outcome == Outcome::kSucceeded)
      *processId = lock.l_pid > 0 ? static_cast<uint32_t>(lock.l_pid) : ReadProcessId(descriptor);
  }
  close(descriptor);
  return outcome;
}

bool PackagedPosixOperations::CreateEditorEntry(PosixPlatformState& state, const char* name, FileHandle* file) {
  const char* path = EntryPath(state, name);
  if (path == nullptr) return false;
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (descriptor < 0) return false;
  *file = descriptor;
  return true;
}

Outcome PackagedPosixOperations::RenameEditorEntry(PosixPlatformState& state, const char* from, const char* to) {
  const char* fromPath = EntryPath(state, from);
  if (fromPath == nullptr) return Outcome::kFailed;
  char source[PATH_MAX];
  memcpy(source, fromPath, strlen(fromPath) + 1);
  const char* toPath = EntryPath(state, to);
  if (toPath == nullptr) return Outcome::kFailed;
  if (renameat2(AT_FDCWD, source, AT_FDCWD, toPath, RENAME_NOREPLACE) == 0) return Outcome::kSucceeded;
  if (errno == EINVAL && rename(source, toPath) == 0) return Outcome::kSucceeded;
  return errno == ENOENT ? Outcome::kNotFound : Outcome::kFailed;
}

bool PackagedPosixOperations::RemoveEditorEntry(PosixPlatformState& state, const char* name) {
  const char* path = EntryPath(state, name);
  return path != nullptr && unlink(path) == 0;
}

Outcome PackagedPosixOperations::EditorEntryAge(PosixPlatformState& state, const char* name, uint32_t* milliseconds) {
  const char* path = EntryPath(state, name);
  if (path == nullptr) return Outcome::kFailed;
  struct stat status;
  if (lstat(path, &status) != 0) return errno == ENOENT || errno == ENOTDIR ? Outcome::kNotFound : Outcome::kFailed;
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t written = Milliseconds(status.st_mtim);
  const uint64_t current = Milliseconds(now);
  const uint64_t age = current > written ? current - written : 0;
  *milliseconds = age > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(age);
  return Outcome::kSucceeded;
}

uint32_t PackagedPosixOperations::MonotonicMilliseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(Milliseconds(now));
}

void PackagedPosixOperations::SleepMilliseconds(uint32_t milliseconds) {
  timespec pause = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Each unit is one byte of the name already.
bool PackagedPosixOperations::ExactText(const wchar_t* text, char* utf8, size_t capacity) {
  size_t used = 0;
  for (; text[used] != 0; ++used) {
    if (used + 1 >= capacity) return false;
    utf8[used] = static_cast<char>(text[used]);
  }
  utf8[used] = '\0';
  return true;
}

// The editor raises its own window when it opens a document.
void PackagedPosixOperations::AllowToFront(uint32_t /*processId*/) {}
