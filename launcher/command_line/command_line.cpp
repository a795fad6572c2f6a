#include "launcher/command_line/command_line.h"

#include "launcher/text.h"

namespace {

constexpr char kClasspathKeyword[] = "-cp";
constexpr char kJava[] = "java";
constexpr char kJavaw[] = "javaw";
constexpr wchar_t kDoubleQuote = L'"';

// Narrows an element into a field and records whether the field had to be cut.
void NarrowInto(const wchar_t* element, char* field, size_t capacity, NarrowForm form, bool& cut) {
  cut = !NarrowArgument(element, field, capacity, form);
}

// Narrows an element into the working buffer, only to compare it with a keyword. A cut working copy can
// never equal a keyword: the buffer holds 1999 bytes, every keyword is far shorter, and a cut copy is
// exactly 1999 bytes long. So whether it was cut does not matter here.
void NarrowForComparison(const wchar_t* element, char (&working)[kWorkingBufferCapacity]) {
  static_cast<void>(NarrowArgument(element, working, sizeof working, NarrowForm::kPlain));
}

}  // namespace

bool NarrowArgument(const wchar_t* element, char* target, size_t capacity, NarrowForm form) {
  size_t used = 0;
  bool fits = true;
  // Leaves room for the NUL; a byte that finds no room marks the text as cut.
  auto put = [&](char byte) {
    if (used + 1 < capacity) {
      target[used++] = byte;
    } else {
      fits = false;
    }
  };

  // In the quoted form, the program that receives the text splits it by the Windows rules, where
  // backslashes count only before a double quote: a run of n of them there stands for n / 2 backslashes,
  // and an odd one makes the quote a character. So a run before an inner quote or before the closing
  // quote is doubled, and an inner quote gets one more backslash; every other byte stays as it is.
  const bool quoted = form == NarrowForm::kQuoted;
  size_t backslashes = 0;  // the run of backslashes just written
  auto doubleBackslashes = [&]() {
    for (size_t count = 0; count < backslashes; ++count) put('\\');
    backslashes = 0;
  };

  if (quoted) put('"');
  bool stopped = false;
  for (const wchar_t* unit = element; *unit != 0 && fits; ++unit) {
    // wchar_t is signed on some platforms, so a value below 1 stops narrowing too.
    if (*unit < 1 || *unit > 0xFF) {
      stopped = true;
      break;
    }
    const char byte = static_cast<char>(*unit);
    if (quoted && byte == '"') {
      doubleBackslashes();
      put('\\');
    }
    put(byte);
    backslashes = byte == '\\' ? backslashes + 1 : 0;
  }
  // Without its closing quote, a text stopped by a wide character has no quote for its backslashes to
  // stand before.
  if (quoted && !stopped) {
    doubleBackslashes();
    put('"');
  }
  target[used] = '\0';
  return fits;
}

void AnalyseCommandLine(const ArgumentVector* arguments, LaunchSettings& settings, OverlongValues& overlong) {
  settings.documentArg[0] = '\0';
  overlong.documentArg = false;
  if (arguments == nullptr || arguments->count < 2) return;

  char working[kWorkingBufferCapacity];
  const wchar_t* first = arguments->elements[1];
  NarrowForComparison(first, working);
  if (first[0] == kDoubleQuote) {
    // Already carries its own quotes: taken as it stands.
    NarrowInto(first, settings.documentArg, kDocumentArgCapacity, NarrowForm::kPlain, overlong.documentArg);
  } else if (TextEquals(working, kClasspathKeyword)) {
    if (arguments->count >= 3) {
      NarrowInto(arguments->elements[2], settings.classpathFile, kClasspathFileCapacity, NarrowForm::kPlain,
                 overlong.classpathFile);
    } else {
      // "-cp" with nothing after it names no file: the empty name, which cannot be opened.
      settings.classpathFile[0] = '\0';
      overlong.classpathFile = false;
    }
  } else {
    NarrowInto(first, settings.documentArg, kDocumentArgCapacity, NarrowForm::kQuoted, overlong.documentArg);
  }

  if (arguments->count >= 4) {
    const wchar_t* third = arguments->elements[3];
    NarrowForComparison(third, working);
    if (!TextEquals(working, kJava) && !TextEquals(working, kJavaw)) {
      NarrowInto(third, settings.classpathFile, kClasspathFileCapacity, NarrowForm::kPlain, overlong.classpathFile);
    }
  }
}

void SelectVmLauncher(const ArgumentVector* arguments, LaunchSettings& settings) {
  if (arguments == nullptr) return;
  char working[kWorkingBufferCapacity];
  for (int index = 0; index < arguments->count; ++index) {
    NarrowForComparison(arguments->elements[index], working);
    // "java" always fits the 100 bytes of vmLauncher.
    if (TextEquals(working, kJava)) static_cast<void>(CopyText(settings.vmLauncher, kVmLauncherCapacity, kJava));
  }
}

bool FirstArgumentIsQuotedDocument(const ArgumentVector& arguments) {
  if (arguments.count < 2 || arguments.elements[1][0] == kDoubleQuote) return false;
  char working[kWorkingBufferCapacity];
  NarrowForComparison(arguments.elements[1], working);
  return !TextEquals(working, kClasspathKeyword);
}
