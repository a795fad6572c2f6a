// The run options the unit tests run the launcher with: the exact build's, which are none, and the
// packaged build's over a fake world, each of its optional stages chosen by the test. Written once, so
// that a new member of RunOptions is given here alone.
#pragma once

#include "launcher/class_data_sharing/class_data_sharing.h"
#include "launcher/failure/failure_message.h"
#include "launcher/launcher.h"
#include "launcher/options_files/options_files.h"
#include "launcher/running_editor/running_editor.h"
#include "tests/unit/fake_platform.h"

// The exact build's options: none.
inline constexpr RunOptions kExact = {.packaged = nullptr,
                                      .runtimeDirectory = nullptr,
                                      .productName = nullptr,
                                      .writeFailureMessage = nullptr,
                                      .checkArgumentFiles = nullptr,
                                      .shareClassData = nullptr,
                                      .launcherVersion = nullptr,
                                      .runningEditor = nullptr};

// The packaged build's optional stages that a test turns on; its messages and its check of the options
// files are always there, as in the packaged build.
struct PackagedStages {
  const char* runtimeDirectory = "";      // empty: the current directory, then PATH
  bool sharesClassData = false;           // the class-data sharing stage
  const char* launcherVersion = nullptr;  // the launcher's version, which the archive's key may take
  bool handsOverToRunningEditor = false;  // the running editor's stage
};

// The packaged build's options over world, with stages.
[[nodiscard]] inline RunOptions Packaged(const FakeWorld& world, const PackagedStages& stages = {}) {
  return RunOptions{.packaged = &world.packaged(),
                    .runtimeDirectory = stages.runtimeDirectory,
                    .productName = "Dervo",
                    .writeFailureMessage = WriteFailureMessage,
                    .checkArgumentFiles = CheckArgumentFiles,
                    .shareClassData = stages.sharesClassData ? ShareClassData : nullptr,
                    .launcherVersion = stages.launcherVersion,
                    .runningEditor = stages.handsOverToRunningEditor ? &kRunningEditorStage : nullptr};
}
