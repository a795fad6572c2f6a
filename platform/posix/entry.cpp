// The process entry of the POSIX launcher.
#include "launcher/launcher.h"
#include "platform/posix/process_arguments.h"

int main(int argc, char** argv) {
  RecordProcessArguments(argc, argv);
  // The shell sees only the low 8 bits of the start result.
  return RunLauncher(SystemPlatform());
}
