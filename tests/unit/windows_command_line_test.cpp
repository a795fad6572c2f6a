// Splitting a Windows command line into the argv a Windows C runtime would build from it.
#include "platform/windows_rules/windows_command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

struct Split {
  int count;
  Arguments arguments;
};

// Splits into exactly-sized heap buffers, so that AddressSanitizer sees any write past either of them.
Split SplitInto(const std::string& line, size_t storageCapacity, size_t argvCapacity) {
  const auto storage = std::make_unique<char[]>(storageCapacity);
  const auto argv = std::make_unique<char*[]>(argvCapacity);
  const int count = SplitWindowsCommandLine(line.c_str(), storage.get(), storageCapacity, argv.get(), argvCapacity);
  Split split = {count, {}};
  if (count < 0) return split;
  for (int index = 0; index < count; ++index) {
    // Every argument lies in storage and ends inside it.
    const char* const end = storage.get() + storageCapacity;
    if (argv[index] < storage.get() || argv[index] >= end || memchr(argv[index], '\0', end - argv[index]) == nullptr) {
      ADD_FAILURE() << "argument " << index << " does not lie in the storage";
      return split;
    }
    split.arguments.emplace_back(argv[index]);
  }
  EXPECT_EQ(argv[count], nullptr);
  return split;
}

// Room for any argv the line can give.
Arguments SplitAmple(const std::string& line) {
  const Split split = SplitInto(line, line.size() + 1, line.size() / 2 + 2);
  EXPECT_EQ(split.count, static_cast<int>(split.arguments.size()));
  return split.arguments;
}

