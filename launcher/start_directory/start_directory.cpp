#include "launcher/start_directory/start_directory.h"

#include "launcher/command_line/command_line.h"

bool EnterOwnDirectory(const Platform& platform, ArgumentVector* arguments,
                       wchar_t (&absoluteDocument)[kAbsoluteDocumentCapacity]) {
  // The document is resolved while the current directory is still the folder the launcher was started
  // in, the folder the shell meant it against. An empty document names no file and stays as it is.
  if (ClassifyFirstArgument(arguments) == FirstArgument::kDocument && arguments->elements[1][0] != 0) {
    if (!platform.absolutePath(platform.context, arguments->elements[1], absoluteDocument, kAbsoluteDocumentCapacity))
      return false;
    arguments->elements[1] = absoluteDocument;
  }
  return platform.enterExecutableDirectory(platform.context);
}
