// Why a run started no VM, and the message that tells the user. Only the packaged build shows it: the
// exact build ends silently, its report being the only trace of a run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/bounded_text.h"
#include "launcher/command_line/command_line.h"
#include "launcher/launch_settings.h"
#include "launcher/vm_start/program_search.h"
#include "platform/platform.h"

// Room for the message: the longest text with every name in it at its longest.
inline constexpr size_t kFailureMessageCapacity = 4096;

enum class FailureReason {
  kNone,                    // a VM was started
  kDocumentNotResolved,     // the document could not be made absolute
  kOwnFolderNotEntered,     // the launcher's own folder could not be entered
  kClasspathFileNotOpened,  // the classpath file cannot be opened
  kValueTooLong,            // a value is longer than its field
  kUnrepresentable,         // a value holds a character the code page cannot hold
  kVmLauncherNotFound,      // no VM launcher where it was looked for
  kVmLauncherNotStarted,    // a VM launcher was found, but its start failed
};

// The values a failure can be about.
enum class LaunchValue { kClasspathFile, kDocument, kClassPath, kVmOption1, kVmOption2 };

struct RunFailure {
  FailureReason reason;
  LaunchValue value;        // kValueTooLong and kUnrepresentable: which value
  uint32_t character;       // kUnrepresentable: the character
  const wchar_t* document;  // kDocumentNotResolved: the document as it was given
  SearchTrace search;       // kVmLauncherNotFound and kVmLauncherNotStarted: what the search saw
};

// Sets failure's reason and what it is about: why a run that looked for the classpath file (opened is
// whether it could be opened) and may have tried a start (startResult) started no VM, from what its
// stages left: the fields, the characters narrowing could not hold and failure.search, the search's
// trace. kNone when a VM was started.
void FindWhyNothingStarted(const LaunchSettings& settings, bool opened,
                           const UnrepresentableCharacters& unrepresentable, RunFailure& failure);

// Writes the message for failure in plain words: what went wrong, with the names involved, and what to
// do. runtimeDirectory is the packaged build's runtime folder, null or empty when it has none.
void WriteFailureMessage(const RunFailure& failure, const LaunchSettings& settings, const PackagedPlatform& packaged,
                         const char* runtimeDirectory, TextWriter& writer);
