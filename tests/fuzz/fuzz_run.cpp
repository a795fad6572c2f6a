// Whole runs of the launcher over the scripted platform: any argument vector, classpath files of any
// bytes, any PATH, and any platform outcomes (which names exist, which starts fail and how, failing
// reads, a report that cannot be created or written). Each run is checked against what a user relies on:
//   - no overrun (the sanitizers);
//   - the report is exactly the one line of an open error or exactly the six lines of a start attempt,
//     or absent when it could not be created; a failing write cuts it short, nothing else changes it;
//   - the report's lines are the fields as the rules determine them (a model of the rules below);
//   - the exit status is -1 exactly when no VM was started, and otherwise the start's result;
//   - a VM is started only with values that fit their fields, with the command line those values make;
//   - no file is read further than its whitespace and what the three token fields can hold;
//   - every file opened is closed and the argument vector is released.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "launcher/launcher.h"
#include "launcher/report/report.h"
#include "launcher/vm_start/vm_start.h"
#include "tests/fuzz/classpath_tokens_model.h"
#include "tests/fuzz/command_line_model.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/unit/fake_platform.h"

namespace {

constexpr char kPreferred[] = "dervoeditorclasspath";
constexpr char kFallback[] = "classpath";

// Lengths that reach past the fields: an element or a file is its decoded text repeated this often.
constexpr size_t kElementRepeats[] = {1, 40, 700};
constexpr size_t kTextRepeats[] = {1, 40, 1000};

std::wstring ConsumeElement(FuzzedDataProvider& input) {
  const std::string bytes = input.ConsumeRandomLengthString(48);
  std::wstring unit;
  // 0xFF a b is the code unit a << 8 | b, to reach the units above U+00FF; a 0 ends the element, as it
  // would end a C string.
  for (size_t index = 0; index < bytes.size(); ++index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte == 0xFF && index + 2 < bytes.size()) {
      unit.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[index + 1]) << 8 |
                                          static_cast<unsigned char>(bytes[index + 2])));
      index += 2;
    } else {
      unit.push_back(byte);
    }
  }
  std::wstring element;
  const size_t times = kElementRepeats[input.ConsumeIntegralInRange<size_t>(0, 2)];
  for (size_t count = 0; count < times; ++count) element += unit;
  return element.substr(0, element.find(L'\0'));
}

std::string ConsumeText(FuzzedDataProvider& input, size_t maxLength) {
  const std::string piece = input.ConsumeRandomLengthString(maxLength);
  std::string text;
  const size_t times = kTextRepeats[input.ConsumeIntegralInRange<size_t>(0, 2)];
  for (size_t count = 0; count < times; ++count) text += piece;
  return text;
}

Outcome ConsumeOutcome(FuzzedDataProvider& input) {
  const Outcome outcomes[] = {Outcome::kSucceeded, Outcome::kNotFound, Outcome::kFailed};
  return outcomes[input.ConsumeIntegralInRange<size_t>(0, 2)];
}

// A report line: every line feed, one inside the value too, is written as CR LF.
std::string Line(const std::string& value) {
  std::string line;
  for (const char byte : value + "\n") {
    if (byte == '\n') line.push_back('\r');
    line.push_back(byte);
  }
  return line;
}

// Whether the fake's absolutePath can make a path of it at all: no name holds one of <>|"*?.
bool Resolvable(const std::wstring& path) { return path.find_first_of(L"<>|\"*?") == std::wstring::npos; }

