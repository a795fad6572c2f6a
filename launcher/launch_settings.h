// Everything one run of the launcher determines, owned by the entry function for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/bounded_text.h"

// Capacities in bytes, the terminating NUL included.
inline constexpr size_t kVmLauncherCapacity = 100;
inline constexpr size_t kClasspathFileCapacity = 1000;
inline constexpr size_t kDocumentArgCapacity = 2000;
inline constexpr size_t kTokenCapacity = 8192;
// The packaged build's own VM arguments: an options file as the VM receives it ('@' and its name), and
// an option one of its stages adds. Room for a long path, well within a command line.
inline constexpr size_t kOptionsFileArgumentCapacity = 1000;
inline constexpr size_t kAddedVmOptionCapacity = 1000;
// A line of the packaged build's report that its stage writes in its own words: the class-data sharing
// options it passed and why (its two options at their longest, and the reason).
inline constexpr size_t kStageReportCapacity = 2 * kAddedVmOptionCapacity + 400;
// The packaged build's facts about the running editor in the report: a first line in place of the start
// result when the editor took the document ("running:<pid>"), and what the hand-over did.
inline constexpr size_t kRunningEditorLineCapacity = 96;

// The start result of a run that created no process.
inline constexpr int32_t kNoProcess = -1;

// Text fields hold single-byte, NUL-terminated text, and whether it was cut to fit. A value that was cut
// is never used for its purpose: a classpath file name that was cut is never opened, and a cut document
// argument or token means that no VM is started. The report still shows what fit.
struct LaunchSettings {
  BoundedText<kVmLauncherCapacity> vmLauncher;        // "javaw", or "java" when an element asks for it
  BoundedText<kClasspathFileCapacity> classpathFile;  // default name, or the name from the command line
  BoundedText<kDocumentArgCapacity> documentArg;      // last argument of the editor; may be empty
  BoundedText<kTokenCapacity> classPath;              // first token of the classpath file
  BoundedText<kTokenCapacity> vmOption1;              // second token
  BoundedText<kTokenCapacity> vmOption2;              // third token
  // The packaged build's alone, empty in the exact build (launch_values.h says where the VM gets them).
  // The options files as the VM receives them: "@" and the file's name, between quotes.
  BoundedText<kOptionsFileArgumentCapacity> packagerOptionsFile;         // the install folder's
  BoundedText<kOptionsFileArgumentCapacity> userOptionsFile;             // the user's
  BoundedText<kOptionsFileArgumentCapacity> packagerOptionsFileLeftOut;  // one that could not be handed over
  BoundedText<kOptionsFileArgumentCapacity> userOptionsFileLeftOut;      // the same for the user's
  BoundedText<kAddedVmOptionCapacity> addedVmOption1;                    // options its stages add
  BoundedText<kAddedVmOptionCapacity> addedVmOption2;
  BoundedText<kAddedVmOptionCapacity> addedVmOption3;
  BoundedText<kStageReportCapacity> classDataArchive;         // the sharing options passed and why, or why none
  int32_t startResult;                                        // handle value of the started VM, or kNoProcess
  BoundedText<kRunningEditorLineCapacity> handedOverTo;       // "running:<pid>": the running editor took it
  BoundedText<kRunningEditorLineCapacity> runningEditorFact;  // what the hand-over did; empty: nothing
};
