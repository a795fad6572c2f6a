// The launcher's run: one pass through the stages of a launch.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Runs one launch through platform and returns the process's exit status: the start result of the VM,
// or kNoProcess when none was started.
int32_t RunLauncher(const Platform& platform);
