// The build for file associations starts in its own folder. The shell starts a program for a document
// in the document's folder; a classpath file or a VM launcher planted there must not be used, and the
// editor's files lie in the install folder anyway.
#pragma once

#include <cstddef>

#include "launcher/launch_settings.h"
#include "platform/platform.h"

// Room for a document made absolute: as much as documentArg can hold.
inline constexpr size_t kAbsoluteDocumentCapacity = kDocumentArgCapacity;

// When the first argument is a document that the launcher will quote, makes it absolute against the
// current directory, writes it into absoluteDocument and points the vector's first argument at it;
// arguments may be null. Then makes the folder of the launcher's own executable the current directory.
// False when the document cannot be resolved or the folder cannot be entered: the run then ends at once,
// starting and writing nothing.
[[nodiscard]] bool EnterOwnDirectory(const Platform& platform, ArgumentVector* arguments,
                                     wchar_t (&absoluteDocument)[kAbsoluteDocumentCapacity]);
