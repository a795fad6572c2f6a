// Choosing, opening and reading the classpath file.
#include "launcher/classpath_file/classpath_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "launcher/bounded_text.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/set_field.h"

namespace {

struct Tokens {
  bool opened;
  std::string classPath;
  std::string vmOption1;
  std::string vmOption2;
  bool cut[3];  // classPath, vmOption1, vmOption2
};

Tokens Read(FakeWorld& world, const char* name, size_t blockSize = kTextBlockCapacity) {
  static LaunchSettings settings;
  settings = {};
  SetField(settings.classpathFile, name);
  const bool opened = ReadClasspathFile(world.platform(), settings, blockSize);
  return {opened,
          settings.classPath.text,
          settings.vmOption1.text,
          settings.vmOption2.text,
          {settings.classPath.cut, settings.vmOption1.cut, settings.vmOption2.cut}};
}

// Reads content as the classpath file in blocks of blockSize, in a world of its own; the file must open
// and be closed again. bytesRequested, when given, receives what the reading asked of the file.
Tokens ReadContent(const std::string& content, size_t blockSize, size_t* bytesRequested = nullptr) {
  FakeWorld world;
  world.entries["cpfile"] = FakeEntry{FakeEntry::kFile, content, {}};
  Tokens tokens = Read(world, "cpfile", blockSize);
  EXPECT_TRUE(tokens.opened);
  EXPECT_EQ(world.openFiles, 0);
  if (bytesRequested != nullptr) *bytesRequested = world.bytesRequested;
  return tokens;
}

std::vector<std::string> Values(const Tokens& tokens) { return {tokens.classPath, tokens.vmOption1, tokens.vmOption2}; }

struct TokenCase {
  const char* name;
  std::string content;
  std::string classPath;
  std::string vmOption1;
  std::string vmOption2;
};

TEST(ReadClasspathFile, ReadsThreeTokensWhateverTheLayout) {
  using namespace std::string_literals;
  const TokenCase cases[] = {
      {"three CR LF lines", "lib\\a.jar;lib\\b.jar\r\n-Xms64m\r\n-Xmx512m\r\n", "lib\\a.jar;lib\\b.jar", "-Xms64m",
       "-Xmx512m"},
      {"one line", "cp o1 o2", "cp", "o1", "o2"},
      {"tabs, VT and FF", "\t\tcp\t\v\vo1\f\fo2", "cp", "o1", "o2"},
      {"LF only", "cp\no1\no2\n", "cp", "o1", "o2"},
      {"CR only", "cp\ro1\ro2\r", "cp", "o1", "o2"},
      {"empty lines and leading blanks", "\r\n\r\n   cp\r\n\n\n  o1\r\n\r\n\to2", "cp", "o1", "o2"},
      {"last token without line end", "cp\r\no1\r\no2", "cp", "o1", "o2"},
      {"fourth token ignored", "cp o1 o2 o3 o4\r\nmore text", "cp", "o1", "o2"},
      {"a space splits a class path", "C:\\Program Files\\a.jar -Xms64m -Xmx512m", "C:\\Program", "Files\\a.jar",
       "-Xms64m"},
      {"quotes do not protect", "\"a b\" c d", "\"a", "b\"", "c"},
      {"# is no comment", "# cp\r\no1 o2", "#", "cp", "o1"},
      {"Ctrl-Z ends a token", "cp o1 o2\x1Atail", "cp", "o1", "o2"},
      {"Ctrl-Z mid-token",
       "cp o1\x1A"
       "2 o2",
       "cp", "o1", ""},
      {"Ctrl-Z before the third", "cp o1 \x1A o2", "cp", "o1", ""},
      {"Ctrl-Z first",
       "\x1A"
       "cp o1 o2",
       "", "", ""},
      {"UTF-8 BOM kept",
       "\xEF\xBB\xBF"
       "cp o1 o2",
       "\xEF\xBB\xBF"
       "cp",
       "o1", "o2"},
      {"high bytes are token bytes", "c\xA0p \xE9\x85 \xFF", "c\xA0p", "\xE9\x85", "\xFF"},
      {"NUL ends the value, not the token", "ab\0cd o1 o2"s, "ab", "o1", "o2"},
      {"empty file", "", "", "", ""},
      {"whitespace only", " \r\n\t\v\f\r", "", "", ""},
      {"two tokens", "cp o1\r\n", "cp", "o1", ""},
      {"lone CR inside a token separates", "c\rp o1", "c", "p", "o1"},
      {"CR CR LF", "cp\r\r\no1 o2", "cp", "o1", "o2"},
  };
  for (const TokenCase& test : cases) {
    for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, kTextBlockCapacity}) {
      SCOPED_TRACE(::testing::Message() << test.name << ", blocks of " << blockSize);
      EXPECT_EQ(Values(ReadContent(test.content, blockSize)),
                (std::vector<std::string>{test.classPath, test.vmOption1, test.vmOption2}));
    }
  }
}

