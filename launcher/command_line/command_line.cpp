#include "launcher/command_line/command_line.h"

#include <cstring>

namespace {

constexpr char kClasspathKeyword[] = "-cp";
constexpr char kJava[] = "java";
constexpr char kJavaw[] = "javaw";
constexpr wchar_t kDoubleQuote = L'"';

// The narrowed form of one element, which is then compared with a keyword, copied or quoted.
struct WorkingCopy {
  char text[kWorkingBufferCapacity];
  bool stopped;              // a code unit above U+00FF ended it (the exact narrowing)
  bool cut;                  // it did not fit the buffer
  uint32_t unrepresentable;  // a character the code page cannot hold; 0: none
};

// Whether narrowing may hand over a name by its short form: only for the names of files, never for a
// text compared with a keyword.
enum class ShortName { kNever, kWhenNeeded };

// A name that the code page cannot hold may have a short (8.3) form that it can: the same file, which
// the editor opens by it and can ask for its long name again. True when copy now holds that form.
bool NarrowShortName(const wchar_t* element, const PackagedPlatform& packaged, WorkingCopy& copy) {
  wchar_t shortName[kWorkingBufferCapacity];
  if (!packaged.shortPath(packaged.context, element, shortName, kWorkingBufferCapacity)) return false;
  char narrowed[kWorkingBufferCapacity];
  uint32_t character = 0;
  const Narrowed result = packaged.narrowArgument(packaged.context, shortName, narrowed, sizeof narrowed, &character);
  if (result == Narrowed::kUnrepresentable) return false;
  memcpy(copy.text, narrowed, sizeof copy.text);
  copy.cut = result == Narrowed::kCut;
  copy.unrepresentable = 0;
  return true;
}

void Narrow(const wchar_t* element, const Narrowing& narrowing, WorkingCopy& copy,
            ShortName shortName = ShortName::kNever) {
  copy.stopped = false;
  copy.cut = false;
  copy.unrepresentable = 0;
  if (narrowing.codePage != nullptr) {
    const PackagedPlatform& codePage = *narrowing.codePage;
    uint32_t character = 0;
    switch (codePage.narrowArgument(codePage.context, element, copy.text, sizeof copy.text, &character)) {
      case Narrowed::kWhole:
        break;
      case Narrowed::kCut:
        copy.cut = true;
        break;
      case Narrowed::kUnrepresentable:
        if (shortName == ShortName::kWhenNeeded && NarrowShortName(element, codePage, copy)) break;
        // A lone surrogate can be the character, but never U+0000; 0 stays free to mean none.
        copy.unrepresentable = character == 0 ? 0xFFFD : character;
        break;
    }
    return;
  }
  TextWriter writer = StartText(copy.text, sizeof copy.text);
  copy.stopped = NarrowArgument(element, writer);
  copy.cut = EndText(writer);
}

// A cut working copy can never equal a keyword: the buffer holds 1999 bytes, every keyword is far
// shorter, and a cut copy is 1999 bytes long (1998 when a code page's character did not fit whole).
// One with a character the code page cannot hold holds the code page's default character in its
// place, which no keyword has.
bool ElementEquals(const wchar_t* element, const Narrowing& narrowing, const char* keyword) {
  WorkingCopy copy;
  Narrow(element, narrowing, copy);
  return copy.unrepresentable == 0 && TextEquals(copy.text, keyword);
}

// Sets field to the file name that element gives, as it stands or by its short form. A working copy that
// was cut is longer than any field it goes into; one with a character the code page cannot hold counts as
// one that does not fit. Returns that character, or 0.
template <size_t kCapacity>
uint32_t AssignFileName(BoundedText<kCapacity>& field, const wchar_t* element, const Narrowing& narrowing) {
  WorkingCopy copy;
  Narrow(element, narrowing, copy, ShortName::kWhenNeeded);
  Assign(field, copy.text);
  field.cut = field.cut || copy.cut || copy.unrepresentable != 0;
  return copy.unrepresentable;
}

// Sets the document to the element between the quotes the launcher adds. A working copy that was cut is
// a document cut: in a code page it ends before the first character that did not fit whole, and one of
// three or four bytes (UTF-8) can leave it short enough for both quotes to fit the field, so the quotes
// cannot tell. Returns the character the code page could not hold, or 0.
uint32_t AssignQuotedDocument(BoundedText<kDocumentArgCapacity>& field, const wchar_t* element,
                              const Narrowing& narrowing) {
  WorkingCopy copy;
  Narrow(element, narrowing, copy, ShortName::kWhenNeeded);
  TextWriter writer = StartField(field);
  QuoteDocument(copy.text, copy.stopped || copy.cut, writer,
                narrowing.codePage != nullptr ? narrowing.platform : nullptr);
  EndField(field, writer);
  field.cut = field.cut || copy.cut || copy.unrepresentable != 0;
  return copy.unrepresentable;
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

void QuoteDocument(const char* narrowed, bool stopped, TextWriter& writer, const Platform* leadBytes) {
  // The program that receives the text splits it by the Windows rules, where backslashes count only
  // before a double quote: a run of n of them there stands for n / 2 backslashes, and an odd one makes
  // the quote a character.
  size_t backslashes = 0;  // the run of backslashes just written
  auto doubleBackslashes = [&]() {
    for (; backslashes > 0; --backslashes) PutByte(writer, '\\');
  };
  PutByte(writer, '"');
  for (const char* byte = narrowed; *byte != '\0' && !writer.cut; ++byte) {
    if (leadBytes != nullptr && byte[1] != '\0' &&
        leadBytes->isLeadByte(leadBytes->context, static_cast<unsigned char>(*byte))) {
      // One character in two bytes: the second may be 0x5C, but it is no backslash. Both or neither, so
      // that a document cut to its field never ends in half a character.
      PutCharacter(writer, byte, 2);
      ++byte;
      backslashes = 0;
      continue;
    }
    if (*byte == '"') {
      doubleBackslashes();
      PutByte(writer, '\\');
    }
    PutByte(writer, *byte);
    backslashes = *byte == '\\' ? backslashes + 1 : 0;
  }
  // Without its closing quote, a text stopped by a wide character has no quote for its backslashes to
  // stand before; a text cut to the field gets none either, so that it never looks whole.
  if (!stopped && !writer.cut) {
    doubleBackslashes();
    PutByte(writer, '"');
  }
}

FirstArgument ClassifyFirstArgument(const ArgumentVector* arguments, const Narrowing& narrowing) {
  if (arguments == nullptr || arguments->count < 2) return FirstArgument::kNone;
  const wchar_t* first = arguments->elements[1];
  // Tested on the element itself: a quote that narrowing would keep is a quote here too.
  if (first[0] == kDoubleQuote) return FirstArgument::kOwnQuotes;
  if (ElementEquals(first, narrowing, kClasspathKeyword)) return FirstArgument::kClasspathKeyword;
  return FirstArgument::kDocument;
}

void AnalyseCommandLine(const ArgumentVector* arguments, LaunchSettings& settings, const Narrowing& narrowing,
                        const wchar_t* document, CommandLineNames* names) {
  CommandLineNames found = {nullptr, nullptr, 0, 0};
  Assign(settings.documentArg, "");
  switch (ClassifyFirstArgument(arguments, narrowing)) {
    case FirstArgument::kNone:
      break;
    case FirstArgument::kOwnQuotes:
      // Already carries its own quotes: taken as it stands.
      found.document = arguments->elements[1];
      found.documentCharacter = AssignFileName(settings.documentArg, found.document, narrowing);
      break;
    case FirstArgument::kClasspathKeyword:
      // "-cp" with nothing after it names no file: the empty name, which cannot be opened.
      if (arguments->count >= 3) {
        found.classpathFile = arguments->elements[2];
        found.classpathFileCharacter = AssignFileName(settings.classpathFile, found.classpathFile, narrowing);
      } else {
        Assign(settings.classpathFile, "");
      }
      break;
    case FirstArgument::kDocument:
      found.document = document != nullptr ? document : arguments->elements[1];
      found.documentCharacter = AssignQuotedDocument(settings.documentArg, found.document, narrowing);
      break;
  }

  if (arguments != nullptr && arguments->count >= 4) {
    const wchar_t* third = arguments->elements[3];
    if (!ElementEquals(third, narrowing, kJava) && !ElementEquals(third, narrowing, kJavaw)) {
      found.classpathFile = third;
      found.classpathFileCharacter = AssignFileName(settings.classpathFile, third, narrowing);
    }
  }
  if (names != nullptr) *names = found;
}

void SelectVmLauncher(const ArgumentVector* arguments, LaunchSettings& settings, const Narrowing& narrowing) {
  if (arguments == nullptr) return;
  for (int index = 0; index < arguments->count; ++index) {
    if (ElementEquals(arguments->elements[index], narrowing, kJava)) Assign(settings.vmLauncher, kJava);
  }
}
