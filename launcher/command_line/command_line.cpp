#include "launcher/command_line/command_line.h"

namespace {

constexpr char kClasspathKeyword[] = "-cp";
constexpr char kJava[] = "java";
constexpr char kJavaw[] = "javaw";
constexpr wchar_t kDoubleQuote = L'"';

// Narrows an element into a field, plain.
template <size_t kCapacity>
void AssignNarrowed(BoundedText<kCapacity>& field, const wchar_t* element) {
  TextWriter writer = StartField(field);
  // Where a code unit above U+00FF stops the plain form matters to no one: the text simply ends there.
  static_cast<void>(NarrowArgument(element, writer));
  EndField(field, writer);
}

// The working copy of an element, for comparing it with a keyword or quoting it.
struct WorkingCopy {
  char text[kWorkingBufferCapacity];
  bool stopped;  // a code unit above U+00FF ended it
  bool cut;      // it did not fit the buffer
};

void Narrow(const wchar_t* element, WorkingCopy& copy) {
  TextWriter writer = StartText(copy.text, sizeof copy.text);
  copy.stopped = NarrowArgument(element, writer);
  copy.cut = EndText(writer);
}

// Whether an element equals a keyword. A cut working copy can never equal one: the buffer holds 1999
// bytes, every keyword is far shorter, and a cut copy is exactly 1999 bytes long.
bool ElementEquals(const wchar_t* element, const char* keyword) {
  WorkingCopy copy;
  Narrow(element, copy);
  return TextEquals(copy.text, keyword);
}

// The document between the quotes the launcher adds. A working copy that was cut holds 1999 bytes, so
// with its opening quote the document cannot fit its field either, and it is marked cut there too.
void AssignQuotedDocument(BoundedText<kDocumentArgCapacity>& field, const wchar_t* element) {
  WorkingCopy copy;
  Narrow(element, copy);
  TextWriter writer = StartField(field);
  QuoteDocument(copy.text, copy.stopped, writer);
  EndField(field, writer);
}

}  // namespace

bool NarrowArgument(const wchar_t* element, TextWriter& writer) {
  for (const wchar_t* unit = element; *unit != 0 && !writer.cut; ++unit) {
    // wchar_t is signed on some platforms, so a value below 1 stops narrowing too.
    if (*unit < 1 || *unit > 0xFF) return true;
    PutByte(writer, static_cast<char>(*unit));
  }
  return false;
}

void QuoteDocument(const char* narrowed, bool stopped, TextWriter& writer) {
  // The program that receives the text splits it by the Windows rules, where backslashes count only
  // before a double quote: a run of n of them there stands for n / 2 backslashes, and an odd one makes
  // the quote a character.
  size_t backslashes = 0;  // the run of backslashes just written
  auto doubleBackslashes = [&]() {
    for (; backslashes > 0; --backslashes) PutByte(writer, '\\');
  };
  PutByte(writer, '"');
  for (const char* byte = narrowed; *byte != '\0' && !writer.cut; ++byte) {
    if (*byte == '"') {
      doubleBackslashes();
      PutByte(writer, '\\');
    }
    PutByte(writer, *byte);
    backslashes = *byte == '\\' ? backslashes + 1 : 0;
  }
  // Without its closing quote, a text stopped by a wide character has no quote for its backslashes to
  // stand before.
  if (!stopped) {
    doubleBackslashes();
    PutByte(writer, '"');
  }
}

FirstArgument ClassifyFirstArgument(const ArgumentVector* arguments) {
  if (arguments == nullptr || arguments->count < 2) return FirstArgument::kNone;
  const wchar_t* first = arguments->elements[1];
  // Tested on the element itself: a quote that narrowing would keep is a quote here too.
  if (first[0] == kDoubleQuote) return FirstArgument::kOwnQuotes;
  if (ElementEquals(first, kClasspathKeyword)) return FirstArgument::kClasspathKeyword;
  return FirstArgument::kDocument;
}

void AnalyseCommandLine(const ArgumentVector* arguments, LaunchSettings& settings) {
  Assign(settings.documentArg, "");
  switch (ClassifyFirstArgument(arguments)) {
    case FirstArgument::kNone:
      return;
    case FirstArgument::kOwnQuotes:
      // Already carries its own quotes: taken as it stands.
      AssignNarrowed(settings.documentArg, arguments->elements[1]);
      break;
    case FirstArgument::kClasspathKeyword:
      // "-cp" with nothing after it names no file: the empty name, which cannot be opened.
      if (arguments->count >= 3) {
        AssignNarrowed(settings.classpathFile, arguments->elements[2]);
      } else {
        Assign(settings.classpathFile, "");
      }
      break;
    case FirstArgument::kDocument:
      AssignQuotedDocument(settings.documentArg, arguments->elements[1]);
      break;
  }

  if (arguments->count >= 4) {
    const wchar_t* third = arguments->elements[3];
    if (!ElementEquals(third, kJava) && !ElementEquals(third, kJavaw)) {
      AssignNarrowed(settings.classpathFile, third);
    }
  }
}

void SelectVmLauncher(const ArgumentVector* arguments, LaunchSettings& settings) {
  if (arguments == nullptr) return;
  for (int index = 0; index < arguments->count; ++index) {
    if (ElementEquals(arguments->elements[index], kJava)) Assign(settings.vmLauncher, kJava);
  }
}
