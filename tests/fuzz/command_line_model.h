// The reference model of the command line: narrowing and quoting an element, and the grammar that settles
// the classpath file, the document and the VM launcher. The fuzz targets check the launcher against it;
// it is written from the rules, not from the launcher's code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"

struct Narrowed {
  std::string text;  // units 1..0xFF as bytes, up to the first unit outside that range
  bool stopped;      // a unit outside 1..0xFF ended the text
};

inline Narrowed Narrow(const std::wstring& element) {
  Narrowed narrowed{"", false};
  for (const wchar_t unit : element) {
    if (unit < 1 || unit > 0xFF) {
      narrowed.stopped = true;
      break;
    }
    narrowed.text.push_back(static_cast<char>(unit));
  }
  return narrowed;
}

// The standard Windows quoting: a run of n backslashes before an inner quote or the closing quote becomes
// 2n, an inner quote becomes \", every other byte stays. The quoted form loses its closing quote when
// narrowing stopped, and with it the doubling of the backslashes that end the text.
inline std::string Quoted(const Narrowed& narrowed) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char byte : narrowed.text) {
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

// The grammar, from the rules: arguments is null when no vector could be obtained, element 0 first.
inline CommandLineModel ModelCommandLine(const std::vector<std::wstring>* arguments, const FieldModel& defaultFile) {
  CommandLineModel model{defaultFile, {"", false}, "javaw"};
  if (arguments == nullptr) return model;
  const std::vector<std::wstring>& elements = *arguments;
  for (const std::wstring& element : elements) {
    if (Narrow(element).text == "java") model.vmLauncher = "java";
  }
  if (elements.size() < 2) return model;

  const Narrowed first = Narrow(elements[1]);
  if (!elements[1].empty() && elements[1][0] == L'"') {
    model.documentArg = Fit(first.text, kDocumentArgCapacity);
  } else if (first.text == "-cp") {
    model.classpathFile =
        elements.size() >= 3 ? Fit(Narrow(elements[2]).text, kClasspathFileCapacity) : FieldModel{"", false};
  } else {
    model.documentArg = Fit(Quoted(first), kDocumentArgCapacity);
  }
  if (elements.size() >= 4) {
    const std::string third = Narrow(elements[3]).text;
    if (third != "java" && third != "javaw") model.classpathFile = Fit(third, kClasspathFileCapacity);
  }
  return model;
}

// Whether the first argument becomes a document between the quotes the launcher adds.
inline bool IsQuotedDocument(const std::vector<std::wstring>& elements) {
  return elements.size() >= 2 && (elements[1].empty() || elements[1][0] != L'"') && Narrow(elements[1]).text != "-cp";
}
