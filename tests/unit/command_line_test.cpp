// Narrowing of arguments, the grammar of the command line and the choice of "java".
#include "launcher/command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/bounded_text.h"
#include "tests/unit/set_field.h"

namespace {

// The two forms in which the launcher narrows an element: as it stands, or narrowed and then put between
// quotes as the document.
enum class NarrowForm { kPlain, kQuoted };

// Narrows element in form into target (capacity bytes); true when the whole text fit.
bool NarrowInForm(const std::wstring& element, char* target, size_t capacity, NarrowForm form) {
  if (form == NarrowForm::kPlain) {
    TextWriter writer = StartText(target, capacity);
    static_cast<void>(NarrowArgument(element.c_str(), writer));
    return !EndText(writer);
  }
  char narrowed[64];
  TextWriter narrowing = StartText(narrowed, sizeof narrowed);
  const bool stopped = NarrowArgument(element.c_str(), narrowing);
  EXPECT_FALSE(EndText(narrowing)) << "the test's narrowing buffer is too small";
  TextWriter writer = StartText(target, capacity);
  QuoteDocument(narrowed, stopped, writer);
  return !EndText(writer);
}

struct NarrowCase {
  const char* name;
  std::wstring element;
  NarrowForm form;
  std::string expected;
};

// Narrows into a field with room to spare: the whole text fits, and is what the case says.
void ExpectNarrowed(const NarrowCase& test) {
  char target[64];
  EXPECT_TRUE(NarrowInForm(test.element, target, sizeof target, test.form)) << test.name;
  EXPECT_EQ(std::string(target), test.expected) << test.name;
}

TEST(NarrowArgument, MapsCodeUnitsToBytesAndStopsAboveFF) {
  const NarrowCase cases[] = {
      {"ascii plain", L"abc", NarrowForm::kPlain, "abc"},
      {"ascii quoted", L"a b", NarrowForm::kQuoted, "\"a b\""},
      {"empty quoted", L"", NarrowForm::kQuoted, "\"\""},
      {"latin-1 range", L"\u0080\u00A0\u00E9\u00FF", NarrowForm::kPlain, "\x80\xA0\xE9\xFF"},
      {"stops at U+0100", L"ab\u0100cd", NarrowForm::kPlain, "ab"},
      {"stops at CJK", L"java\u4E00", NarrowForm::kPlain, "java"},
      {"quoted loses closing quote", L"ab\u4E00c", NarrowForm::kQuoted, "\"ab"},
      {"first unit above FF", L"\u4E00abc", NarrowForm::kQuoted, "\""},
      {"high surrogate", L"x\xD800y", NarrowForm::kPlain, "x"},
      {"low surrogate quoted", L"x\xDC00y", NarrowForm::kQuoted, "\"x"},
      {"control characters kept", L"a\u0001\t\n", NarrowForm::kPlain, "a\x01\t\n"},
      {"own quotes kept", L"\"d\"", NarrowForm::kPlain, "\"d\""},
  };
  for (const NarrowCase& test : cases) ExpectNarrowed(test);
}

TEST(QuoteDocument, UsesTheWindowsEscapesOnlyWhereTheyCount) {
  const NarrowCase cases[] = {
      {"drive root", L"C:\\", NarrowForm::kQuoted, "\"C:\\\\\""},
      {"folder with a trailing backslash", L"C:\\my docs\\", NarrowForm::kQuoted, "\"C:\\my docs\\\\\""},
      {"three trailing backslashes", L"a\\\\\\", NarrowForm::kQuoted, "\"a\\\\\\\\\\\\\""},
      {"inner quote", L"a\"b", NarrowForm::kQuoted, "\"a\\\"b\""},
      {"backslashes before an inner quote", L"a\\\\\"b", NarrowForm::kQuoted, "\"a\\\\\\\\\\\"b\""},
      {"quote at the end", L"a\"", NarrowForm::kQuoted, "\"a\\\"\""},
      {"backslashes elsewhere stay", L"\\\\server\\share\\a b", NarrowForm::kQuoted, "\"\\\\server\\share\\a b\""},
      {"a stop leaves no closing quote to double for", L"a\\\u4E00", NarrowForm::kQuoted, "\"a\\"},
      {"an inner quote before a stop is escaped", L"a\"\u4E00", NarrowForm::kQuoted, "\"a\\\""},
      {"plain form escapes nothing", L"a\\\"b\\", NarrowForm::kPlain, "a\\\"b\\"},
  };
  for (const NarrowCase& test : cases) ExpectNarrowed(test);
}

TEST(NarrowArgument, CutsToCapacityAndSaysSo) {
  struct CapacityCase {
    const char* name;
    std::wstring element;
    NarrowForm form;
    bool fits;
    size_t capacity;
    std::string expected;
  };
  const CapacityCase cases[] = {
      {"plain exactly full", L"abcd", NarrowForm::kPlain, true, 5, "abcd"},
      {"plain one over", L"abcde", NarrowForm::kPlain, false, 5, "abcd"},
      {"quoted exactly full", L"abc", NarrowForm::kQuoted, true, 6, "\"abc\""},
      {"quoted closing quote has no room", L"abcd", NarrowForm::kQuoted, false, 6, "\"abcd"},
      {"stop before the limit fits", L"abcd\u4E00xyz", NarrowForm::kPlain, true, 5, "abcd"},
      {"quoted stop fits without closing quote", L"abcd\u4E00", NarrowForm::kQuoted, true, 6, "\"abcd"},
      {"escaped quote exactly full", L"ab\"", NarrowForm::kQuoted, true, 7, "\"ab\\\"\""},
      {"escaped quote one over", L"ab\"", NarrowForm::kQuoted, false, 6, "\"ab\\\""},
      {"doubled backslash one over", L"ab\\", NarrowForm::kQuoted, false, 6, "\"ab\\\\"},
  };
  for (const CapacityCase& test : cases) {
    char target[16];
    EXPECT_EQ(NarrowInForm(test.element, target, test.capacity, test.form), test.fits) << test.name;
    EXPECT_EQ(std::string(target), test.expected) << test.name;
  }
}

// Runs both passes over a command line, with "default" as the name SelectClasspathFile chose.
struct Analysis {
  std::string classpathFile;
  std::string documentArg;
  std::string vmLauncher;
  bool classpathFileCut;
  bool documentArgCut;
};

Analysis Analyse(const std::vector<std::wstring>& elements, bool haveVector = true) {
  std::vector<std::wstring> copies = elements;
  std::vector<wchar_t*> pointers;
  pointers.reserve(copies.size());
  for (std::wstring& element : copies) pointers.push_back(element.data());
  const ArgumentVector vector = {static_cast<int>(pointers.size()), pointers.data()};

  static LaunchSettings settings;
  settings = {};
  SetField(settings.classpathFile, "default");
  SetField(settings.vmLauncher, "javaw");
  AnalyseCommandLine(haveVector ? &vector : nullptr, settings);
  SelectVmLauncher(haveVector ? &vector : nullptr, settings);
  return {settings.classpathFile.text, settings.documentArg.text, settings.vmLauncher.text, settings.classpathFile.cut,
          settings.documentArg.cut};
}

struct GrammarCase {
  const char* name;
  std::vector<std::wstring> elements;  // element 0 first
  std::string classpathFile;
  std::string documentArg;
  std::string vmLauncher;
};

TEST(AnalyseCommandLine, FollowsTheGrammar) {
  const GrammarCase cases[] = {
      {"no arguments", {L"dervo"}, "default", "", "javaw"},
      {"document", {L"dervo", L"C:\\my docs\\a.txt"}, "default", "\"C:\\my docs\\a.txt\"", "javaw"},
      {"document with its own quotes", {L"dervo", L"\"a b\""}, "default", "\"a b\"", "javaw"},
      {"quote only at the start", {L"dervo", L"\"a b"}, "default", "\"a b", "javaw"},
      {"own quotes and backslashes unchanged", {L"dervo", L"\"C:\\\" x\\"}, "default", "\"C:\\\" x\\", "javaw"},
      {"drive root quoted and escaped", {L"dervo", L"C:\\"}, "default", "\"C:\\\\\"", "javaw"},
      {"empty document", {L"dervo", L""}, "default", "\"\"", "javaw"},
      {"-cp F", {L"dervo", L"-cp", L"cp.txt"}, "cp.txt", "", "javaw"},
      {"-cp last", {L"dervo", L"-cp"}, "", "", "javaw"},
      {"D X", {L"dervo", L"d", L"x"}, "default", "\"d\"", "javaw"},
      {"D X F", {L"dervo", L"d", L"x", L"f"}, "f", "\"d\"", "javaw"},
      {"D X F and more", {L"dervo", L"d", L"x", L"f", L"g", L"h"}, "f", "\"d\"", "javaw"},
      {"-cp F G", {L"dervo", L"-cp", L"f", L"g"}, "g", "", "javaw"},
      {"-cp F G and more", {L"dervo", L"-cp", L"f", L"g", L"h"}, "g", "", "javaw"},
      {"D X java", {L"dervo", L"d", L"x", L"java"}, "default", "\"d\"", "java"},
      {"D X javaw", {L"dervo", L"d", L"x", L"javaw"}, "default", "\"d\"", "javaw"},
      {"D java", {L"dervo", L"d", L"java"}, "default", "\"d\"", "java"},
      {"java", {L"dervo", L"java"}, "default", "\"java\"", "java"},
      {"-cp java", {L"dervo", L"-cp", L"java"}, "java", "", "java"},
      {"own name java", {L"java"}, "default", "", "java"},
      {"own name java with document", {L"java", L"d"}, "default", "\"d\"", "java"},
      {"java after the third", {L"dervo", L"d", L"x", L"f", L"java"}, "f", "\"d\"", "java"},
      {"-CP is a document", {L"dervo", L"-CP", L"f"}, "default", "\"-CP\"", "javaw"},
      {"--cp is a document", {L"dervo", L"--cp", L"f"}, "default", "\"--cp\"", "javaw"},
      {"-cp second is ignored", {L"dervo", L"d", L"-cp", L"f"}, "f", "\"d\"", "javaw"},
      {"-cp after -cp is the file", {L"dervo", L"-cp", L"-cp"}, "-cp", "", "javaw"},
      {"-cp third is the file", {L"dervo", L"d", L"x", L"-cp"}, "-cp", "\"d\"", "javaw"},
      {"empty third is the file", {L"dervo", L"d", L"x", L""}, "", "\"d\"", "javaw"},
      {"Java differs in case", {L"dervo", L"d", L"x", L"Java"}, "Java", "\"d\"", "javaw"},
      {"JAVA differs in case", {L"JAVA", L"d", L"x", L"JAVAW"}, "JAVAW", "\"d\"", "javaw"},
      {"java.exe is longer", {L"java.exe", L"d", L"x", L"java.exe"}, "java.exe", "\"d\"", "javaw"},
      {"java with a trailing blank", {L"dervo", L"java "}, "default", "\"java \"", "javaw"},
      {"narrowing stops after java", {L"dervo", L"d", L"x", L"java\u4E00"}, "default", "\"d\"", "java"},
      {"narrowing stops after -cp", {L"dervo", L"-cp\u4E00", L"f"}, "f", "", "javaw"},
      {"document cut at a wide character", {L"dervo", L"ab\u4E00c"}, "default", "\"ab", "javaw"},
      {"document starting wide", {L"dervo", L"\u4E00"}, "default", "\"", "javaw"},
      {"latin-1 document", {L"dervo", L"caf\u00E9"}, "default", "\"caf\xE9\"", "javaw"},
      {"file name from a quoted-looking element", {L"dervo", L"\"q\"", L"x", L"f g"}, "f g", "\"q\"", "javaw"},
  };
  for (const GrammarCase& test : cases) {
    const Analysis result = Analyse(test.elements);
    EXPECT_EQ(result.classpathFile, test.classpathFile) << test.name;
    EXPECT_EQ(result.documentArg, test.documentArg) << test.name;
    EXPECT_EQ(result.vmLauncher, test.vmLauncher) << test.name;
    EXPECT_FALSE(result.classpathFileCut || result.documentArgCut) << test.name;
  }
}

TEST(AnalyseCommandLine, NoVectorExaminesNothing) {
  const Analysis result = Analyse({L"java", L"d", L"x", L"f"}, false);
  EXPECT_EQ(result.classpathFile, "default");
  EXPECT_EQ(result.documentArg, "");
  EXPECT_EQ(result.vmLauncher, "javaw");
}

TEST(AnalyseCommandLine, MarksValuesLongerThanTheirFields) {
  const std::wstring fitsQuoted(kDocumentArgCapacity - 3, L'd');  // 1997 between the quotes
  const std::wstring fitsPlain(kDocumentArgCapacity - 1, L'd');   // 1999, own quotes counted
  const std::wstring fileFits(kClasspathFileCapacity - 1, L'f');  // 999
  struct CutCase {
    const char* name;
    std::vector<std::wstring> elements;
    bool classpathFileCut;
    bool documentArgCut;
    size_t documentLength;
    size_t classpathFileLength;
  };
  const CutCase cases[] = {
      {"quoted document at capacity", {L"dervo", fitsQuoted}, false, false, 1999, 7},
      {"quoted document one over", {L"dervo", fitsQuoted + L"d"}, false, true, 1999, 7},
      {"own-quoted document at capacity", {L"dervo", L"\"" + fitsPlain.substr(1)}, false, false, 1999, 7},
      {"own-quoted document one over", {L"dervo", L"\"" + fitsPlain}, false, true, 1999, 7},
      {"document stopped by a wide character fits", {L"dervo", fitsQuoted + L"d\u4E00xyz"}, false, false, 1999, 7},
      {"trailing backslash doubled at capacity", {L"dervo", fitsQuoted.substr(2) + L"\\"}, false, false, 1999, 7},
      {"trailing backslash no longer fits doubled", {L"dervo", fitsQuoted.substr(1) + L"\\"}, false, true, 1999, 7},
      {"inner quote no longer fits escaped", {L"dervo", fitsQuoted.substr(1) + L"\""}, false, true, 1999, 7},
      {"file name at capacity", {L"dervo", L"-cp", fileFits}, false, false, 0, 999},
      {"file name one over", {L"dervo", L"-cp", fileFits + L"f"}, true, false, 0, 999},
      {"third argument one over", {L"dervo", L"d", L"x", fileFits + L"f"}, true, false, 3, 999},
      {"cut name replaced by a third that fits", {L"dervo", L"-cp", fileFits + L"f", L"short"}, false, false, 0, 5},
  };
  for (const CutCase& test : cases) {
    const Analysis result = Analyse(test.elements);
    EXPECT_EQ(result.classpathFileCut, test.classpathFileCut) << test.name;
    EXPECT_EQ(result.documentArgCut, test.documentArgCut) << test.name;
    EXPECT_EQ(result.documentArg.size(), test.documentLength) << test.name;
    EXPECT_EQ(result.classpathFile.size(), test.classpathFileLength) << test.name;
  }
}

TEST(SelectVmLauncher, LongElementsNeverMatch) {
  // An element far longer than the working buffer is compared whole, never as a cut prefix.
  const std::wstring longJava = L"java" + std::wstring(3000, L' ');
  EXPECT_EQ(Analyse({L"dervo", L"d", longJava}).vmLauncher, "javaw");
}

}  // namespace
