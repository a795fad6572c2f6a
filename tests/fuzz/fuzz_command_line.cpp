// The command-line grammar and the choice of "java", compared with a reference model, and the document
// handed over intact: the VM's command line, split by the C runtime's rules, gives it back as one argument.
//
// Input: the first byte holds flags, the rest encodes the elements, element 0 first:
//   0x00            ends an element
//   0xFD n b        byte b (not 0) repeated (n + 1) * 16 times, to reach the capacities of the fields
//   0xFE a b        the code unit a << 8 | b (0 ends the element)
//   0xFF a b c d    the wchar_t of bits a b c d, big-endian (0 ends the element; may be negative)
//   any other byte  the code unit of the same value
// An element stops growing at twice the working copy's capacity (see kElementLimit).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/command_line/command_line.h"
#include "launcher/launch_settings.h"
#include "launcher/vm_start/vm_start.h"
#include "platform/windows_rules/windows_command_line.h"
#include "tests/fuzz/command_line_model.h"
#include "tests/fuzz/fenced_arena.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint8_t kNoVectorFlag = 0x01;   // no vector could be obtained
constexpr uint8_t kCutFileFlag = 0x02;    // the classpath file name counts as cut beforehand
constexpr uint8_t kCountZeroFlag = 0x04;  // a vector with no elements at all

// No element grows past this many units: the exact narrowing never looks further than the working copy's
// capacity, so a longer element behaves as its first units do.
constexpr size_t kElementLimit = 2 * kWorkingBufferCapacity;

// The decoded elements, one after the other, each followed by its 0; and where each begins.
struct Decoded {
  std::wstring units;
  std::vector<size_t> starts;
};

