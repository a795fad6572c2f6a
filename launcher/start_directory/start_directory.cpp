#include "launcher/start_directory/start_directory.h"

OwnDirectory EnterOwnDirectory(const PackagedPlatform& packaged, const ArgumentVector* arguments,
                               const Narrowing& narrowing, wchar_t (&absoluteDocument)[kAbsoluteDocumentCapacity],
                               const wchar_t** document) {
  *document = nullptr;
  // The document is resolved while the current directory is still the folder the launcher was started
  // in, the folder the shell meant it against. An empty document names no file and stays as it is.
  if (ClassifyFirstArgument(arguments, narrowing) == FirstArgument::kDocument && arguments->elements[1][0] != 0) {
    if (!packaged.absolutePath(packaged.context, arguments->elements[1], absoluteDocument, kAbsoluteDocumentCapacity))
      return OwnDirectory::kDocumentNotResolved;
    *document = absoluteDocument;
  }
  return packaged.enterExecutableDirectory(packaged.context) ? OwnDirectory::kEntered : OwnDirectory::kFolderNotEntered;
}
