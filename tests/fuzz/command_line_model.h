// The reference model of the command line: narrowing and quoting an element, and the grammar that settles
// the classpath file, the document and the VM launcher. The fuzz targets check the launcher against it;
// it is written from the rules, not from the launcher's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launch_settings.h"

// The packaged build's narrowing in a code page given as its characters beyond ASCII and their bytes (the
// scripted platform's): every other character is one the code page cannot hold, written as '?'.
struct CodePageModel {
  std::map<wchar_t, std::string> characters;
  bool doubleByte;  // quoting steps over double-byte characters (code page 932's lead bytes)
};

// A narrowed text is made only as far as a field can need it: no field holds this many bytes, so a text
// that reaches it is cut wherever it goes, and what would follow changes nothing.
inline constexpr size_t kModelTextLimit = kDocumentArgCapacity;

// The launcher's working copy of an element: whole characters within its 1999 bytes, none after the first
// that does not fit.
inline constexpr size_t kWorkingCopyLimit = kDocumentArgCapacity - 1;

struct NarrowedText {
  std::string text;          // units 1..0xFF as bytes, up to the first unit outside that range; or, in a
                             // code page, each character's bytes; at most the limit it was made with
  bool stopped;              // a unit outside 1..0xFF ended the text
  uint32_t unrepresentable;  // in a code page: its first character that it cannot hold; 0: none
  size_t copied;             // how much of text the working copy holds: whole characters only
};

// Narrows element into narrowed, whose storage is reused: without codePage by the exact build's rule, with
// it in that code page. The text stops at limit bytes; the first character the code page cannot hold is
// looked for in the whole element all the same.
inline void Narrow(std::wstring_view element, const CodePageModel* codePage, NarrowedText& narrowed,
                   size_t limit = kModelTextLimit) {
  narrowed.text.clear();
  narrowed.stopped = false;
  narrowed.unrepresentable = 0;
  narrowed.copied = 0;
  // After each character, which began at before: the working copy holds it when it holds all before it
  // and it fits.
  const auto copy = [&narrowed](size_t before) {
    if (narrowed.copied == before && narrowed.text.size() <= kWorkingCopyLimit) narrowed.copied = narrowed.text.size();
  };
  for (const wchar_t unit : element) {
    if (codePage == nullptr) {
      if (unit < 1 || unit > 0xFF) {
        narrowed.stopped = true;
        break;
      }
      if (narrowed.text.size() >= limit) break;
      narrowed.text.push_back(static_cast<char>(unit));
      copy(narrowed.text.size() - 1);
      continue;
    }
    const auto known = codePage->characters.find(unit);
    const bool ascii = unit > 0 && unit < 0x80;
    if (!ascii && known == codePage->characters.end() && narrowed.unrepresentable == 0)
      narrowed.unrepresentable = static_cast<uint32_t>(unit);
    if (narrowed.text.size() >= limit) {
      if (narrowed.unrepresentable != 0) break;
      continue;
    }
    const size_t before = narrowed.text.size();
    if (ascii) {
      narrowed.text.push_back(static_cast<char>(unit));
    } else if (known != codePage->characters.end()) {
      narrowed.text += known->second;
    } else {
      narrowed.text.push_back('?');
    }
    copy(before);
  }
  if (narrowed.text.size() > limit) narrowed.text.resize(limit);
}

// Whether element narrows to exactly keyword, every character held.
inline bool NarrowsTo(std::wstring_view element, std::string_view keyword, const CodePageModel* codePage = nullptr) {
  // One byte past the keyword tells a longer text, and the keywords are short enough for the string's own
  // storage: nothing is allocated.
  NarrowedText narrowed{};
  Narrow(element, codePage, narrowed, keyword.size() + 1);
  return narrowed.unrepresentable == 0 && narrowed.text == keyword;
}

inline bool IsModelLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The standard Windows quoting, written into quoted: a run of n backslashes before an inner quote or the
// closing quote becomes 2n, an inner quote becomes \", every other byte stays. The quoted form loses its
// closing quote when narrowing stopped or the text is cut, and with it the doubling of the backslashes
// that end the text. With doubleByte, the two bytes of a double-byte character are kept as they are; the
// result says whether one of them begins at the last byte that a field of fieldLimit bytes holds, so that
// it stands half outside the field.
inline bool Quote(const NarrowedText& narrowed, bool cut, bool doubleByte, size_t fieldLimit, std::string& quoted) {
  quoted.assign(1, '"');
  size_t backslashes = 0;
  bool straddles = false;
  for (size_t index = 0; index < narrowed.text.size(); ++index) {
    const char byte = narrowed.text[index];
    if (doubleByte && index + 1 < narrowed.text.size() && IsModelLeadByte(static_cast<unsigned char>(byte))) {
      straddles = straddles || quoted.size() + 1 == fieldLimit;
      quoted.append(narrowed.text, index++, 2);
      backslashes = 0;
      continue;
    }
    if (byte == '"') quoted.append(backslashes + 1, '\\');
    quoted.push_back(byte);
    backslashes = byte == '\\' ? backslashes + 1 : 0;
  }
  if (!narrowed.stopped && !cut) {
    quoted.append(backslashes, '\\');
    quoted.push_back('"');
  }
  return straddles;
}

