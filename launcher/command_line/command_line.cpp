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

  if (form == NarrowForm::kQuoted) put('"');
  bool stopped = false;
  for (const wchar_t* unit = element; *unit != 0 && fits; ++unit) {
    // wchar_t is signed on some platforms, so a value below 1 stops narrowing too.
    if (*unit < 1 || *unit > 0xFF) {
      stopped = true;
      break;
    }
    put(static_cast<char>(*unit));
  }
  if (form == NarrowForm::kQuoted && !stopped) put('"');
  target[used] = '\0';
  return fits;
}

void AnalyseCommandLine(const ArgumentVector* arguments, LaunchSettings& settings, CutValues& cut) {
  settings.documentArg[0] = '\0';
  cut.documentArg = false;
  if (arguments == nullptr || arguments->count < 2) return;

  char working[kWorkingBufferCapacity];
  const wchar_t* first = arguments->elements[1];
  NarrowArgument(first, working, sizeof working, NarrowForm::kPlain);
  if (first[0] == kDoubleQuote) {
    // Already carries its own quotes: taken as it stands.
    NarrowInto(first, settings.documentArg, kDocumentArgCapacity, NarrowForm::kPlain, cut.documentArg);
  } else if (TextEquals(working, kClasspathKeyword)) {
    if (arguments->count >= 3) {
      NarrowInto(arguments->elements[2], settings.classpathFile, kClasspathFileCapacity, NarrowForm::kPlain,
                 cut.classpathFile);
    } else {
      // "-cp" with nothing after it names no file: the empty name, which cannot be opened.
      settings.classpathFile[0] = '\0';
      cut.classpathFile = false;
    }
  } else {
    NarrowInto(first, settings.documentArg, kDocumentArgCapacity, NarrowForm::kQuoted, cut.documentArg);
  }

  if (arguments->count >= 4) {
    const wchar_t* third = arguments->elements[3];
    NarrowArgument(third, working, sizeof working, NarrowForm::kPlain);
    if (!TextEquals(working, kJava) && !TextEquals(working, kJavaw)) {
      NarrowInto(third, settings.classpathFile, kClasspathFileCapacity, NarrowForm::kPlain, cut.classpathFile);
    }
  }
}

void SelectVmLauncher(const ArgumentVector* arguments, LaunchSettings& settings) {
  if (arguments == nullptr) return;
  char working[kWorkingBufferCapacity];
  for (int index = 0; index < arguments->count; ++index) {
    NarrowArgument(arguments->elements[index], working, sizeof working, NarrowForm::kPlain);
    if (TextEquals(working, kJava)) CopyText(settings.vmLauncher, kVmLauncherCapacity, kJava);
  }
}
