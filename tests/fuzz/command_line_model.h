// The reference model of the command line: narrowing and quoting an element, and the grammar that settles
// the classpath file, the document and the VM launcher. The fuzz targets check the launcher against it;
// it is written from the rules, not from the launcher's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"

struct NarrowedText {
  std::string text;          // units 1..0xFF as bytes, up to the first unit outside that range
  bool stopped;              // a unit outside 1..0xFF ended the text
  uint32_t unrepresentable;  // in a code page: its first character that it cannot hold; 0: none
};

inline NarrowedText Narrow(const std::wstring& element) {
  NarrowedText narrowed{"", false, 0};
  for (const wchar_t unit : element) {
    if (unit < 1 || unit > 0xFF) {
      narrowed.stopped = true;
      break;
    }
    narrowed.text.push_back(static_cast<char>(unit));
  }
  return narrowed;
}

// The packaged build's narrowing in a code page given as its characters beyond ASCII and their bytes (the
// scripted platform's): every other character is one the code page cannot hold, written as '?'.
struct CodePageModel {
  std::map<wchar_t, std::string> characters;
  bool doubleByte;  // quoting steps over double-byte characters (code page 932's lead bytes)
};

inline NarrowedText Narrow(const std::wstring& element, const CodePageModel* codePage) {
  if (codePage == nullptr) return Narrow(element);
  NarrowedText narrowed{"", false, 0};
  for (const wchar_t unit : element) {
    const auto known = codePage->characters.find(unit);
    if (unit > 0 && unit < 0x80) {
      narrowed.text.push_back(static_cast<char>(unit));
    } else if (known != codePage->characters.end()) {
      narrowed.text += known->second;
    } else {
      if (narrowed.unrepresentable == 0) narrowed.unrepresentable = static_cast<uint32_t>(unit);
      narrowed.text.push_back('?');
    }
  }
  return narrowed;
}

inline bool IsModelLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The standard Windows quoting: a run of n backslashes before an inner quote or the closing quote becomes
// 2n, an inner quote becomes \", every other byte stays. The quoted form loses its closing quote when
// narrowing stopped, and with it the doubling of the backslashes that end the text. With doubleByte, the
// two bytes of a double-byte character are kept as they are.
inline std::string Quoted(const NarrowedText& narrowed, bool doubleByte = false) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (size_t index = 0; index < narrowed.text.size(); ++index) {
    const char byte = narrowed.text[index];
    if (doubleByte && index + 1 < narrowed.text.size() && IsModelLeadByte(static_cast<unsigned char>(byte))) {
      quoted += narrowed.text.substr(index++, 2);
      backslashes = 0;
      continue;
    }
    if (byte == '"') quoted += std::string(backslashes + 1, '\\');
    quoted.push_back(byte);
    backslashes = byte == '\\' ? backslashes + 1 : 0;
  }
  if (!narrowed.stopped) quoted += std::string(backslashes, '\\') + "\"";
  return quoted;
}

// A field as the rules fill it: the value cut to capacity - 1 bytes and read as a C string, and whether
// it was cut.
struct FieldModel {
  std::string text;
  bool cut;
};

inline FieldModel Fit(const std::string& value, size_t capacity) {
  const std::string kept = value.substr(0, capacity - 1);
  return {kept.substr(0, kept.find('\0')), value.size() >= capacity};
}

// What the command line settles: the classpath file (defaultFile unless the command line names one), the
// document and the VM launcher.
struct CommandLineModel {
  FieldModel classpathFile;
  FieldModel documentArg;
  std::string vmLauncher;
};

// A field set from a narrowed element: a character the code page cannot hold counts as a value that does
// not fit.
inline FieldModel FitNarrowed(const NarrowedText& narrowed, const std::string& text, size_t capacity) {
  FieldModel field = Fit(text, capacity);
  field.cut = field.cut || narrowed.unrepresentable != 0;
  return field;
}

// The grammar, from the rules: arguments is null when no vector could be obtained, element 0 first.
// codePage is null for the exact build's narrowing. document, when given, stands for the first argument as
// the document (the packaged build's document made absolute); "java" is looked for in the arguments as
// they were given.
inline CommandLineModel ModelCommandLine(const std::vector<std::wstring>* arguments, const FieldModel& defaultFile,
                                         const CodePageModel* codePage = nullptr,
                                         const std::wstring* document = nullptr) {
  CommandLineModel model{defaultFile, {"", false}, "javaw"};
  if (arguments == nullptr) return model;
  const std::vector<std::wstring>& elements = *arguments;
  const auto narrow = [codePage](const std::wstring& element) { return Narrow(element, codePage); };
  const auto equals = [&narrow](const std::wstring& element, const char* keyword) {
    const NarrowedText narrowed = narrow(element);
    return narrowed.unrepresentable == 0 && narrowed.text == keyword;
  };
  for (const std::wstring& element : elements) {
    if (equals(element, "java")) model.vmLauncher = "java";
  }
  if (elements.size() < 2) return model;

  if (!elements[1].empty() && elements[1][0] == L'"') {
    const NarrowedText first = narrow(elements[1]);
    model.documentArg = FitNarrowed(first, first.text, kDocumentArgCapacity);
  } else if (equals(elements[1], "-cp")) {
    if (elements.size() >= 3) {
      const NarrowedText second = narrow(elements[2]);
      model.classpathFile = FitNarrowed(second, second.text, kClasspathFileCapacity);
    } else {
      model.classpathFile = FieldModel{"", false};
    }
  } else {
    const NarrowedText first = narrow(document != nullptr ? *document : elements[1]);
    // The working copy holds 1999 bytes: a longer narrowed text is quoted as far as it was kept.
    NarrowedText kept = first;
    const bool cutBefore = kept.text.size() >= kDocumentArgCapacity;
    kept.text = kept.text.substr(0, kDocumentArgCapacity - 1);
    FieldModel field =
        FitNarrowed(first, Quoted(kept, codePage != nullptr && codePage->doubleByte), kDocumentArgCapacity);
    field.cut = field.cut || cutBefore;
    model.documentArg = field;
  }
  if (elements.size() >= 4) {
    if (!equals(elements[3], "java") && !equals(elements[3], "javaw")) {
      const NarrowedText third = narrow(elements[3]);
      model.classpathFile = FitNarrowed(third, third.text, kClasspathFileCapacity);
    }
  }
  return model;
}

// Whether the first argument becomes a document between the quotes the launcher adds.
inline bool IsQuotedDocument(const std::vector<std::wstring>& elements, const CodePageModel* codePage = nullptr) {
  if (elements.size() < 2 || (!elements[1].empty() && elements[1][0] == L'"')) return false;
  const NarrowedText first = Narrow(elements[1], codePage);
  return first.unrepresentable != 0 || first.text != "-cp";
}
