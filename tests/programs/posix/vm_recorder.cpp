// Stands in for the Java VM launcher in the POSIX end-to-end tests. Writes vm-record.txt into its
// current directory: how it was started, one key=value per line, text as hex bytes so that any byte
// survives. The same keys as the Windows recorder, with bytes instead of UTF-16 code units.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    hex += kDigits[value >> 4];
    hex += kDigits[value & 0xF];
  }
  return hex;
}

std::string ReadLink(const char* path) {
  char buffer[4096];
  const ssize_t length = readlink(path, buffer, sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  record += "module=" + Hex(ReadLink("/proc/self/exe")) + "\n";
  char cwd[4096];
  record += "cwd=" + Hex(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") + "\n";
  record += "pid=" + std::to_string(getpid()) + "\n";
  const char* path = getenv("PATH");
  record += path != nullptr ? "path=" + Hex(path) + "\n" : std::string("path-absent\n");
  record += "argc=" + std::to_string(argc) + "\n";
  for (int index = 0; index < argc; ++index) record += "argv" + std::to_string(index) + "=" + Hex(argv[index]) + "\n";

  // Written under a temporary name and renamed, so a reader never sees half a record.
  const std::string temporary = "vm-record." + std::to_string(getpid()) + ".tmp";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) return 1;
  const bool written = fwrite(record.data(), 1, record.size(), file) == record.size();
  if (fclose(file) != 0 || !written || rename(temporary.c_str(), "vm-record.txt") != 0) return 1;

  // A malformed value sleeps 0 ms: the tests always give a decimal number.
  if (const char* sleep = getenv("DERVO_RECORDER_SLEEP_MS")) {
    usleep(static_cast<useconds_t>(strtoul(sleep, nullptr, 10)) * 1000);
  }
  return 0;
}
