#include "launcher/failure/failure_message.h"

#include "launcher/classpath_file/classpath_file.h"

namespace {

// Room for a folder's name, a system's message or a document's name shown in a message.
constexpr size_t kNameCapacity = 1024;

// The messages, one per reason, as templates: each % and the letter after it stand for a value.
//   %f the classpath file's name    %d the folder the launcher works in   %v the VM launcher's name
//   %r the runtime folder           %p the VM launcher that did not start %e the system's reason
//   %n the limit of the value       %t the value concerned                %c the character, as U+XXXX
//   %P the code page's number       %o the document as it was given
constexpr char kCannotStart[] = "The editor cannot start: ";
constexpr char kDocumentNotResolved[] =
    "the document \"%o\" cannot be made into a full path: its name is not valid, or the path is longer than %n "
    "characters.\n\nOpen the document from a folder with a shorter path.";
constexpr char kOwnFolderNotEntered[] = "the launcher cannot work in its install folder.\n\nReinstall the editor.";
constexpr char kNamedFileNotOpened[] =
    "its classpath file \"%f\" cannot be opened in the folder \"%d\".\n\nGive the name of a file that exists.";
constexpr char kDefaultFileNotOpened[] =
    "its classpath file (dervoeditorclasspath or classpath) is missing in the folder \"%d\".\n\nReinstall the "
    "editor, or put the file back.";
constexpr char kEmptyFileName[] =
    "the command line names a classpath file with an empty name.\n\nName the file after -cp, or leave it out.";
constexpr char kFileNameTooLong[] = "%t is longer than %n bytes.\n\nGive the classpath file a shorter name or path.";
constexpr char kDocumentTooLong[] =
    "%t is too long: at most %n bytes reach the editor, quotes included.\n\nMove the document to a folder with a "
    "shorter path, or shorten its name.";
constexpr char kTokenTooLong[] = "%t in the classpath file \"%f\" is longer than %n bytes.\n\nShorten it in that file.";
constexpr char kUnrepresentable[] =
    "%t holds the character %c, which this computer's code page (%P) cannot hold.\n\nRename the document or its "
    "folder without that character, or set Windows to a code page that holds it.";
constexpr char kRuntimeMissing[] =
    "its Java runtime is missing: there is no %v.exe (nor %v.com) in the folder \"%r\" of \"%d\".\n\n"
    "Reinstall the editor.";
constexpr char kNoJava[] =
    "no Java was found: there is no %v.exe (nor .com, .bat or .cmd) in the folder \"%d\" or along PATH.\n\nInstall "
    "Java, or add its folder to PATH.";
constexpr char kNotStarted[] =
    "\"%p\" was found in the folder \"%d\" but could not be started (error %n): %e\n\nReinstall the editor's Java "
    "runtime.";

// What a template is filled with.
struct MessageValues {
  const RunFailure* failure;
  const LaunchSettings* settings;
  const PackagedPlatform* packaged;
  const char* runtimeDirectory;
  const char* value;           // %t
  size_t number;               // %n
  char reason[kNameCapacity];  // %e
};

void PutDecimal(TextWriter& writer, size_t value) {
  char digits[24];
  size_t start = sizeof digits;
  digits[--start] = '\0';
  do {
    digits[--start] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  PutText(writer, digits + start);
}

// A character as Unicode writes it: U+ and at least four hexadecimal digits.
void PutCodePoint(TextWriter& writer, uint32_t character) {
  PutText(writer, "U+");
  int shift = 28;
  while (shift > 12 && ((character >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) PutByte(writer, "0123456789ABCDEF"[(character >> shift) & 0xF]);
}

// A name as a message shows it: whole when short, else its first folders and "...". A box is as wide as
// its longest unbroken line, and a long name without blanks would push it off the screen. The shown part
// ends right after a '\\' or '/' byte: in a double-byte code page that byte may end a character, but it
// never leaves half of one behind.
void PutShownName(TextWriter& writer, const char* name) {
  constexpr size_t kShownLength = 120;
  size_t shown = 0;
  for (size_t index = 0; name[index] != '\0'; ++index) {
    if (index == kShownLength) {
      for (size_t byte = 0; byte < shown; ++byte) PutByte(writer, name[byte]);
      PutText(writer, "...");
      return;
    }
    if (name[index] == '\\' || name[index] == '/') shown = index + 1;
  }
  PutText(writer, name);
}

void PutValue(TextWriter& writer, char letter, const MessageValues& values) {
  const PackagedPlatform& packaged = *values.packaged;
  char name[kNameCapacity];
  switch (letter) {
    case 'f':
      PutText(writer, values.settings->classpathFile.text);
      return;
    case 'd':
      PutText(writer, packaged.currentDirectory(packaged.context, name, sizeof name) ? name : "(unknown)");
      return;
    case 'v':
      PutText(writer, values.settings->vmLauncher.text);
      return;
    case 'r':
      PutText(writer, values.runtimeDirectory);
      return;
    case 'p':
      PutText(writer, values.failure->search.program);
      return;
    case 'e':
      PutText(writer, values.reason);
      return;
    case 'n':
      PutDecimal(writer, values.number);
      return;
    case 't':
      PutText(writer, values.value);
      return;
    case 'c':
      PutCodePoint(writer, values.failure->character);
      return;
    case 'P':
      PutDecimal(writer, packaged.codePage(packaged.context));
      return;
    case 'o': {
      uint32_t character = 0;
      // Shown as far as the code page can show it; a name longer than the room here is shown cut.
      static_cast<void>(
          packaged.narrowArgument(packaged.context, values.failure->document, name, sizeof name, &character));
      PutShownName(writer, name);
      return;
    }
    default:
      PutByte(writer, letter);
  }
}

void PutTemplate(TextWriter& writer, const char* text, const MessageValues& values) {
  for (; *text != '\0'; ++text) {
    if (*text == '%' && text[1] != '\0') {
      PutValue(writer, *++text, values);
    } else {
      PutByte(writer, *text);
    }
  }
}

const char* NameOf(LaunchValue value) {
  switch (value) {
    case LaunchValue::kClasspathFile:
      return "the classpath file name given on the command line";
    case LaunchValue::kDocument:
      return "the document's name";
    case LaunchValue::kClassPath:
      return "the class path";
    case LaunchValue::kVmOption1:
      return "the first VM option";
    case LaunchValue::kVmOption2:
      return "the second VM option";
  }
  return "";
}

// The template for failure, and the limit it names in values.
const char* TemplateOf(const RunFailure& failure, const LaunchSettings& settings, MessageValues& values) {
  switch (failure.reason) {
    case FailureReason::kNone:
      return "";
    case FailureReason::kDocumentNotResolved:
      values.number = kDocumentArgCapacity - 1;
      return kDocumentNotResolved;
    case FailureReason::kOwnFolderNotEntered:
      return kOwnFolderNotEntered;
    case FailureReason::kClasspathFileNotOpened:
      if (settings.classpathFile.text[0] == '\0') return kEmptyFileName;
      // The second default is chosen only when the first is missing: then neither is there.
      return TextEquals(settings.classpathFile.text, kFallbackClasspathFile) ? kDefaultFileNotOpened
                                                                             : kNamedFileNotOpened;
    case FailureReason::kValueTooLong:
      switch (failure.value) {
        case LaunchValue::kClasspathFile:
          values.number = kClasspathFileCapacity - 1;
          return kFileNameTooLong;
        case LaunchValue::kDocument:
          values.number = kDocumentArgCapacity - 1;
          return kDocumentTooLong;
        default:
          values.number = kTokenCapacity - 1;
          return kTokenTooLong;
      }
    case FailureReason::kUnrepresentable:
      return kUnrepresentable;
    case FailureReason::kVmLauncherNotFound:
      return values.runtimeDirectory[0] != '\0' ? kRuntimeMissing : kNoJava;
    case FailureReason::kVmLauncherNotStarted:
      values.number =
          values.packaged->describeStartFailure(values.packaged->context, values.reason, sizeof values.reason);
      return kNotStarted;
  }
  return "";
}

}  // namespace

void FindWhyNothingStarted(const LaunchSettings& settings, bool opened,
                           const UnrepresentableCharacters& unrepresentable, RunFailure& failure) {
  failure.reason = FailureReason::kNone;
  failure.character = 0;
  // A name that did not fit, or that the code page could not hold, is why it could not be opened.
  if (settings.classpathFile.cut) {
    failure.value = LaunchValue::kClasspathFile;
    failure.character = unrepresentable.classpathFile;
  } else if (!opened) {
    failure.reason = FailureReason::kClasspathFileNotOpened;
    return;
  } else if (settings.documentArg.cut) {
    failure.value = LaunchValue::kDocument;
    failure.character = unrepresentable.documentArg;
  } else if (settings.classPath.cut) {
    failure.value = LaunchValue::kClassPath;
  } else if (settings.vmOption1.cut) {
    failure.value = LaunchValue::kVmOption1;
  } else if (settings.vmOption2.cut) {
    failure.value = LaunchValue::kVmOption2;
  } else {
    if (settings.startResult != kNoProcess) return;
    failure.reason =
        failure.search.startFailed ? FailureReason::kVmLauncherNotStarted : FailureReason::kVmLauncherNotFound;
    return;
  }
  failure.reason = failure.character != 0 ? FailureReason::kUnrepresentable : FailureReason::kValueTooLong;
}

void WriteFailureMessage(const RunFailure& failure, const LaunchSettings& settings, const PackagedPlatform& packaged,
                         const char* runtimeDirectory, TextWriter& writer) {
  MessageValues values = {
      &failure, &settings, &packaged, runtimeDirectory != nullptr ? runtimeDirectory : "", NameOf(failure.value),
      0,        ""};
  const char* text = TemplateOf(failure, settings, values);
  PutText(writer, kCannotStart);
  PutTemplate(writer, text, values);
}