// Reads raw text through the reader, to see what it delivers besides the tokens.
std::string ReadText(const std::string& content, size_t blockSize) {
  FakeWorld world;
  world.entries["f"] = FakeEntry{FakeEntry::kFile, content, {}};
  FileHandle file = 0;
  const Platform& platform = world.platform();
  EXPECT_TRUE(platform.openForReading(platform.context, "f", &file));
  TextReader reader;
  StartTextReader(reader, platform, file, blockSize);
  std::string text;
  for (int byte = NextTextByte(reader); byte != kEndOfText; byte = NextTextByte(reader))
    text += static_cast<char>(byte);
  EXPECT_EQ(NextTextByte(reader), kEndOfText);
  platform.closeFile(platform.context, file);
  return text;
}

TEST(TextReader, TurnsCrLfIntoLfAcrossBlocksAndKeepsLoneCr) {
  const struct {
    std::string content;
    std::string text;
  } cases[] = {
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\rb"},
      {"a\r", "a\r"},
      {"\r\r\n\n", "\r\n\n"},
      {"a\r\x1A"
       "b",
       "a\r"},
      {"\x1A\r\n", ""},
  };
  for (const auto& test : cases) {
    // Block sizes that put the CR at the end of a block and the LF at the start of the next.
    for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, kTextBlockCapacity}) {
      EXPECT_EQ(ReadText(test.content, blockSize), test.text) << "blocks of " << blockSize;
    }
  }
}

// Far more than the three fields can hold: a file this long stands for one that never ends.
constexpr size_t kEndless = 1 << 20;

struct LongTokenCase {
  const char* name;
  std::string content;
  std::string classPath;
  std::string vmOption1;
  std::string vmOption2;
  bool overlong[3];  // classPath, vmOption1, vmOption2
  size_t requested;  // bytes asked of the file, when it never ends; else 0
};

TEST(ReadClasspathFile, StopsAtTheByteThatDoesNotFitAndLeavesTheLaterFieldsEmpty) {
  const std::string full(kTokenCapacity - 1, 'a');  // the longest token a field holds
  const std::string whitespace = std::string(3000, ' ') + std::string(3000, '\n') + std::string(4000, '\t');
  const LongTokenCase cases[] = {
      {"an endless first token",
       std::string(kEndless, 'x'),
       std::string(kTokenCapacity - 1, 'x'),
       "",
       "",
       {true, false, false},
       kTokenCapacity},
      {"an endless run of NUL bytes", std::string(kEndless, '\0'), "", "", "", {true, false, false}, kTokenCapacity},
      {"long whitespace, then an endless token",
       whitespace + std::string(kEndless, 'y'),
       std::string(kTokenCapacity - 1, 'y'),
       "",
       "",
       {true, false, false},
       whitespace.size() + kTokenCapacity},
      {"an endless second token",
       "cp\r\n" + std::string(kEndless, 'z'),
       "cp",
       std::string(kTokenCapacity - 1, 'z'),
       "",
       {false, true, false},
       4 + kTokenCapacity},
      {"an endless third token",
       "cp o1 " + std::string(kEndless, 'w'),
       "cp",
       "o1",
       std::string(kTokenCapacity - 1, 'w'),
       {false, false, true},
       6 + kTokenCapacity},
      {"one byte too long, then a token that is never read",
       full + "b\r\nlast o2",
       full,
       "",
       "",
       {true, false, false},
       0},
      {"full fields, then more",
       full + "\r\n" + full + "\r\n" + full + "\r\nmore",
       full,
       full,
       full,
       {false, false, false},
       0},
      {"a second token one byte too long", "cp " + full + "b o2", "cp", full, "", {false, true, false}, 0},
  };
  for (const LongTokenCase& test : cases) {
    for (size_t blockSize : {size_t{1}, size_t{7}, kTextBlockCapacity}) {
      SCOPED_TRACE(::testing::Message() << test.name << ", blocks of " << blockSize);
      size_t bytesRequested = 0;
      const Tokens tokens = ReadContent(test.content, blockSize, &bytesRequested);
      EXPECT_EQ(Values(tokens), (std::vector<std::string>{test.classPath, test.vmOption1, test.vmOption2}));
      EXPECT_EQ(tokens.cut[0], test.overlong[0]) << test.name;
      EXPECT_EQ(tokens.cut[1], test.overlong[1]) << test.name;
      EXPECT_EQ(tokens.cut[2], test.overlong[2]) << test.name;
      // A file that never ends is read up to the byte that shows a token does not fit, and no further.
      if (test.requested != 0) {
        EXPECT_EQ(bytesRequested, test.requested);
      }
      // No file is read further than its whitespace and what the three fields can hold, and one more
      // byte to find that the content ended.
      size_t whitespaceBytes = 0;
      for (const char byte : test.content) whitespaceBytes += std::isspace(static_cast<unsigned char>(byte)) ? 1 : 0;
      EXPECT_LE(bytesRequested, whitespaceBytes + 3 * kTokenCapacity + 1);
    }
  }
}

