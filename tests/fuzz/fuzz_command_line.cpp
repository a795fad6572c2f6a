// The command-line grammar and the choice of "java", compared with a reference model, and the document
// handed over intact: the VM's command line, split by the C runtime's rules, gives it back as one argument.
//
// Input: the first byte holds flags, the rest encodes the elements, element 0 first:
//   0x00            ends an element
//   0xFD n b        byte b (not 0) repeated (n + 1) * 16 times, to reach the capacities of the fields
//   0xFE a b        the code unit a << 8 | b (0 ends the element)
//   0xFF a b c d    the wchar_t of bits a b c d, big-endian (0 ends the element; may be negative)
//   any other byte  the code unit of the same value
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/command_line/command_line.h"
#include "launcher/launch_settings.h"
#include "launcher/vm_start/vm_start.h"
#include "platform/posix/windows_command_line.h"
#include "tests/fuzz/command_line_model.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint8_t kNoVectorFlag = 0x01;   // no vector could be obtained
constexpr uint8_t kCutFileFlag = 0x02;    // the classpath file name counts as cut beforehand
constexpr uint8_t kCountZeroFlag = 0x04;  // a vector with no elements at all

std::vector<std::wstring> DecodeElements(const uint8_t* data, size_t size) {
  std::vector<std::wstring> elements(1);
  auto unit = [&](wchar_t value) {
    if (value == 0) {
      elements.emplace_back();
    } else {
      elements.back().push_back(value);
    }
  };
  for (size_t index = 0; index < size;) {
    const uint8_t byte = data[index++];
    if (byte == 0xFD && index + 2 <= size) {
      const size_t times = static_cast<size_t>(data[index] + 1u) * 16u;
      if (data[index + 1] != 0) elements.back().append(times, data[index + 1]);
      index += 2;
    } else if (byte == 0xFE && index + 2 <= size) {
      unit(static_cast<wchar_t>(data[index] << 8 | data[index + 1]));
      index += 2;
    } else if (byte == 0xFF && index + 4 <= size) {
      const uint32_t bits = static_cast<uint32_t>(data[index]) << 24 | static_cast<uint32_t>(data[index + 1]) << 16 |
                            static_cast<uint32_t>(data[index + 2]) << 8 | data[index + 3];
      unit(static_cast<wchar_t>(bits));
      index += 4;
    } else {
      unit(byte);
    }
  }
  return elements;
}

// The reference model.

// A field's content and cut flag for a value written into capacity bytes.
struct FieldValue {
  std::string text;
  bool cut;
};

FieldValue Fit(const std::string& text, size_t capacity) {
  return {text.substr(0, capacity - 1), text.size() >= capacity};
}

struct Model {
  FieldValue classpathFile;
  FieldValue documentArg;
  std::string vmLauncher;
};

Model Expected(const std::vector<std::wstring>* elements, bool fileCutBefore) {
  Model model{{"default", fileCutBefore}, {"", false}, "javaw"};
  if (elements == nullptr) return model;
  const std::vector<std::wstring>& args = *elements;
  for (const std::wstring& element : args) {
    if (Narrow(element).text == "java") model.vmLauncher = "java";
  }
  if (args.size() < 2) return model;

  const Narrowed first = Narrow(args[1]);
  if (!args[1].empty() && args[1][0] == L'"') {
    model.documentArg = Fit(first.text, kDocumentArgCapacity);
  } else if (first.text == "-cp") {
    model.classpathFile = args.size() >= 3 ? Fit(Narrow(args[2]).text, kClasspathFileCapacity) : FieldValue{"", false};
  } else {
    model.documentArg = Fit(Quoted(first), kDocumentArgCapacity);
  }
  if (args.size() >= 4) {
    const std::string third = Narrow(args[3]).text;
    if (third != "java" && third != "javaw") model.classpathFile = Fit(third, kClasspathFileCapacity);
  }
  return model;
}

bool Terminated(const char* field, size_t capacity) { return memchr(field, '\0', capacity) != nullptr; }

