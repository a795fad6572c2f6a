// The launcher's run: one pass through the stages of a launch.
#pragma once

#include <cstdint>

#include "launcher/bounded_text.h"
#include "launcher/failure/failure_message.h"
#include "platform/platform.h"

struct OptionsFiles;
struct SharingRun;
struct RunningEditorStage;

// How an executable runs. Its entry chooses them when it is built, never at run time. The exact build
// gives none of them and does what it always did; the packaged build, the one packagers ship, gives
// them all.
struct RunOptions {
  // The packaged build's operations; null in the exact build. With them the launcher makes a relative
  // document absolute against the folder it was started in and then works in its own executable's
  // folder, narrows its arguments in the user's code page, and says why when it starts nothing.
  const PackagedPlatform* packaged;
  // With packaged: the folder, relative to the install folder, that holds the bundled Java runtime's VM
  // launcher, and the only place it is looked for. Null or empty: the current directory, then PATH.
  const char* runtimeDirectory;
  // With packaged: the title of the message that says why nothing was started, UTF-8, and the name of
  // the user's folder that holds the report.
  const char* productName;
  // With packaged: writes the message that says why nothing was started (WriteFailureMessage). Reached
  // through this pointer alone, so that only the build that shows messages holds their texts and code.
  void (*writeFailureMessage)(const RunFailure& failure, const LaunchSettings& settings,
                              const PackagedPlatform& packaged, const char* runtimeDirectory, TextWriter& writer);
  // With packaged: checks the argument files that the classpath file names and hands the options files
  // over (CheckArgumentFiles); null: neither. Through this pointer alone, like the messages, so that the
  // exact build holds none of its code.
  void (*checkArgumentFiles)(const Platform& platform, const PackagedPlatform& packaged, const char* productName,
                             LaunchSettings& settings, OptionsFiles& files);
  // With packaged and a runtime folder, when the build manages class-data sharing: chooses its options
  // and puts them among the VM's added options, with their report line (ShareClassData); null: neither.
  // Through this pointer alone, like the checks, so that the exact build holds none of its code.
  void (*shareClassData)(const Platform& platform, const PackagedPlatform& packaged, const SharingRun& run,
                         LaunchSettings& settings);
  // With shareClassData: this launcher's version, part of the archive's key.
  const char* launcherVersion;
  // With packaged, when built with the running editor: hands the document to an editor of the same
  // install that is running already, instead of starting a VM (kRunningEditorStage). Null: never.
  const RunningEditorStage* runningEditor;
};

// Runs one launch through platform and returns the process's exit status: the start result of the VM,
// or kNoProcess when none was started.
[[nodiscard]] int32_t RunLauncher(const Platform& platform, const RunOptions& options);