TEST(ReadClasspathFile, TreatsAReadErrorAsTheEndOfTheContent) {
  FakeWorld world;
  world.entries["cpfile"] = FakeEntry{FakeEntry::kFile, "cp o1 o2", size_t{4}};
  const Tokens tokens = Read(world, "cpfile", 2);
  EXPECT_TRUE(tokens.opened);
  EXPECT_EQ(tokens.classPath, "cp");
  EXPECT_EQ(tokens.vmOption1, "o");
  EXPECT_EQ(tokens.vmOption2, "");
  EXPECT_EQ(world.openFiles, 0);
}

// Which kinds of entry the system refuses to open (a directory, a file without read access, one held
// without read sharing) is the platform's to say, and its tests show it; here one refusal stands for all.
TEST(ReadClasspathFile, FailsWithoutReadingWhenTheFileCannotBeOpened) {
  const struct {
    const char* name;
    FakeEntry::Kind kind;
    const char* opened;
  } cases[] = {
      {"missing", FakeEntry::kFile, "other"},
      {"refused by the system", FakeEntry::kDirectory, "cpfile"},
      {"empty name", FakeEntry::kFile, ""},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.entries["cpfile"] = FakeEntry{test.kind, "cp o1 o2", {}};
    world.entries[""] = FakeEntry{FakeEntry::kFile, "cp o1 o2", {}};
    const Tokens tokens = Read(world, test.opened);
    EXPECT_FALSE(tokens.opened) << test.name;
    EXPECT_EQ(tokens.classPath + tokens.vmOption1 + tokens.vmOption2, "") << test.name;
    EXPECT_EQ(world.openFiles, 0) << test.name;
  }
}

// That an entry of any kind and any attributes exists is the platform's to say, and its tests show it.
TEST(SelectClasspathFile, PrefersAnEntryNamedDervoeditorclasspath) {
  const struct {
    const char* name;
    bool preferredPresent;
    const char* expected;
  } cases[] = {
      {"present", true, "dervoeditorclasspath"},
      {"absent", false, "classpath"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.entries["classpath"] = FakeEntry{};
    if (test.preferredPresent) world.entries["dervoeditorclasspath"] = FakeEntry{FakeEntry::kDirectory, "", {}};
    LaunchSettings settings = {};
    SelectClasspathFile(world.platform(), settings);
    EXPECT_STREQ(settings.classpathFile.text, test.expected) << test.name;
    // Only the preferred name is ever looked up.
    EXPECT_EQ(world.CallsStartingWith("exists "), std::vector<std::string>{"exists dervoeditorclasspath"});
  }
}

}  // namespace
