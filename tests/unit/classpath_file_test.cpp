// Choosing, opening and reading the classpath file.
#include "launcher/classpath_file/classpath_file.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/text.h"
#include "tests/unit/fake_platform.h"

namespace {

struct Tokens {
  bool opened;
  std::string classPath;
  std::string vmOption1;
  std::string vmOption2;
  OverlongValues cut;
};

Tokens Read(FakeWorld& world, const char* name, size_t blockSize = kTextBlockCapacity) {
  static LaunchSettings settings;
  settings = {};
  CopyText(settings.classpathFile, kClasspathFileCapacity, name);
  OverlongValues cut = {};
  const bool opened = ReadClasspathFile(world.platform(), settings, cut, blockSize);
  return {opened, settings.classPath, settings.vmOption1, settings.vmOption2, cut};
}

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
      FakeWorld world;
      world.entries["cpfile"] = FakeEntry{FakeEntry::kFile, test.content, {}};
      const Tokens tokens = Read(world, "cpfile", blockSize);
      ASSERT_TRUE(tokens.opened) << test.name;
      EXPECT_EQ(tokens.classPath, test.classPath) << test.name << ", blocks of " << blockSize;
      EXPECT_EQ(tokens.vmOption1, test.vmOption1) << test.name << ", blocks of " << blockSize;
      EXPECT_EQ(tokens.vmOption2, test.vmOption2) << test.name << ", blocks of " << blockSize;
      EXPECT_EQ(world.openFiles, 0) << test.name;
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

TEST(ReadClasspathFile, KeepsTokensOfExactlyTheFieldSizeAndMarksLongerOnes) {
  const std::string fits(kTokenCapacity - 1, 'a');
  const std::string over(kTokenCapacity, 'b');
  FakeWorld world;
  world.entries["cpfile"] = FakeEntry{FakeEntry::kFile, fits + "\r\n" + over + "\r\nlast", {}};
  const Tokens tokens = Read(world, "cpfile");
  EXPECT_EQ(tokens.classPath, fits);
  EXPECT_FALSE(tokens.cut.classPath);
  EXPECT_EQ(tokens.vmOption1, over.substr(0, kTokenCapacity - 1));
  EXPECT_TRUE(tokens.cut.vmOption1);
  // The rest of the long token is consumed, so the next token is read as it stands.
  EXPECT_EQ(tokens.vmOption2, "last");
  EXPECT_FALSE(tokens.cut.vmOption2);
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

TEST(ReadClasspathFile, FailsWithoutReadingWhenTheFileCannotBeOpened) {
  const struct {
    const char* name;
    FakeEntry::Kind kind;
    const char* opened;
  } cases[] = {
      {"missing", FakeEntry::kFile, "other"},
      {"directory", FakeEntry::kDirectory, "cpfile"},
      {"unreadable", FakeEntry::kUnreadableFile, "cpfile"},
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

TEST(SelectClasspathFile, PrefersAnyEntryNamedDervoeditorclasspath) {
  const struct {
    const char* name;
    bool preferredPresent;
    FakeEntry::Kind kind;
    const char* expected;
  } cases[] = {
      {"file", true, FakeEntry::kFile, "dervoeditorclasspath"},
      {"directory", true, FakeEntry::kDirectory, "dervoeditorclasspath"},
      {"unreadable file", true, FakeEntry::kUnreadableFile, "dervoeditorclasspath"},
      {"absent", false, FakeEntry::kFile, "classpath"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    world.entries["classpath"] = FakeEntry{};
    if (test.preferredPresent) world.entries["dervoeditorclasspath"] = FakeEntry{test.kind, "", {}};
    LaunchSettings settings = {};
    SelectClasspathFile(world.platform(), settings);
    EXPECT_STREQ(settings.classpathFile, test.expected) << test.name;
    // Only the preferred name is ever looked up.
    EXPECT_EQ(world.CallsStartingWith("exists "), std::vector<std::string>{"exists dervoeditorclasspath"});
  }
}

}  // namespace
