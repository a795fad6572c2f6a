// The process entry of the POSIX launcher. It stands above everything else: it makes the POSIX platform
// and hands it to the run sequence.
#include "launcher/launcher.h"
#include "platform/posix/posix_platform.h"

namespace {

#ifndef DERVO_START_IN_OWN_DIRECTORY
#define DERVO_START_IN_OWN_DIRECTORY 0
#endif

// How this executable runs, chosen when it is built (CMake's DERVO_START_IN_OWN_DIRECTORY).
constexpr RunOptions kBuildRunOptions = {.startInOwnDirectory = DERVO_START_IN_OWN_DIRECTORY != 0};

}  // namespace

int main(int argc, char** argv) {
  // Static rather than on the stack: some 400 KiB of bounded buffers, zero until a run uses them.
  static PosixPlatformState state;
  // The shell sees only the low 8 bits of the start result.
  return RunLauncher(PosixPlatform(state, argc, argv), kBuildRunOptions);
}
