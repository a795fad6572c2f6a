// The launch report, byte for byte.
#include "launcher/report/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "launcher/bounded_text.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/set_field.h"

namespace {

LaunchSettings SampleSettings() {
  LaunchSettings settings = {};
  settings.startResult = 1234;
  SetField(settings.classpathFile, "dervoeditorclasspath");
  SetField(settings.classPath, "lib\\a.jar;lib\\b.jar");
  SetField(settings.vmOption1, "-Xms64m");
  SetField(settings.vmOption2, "-Xmx512m");
  SetField(settings.documentArg, "\"C:\\docs\\a b.txt\"");
  SetField(settings.vmLauncher, "javaw");
  return settings;
}

TEST(WriteLaunchReport, WritesSixLinesWithCrLf) {
  FakeWorld world;
  WriteLaunchReport(world.platform(), SampleSettings());
  EXPECT_EQ(world.written.at("dervo.out"),
            "1234\r\ndervoeditorclasspath\r\n-Xms64m\r\n-Xmx512m\r\n\"C:\\docs\\a b.txt\"\r\njavaw\r\n");
  EXPECT_EQ(world.openFiles, 0);
}

TEST(WriteLaunchReport, WritesTheStartResultInSignedDecimal) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{-1, "-1"}, {0, "0"}, {7, "7"}, {10, "10"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& test : cases) {
    FakeWorld world;
    LaunchSettings settings = SampleSettings();
    settings.startResult = test.value;
    WriteLaunchReport(world.platform(), settings);
    const std::string& report = world.written.at("dervo.out");
    EXPECT_EQ(report.substr(0, report.find("\r\n")), test.text);
  }
}

TEST(WriteLaunchReport, EmptyValuesGiveEmptyLinesAndLineFeedsBecomeCrLf) {
  FakeWorld world;
  LaunchSettings settings = SampleSettings();
  SetField(settings.vmOption1, "");
  SetField(settings.documentArg, "\"a\nb\r\nc\"");
  WriteLaunchReport(world.platform(), settings);
  EXPECT_EQ(world.written.at("dervo.out"),
            "1234\r\ndervoeditorclasspath\r\n\r\n-Xmx512m\r\n\"a\r\nb\r\r\nc\"\r\njavaw\r\n");
}

TEST(WriteLaunchReport, LeavesOutTheClassPathAndWritesLongValuesWhole) {
  FakeWorld world;
  LaunchSettings settings = SampleSettings();
  const std::string longOption(kTokenCapacity - 1, 'o');
  SetField(settings.vmOption2, longOption);
  std::string classPath(kTokenCapacity - 1, 'c');
  SetField(settings.classPath, classPath);
  WriteLaunchReport(world.platform(), settings);
  EXPECT_EQ(world.written.at("dervo.out"),
            "1234\r\ndervoeditorclasspath\r\n-Xms64m\r\n" + longOption + "\r\n\"C:\\docs\\a b.txt\"\r\njavaw\r\n");
}

// The packaged build's facts follow the sixth line, one "<key>: <value>" each, in the table's order; the
// exact build's report never has them.
TEST(WriteLaunchReport, ThePackagedBuildAddsALineForEachFactAfterTheSixth) {
  LaunchSettings settings = SampleSettings();
  SetField(settings.packagerOptionsFile, "\"@C:\\Program Files\\Dervo\\dervo.jvmargs\"");
  SetField(settings.userOptionsFileLeftOut, "C:\\Users\\?\\AppData\\Local\\Dervo\\dervo.jvmargs");
  const std::string sixLines =
      "1234\r\ndervoeditorclasspath\r\n-Xms64m\r\n-Xmx512m\r\n\"C:\\docs\\a b.txt\"\r\njavaw\r\n";
  FakeWorld world;
  const ReportPlace place = {&world.packaged(), "Dervo"};
  ASSERT_TRUE(WriteLaunchReport(world.platform(), settings, place));
  EXPECT_EQ(world.written.at(world.ReportPath()),
            sixLines +
                "options-file: C:\\Program Files\\Dervo\\dervo.jvmargs\r\n"
                "options-file-left-out: C:\\Users\\?\\AppData\\Local\\Dervo\\dervo.jvmargs\r\n");

  SetField(settings.userOptionsFile, "\"@C:\\Users\\u\\dervo.jvmargs\"");
  SetField(settings.userOptionsFileLeftOut, "");
  FakeWorld both;
  ASSERT_TRUE(WriteLaunchReport(both.platform(), settings, {&both.packaged(), "Dervo"}));
  EXPECT_EQ(both.written.at(both.ReportPath()), sixLines +
                                                    "options-file: C:\\Program Files\\Dervo\\dervo.jvmargs\r\n"
                                                    "options-file: C:\\Users\\u\\dervo.jvmargs\r\n");

  FakeWorld exact;
  WriteLaunchReport(exact.platform(), settings);
  EXPECT_EQ(exact.written.at("dervo.out"), sixLines);
}

