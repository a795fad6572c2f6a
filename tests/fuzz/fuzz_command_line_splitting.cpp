// Splitting a command line as CommandLineToArgvW does (SplitCommandLine): the elements of a reference
// model, the room they take within the bounds the packaged build's buffers rely on, and no access past
// buffers of any size. The Windows platform tests replay this target's corpus against the system's own
// CommandLineToArgvW under Wine.
// Input: the command line, read by command_line_units.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows_rules/command_line_splitting.h"
#include "tests/fuzz/command_line_units.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using Elements = std::vector<std::wstring>;

constexpr int kDoesNotFit = -1;

struct Split {
  int result;
  Elements elements;
};

// Splits line into buffers of exactly the given sizes, on the heap, so that any access past them is
// reported.
Split SplitWith(const std::wstring& line, size_t textCapacity, size_t elementCapacity) {
  const std::unique_ptr<wchar_t[]> text(new wchar_t[textCapacity]);
  const std::unique_ptr<wchar_t*[]> elements(new wchar_t*[elementCapacity]);
  Split split{SplitCommandLine(line.c_str(), text.get(), textCapacity, elements.get(), elementCapacity), {}};
  FUZZ_CHECK(split.result >= kDoesNotFit);
  if (split.result == kDoesNotFit) return split;
  const auto count = static_cast<size_t>(split.result);
  FUZZ_CHECK(count < elementCapacity);
  FUZZ_CHECK(elements[count] == nullptr);
  // The texts lie one after the other in the text buffer, each ending inside it.
  const wchar_t* next = text.get();
  const wchar_t* const end = text.get() + textCapacity;
  for (size_t index = 0; index < count; ++index) {
    FUZZ_CHECK(elements[index] == next);
    const wchar_t* nul = next;
    while (nul < end && *nul != 0) ++nul;
    FUZZ_CHECK(nul < end);
    split.elements.emplace_back(next, nul);
    next = nul + 1;
  }
  return split;
}

bool IsBlank(wchar_t unit) { return unit == L' ' || unit == L'\t'; }

// The reference model, a unit at a time: backslashes are kept as they come and half of them dropped
// when a quote follows; quotes are counted, the one that opened a quoted part included, and every third
// of a run is a literal quote; a count left at one means a quoted part is open.
Elements ModelSplit(const std::wstring& line) {
  Elements elements;
  if (line.empty()) return elements;
  size_t index = 0;
  std::wstring name;
  if (line[0] == L'"') {
    for (index = 1; index < line.size() && line[index] != L'"'; ++index) name.push_back(line[index]);
    if (index < line.size()) ++index;
  } else {
    for (; index < line.size() && !IsBlank(line[index]); ++index) name.push_back(line[index]);
  }
  elements.push_back(name);

  for (;;) {
    while (index < line.size() && IsBlank(line[index])) ++index;
    if (index == line.size()) break;
    std::wstring argument;
    int quotes = 0;
    size_t backslashes = 0;
    while (index < line.size() && (quotes == 1 || !IsBlank(line[index]))) {
      const wchar_t unit = line[index++];
      if (unit == L'\\') {
        argument.push_back(unit);
        ++backslashes;
        continue;
      }
      if (unit != L'"') {
        argument.push_back(unit);
        backslashes = 0;
        continue;
      }
      if (backslashes % 2 == 0) {
        argument.resize(argument.size() - backslashes / 2);
        ++quotes;
      } else {
        argument.resize(argument.size() - backslashes / 2 - 1);
        argument.push_back(L'"');
      }
      backslashes = 0;
      for (; index < line.size() && line[index] == L'"'; ++index) {
        if (++quotes == 3) {
          argument.push_back(L'"');
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    }
    elements.push_back(argument);
  }
  return elements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring line = CommandLineOfInput(data, size);

  // Within the bounds the header gives for a line of this length, the split always fits.
  const size_t textBound = line.size() + 1;
  const size_t elementBound = line.size() / 2 + 2;
  const Split ample = SplitWith(line, textBound, elementBound);
  FUZZ_CHECK(ample.result != kDoesNotFit);
  FUZZ_CHECK(ample.elements == ModelSplit(line));
  FUZZ_CHECK(static_cast<size_t>(ample.result) == ample.elements.size());
  // Only an empty line gives no element.
  FUZZ_CHECK(ample.elements.empty() == line.empty());
  if (line.size() <= kLongestCommandLine) {
    FUZZ_CHECK(textBound <= kSplitTextCapacity && elementBound <= kSplitElementCapacity);
  }

  // Exactly the room the elements take is enough; one unit or one pointer less is not.
  size_t textNeeded = 0;
  for (const std::wstring& element : ample.elements) textNeeded += element.size() + 1;
  const size_t elementsNeeded = ample.elements.size() + 1;
  const Split exact = SplitWith(line, textNeeded, elementsNeeded);
  FUZZ_CHECK(exact.result == ample.result && exact.elements == ample.elements);
  if (textNeeded > 0) FUZZ_CHECK(SplitWith(line, textNeeded - 1, elementsNeeded).result == kDoesNotFit);
  FUZZ_CHECK(SplitWith(line, textNeeded, elementsNeeded - 1).result == kDoesNotFit);
  // Buffers of sizes the input chooses: the split fits exactly when both hold what it takes.
  if (size >= 2) {
    const size_t textCapacity = data[0] % (textNeeded + 2);
    const size_t elementCapacity = data[1] % (elementsNeeded + 2);
    const bool fits = textCapacity >= textNeeded && elementCapacity >= elementsNeeded;
    const Split chosen = SplitWith(line, textCapacity, elementCapacity);
    FUZZ_CHECK(fits ? chosen.result == ample.result && chosen.elements == ample.elements
                    : chosen.result == kDoesNotFit);
  }
  return 0;
}
