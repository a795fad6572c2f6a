// Starting the editor: the VM launcher's argument list and command line, and the start itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launch_settings.h"
#include "launcher/vm_start/program_search.h"
#include "platform/platform.h"

inline constexpr char kClasspathOption[] = "-cp";
inline constexpr char kLibraryPathOption[] = "-Djava.library.path=.\\lib\\Win32";
inline constexpr char kEditorMainClass[] = "com.morvel.editor.Editor";

inline constexpr int kVmArgumentCount = 8;

// The program to search for and the eight arguments it is given, argument 0 included.
struct VmArguments {
  const char* program;                      // vmLauncher
  const char* arguments[kVmArgumentCount];  // vmLauncher, "-cp", classPath, library path, vmOption1,
                                            // vmOption2, main class, documentArg
};

// The longest command line the fields of LaunchSettings can make: every argument at its longest, the
// seven spaces between the eight arguments, and the NUL.
inline constexpr size_t kCommandLineCapacity = (kVmLauncherCapacity - 1) + (sizeof kClasspathOption - 1) +
                                               3 * (kTokenCapacity - 1) + (sizeof kLibraryPathOption - 1) +
                                               (sizeof kEditorMainClass - 1) + (kDocumentArgCapacity - 1) +
                                               (kVmArgumentCount - 1) + 1;

// The argument list of the VM launcher. Points into settings, which must outlive the result.
[[nodiscard]] VmArguments BuildVmArguments(const LaunchSettings& settings);

// Joins count (at least one) arguments with single spaces, quoting and escaping nothing: an empty
// argument adds only its space. False when the line does not fit capacity bytes with its NUL.
[[nodiscard]] bool JoinCommandLine(const char* const* arguments, int count, char* commandLine, size_t capacity);

// Room for the one option the packaged build may add before the main class (the running editor's folder).
inline constexpr size_t kAddedVmOptionCapacity = kDocumentArgCapacity + 32;

// Starts the VM launcher named by vmLauncher without waiting for it: from runtimeDirectory alone when it
// is given and not empty, otherwise from the current directory or along PATH. Returns the start result:
// the value that stands for the new process, or kNoProcess. A start that fails is recorded in trace,
// when one is given. addedOption, when given and not empty, goes after the classpath file's options and
// before the main class.
[[nodiscard]] int32_t StartJavaVm(const Platform& platform, const LaunchSettings& settings,
                                  const char* runtimeDirectory = nullptr, SearchTrace* trace = nullptr,
                                  const char* addedOption = nullptr);