// A field as the rules fill it: the value cut to capacity - 1 bytes and read as a C string, and whether
// it was cut.
struct FieldModel {
  std::string text;
  bool cut;
};

inline void Fit(std::string_view value, size_t capacity, FieldModel& field) {
  const std::string_view kept = value.substr(0, capacity - 1);
  field.text.assign(kept.substr(0, kept.find('\0')));
  field.cut = value.size() >= capacity;
}

// What the command line settles: the classpath file (defaultFile unless the command line names one), the
// document and the VM launcher.
struct CommandLineModel {
  FieldModel classpathFile;
  FieldModel documentArg;
  std::string vmLauncher;
  // Working texts, kept with the model so that making it again allocates nothing once they have grown.
  NarrowedText narrowed{};
  std::string quoted;
};

// A field set from a narrowed element: a character the code page cannot hold counts as a value that does
// not fit.
inline void FitNarrowed(const NarrowedText& narrowed, std::string_view text, size_t capacity, FieldModel& field) {
  Fit(text, capacity, field);
  field.cut = field.cut || narrowed.unrepresentable != 0;
}

// The grammar, from the rules, written into model: arguments is null when no vector could be obtained,
// element 0 first. codePage is null for the exact build's narrowing. document, when given, stands for the
// first argument as the document (the packaged build's document made absolute); "java" is looked for in
// the arguments as they were given.
inline void ModelCommandLine(const std::vector<std::wstring_view>* arguments, const FieldModel& defaultFile,
                             CommandLineModel& model, const CodePageModel* codePage = nullptr,
                             const std::wstring_view* document = nullptr) {
  model.classpathFile = defaultFile;
  model.documentArg.text.clear();
  model.documentArg.cut = false;
  model.vmLauncher = "javaw";
  if (arguments == nullptr) return;
  const std::vector<std::wstring_view>& elements = *arguments;
  NarrowedText& narrowed = model.narrowed;
  const auto equals = [codePage](std::wstring_view element, std::string_view keyword) {
    return NarrowsTo(element, keyword, codePage);
  };
  for (const std::wstring_view element : elements) {
    if (equals(element, "java")) model.vmLauncher = "java";
  }
  if (elements.size() < 2) return;

  if (!elements[1].empty() && elements[1][0] == L'"') {
    Narrow(elements[1], codePage, narrowed);
    // The field is as large as the working copy: it holds what the copy holds, and is cut when the copy is.
    FitNarrowed(narrowed, std::string_view(narrowed.text).substr(0, narrowed.copied), kDocumentArgCapacity,
                model.documentArg);
    model.documentArg.cut = model.documentArg.cut || narrowed.text.size() > kWorkingCopyLimit;
  } else if (equals(elements[1], "-cp")) {
    if (elements.size() >= 3) {
      Narrow(elements[2], codePage, narrowed);
      FitNarrowed(narrowed, narrowed.text, kClasspathFileCapacity, model.classpathFile);
    } else {
      Fit("", kClasspathFileCapacity, model.classpathFile);
    }
  } else {
    Narrow(document != nullptr ? *document : elements[1], codePage, narrowed);
    // A longer narrowed text is quoted as far as the working copy holds it.
    const bool cutBefore = narrowed.text.size() > kWorkingCopyLimit;
    narrowed.text.resize(narrowed.copied);
    // A copy that holds a character the code page cannot hold is told as that, not as cut: its closing
    // quote stays, and the character alone keeps the document from the VM.
    const bool copyCut = cutBefore && narrowed.unrepresentable == 0;
    const bool straddles =
        Quote(narrowed, copyCut, codePage != nullptr && codePage->doubleByte, kDocumentArgCapacity - 1, model.quoted);
    FitNarrowed(narrowed, model.quoted, kDocumentArgCapacity, model.documentArg);
    model.documentArg.cut = model.documentArg.cut || cutBefore;
    // A double-byte character goes into the field whole or not at all: one cut in two is left out.
    if (straddles && model.documentArg.text.size() == kDocumentArgCapacity - 1) model.documentArg.text.pop_back();
  }
  if (elements.size() >= 4) {
    if (!equals(elements[3], "java") && !equals(elements[3], "javaw")) {
      Narrow(elements[3], codePage, narrowed);
      FitNarrowed(narrowed, narrowed.text, kClasspathFileCapacity, model.classpathFile);
    }
  }
}

// Whether the first argument becomes a document between the quotes the launcher adds.
inline bool IsQuotedDocument(const std::vector<std::wstring_view>& elements, const CodePageModel* codePage = nullptr) {
  if (elements.size() < 2 || (!elements[1].empty() && elements[1][0] == L'"')) return false;
  return !NarrowsTo(elements[1], "-cp", codePage);
}
