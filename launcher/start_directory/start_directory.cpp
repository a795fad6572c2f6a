#include "launcher/start_directory/start_directory.h"

namespace {

// Room for the install folder's path while it is checked. A longer one is not checked: no Java runtime
// starts from a path that long anyway, and the start says so in its own words.
constexpr size_t kCheckedFolderCapacity = 1024;

}  // namespace

OwnDirectory EnterOwnDirectory(const PackagedPlatform& packaged, const ArgumentVector* arguments,
                               const Narrowing& narrowing, wchar_t (&absoluteDocument)[kAbsoluteDocumentCapacity],
                               const wchar_t** document) {
  *document = nullptr;
  // The document is resolved while the current directory is still the folder the launcher was started
  // in, the folder the shell meant it against. An empty document names no file and stays as it is.
  if (ClassifyFirstArgument(arguments, narrowing) == FirstArgument::kDocument && arguments->elements[1][0] != 0) {
    switch (
        packaged.absolutePath(packaged.context, arguments->elements[1], absoluteDocument, kAbsoluteDocumentCapacity)) {
      case Resolved::kResolved:
        break;
      case Resolved::kTooLong:
        return OwnDirectory::kDocumentTooLong;
      case Resolved::kInvalid:
        return OwnDirectory::kDocumentInvalid;
    }
    *document = absoluteDocument;
  }
  return packaged.enterExecutableDirectory(packaged.context) ? OwnDirectory::kEntered : OwnDirectory::kFolderNotEntered;
}

uint32_t InstallFolderCharacterNotHeld(const PackagedPlatform& packaged) {
  wchar_t folder[kCheckedFolderCapacity];
  if (!packaged.currentDirectory(packaged.context, folder, kCheckedFolderCapacity)) return 0;
  // Only whether a character is missing matters here: the narrowed text itself is not used.
  char narrowed[8];
  uint32_t character = 0;
  if (packaged.narrowArgument(packaged.context, folder, narrowed, sizeof narrowed, &character) !=
      Narrowed::kUnrepresentable)
    return 0;
  return character == 0 ? 0xFFFD : character;
}
