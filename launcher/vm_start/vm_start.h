// Starting the editor: the VM launcher's argument list and command line, and the start itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launch_settings.h"
#include "launcher/launch_values.h"
#include "launcher/vm_start/program_search.h"
#include "platform/platform.h"

// The program to search for and the arguments it is given, argument 0 included: the rows of
// kLaunchValues that the VM receives, in their order, less the packaged build's that are empty.
struct VmArguments {
  const char* program;                      // vmLauncher
  int count;                                // kVmArgumentCount in the exact build, up to kMostVmArguments
  const char* arguments[kMostVmArguments];  // vmLauncher, "-cp", classPath, library path, vmOption1,
                                            // vmOption2, the packaged build's, main class, documentArg
};

// The argument list of the VM launcher. Points into settings, which must outlive the result.
[[nodiscard]] VmArguments BuildVmArguments(const LaunchSettings& settings);

// Joins count (at least one) arguments with single spaces, quoting and escaping nothing: an empty
// argument adds only its space. False when the line does not fit capacity bytes with its NUL.
[[nodiscard]] bool JoinCommandLine(const char* const* arguments, int count, char* commandLine, size_t capacity);

// Starts the VM launcher named by vmLauncher without waiting for it: from runtimeDirectory alone when it
// is given and not empty, otherwise from the current directory or along PATH. Returns the start result:
// the value that stands for the new process, or kNoProcess. A start that fails is recorded in trace,
// when one is given.
[[nodiscard]] int32_t StartJavaVm(const Platform& platform, const LaunchSettings& settings,
                                  const char* runtimeDirectory = nullptr, SearchTrace* trace = nullptr);
