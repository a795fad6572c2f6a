// Stands in for an editor that takes documents from the launcher while it runs, in the POSIX end-to-end
// tests: started by the launcher in place of the VM, it speaks the protocol of docs/running-editor.md
// as the Java library does, and records what it received into stand-in-record.<pid>.txt in its current
// directory (the install folder), one line a document as the demonstration editor writes them:
// "open <path>" (UTF-8), or "front" for a request without a document. Its command line's document comes
// first. One record file per editor process: the tests count the editors by them.
//
// DERVO_STAND_IN_MODE: "take" (the default) takes every request; "hold" holds its lock but never claims;
// "crash" takes its lock, then ends at once, leaving its lock file and any request behind.
// DERVO_STAND_IN_LIFETIME_MS: how long it runs (default 4000); it ends sooner once a file
// stand-in-quit appears in its current directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/running_editor/request.h"

namespace {

constexpr char kFolderOption[] = "-Ddervo.instance.folder=";
constexpr char kMainClass[] = "com.morvel.editor.Editor";

std::string g_record;

void Record(const std::string& line) {
  const int file = open(g_record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return;
  const std::string text = line + "\n";
  static_cast<void>(write(file, text.data(), text.size()));
  close(file);
}

// Locks the whole lock file, as FileChannel.lock does; -1 when another editor holds it.
int LockEditor(const std::string& folder) {
  const int file = open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return -1;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(file, F_SETLK, &lock) != 0) {
    close(file);
    return -1;
  }
  const std::string id = std::to_string(getpid()) + "\n";
  static_cast<void>(ftruncate(file, 0));
  static_cast<void>(pwrite(file, id.data(), id.size(), 0));
  const std::string temporary = folder + "/pid." + std::to_string(getpid()) + ".tmp";
  const int editor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (editor >= 0) {
    static_cast<void>(write(editor, id.data(), id.size()));
    close(editor);
    static_cast<void>(rename(temporary.c_str(), (folder + "/pid").c_str()));
  }
  return file;
}

// Reads one claimed request and records it; anything that is not one, or not the user's, is dropped.
void ReadClaimed(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  unlink(path.c_str());
  if (file < 0) return;
  struct stat status;
  std::string bytes;
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
      static_cast<size_t>(status.st_size) <= kLargestRequest) {
    bytes.resize(kLargestRequest + 1);
    const ssize_t count = read(file, bytes.data(), bytes.size());
    bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
  }
  close(file);
  Request request = {};
  if (!ReadRequest(bytes.data(), bytes.size(), &request)) return;
  Record(request.action == RequestAction::kFront ? "front" : "open " + std::string(request.path, request.pathLength));
}

// Claims every request in the inbox, oldest first.
void ClaimAll(const std::string& folder) {
  DIR* inbox = opendir((folder + "/inbox").c_str());
  if (inbox == nullptr) return;
  std::vector<std::pair<long long, std::string>> waiting;
  while (const dirent* entry = readdir(inbox)) {
    if (!IsRequestName(entry->d_name)) continue;
    struct stat status;
    const std::string path = folder + "/inbox/" + entry->d_name;
    if (lstat(path.c_str(), &status) != 0) continue;
    waiting.emplace_back(status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec, entry->d_name);
  }
  closedir(inbox);
  std::sort(waiting.begin(), waiting.end());
  for (const auto& [time, name] : waiting) {
    std::string claimed = folder;
    claimed.append("/claimed/").append(name);
    std::string waitingPath = folder;
    waitingPath.append("/inbox/").append(name);
    if (rename(waitingPath.c_str(), claimed.c_str()) == 0) ReadClaimed(claimed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_record = "stand-in-record." + std::to_string(getpid()) + ".txt";
  std::string folder;
  std::string document;
  for (int index = 1; index < argc; ++index) {
    if (strncmp(argv[index], kFolderOption, sizeof kFolderOption - 1) == 0)
      folder = argv[index] + sizeof kFolderOption - 1;
    if (strcmp(argv[index], kMainClass) == 0 && index + 1 < argc) document = argv[index + 1];
  }
  Record(document.empty() ? "front" : "open " + document);
  const char* modeValue = getenv("DERVO_STAND_IN_MODE");
  const std::string mode = modeValue != nullptr ? modeValue : "take";
  const char* lifetimeValue = getenv("DERVO_STAND_IN_LIFETIME_MS");
  const auto lifetime = std::chrono::milliseconds(lifetimeValue != nullptr ? strtol(lifetimeValue, nullptr, 10) : 4000);
  const auto end = std::chrono::steady_clock::now() + lifetime;
  // Without a folder, or with another editor holding the lock, it is an editor of its own.
  const int lock = folder.empty() ? -1 : LockEditor(folder);
  if (lock >= 0) unlink((folder + "/starting").c_str());
  if (lock >= 0 && mode == "crash") _exit(3);
  while (std::chrono::steady_clock::now() < end && access("stand-in-quit", F_OK) != 0) {
    if (lock >= 0 && mode == "take") ClaimAll(folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}
