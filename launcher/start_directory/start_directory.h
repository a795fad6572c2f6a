// The packaged build starts in its own folder. The shell starts a program for a document in the
// document's folder; a classpath file or a VM launcher planted there must not be used, and the editor's
// files lie in the install folder anyway.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/command_line/command_line.h"
#include "launcher/launch_settings.h"
#include "platform/platform.h"

// Room for a document made absolute: as much as documentArg can hold.
inline constexpr size_t kAbsoluteDocumentCapacity = kDocumentArgCapacity;

enum class OwnDirectory {
  kEntered,           // the launcher's own folder is the current directory now
  kDocumentInvalid,   // the document's name cannot be made into a path; nothing was changed
  kDocumentTooLong,   // the document made absolute is longer than documentArg can hold; nothing changed
  kFolderNotEntered,  // the launcher's own folder could not be entered
};

// When the first argument is a document that the launcher will quote, makes it absolute against the
// current directory into absoluteDocument and points *document at it; otherwise *document is null. The
// argument vector itself stays as it was given. Then makes the folder of the launcher's own executable
// the current directory. Anything but kEntered ends the run at once, starting and writing nothing.
[[nodiscard]] OwnDirectory EnterOwnDirectory(const PackagedPlatform& packaged, const ArgumentVector* arguments,
                                             const Narrowing& narrowing,
                                             wchar_t (&absoluteDocument)[kAbsoluteDocumentCapacity],
                                             const wchar_t** document);

// The first character of the current directory's path (the install folder, once entered) that the code
// page cannot hold; 0 when it holds them all, or when the path cannot be had. A Java runtime finds its
// own files through its path as the code page gives it, so a runtime in such a folder cannot start.
[[nodiscard]] uint32_t InstallFolderCharacterNotHeld(const PackagedPlatform& packaged);