LaunchSettings settings;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::vector<std::wstring> elements = DecodeElements(data + 1, size - 1);
  if ((flags & kCountZeroFlag) != 0) elements.clear();
  const bool haveVector = (flags & kNoVectorFlag) == 0;

  std::vector<std::wstring> copies = elements;
  std::vector<wchar_t*> pointers;
  pointers.reserve(copies.size() + 1);
  for (std::wstring& copy : copies) pointers.push_back(copy.data());
  pointers.push_back(nullptr);
  const ArgumentVector vector = {static_cast<int>(copies.size()), pointers.data()};

  // As in a real run: the default file name and "javaw" are in place, everything else is leftovers.
  memset(&settings, 0xA5, sizeof settings);
  memcpy(settings.classpathFile, "default", sizeof "default");
  memcpy(settings.vmLauncher, "javaw", sizeof "javaw");
  OverlongValues overlong;
  memset(&overlong, 1, sizeof overlong);
  overlong.classpathFile = (flags & kCutFileFlag) != 0;
  const OverlongValues before = overlong;

  AnalyseCommandLine(haveVector ? &vector : nullptr, settings, overlong);
  SelectVmLauncher(haveVector ? &vector : nullptr, settings);

  // Never written through: the elements themselves.
  for (size_t index = 0; index < elements.size(); ++index) FUZZ_CHECK(copies[index] == elements[index]);

  FUZZ_CHECK(Terminated(settings.vmLauncher, kVmLauncherCapacity));
  FUZZ_CHECK(Terminated(settings.classpathFile, kClasspathFileCapacity));
  FUZZ_CHECK(Terminated(settings.documentArg, kDocumentArgCapacity));

  const Model model = Expected(haveVector ? &elements : nullptr, before.classpathFile);
  FUZZ_CHECK(settings.vmLauncher == model.vmLauncher);
  FUZZ_CHECK(settings.classpathFile == model.classpathFile.text);
  FUZZ_CHECK(overlong.classpathFile == model.classpathFile.cut);
  FUZZ_CHECK(settings.documentArg == model.documentArg.text);
  FUZZ_CHECK(overlong.documentArg == model.documentArg.cut);
  // The fields of the classpath file are not the command line's business.
  FUZZ_CHECK(overlong.classPath == before.classPath && overlong.vmOption1 == before.vmOption1 &&
             overlong.vmOption2 == before.vmOption2);

  // Coarser statements of the grammar, independent of the model above.
  const bool hasDocument = settings.documentArg[0] != '\0';
  const bool cpFirst = elements.size() >= 2 && elements[1][0] != L'"' && Narrow(elements[1]).text == "-cp";
  if (haveVector) FUZZ_CHECK(hasDocument == !(elements.size() < 2 || cpFirst));
  // A document is always quoted: by the launcher, or by the user.
  if (hasDocument) FUZZ_CHECK(settings.documentArg[0] == '"');

  // Quoted by the launcher and not cut, the document reaches the editor as the one argument it was: the
  // VM's command line, split by the C runtime's rules, ends with it.
  if (haveVector && hasDocument && elements[1][0] != L'"' && !overlong.documentArg) {
    memcpy(settings.classPath, "cp", sizeof "cp");
    memcpy(settings.vmOption1, "-Xms1m", sizeof "-Xms1m");
    memcpy(settings.vmOption2, "-Xmx1g", sizeof "-Xmx1g");
    const VmArguments vm = BuildVmArguments(settings);
    static char line[kCommandLineCapacity];
    FUZZ_CHECK(JoinCommandLine(vm.arguments, kVmArgumentCount, line, sizeof line));
    static char storage[kCommandLineCapacity];
    char* argv[kVmArgumentCount + 2];
    const int count = SplitWindowsCommandLine(line, storage, sizeof storage, argv, kVmArgumentCount + 2);
    FUZZ_CHECK(count == kVmArgumentCount);
    FUZZ_CHECK(Narrow(elements[1]).text == argv[kVmArgumentCount - 1]);
  }
  return 0;
}