void DecodeElements(const uint8_t* data, size_t size, Decoded& decoded) {
  decoded.units.clear();
  decoded.starts.assign(1, 0);
  size_t length = 0;  // of the element being decoded
  auto put = [&](wchar_t value, size_t times) {
    times = std::min(times, kElementLimit - length);
    decoded.units.append(times, value);
    length += times;
  };
  auto unit = [&](wchar_t value) {
    if (value == 0) {
      decoded.units.push_back(0);
      decoded.starts.push_back(decoded.units.size());
      length = 0;
    } else {
      put(value, 1);
    }
  };
  for (size_t index = 0; index < size;) {
    const uint8_t byte = data[index++];
    if (byte == 0xFD && index + 2 <= size) {
      const size_t times = static_cast<size_t>(data[index] + 1u) * 16u;
      if (data[index + 1] != 0) put(data[index + 1], times);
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
  decoded.units.push_back(0);
}

// Leftovers of an earlier value must never show through: a field's bytes, as far as the value expected
// there and its NUL will reach, hold other bytes before the run, and its flag a byte that is no bool, which
// the undefined-behaviour checks report if the run leaves it so and it is read.
template <size_t kCapacity>
void Prefill(BoundedText<kCapacity>& field, size_t expectedLength) {
  memset(field.text, 0xA5, std::min(expectedLength + 1, kCapacity));
  memset(&field.cut, 0xA5, sizeof field.cut);
}

bool BeginsWithQuote(std::wstring_view element) { return !element.empty() && element[0] == L'"'; }

// The field holds exactly the text expected there, NUL-terminated within its capacity.
template <size_t kCapacity>
bool Holds(const BoundedText<kCapacity>& field, std::string_view text) {
  return text.size() < kCapacity && memcmp(field.text, text.data(), text.size()) == 0 &&
         field.text[text.size()] == '\0';
}

// Kept from one input to the next, so that a run allocates nothing once they have grown.
Decoded decoded;
std::vector<std::wstring_view> elements;
CommandLineModel expected;
LaunchSettings settings;
// The elements as the launcher gets them, each in a buffer of its own size with its 0, and the vector of
// them with its null: a read past any of them is reported.
FencedArena arena;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  DecodeElements(data + 1, size - 1, decoded);
  elements.clear();
  if ((flags & kCountZeroFlag) == 0) {
    for (size_t index = 0; index < decoded.starts.size(); ++index) {
      const size_t end = index + 1 < decoded.starts.size() ? decoded.starts[index + 1] - 1 : decoded.units.size() - 1;
      elements.emplace_back(decoded.units.data() + decoded.starts[index], end - decoded.starts[index]);
    }
  }
  const bool haveVector = (flags & kNoVectorFlag) == 0;

  arena.Clear();
  wchar_t** const pointers = arena.Place<wchar_t*>(elements.size() + 1);
  for (size_t index = 0; index < elements.size(); ++index)
    pointers[index] = arena.Copy(elements[index].data(), elements[index].size() + 1);
  pointers[elements.size()] = nullptr;
  const ArgumentVector vector = {static_cast<int>(elements.size()), pointers};

  const FieldModel defaultFile = {"default", (flags & kCutFileFlag) != 0};
  ModelCommandLine(haveVector ? &elements : nullptr, defaultFile, expected);

  // As in a real run: the default file name and "javaw" are in place, everything else is leftovers. The
  // fields of the classpath file say they were cut, which the command line must not change.
  Prefill(settings.classpathFile, std::max(expected.classpathFile.text.size(), defaultFile.text.size()));
  Assign(settings.classpathFile, "default");
  settings.classpathFile.cut = defaultFile.cut;
  Prefill(settings.vmLauncher, std::max(expected.vmLauncher.size(), sizeof "javaw" - 1));
  Assign(settings.vmLauncher, "javaw");
  Prefill(settings.documentArg, expected.documentArg.text.size());
  for (BoundedText<kTokenCapacity>* token : {&settings.classPath, &settings.vmOption1, &settings.vmOption2}) {
    token->cut = true;
  }

  AnalyseCommandLine(haveVector ? &vector : nullptr, settings);
  SelectVmLauncher(haveVector ? &vector : nullptr, settings);

  // Never written through: the elements themselves.
  for (size_t index = 0; index < elements.size(); ++index)
    FUZZ_CHECK(wmemcmp(pointers[index], elements[index].data(), elements[index].size() + 1) == 0);

  FUZZ_CHECK(Holds(settings.vmLauncher, expected.vmLauncher));
  FUZZ_CHECK(Holds(settings.classpathFile, expected.classpathFile.text));
  FUZZ_CHECK(settings.classpathFile.cut == expected.classpathFile.cut);
  FUZZ_CHECK(Holds(settings.documentArg, expected.documentArg.text));
  FUZZ_CHECK(settings.documentArg.cut == expected.documentArg.cut);
  // The fields of the classpath file are not the command line's business.
  FUZZ_CHECK(settings.classPath.cut && settings.vmOption1.cut && settings.vmOption2.cut);

  // Coarser statements of the grammar, independent of the model above.
  const bool hasDocument = settings.documentArg.text[0] != '\0';
  const bool cpFirst = elements.size() >= 2 && !BeginsWithQuote(elements[1]) && NarrowsTo(elements[1], "-cp");
  if (haveVector) FUZZ_CHECK(hasDocument == !(elements.size() < 2 || cpFirst));
  // A document is always quoted: by the launcher, or by the user.
  if (hasDocument) FUZZ_CHECK(settings.documentArg.text[0] == '"');

  // Quoted by the launcher and not cut, the document reaches the editor as the one argument it was: the
  // VM's command line, split by the C runtime's rules, ends with it.
  if (haveVector && hasDocument && !BeginsWithQuote(elements[1]) && !settings.documentArg.cut) {
    Assign(settings.classPath, "cp");
    Assign(settings.vmOption1, "-Xms1m");
    Assign(settings.vmOption2, "-Xmx1g");
    const VmArguments vm = BuildVmArguments(settings);
    static char line[kCommandLineCapacity];
    FUZZ_CHECK(JoinCommandLine(vm.arguments, vm.count, line, sizeof line));
    static char storage[kCommandLineCapacity];
    char* argv[kVmArgumentCount + 2];
    const int count = SplitWindowsCommandLine(line, storage, sizeof storage, argv, kVmArgumentCount + 2);
    FUZZ_CHECK(count == kVmArgumentCount);
    FUZZ_CHECK(NarrowsTo(elements[1], argv[kVmArgumentCount - 1]));
  }
  return 0;
}