// What the fake's absolutePath makes of a path (the simplified Windows rules of the scripted platform).
std::wstring Absolute(const FakeWorld& world, const std::wstring& path) {
  const bool qualified = (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') ||
                         (path.size() >= 3 && path[1] == L':' && path[2] == L'\\');
  return qualified ? path : world.startDirectory + L"\\" + path;
}

struct Expected {
  bool ranToTheEnd;  // false when the own-folder start failed: nothing is read, written or started
  bool openError;    // the one-line report
  bool notText;      // the packaged build's refusal of a file saved as UTF-16, or holding 0x00
  CommandLineModel commandLine;
  std::vector<FieldModel> tokens;
  std::string content;  // the classpath file's bytes as far as they can be read
};

// The scripted platform's code page in a packaged run: code page 932 with a few of its characters, one of
// them ending in 0x5C; every other character beyond ASCII is one it cannot hold.
const CodePageModel kCodePage = {{{L'\u00E9', "\x88\xA2"}, {L'\u8868', "\x95\x5C"}, {L'\u30A2', "\x83\x41"}}, true};

// The scripted world's run options: the packaged build's, or none.
struct Options {
  bool packaged;
  std::string runtimeDirectory;  // with packaged; empty: none
};

RunOptions RunOptionsOf(const Options& options, const FakeWorld& world) {
  if (!options.packaged)
    return RunOptions{
        .packaged = nullptr, .runtimeDirectory = nullptr, .productName = nullptr, .writeFailureMessage = nullptr};
  return RunOptions{.packaged = &world.packaged(),
                    .runtimeDirectory = options.runtimeDirectory.c_str(),
                    .productName = "Dervo",
                    .writeFailureMessage = WriteFailureMessage};
}

Expected Model(const FakeWorld& world, const Options& options) {
  Expected expected{true, false, false, {}, {}, ""};
  const std::vector<std::wstring>& arguments = world.arguments;
  const bool haveVector = world.argumentsAvailable;
  const CodePageModel* codePage = options.packaged ? &kCodePage : nullptr;

  std::wstring absolute;
  const std::wstring* document = nullptr;
  if (options.packaged) {
    if (haveVector && IsQuotedDocument(arguments, codePage) && !arguments[1].empty()) {
      absolute = Absolute(world, arguments[1]);
      document = &absolute;
      expected.ranToTheEnd = Resolvable(arguments[1]) && absolute.size() < kDocumentArgCapacity;
    }
    expected.ranToTheEnd = expected.ranToTheEnd && world.executableDirectoryEnterable;
    if (!expected.ranToTheEnd) return expected;
  }

  const FieldModel defaultFile = {world.entries.count(kPreferred) != 0 ? kPreferred : kFallback, false};
  expected.commandLine = ModelCommandLine(haveVector ? &arguments : nullptr, defaultFile, codePage, document);
  const FieldModel& file = expected.commandLine.classpathFile;
  const auto entry = world.entries.find(file.text);
  expected.openError =
      file.cut || file.text.empty() || entry == world.entries.end() || entry->second.kind != FakeEntry::kFile;
  if (expected.openError) return expected;
  expected.content = entry->second.content;
  if (entry->second.readErrorAt) expected.content = expected.content.substr(0, *entry->second.readErrorAt);
  const TokensModel tokens = ModelTokens(expected.content);
  expected.tokens = tokens.tokens;
  expected.notText = options.packaged && tokens.utf16OrNul;
  return expected;
}

// Builds a scripted world from the input.
Options Script(FuzzedDataProvider& input, FakeWorld& world) {
  Options options = {input.ConsumeBool(), ""};
  if (options.packaged && input.ConsumeBool()) options.runtimeDirectory = "runtime\\bin";
  world.codePageCharacters = kCodePage.characters;
  world.codePage = 932;
  world.argumentsAvailable = input.ConsumeIntegralInRange<int>(0, 15) != 0;
  world.arguments.clear();
  const size_t count = input.ConsumeIntegralInRange<size_t>(0, 5);
  for (size_t index = 0; index < count; ++index) world.arguments.push_back(ConsumeElement(input));

  const size_t entries = input.ConsumeIntegralInRange<size_t>(0, 3);
  for (size_t index = 0; index < entries; ++index) {
    std::string name;
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        name = kPreferred;
        break;
      case 1:
        name = kFallback;
        break;
      case 2:
      case 3:
        // A name the command line gives: after "-cp", or as the third argument.
        if (world.arguments.size() > 2)
          name = Narrow(world.arguments[input.ConsumeBool() ? 2 : world.arguments.size() - 1]).text;
        break;
      default:
        name = input.ConsumeRandomLengthString(16);
    }
    FakeEntry entry;
    entry.kind = input.ConsumeIntegralInRange<int>(0, 7) == 0 ? FakeEntry::kDirectory : FakeEntry::kFile;
    entry.content = ConsumeText(input, 96);
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0)
      entry.readErrorAt = input.ConsumeIntegralInRange<size_t>(0, 20000);
    world.entries[name] = entry;
  }

  const char* const names[] = {".\\javaw.com",
                               "runtime\\bin\\javaw.exe",
                               "runtime\\bin\\java.com",
                               ".\\javaw.exe",
                               ".\\java.exe",
                               ".\\javaw.bat",
                               "C:\\jdk\\bin\\javaw.exe",
                               "C:\\jdk\\bin\\java.cmd",
                               "\\\\host\\share\\javaw.exe"};
  const size_t candidates = input.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t index = 0; index < candidates; ++index) {
    const size_t choice = input.ConsumeIntegralInRange<size_t>(0, std::size(names));
    const std::string name = choice < std::size(names) ? names[choice] : input.ConsumeRandomLengthString(32);
    FakeCandidate candidate;
    candidate.exists = ConsumeOutcome(input);
    candidate.starts = ConsumeOutcome(input);
    candidate.startResult = input.ConsumeIntegral<int32_t>();
    // A process that was started never stands for -1, the value of none.
    if (candidate.startResult == kNoProcess) candidate.startResult = 0;
    world.candidates[name] = candidate;
  }

  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      break;
    case 1:
      world.path = "C:\\jdk\\bin";
      break;
    case 2:
      world.path = "\\\\host\\share;C:\\jdk\\bin";
      break;
    default:
      world.path = ConsumeText(input, 64);
  }
  world.pathUnavailable = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  world.doubleByteCodePage = input.ConsumeBool();
  world.failCreate = input.ConsumeIntegralInRange<int>(0, 7) == 0;
  // The packaged build's report: created in the user's folder, put in place when whole.
  world.failReportCreate = world.failCreate;
  world.failReportPublish = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  if (input.ConsumeIntegralInRange<int>(0, 7) == 0)
    world.failWriteAfter = input.ConsumeIntegralInRange<size_t>(0, 4000);
  world.startDirectory = input.ConsumeBool() ? L"C:\\docs" : ConsumeElement(input);
  world.executableDirectoryEnterable = input.ConsumeIntegralInRange<int>(0, 15) != 0;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  FakeWorld world;
  const Options options = Script(input, world);
  const Expected expected = Model(world, options);

  const int32_t status = RunLauncher(world.platform(), RunOptionsOf(options, world));

  // The packaged build says why when it started nothing, once, after the report; the exact build never
  // shows anything.
  FUZZ_CHECK(world.messages.size() == (options.packaged && status == kNoProcess ? 1u : 0u));
  if (!world.messages.empty()) {
    FUZZ_CHECK(world.messages[0].title == "Dervo");
    // It says where the report is exactly when one was put in place.
    const bool saysWhere = world.messages[0].text.find("\n\nThe launch report is in \"") != std::string::npos;
    FUZZ_CHECK(saysWhere == world.publishedReport.has_value());
    // Shown after the report was written and closed, and after anything was started.
    const auto shown = std::find(world.calls.begin(), world.calls.end(), "show");
    for (auto call = shown; call != world.calls.end(); ++call) FUZZ_CHECK(*call == "show" || *call == "release");
  }
  // A bundled runtime is the only place the VM launcher is looked for.
  if (!options.runtimeDirectory.empty()) {
    FUZZ_CHECK(world.CallsStartingWith("env ").empty());
    for (const std::string& test : world.CallsStartingWith("test "))
      FUZZ_CHECK(test.rfind("test runtime\\bin\\", 0) == 0);
  }

  // Nothing is left open.
  FUZZ_CHECK(world.openFiles == 0);
  FUZZ_CHECK(world.liveVectors == 0);

  // The exit status is -1 exactly when no VM was started, and otherwise what the start gave back.
  const std::vector<std::string> starts = world.CallsStartingWith("start ");
  bool started = false;
  for (size_t index = 0; index < starts.size(); ++index) {
    const FakeCandidate& candidate = world.candidates.at(starts[index].substr(6));
    // Nothing is started after a start that succeeded.
    FUZZ_CHECK(!started);
    started = candidate.starts == Outcome::kSucceeded;
    if (started) FUZZ_CHECK(status == candidate.startResult);
  }
  FUZZ_CHECK((status == kNoProcess) == !started);

  const std::string reportName = options.packaged ? world.ReportPath() : kReportFileName;
  const auto report = world.written.find(reportName);
  if (!expected.ranToTheEnd) {
    // Nothing was looked at in a folder the run did not mean.
    for (const char* call : {"exists ", "open ", "create ", "test ", "env "}) {
      FUZZ_CHECK(world.CallsStartingWith(call).empty());
    }
    FUZZ_CHECK(report == world.written.end() && starts.empty() && status == kNoProcess);
    return 0;
  }
  // The classpath file is opened once, unless its name names no file as it stands.
  const FieldModel& file = expected.commandLine.classpathFile;
  const FieldModel& document = expected.commandLine.documentArg;
  const std::string& vmLauncher = expected.commandLine.vmLauncher;
  const bool openable = !file.cut && !file.text.empty();
  FUZZ_CHECK(world.CallsStartingWith("open ").size() == (openable ? 1u : 0u));
  // The report is created exactly once, and is absent only when it could not be created, or, for the
  // packaged build, when it could not be written whole and put in place.
  FUZZ_CHECK(world.CallsStartingWith("create ").size() == 1);
  if (!options.packaged) FUZZ_CHECK((report == world.written.end()) == world.failCreate);

  std::string lines;
  if (expected.openError) {
    FUZZ_CHECK(starts.empty() && status == kNoProcess);
    FUZZ_CHECK(world.CallsStartingWith("test ").empty());
    lines = "Error opening =" + Line(file.text);
  } else {
    // The file is read no further than its whitespace and what the three token fields can hold: of the
    // bytes asked for, all but that many are whitespace.
    const size_t asked = std::min(world.bytesRequested, expected.content.size());
    size_t whitespace = 0;
    for (size_t index = 0; index < asked; ++index) whitespace += IsModelWhitespace(expected.content[index]) ? 1 : 0;
    FUZZ_CHECK(world.bytesRequested <= whitespace + 3 * kTokenCapacity + 1);

    const bool cut = document.cut || expected.tokens[0].cut || expected.tokens[1].cut || expected.tokens[2].cut;
    // A value that did not fit, or a file the packaged build refuses, means that no VM is even looked for.
    if (cut || expected.notText) FUZZ_CHECK(world.CallsStartingWith("test ").empty() && status == kNoProcess);
    // Every start gets the command line of the values, each whole.
    const std::string commandLine = vmLauncher + " -cp " + expected.tokens[0].text + " " + kLibraryPathOption + " " +
                                    expected.tokens[1].text + " " + expected.tokens[2].text + " " + kEditorMainClass +
                                    " " + document.text;
    for (const std::string& line : world.commandLines) FUZZ_CHECK(line == commandLine);
    lines = Line(std::to_string(status)) + Line(file.text) + Line(expected.tokens[1].text) +
            Line(expected.tokens[2].text) + Line(document.text) + Line(vmLauncher);
  }
  const size_t kept = world.failWriteAfter ? std::min(*world.failWriteAfter, lines.size()) : lines.size();
  if (options.packaged) {
    // Whole, or none at all: a report cut short is never put in place, and no file of its own is left.
    const bool whole = !world.failReportCreate && !world.failReportPublish && kept == lines.size();
    FUZZ_CHECK((report != world.written.end()) == whole);
    FUZZ_CHECK(world.written.count(world.ReportTemporaryPath()) == 0);
    if (whole) FUZZ_CHECK(report->second == lines);
  } else if (report != world.written.end()) {
    // A write that fails cuts the report short; nothing else changes it.
    FUZZ_CHECK(report->second == lines.substr(0, kept));
  }
  return 0;
}