// The class-data sharing line says what a VM received: a run that started none has no such line, even
// when the options had been chosen.
TEST(WriteLaunchReport, TheClassDataLineOnlyForAStartedVm) {
  LaunchSettings settings = SampleSettings();
  SetField(settings.userOptionsFile, "\"@C:\\Users\\u\\dervo.jvmargs\"");
  SetField(settings.classDataArchive, "-XX:SharedArchiveFile=C:\\a.jsa (whole, and as it was put in place)");
  const std::string lines =
      "dervoeditorclasspath\r\n-Xms64m\r\n-Xmx512m\r\n\"C:\\docs\\a b.txt\"\r\njavaw\r\n"
      "options-file: C:\\Users\\u\\dervo.jvmargs\r\n";
  FakeWorld started;
  ASSERT_TRUE(WriteLaunchReport(started.platform(), settings, {&started.packaged(), "Dervo"}));
  EXPECT_EQ(started.written.at(started.ReportPath()),
            "1234\r\n" + lines +
                "class-data-archive: -XX:SharedArchiveFile=C:\\a.jsa (whole, and as it was put in place)\r\n");

  settings.startResult = kNoProcess;
  FakeWorld none;
  ASSERT_TRUE(WriteLaunchReport(none.platform(), settings, {&none.packaged(), "Dervo"}));
  EXPECT_EQ(none.written.at(none.ReportPath()), "-1\r\n" + lines) << "the options file's line stays";

  FakeWorld exact;
  settings.startResult = 1234;
  WriteLaunchReport(exact.platform(), settings);
  EXPECT_EQ(exact.written.at("dervo.out").find("class-data"), std::string::npos);
}

TEST(WriteOpenErrorReport, WritesOneLine) {
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"classpath", "Error opening =classpath\r\n"},
      {"", "Error opening =\r\n"},
      {"my\nfile", "Error opening =my\r\nfile\r\n"},
  };
  for (const auto& test : cases) {
    FakeWorld world;
    LaunchSettings settings = SampleSettings();
    SetField(settings.classpathFile, test.name);
    WriteOpenErrorReport(world.platform(), settings);
    EXPECT_EQ(world.written.at("dervo.out"), test.expected);
  }
}

TEST(WriteOpenErrorReport, ReplacesTheWholeOldReport) {
  FakeWorld world;
  world.written["dervo.out"] = std::string(50000, 'x');
  WriteOpenErrorReport(world.platform(), SampleSettings());
  EXPECT_EQ(world.written.at("dervo.out"), "Error opening =dervoeditorclasspath\r\n");
}

TEST(WriteLaunchReport, IgnoresFailuresToCreateOrWrite) {
  {
    FakeWorld world;
    world.failCreate = true;
    WriteLaunchReport(world.platform(), SampleSettings());
    EXPECT_EQ(world.written.count("dervo.out"), 0u);
    EXPECT_EQ(world.openFiles, 0);
  }
  {
    // A full disk: what was written stays, the rest is dropped, and the file is still closed.
    FakeWorld world;
    world.failWriteAfter = 10;
    LaunchSettings settings = SampleSettings();
    const std::string longOption(kTokenCapacity - 1, 'o');
    SetField(settings.vmOption1, longOption);
    WriteLaunchReport(world.platform(), settings);
    EXPECT_EQ(world.written.at("dervo.out"), "1234\r\nderv");
    EXPECT_EQ(world.openFiles, 0);
  }
}

TEST(WriteLaunchReport, WritesNothingMoreAfterAFailedWrite) {
  // A report long enough to take several writes.
  LaunchSettings settings = SampleSettings();
  SetField(settings.vmOption1, std::string(kTokenCapacity - 1, 'o'));
  FakeWorld whole;
  WriteLaunchReport(whole.platform(), settings);
  const std::string report = whole.written.at("dervo.out");
  ASSERT_GE(whole.writeCalls, 3u);

  // Each write fails in turn while the system would take the next one: nothing is written after it.
  for (size_t failing = 0; failing < whole.writeCalls; ++failing) {
    SCOPED_TRACE(failing);
    FakeWorld world;
    world.failWrite = failing;
    WriteLaunchReport(world.platform(), settings);
    EXPECT_EQ(world.writeCalls, failing + 1);
    const std::string& written = world.written.at("dervo.out");
    EXPECT_LT(written.size(), report.size());
    EXPECT_EQ(report.compare(0, written.size(), written), 0) << "what was written does not begin the report";
    if (failing == 0) {
      EXPECT_EQ(written, "");
    }
    EXPECT_EQ(world.openFiles, 0);
  }
}

}  // namespace
