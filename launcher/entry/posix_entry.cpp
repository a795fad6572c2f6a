// The process entry of the POSIX launcher. It stands above everything else: it makes the POSIX platform
// and hands it to the run sequence with the run options of the executable being built. The build
// compiles this file once for each executable, and DERVO_PACKAGED_BUILD says which: 0 for the exact
// build, 1 for the packaged build.
#include "launcher/entry/packaged_build.h"
#include "launcher/launcher.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  // Static rather than on the stack: some 400 KiB of bounded buffers, zero until a run uses them.
  static PosixPlatformState state;
  const Platform platform = PosixPlatform(state, argc, argv);
  // The shell sees only the low 8 bits of the start result.
  static constexpr PackagedPlatform kPackaged = PackagedTableOfThisBuild(PackagedPosixPlatform(state));
  return RunThisBuild<kPackaged>(platform);
}
