#include "launcher/failure/failure_message.h"

#include "launcher/classpath_file/classpath_file.h"
#include "launcher/failure/message_texts.h"

namespace {

// Room for a name as display text, and for the system's words for an error. A message shows at most
// kShownCharacters characters of a name, which this holds in any script.
constexpr size_t kNameCapacity = 1024;
constexpr size_t kShownCharacters = 120;

// What a template is filled with.
struct MessageValues {
  const RunFailure* failure;
  const LaunchSettings* settings;
  const PackagedPlatform* packaged;
  const char* runtimeDirectory;
  const char* noun;            // %t
  uint32_t number;             // %n
  char reason[kNameCapacity];  // %e
};

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A name as a message shows it: whole when short, else its first folders and "...". A box is as wide as
// its longest unbroken line, and a long name without blanks would push it off the screen. Names are
// display text, UTF-8, in which a '\' or '/' byte is always that character and never part of another.
void PutShownName(TextWriter& writer, const char* name) {
  size_t shown = 0;  // bytes up to the last separator so far
  size_t characters = 0;
  for (size_t index = 0; name[index] != '\0'; ++index) {
    if (!IsContinuationByte(name[index]) && characters++ == kShownCharacters) {
      for (size_t byte = 0; byte < shown; ++byte) PutByte(writer, name[byte]);
      PutText(writer, "...");
      return;
    }
    if (name[index] == '\\' || name[index] == '/') shown = index + 1;
  }
  PutText(writer, name);
}

// A character as itself, then its code point as Unicode writes it: "Ω (U+03A9)". One that is no
// character of its own (a lone surrogate) shows as U+FFFD.
void PutCharacterShown(TextWriter& writer, uint32_t character) {
  const bool whole = character != 0 && character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF);
  const uint32_t shown = whole ? character : 0xFFFD;
  char bytes[4];
  size_t count = 0;
  if (shown < 0x80) {
    bytes[count++] = static_cast<char>(shown);
  } else if (shown < 0x800) {
    bytes[count++] = static_cast<char>(0xC0 | (shown >> 6));
    bytes[count++] = static_cast<char>(0x80 | (shown & 0x3F));
  } else if (shown < 0x10000) {
    bytes[count++] = static_cast<char>(0xE0 | (shown >> 12));
    bytes[count++] = static_cast<char>(0x80 | ((shown >> 6) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (shown & 0x3F));
  } else {
    bytes[count++] = static_cast<char>(0xF0 | (shown >> 18));
    bytes[count++] = static_cast<char>(0x80 | ((shown >> 12) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | ((shown >> 6) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (shown & 0x3F));
  }
  PutCharacter(writer, bytes, count);
  PutText(writer, " (U+");
  int shift = 28;
  while (shift > 12 && ((character >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) PutByte(writer, "0123456789ABCDEF"[(character >> shift) & 0xF]);
  PutByte(writer, ')');
}

// The values that are names, shown as PutShownName shows them (the report's whole). False for any other
// letter.
bool PutName(TextWriter& writer, char letter, const MessageValues& values) {
  const PackagedPlatform& packaged = *values.packaged;
  char name[kNameCapacity];
  switch (letter) {
    case 'o':
      packaged.displayArgument(packaged.context, values.failure->name != nullptr ? values.failure->name : L"", name,
                               sizeof name);
      break;
    case 'd': {
      wchar_t folder[kNameCapacity];
      if (!packaged.currentDirectory(packaged.context, folder, kNameCapacity)) {
        PutText(writer, "?");
        return true;
      }
      packaged.displayArgument(packaged.context, folder, name, sizeof name);
      break;
    }
    case 'f':
      packaged.displayNarrow(packaged.context, values.settings->classpathFile.text, name, sizeof name);
      break;
    case 'a':
      // The token without its '@': the file's name as the classpath file gives it.
      packaged.displayNarrow(packaged.context, TextOf(RowOf(values.failure->value), *values.settings) + 1, name,
                             sizeof name);
      break;
    case 'p':
      packaged.displayNarrow(packaged.context, values.failure->search.program, name, sizeof name);
      break;
    case 'R':
      // Whole, however long: the user is to find the file by it.
      if (packaged.reportLocation(packaged.context, name, sizeof name)) PutText(writer, name);
      return true;
    default:
      return false;
  }
  PutShownName(writer, name);
  return true;
}

void PutValue(TextWriter& writer, char letter, const MessageValues& values) {
  if (PutName(writer, letter, values)) return;
  const PackagedPlatform& packaged = *values.packaged;
  switch (letter) {
    case 't':
      PutText(writer, values.noun);
      return;
    case 'n':
      PutDecimal(writer, values.number);
      return;
    case 'c':
      PutCharacterShown(writer, values.failure->character);
      return;
    case 'P':
      PutDecimal(writer, packaged.codePage(packaged.context));
      return;
    case 'v':
      PutText(writer, values.settings->vmLauncher.text);
      return;
    case 'r':
      PutText(writer, values.runtimeDirectory);
      return;
    case 'e':
      PutText(writer, values.reason);
      return;
    default:
      // %% is a percent sign; the configuration lets no other letter through.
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

// The words of the message that names a value.
const char* NounOf(ValueName name) {
  switch (name) {
    case ValueName::kNone:
      return "";
    case ValueName::kClasspathFile:
      return kMessageValueClasspathFile;
    case ValueName::kDocument:
      return kMessageValueDocument;
    case ValueName::kClassPath:
      return kMessageValueClassPath;
    case ValueName::kVmOption1:
      return kMessageValueVmOption1;
    case ValueName::kVmOption2:
      return kMessageValueVmOption2;
  }
  return "";
}

const char* ClasspathFileTemplate(const RunFailure& failure, const LaunchSettings& settings) {
  if (settings.classpathFile.text[0] == '\0') return kMessageEmptyFileName;
  const bool missing = failure.reason == FailureReason::kClasspathFileMissing;
  if (failure.classpathFileNamed) return missing ? kMessageNamedFileMissing : kMessageNamedFileUnreadable;
  return missing ? kMessageDefaultFileMissing : kMessageDefaultFileUnreadable;
}

// The template for failure, and the values it needs beyond the run's own.
const char* TemplateOf(const RunFailure& failure, const LaunchSettings& settings, MessageValues& values) {
  const LaunchValueRow& row = RowOf(failure.value);
  values.noun = NounOf(row.name);
  switch (failure.reason) {
    case FailureReason::kNone:
      return "";
    case FailureReason::kDocumentInvalid:
      return kMessageDocumentInvalid;
    case FailureReason::kOwnFolderNotEntered:
      return kMessageOwnFolder;
    case FailureReason::kClasspathFileMissing:
    case FailureReason::kClasspathFileUnreadable:
      return ClasspathFileTemplate(failure, settings);
    case FailureReason::kClasspathFileNotText:
      return kMessageFileNotText;
    case FailureReason::kValueTooLong:
      values.number = static_cast<uint32_t>(row.limit);
      if (row.value == LaunchValue::kClasspathFile) return kMessageFileNameTooLong;
      if (row.value == LaunchValue::kDocument) return kMessageDocumentTooLong;
      // A token of the classpath file: what only the editor's supplier can mend.
      return kMessageValueTooLong;
    case FailureReason::kNameNotHeld:
      return kMessageNameNotHeld;
    case FailureReason::kInstallFolderNotHeld:
      return kMessageInstallFolderNotHeld;
    case FailureReason::kArgumentFileMissing:
      return kMessageArgumentFileMissing;
    case FailureReason::kOptionsFileNotText:
      return kMessageOptionsFileNotText;
    case FailureReason::kVmLauncherNotFound:
      return values.runtimeDirectory[0] != '\0' ? kMessageRuntimeMissing : kMessageNoJava;
    case FailureReason::kVmLauncherNotStarted:
      values.number = values.packaged->describeStartFailure(values.packaged->context, failure.search.program,
                                                            values.reason, sizeof values.reason);
      return kMessageNotStarted;
  }
  return "";
}

// A value that did not fit, or that the code page could not hold.
void SetValueFailure(RunFailure& failure, LaunchValue value, uint32_t character, const wchar_t* name) {
  failure.reason = character != 0 ? FailureReason::kNameNotHeld : FailureReason::kValueTooLong;
  failure.value = value;
  failure.character = character;
  failure.name = name;
}

}  // namespace

void FindWhyNotToStart(const LaunchSettings& settings, const RunFindings& findings, RunFailure& failure) {
  failure.reason = FailureReason::kNone;
  failure.character = 0;
  failure.name = nullptr;
  failure.classpathFileNamed = findings.names.classpathFile != nullptr;
  const CommandLineNames& names = findings.names;
  // A name that did not fit, or that the code page could not hold, is why the file could not be opened.
  if (settings.classpathFile.cut) {
    SetValueFailure(failure, LaunchValue::kClasspathFile, names.classpathFileCharacter, names.classpathFile);
    return;
  }
  if (!findings.classpathFileOpened) {
    failure.reason =
        findings.classpathFileExists ? FailureReason::kClasspathFileUnreadable : FailureReason::kClasspathFileMissing;
    return;
  }
  if (findings.classpathFileNotText) {
    failure.reason = FailureReason::kClasspathFileNotText;
    return;
  }
  if (const LaunchValueRow* cut = FirstCutVmValue(settings)) {
    const bool document = cut->value == LaunchValue::kDocument;
    SetValueFailure(failure, cut->value, document ? names.documentCharacter : 0, document ? names.document : nullptr);
    return;
  }
  if (findings.installFolderCharacter != 0) {
    failure.reason = FailureReason::kInstallFolderNotHeld;
    failure.character = findings.installFolderCharacter;
    return;
  }
  if (findings.missingArgumentFile != nullptr) {
    failure.reason = FailureReason::kArgumentFileMissing;
    failure.value = findings.missingArgumentFile->value;
    return;
  }
  if (findings.optionsFileNotText != nullptr) {
    failure.reason = FailureReason::kOptionsFileNotText;
    failure.name = findings.optionsFileNotText;
  }
}

void FindWhyStartFailed(const LaunchSettings& settings, RunFailure& failure) {
  if (settings.startResult != kNoProcess) {
    failure.reason = FailureReason::kNone;
    return;
  }
  failure.reason =
      failure.search.startFailed ? FailureReason::kVmLauncherNotStarted : FailureReason::kVmLauncherNotFound;
}

void WriteFailureMessage(const RunFailure& failure, const LaunchSettings& settings, const PackagedPlatform& packaged,
                         const char* runtimeDirectory, TextWriter& writer) {
  MessageValues values = {&failure, &settings, &packaged, runtimeDirectory != nullptr ? runtimeDirectory : "",
                          "",       0,         ""};
  PutTemplate(writer, TemplateOf(failure, settings, values), values);
  if (failure.reportWritten) {
    PutText(writer, "\n\n");
    PutTemplate(writer, kMessageReport, values);
  }
  if (kMessageSupport[0] != '\0') {
    PutText(writer, "\n\n");
    PutTemplate(writer, kMessageSupport, values);
  }
}
