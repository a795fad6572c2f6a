// Splitting a command line as CommandLineToArgvW does: the case table, the room it takes, the longest
// command lines. The platform tests hold the same table against the system's own splitting.
#include "platform/windows_rules/command_line_splitting.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/command_line_splitting_cases.h"

namespace {

using Elements = std::vector<std::wstring>;

// Splits into buffers of exactly the given sizes, on the heap, so that AddressSanitizer sees any access
// past them. None when the split failed; the elements otherwise, each checked to lie in the text, one
// after the other.
std::optional<Elements> SplitInto(const std::wstring& line, size_t textCapacity, size_t elementCapacity) {
  const auto text = std::make_unique<wchar_t[]>(textCapacity);
  const auto elements = std::make_unique<wchar_t*[]>(elementCapacity);
  const int count = SplitCommandLine(line.c_str(), text.get(), textCapacity, elements.get(), elementCapacity);
  if (count < 0) {
    EXPECT_EQ(count, -1);
    return std::nullopt;
  }
  Elements split;
  const wchar_t* next = text.get();
  for (int index = 0; index < count; ++index) {
    if (elements[index] != next) {
      ADD_FAILURE() << "element " << index << " does not follow the one before it in the text";
      return split;
    }
    split.emplace_back(next);
    next += split.back().size() + 1;
    if (next > text.get() + textCapacity) {
      ADD_FAILURE() << "element " << index << " ends past the text";
      return split;
    }
  }
  EXPECT_EQ(elements[count], nullptr);
  return split;
}

// The room the elements take: their units with a NUL each, and a pointer each with the closing null.
size_t TextNeeded(const Elements& elements) {
  size_t units = 0;
  for (const std::wstring& element : elements) units += element.size() + 1;
  return units;
}

TEST(SplitCommandLine, GivesWhatCommandLineToArgvWGives) {
  for (const SplittingCase& test : SplittingCases()) {
    SCOPED_TRACE(ShownLine(test.line));
    EXPECT_EQ(SplitInto(test.line, test.line.size() + 1, test.line.size() / 2 + 2), test.elements);
    // The buffers of the packaged build.
    EXPECT_EQ(SplitInto(test.line, kSplitTextCapacity, kSplitElementCapacity), test.elements);
  }
}

TEST(SplitCommandLine, AnEmptyLineGivesNoElement) {
  // The caller puts the path of its own file in its place, as CommandLineToArgvW does.
  EXPECT_EQ(SplitInto(L"", 1, 1), Elements{});
  EXPECT_EQ(SplitInto(L"", 0, 1), Elements{});
  EXPECT_EQ(SplitInto(L"", 0, 0), std::nullopt);
}

TEST(SplitCommandLine, TheRoomTheElementsTakeIsEnoughAndOneUnitOrPointerLessIsNot) {
  for (const SplittingCase& test : SplittingCases()) {
    SCOPED_TRACE(ShownLine(test.line));
    const size_t text = TextNeeded(test.elements);
    const size_t pointers = test.elements.size() + 1;
    EXPECT_LE(text, test.line.size() + 1);
    EXPECT_LE(pointers, test.line.size() / 2 + 2);
    EXPECT_EQ(SplitInto(test.line, text, pointers), test.elements);
    EXPECT_EQ(SplitInto(test.line, text - 1, pointers), std::nullopt);
    EXPECT_EQ(SplitInto(test.line, text, pointers - 1), std::nullopt);
    EXPECT_EQ(SplitInto(test.line, 0, 0), std::nullopt);
  }
}

// A line of exactly length units: head, then tail repeated and cut to fit.
std::wstring LineOf(const std::wstring& head, const std::wstring& tail, size_t length) {
  std::wstring line = head;
  while (line.size() < length) line += tail;
  line.resize(length);
  return line;
}

TEST(SplitCommandLine, TheLongestCommandLinesFitThePackagedBuildsBuffers) {
  const size_t longest = kLongestCommandLine;
  const struct {
    const char* name;
    std::wstring line;
    size_t count;  // elements
    size_t text;   // units of text, NULs included
  } cases[] = {
      // The most elements: an empty program name, then arguments of one unit each.
      {"one-unit arguments after an empty name", LineOf(L"", L" a", longest), 16384, 32767},
      {"after a quoted empty name", LineOf(L"\"\"a", L" a", longest), 16384, 32767},
      {"after a name of one unit", LineOf(L"p", L" a", longest), 16384, 32768},
      {"empty arguments", LineOf(L"p", L" \"\"", longest), 1 + 32766 / 3, 2 + 32766 / 3},
      // The most text: one long element.
      {"one long name", std::wstring(longest, L'p'), 1, longest + 1},
      {"one long argument", LineOf(L"p ", L"a", longest), 2, longest + 1},
      {"one long quoted argument", LineOf(L"p \"", L"a b", longest), 2, longest},
      {"backslashes", LineOf(L"p ", L"\\", longest), 2, longest + 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(test.line.size(), longest);
    const std::optional<Elements> split = SplitInto(test.line, kSplitTextCapacity, kSplitElementCapacity);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->size(), test.count);
    EXPECT_EQ(TextNeeded(*split), test.text);
  }
}

TEST(SplitCommandLine, LongerLinesThanAProcessHasFailWhenTheyDoNotFit) {
  const struct {
    const char* name;
    std::wstring line;
    bool fits;
  } cases[] = {
      // 16,385 elements and a closing null: one pointer too many.
      {"one argument too many", LineOf(L"", L" a", kLongestCommandLine + 2), false},
      // 32,769 units of text.
      {"one unit too many", std::wstring(kLongestCommandLine + 1, L'p'), false},
      {"far too long", LineOf(L"p", L" a\"b\\\"c", 100000), false},
      // Longer, but its elements take no more room than a process's line can.
      {"longer, with blanks that take no room", LineOf(L"p", L" ", 100001).append(L"a"), true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(SplitInto(test.line, kSplitTextCapacity, kSplitElementCapacity).has_value(), test.fits);
  }
}

}  // namespace
