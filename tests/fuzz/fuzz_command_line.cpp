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

  // As in a real run: the default file name and "javaw" are in place, everything else is leftovers. The
  // fields of the classpath file say they were cut, which the command line must not change.
  memset(&settings, 0xA5, sizeof settings);
  Assign(settings.classpathFile, "default");
  settings.classpathFile.cut = (flags & kCutFileFlag) != 0;
  Assign(settings.vmLauncher, "javaw");
  for (BoundedText<kTokenCapacity>* token : {&settings.classPath, &settings.vmOption1, &settings.vmOption2}) {
    token->cut = true;
  }
  const FieldModel defaultFile = {"default", settings.classpathFile.cut};

  AnalyseCommandLine(haveVector ? &vector : nullptr, settings);
  SelectVmLauncher(haveVector ? &vector : nullptr, settings);

  // Never written through: the elements themselves.
  for (size_t index = 0; index < elements.size(); ++index) FUZZ_CHECK(copies[index] == elements[index]);

  FUZZ_CHECK(Terminated(settings.vmLauncher.text, kVmLauncherCapacity));
  FUZZ_CHECK(Terminated(settings.classpathFile.text, kClasspathFileCapacity));
  FUZZ_CHECK(Terminated(settings.documentArg.text, kDocumentArgCapacity));

  const CommandLineModel model = ModelCommandLine(haveVector ? &elements : nullptr, defaultFile);
  FUZZ_CHECK(settings.vmLauncher.text == model.vmLauncher);
  FUZZ_CHECK(settings.classpathFile.text == model.classpathFile.text);
  FUZZ_CHECK(settings.classpathFile.cut == model.classpathFile.cut);
  FUZZ_CHECK(settings.documentArg.text == model.documentArg.text);
  FUZZ_CHECK(settings.documentArg.cut == model.documentArg.cut);
  // The fields of the classpath file are not the command line's business.
  FUZZ_CHECK(settings.classPath.cut && settings.vmOption1.cut && settings.vmOption2.cut);

  // Coarser statements of the grammar, independent of the model above.
  const bool hasDocument = settings.documentArg.text[0] != '\0';
  const bool cpFirst = elements.size() >= 2 && elements[1][0] != L'"' && Narrow(elements[1]).text == "-cp";
  if (haveVector) FUZZ_CHECK(hasDocument == !(elements.size() < 2 || cpFirst));
  // A document is always quoted: by the launcher, or by the user.
  if (hasDocument) FUZZ_CHECK(settings.documentArg.text[0] == '"');

  // Quoted by the launcher and not cut, the document reaches the editor as the one argument it was: the
  // VM's command line, split by the C runtime's rules, ends with it.
  if (haveVector && hasDocument && elements[1][0] != L'"' && !settings.documentArg.cut) {
    Assign(settings.classPath, "cp");
    Assign(settings.vmOption1, "-Xms1m");
    Assign(settings.vmOption2, "-Xmx1g");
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
