// The program the POSIX platform tests start as a stand-in: it records in the file child_record of its
// current directory the file that was started (/proc/self/exe), its process id and its arguments, one a
// line, and ends with status 0.
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length < 0) return 1;
  self[length] = '\0';
  FILE* record = fopen("child_record", "w");
  if (record == nullptr) return 1;
  bool written = fprintf(record, "%s\n%d\n", self, static_cast<int>(getpid())) >= 0;
  for (int index = 0; index < argc; ++index) written = fprintf(record, "%s\n", argv[index]) >= 0 && written;
  return fclose(record) == 0 && written ? 0 : 1;
}