TEST(SplitWindowsCommandLine, FollowsTheCRuntimeRules) {
  const struct {
    const char* line;
    Arguments arguments;
  } cases[] = {
      // The examples Microsoft documents for the C runtime's parsing.
      {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
      {R"(p "ab\"c" "\\" d)", {"p", R"(ab"c)", R"(\)", "d"}},
      {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      // Since the 2008 runtime, a doubled quote inside quotes gives a quote and quoting goes on.
      {R"(p a"b"" c d)", {"p", R"(ab" c d)"}},
      {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {R"(p """)", {"p", R"(")"}},
      // Outside quotes two quotes open and close an empty run.
      {R"(p a""b)", {"p", "ab"}},
      // Backslashes are plain unless a quote follows them.
      {R"(p \\server\share\ x\)", {"p", R"(\\server\share\)", R"(x\)"}},
      {R"(p "C:\docs\\" x)", {"p", R"(C:\docs\)", "x"}},
      // An odd run keeps the quote literal: a quoted directory ending in one backslash swallows the rest.
      {R"(p "C:\docs\" x)", {"p", R"(C:\docs" x)"}},
      // Argument 0: its quotes are dropped, backslashes are plain, it ends at the first blank outside quotes.
      {R"("C:\Program Files\java\bin\javaw.exe" -version)", {R"(C:\Program Files\java\bin\javaw.exe)", "-version"}},
      {R"(C:\ja"va bin"\javaw x)", {R"(C:\java bin\javaw)", "x"}},
      {R"(a\"b c" d)", {R"(a\b c)", "d"}},
      {R"(a\\"b" c)", {R"(a\\b)", "c"}},
      {R"("" x)", {"", "x"}},
      {R"("unclosed program name)", {"unclosed program name"}},
      {"p\tq", {"p", "q"}},
      // A leading blank ends argument 0 at once, leaving it empty.
      {" a b", {"", "a", "b"}},
      // Blanks: spaces and tabs separate, runs give no empty argument, neither do leading or trailing ones.
      {"p  a \t\t b\t", {"p", "a", "b"}},
      {"p a   ", {"p", "a"}},
      {"p\t\"a\tb\"", {"p", "a\tb"}},
      // Other control characters are argument text.
      {"p a\vb\nc", {"p", "a\vb\nc"}},
      // Two quotes are the one way to give an empty argument.
      {R"(p "" "" x)", {"p", "", "", "x"}},
      {R"(p "")", {"p", ""}},
      // An unclosed quote runs to the end of the line, blanks included.
      {R"(p a "b  c )", {"p", "a", "b  c "}},
      {R"(p ab"c)", {"p", "abc"}},
      {"p", {"p"}},
      {"", {}},
      // Bytes above 0x7F are plain text.
      {"p \xC3\xA9t\xE9 \xFF", {"p", "\xC3\xA9t\xE9", "\xFF"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line);
    EXPECT_EQ(SplitAmple(test.line), test.arguments);
  }
}

TEST(SplitWindowsCommandLine, GivesTheVmTheLauncherArguments) {
  const std::string vmStart = R"(javaw -cp lib\a.jar;lib\b.jar -Djava.library.path=.\lib\Win32)";
  const std::string main = "com.morvel.editor.Editor";
  const struct {
    std::string line;
    Arguments arguments;
  } cases[] = {
      {vmStart + " -Xms64m -Xmx512m " + main + R"( "C:\my docs\a.txt")",
       {"javaw", "-cp", R"(lib\a.jar;lib\b.jar)", R"(-Djava.library.path=.\lib\Win32)", "-Xms64m", "-Xmx512m", main,
        R"(C:\my docs\a.txt)"}},
      // No document: the line ends with the space before it.
      {vmStart + " -Xms64m -Xmx512m " + main + " ",
       {"javaw", "-cp", R"(lib\a.jar;lib\b.jar)", R"(-Djava.library.path=.\lib\Win32)", "-Xms64m", "-Xmx512m", main}},
      // Empty options leave their spaces, and no argument.
      {vmStart + "   " + main + " x.txt",
       {"javaw", "-cp", R"(lib\a.jar;lib\b.jar)", R"(-Djava.library.path=.\lib\Win32)", main, "x.txt"}},
      {vmStart + "  -Xmx512m " + main + " ",
       {"javaw", "-cp", R"(lib\a.jar;lib\b.jar)", R"(-Djava.library.path=.\lib\Win32)", "-Xmx512m", main}},
      // A document on a network share, quoted: its leading backslashes are plain.
      {vmStart + "   " + main + R"( "\\server\share\my file")",
       {"javaw", "-cp", R"(lib\a.jar;lib\b.jar)", R"(-Djava.library.path=.\lib\Win32)", main,
        R"(\\server\share\my file)"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line);
    EXPECT_EQ(SplitAmple(test.line), test.arguments);
  }
}

TEST(SplitWindowsCommandLine, RefusesWhatDoesNotFitWithoutWritingPastTheBuffers) {
  const struct {
    const char* line;
    size_t storageCapacity;
    size_t argvCapacity;
    int count;  // -1: does not fit
  } cases[] = {
      // "ab\0cd\0" and two pointers with the null.
      {"ab cd", 6, 3, 2},
      {"ab cd", 5, 3, -1},
      {"ab cd", 2, 3, -1},
      {"ab cd", 1, 3, -1},
      {"ab cd", 6, 2, -1},
      {"ab cd", 6, 1, -1},
      {"ab cd", 6, 0, -1},
      // An empty argument still needs its terminator.
      {R"(a "")", 3, 3, 2},
      {R"(a "")", 2, 3, -1},
      {R"("" "")", 2, 3, 2},
      {R"("" "")", 1, 3, -1},
      {"", 0, 1, 0},
      {"", 0, 0, -1},
      {"a", 0, 2, -1},
      // Quoting and backslashes: the texts are shorter than the line.
      {R"(p "a\\\"b")", 7, 3, 2},
      {R"(p "a\\\"b")", 6, 3, -1},
      // Many short arguments: the pointers run out first.
      {"p a b c d e f g h", 100, 10, 9},
      {"p a b c d e f g h", 100, 9, -1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.line << " storage " << test.storageCapacity << " argv "
                                      << test.argvCapacity);
    EXPECT_EQ(SplitInto(test.line, test.storageCapacity, test.argvCapacity).count, test.count);
  }
}

}  // namespace
