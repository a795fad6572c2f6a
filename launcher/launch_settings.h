// Everything one run of the launcher determines, owned by the entry function for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

// Capacities in bytes, the terminating NUL included.
inline constexpr size_t kVmLauncherCapacity = 100;
inline constexpr size_t kClasspathFileCapacity = 1000;
inline constexpr size_t kDocumentArgCapacity = 2000;
inline constexpr size_t kTokenCapacity = 8192;

// The start result of a run that created no process.
inline constexpr int32_t kNoProcess = -1;

// Text fields hold single-byte, NUL-terminated text.
struct LaunchSettings {
  char vmLauncher[kVmLauncherCapacity];        // "javaw", or "java" when an element asks for it
  char classpathFile[kClasspathFileCapacity];  // default name, or the name from the command line
  char documentArg[kDocumentArgCapacity];      // last argument of the editor; may be empty
  char classPath[kTokenCapacity];              // first token of the classpath file
  char vmOption1[kTokenCapacity];              // second token
  char vmOption2[kTokenCapacity];              // third token
  int32_t startResult;                         // handle value of the started VM, or kNoProcess
};

// Which values were longer than their fields. Such a value is kept in its field, cut to fit, so the
// report can show it, but it is never used for its purpose: a classpath file name that did not fit is
// never opened, and a document argument or token that did not fit means no VM is started.
struct OverlongValues {
  bool classpathFile;  // set and cleared by whoever last wrote classpathFile
  bool documentArg;    // command-line analysis
  bool classPath;      // classpath file reading, one flag per token
  bool vmOption1;
  bool vmOption2;
};

// Whether any value that the VM would receive was longer than its field.
[[nodiscard]] inline bool AnyVmValueOverlong(const OverlongValues& overlong) {
  return overlong.documentArg || overlong.classPath || overlong.vmOption1 || overlong.vmOption2;
}
