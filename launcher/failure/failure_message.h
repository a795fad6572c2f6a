// Why a run started no VM, and the message that tells the user. Only the packaged build shows it: the
// exact build ends silently, its report being the only trace of a run. Both builds decide whether to
// start from the same reason: a run starts its VM only when there is none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/bounded_text.h"
#include "launcher/command_line/command_line.h"
#include "launcher/launch_settings.h"
#include "launcher/launch_values.h"
#include "launcher/vm_start/program_search.h"
#include "platform/platform.h"

// Room for the message: the longest texts, each with its names at their longest as a message shows them.
inline constexpr size_t kFailureMessageCapacity = 8192;

enum class FailureReason {
  kNone,                     // nothing stands against a start; after one, the VM was started
  kDocumentInvalid,          // the document's name cannot be made into a path
  kOwnFolderNotEntered,      // the launcher's own folder could not be entered
  kClasspathFileMissing,     // the classpath file cannot be opened, and there is no entry of its name
  kClasspathFileUnreadable,  // the classpath file cannot be opened, although there is an entry of its name
  kClasspathFileNotText,     // the classpath file was saved as UTF-16, or holds a 0x00 byte
  kValueTooLong,             // a value is longer than its field
  kNameNotHeld,              // a name holds a character the code page cannot hold, and so does its short name
  kInstallFolderNotHeld,     // the install folder's path holds a character the code page cannot hold
  kArgumentFileMissing,      // a token of the classpath file names an argument file that cannot be read
  kOptionsFileNotText,       // an options file begins with a byte-order mark or holds a 0x00 byte
  kVmLauncherNotFound,       // no VM launcher where it was looked for
  kVmLauncherNotStarted,     // a VM launcher was found, but its start failed
};

struct RunFailure {
  FailureReason reason;
  LaunchValue value;        // kValueTooLong, kNameNotHeld and kArgumentFileMissing: which value
  uint32_t character;       // kNameNotHeld and kInstallFolderNotHeld: the character
  const wchar_t* name;      // the name concerned as the launcher tried it, for kDocumentInvalid, kNameNotHeld,
                            // a document too long and kOptionsFileNotText; null otherwise
  SearchTrace search;       // kVmLauncherNotFound and kVmLauncherNotStarted: what the search saw
  bool classpathFileNamed;  // the command line named the classpath file
  bool reportWritten;       // a whole report was written
};

// What the stages before the start found.
struct RunFindings {
  bool classpathFileOpened;         // the classpath file could be opened and was read
  bool classpathFileExists;         // the packaged build's check when it could not: an entry of its name exists
  bool classpathFileNotText;        // the packaged build's check of it: saved as UTF-16, or holds 0x00
  CommandLineNames names;           // the names the command line gave
  uint32_t installFolderCharacter;  // the packaged build's check of its folder: a character the code page
                                    // cannot hold; 0: none
  // The packaged build's checks of the argument files: a token of the classpath file that names one that
  // cannot be read, and an options file that is no plain text. Null: none.
  const LaunchValueRow* missingArgumentFile;
  const wchar_t* optionsFileNotText;
};

// Sets failure's reason, and what it is about, from what the stages before the start found: kNone when
// nothing stands against starting the VM. The first of these, in order: the classpath file's name did
// not fit or could not be held; the file could not be opened; it is no text the launcher reads; a value
// the VM would receive did not fit or could not be held (in the order of kLaunchValues); the install
// folder cannot be held; a token names an argument file that cannot be read; an options file is no
// plain text.
void FindWhyNotToStart(const LaunchSettings& settings, const RunFindings& findings, RunFailure& failure);

// After a start attempt: why it started nothing, from the start result and failure.search; kNone when
// the VM was started.
void FindWhyStartFailed(const LaunchSettings& settings, RunFailure& failure);

// Writes the message for failure in plain words: what went wrong, with the names involved as they are,
// and what to do; then where the report is, when it was written, and the packager's support text, if
// any. Display text, UTF-8. runtimeDirectory is the packaged build's runtime folder, null or empty when
// it has none.
void WriteFailureMessage(const RunFailure& failure, const LaunchSettings& settings, const PackagedPlatform& packaged,
                         const char* runtimeDirectory, TextWriter& writer);
