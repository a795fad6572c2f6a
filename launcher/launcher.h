// The launcher's run: one pass through the stages of a launch.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// How an executable runs. Its entry chooses them when it is built, never at run time.
struct RunOptions {
  // The build for file associations: a relative document is made absolute against the folder the
  // launcher was started in, and the folder of its own executable then becomes the current directory,
  // so the classpath file, the VM launcher, the report and the VM's directory all come from the
  // install folder.
  bool startInOwnDirectory;
};

// Runs one launch through platform and returns the process's exit status: the start result of the VM,
// or kNoProcess when none was started.
[[nodiscard]] int32_t RunLauncher(const Platform& platform, const RunOptions& options);
