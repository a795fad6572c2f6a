// The process entry of the POSIX launcher.
#include "launcher/launcher.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  // Static rather than on the stack: some 400 KiB of bounded buffers, zero until a run uses them.
  static PosixPlatformState state;
  // The shell sees only the low 8 bits of the start result.
  return RunLauncher(PosixPlatform(state, argc, argv), kBuildRunOptions);
}
