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
#include <string_view>
#include <vector>

#include "launcher/classpath_file/text_reader.h"
#include "launcher/launch_settings.h"
#include "launcher/launcher.h"
#include "launcher/options_files/options_files.h"
#include "launcher/report/report.h"
#include "launcher/vm_start/program_search.h"
#include "launcher/vm_start/vm_start.h"
#include "tests/fuzz/classpath_tokens_model.h"
#include "tests/fuzz/command_line_model.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/unit/fake_platform.h"

namespace {

constexpr char kPreferred[] = "dervoeditorclasspath";
constexpr char kFallback[] = "classpath";

// Lengths that reach past the fields: an element is its decoded unit repeated this often, a file's text
// (and PATH) a prefix and then a piece repeated this often, so that any of the three tokens can be the one
// that does not fit.
constexpr size_t kElementRepeats[] = {1, 40, 700};
constexpr size_t kTextRepeats[] = {1, 40, 1000};
// An element ends a little past the largest field it can go into, a file a block past three token fields,
// PATH after room for a few folders and one too long for any name: each has reached every limit it can by
// then, and what would follow only repeats what came before.
constexpr size_t kElementLimit = kDocumentArgCapacity + 64;
constexpr size_t kFileLimit = 3 * kTokenCapacity + kTextBlockCapacity;
constexpr size_t kPathLimit = 4 * kPathCandidateLimit;

// Decodes an element into element: 0xFF a b is the code unit a << 8 | b, to reach the units above U+00FF;
// a 0 ends the element, as it would end a C string.
void ConsumeElement(FuzzedDataProvider& input, std::wstring& element) {
  const std::string bytes = input.ConsumeRandomLengthString(48);
  const size_t times = kElementRepeats[input.ConsumeIntegralInRange<size_t>(0, 2)];
  static std::wstring unit;
  unit.clear();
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
  element.clear();
  const size_t end = unit.find(L'\0');
  if (end != std::wstring::npos) {
    // The element ends within its first repeat.
    element.assign(unit, 0, end);
    return;
  }
  element.reserve(std::min(kElementLimit, unit.size() * times));
  for (size_t count = 0; count < times && element.size() < kElementLimit; ++count) element += unit;
  element.resize(std::min(element.size(), kElementLimit));
}

// A text of at most limit bytes: a prefix and a piece, each of up to maxLength bytes, the piece repeated.
void ConsumeText(FuzzedDataProvider& input, size_t maxLength, size_t limit, std::string& text) {
  text = input.ConsumeRandomLengthString(maxLength);
  const std::string piece = input.ConsumeRandomLengthString(maxLength);
  const size_t times = kTextRepeats[input.ConsumeIntegralInRange<size_t>(0, 2)];
  text.reserve(std::min(limit, text.size() + piece.size() * times));
  for (size_t count = 0; count < times && text.size() < limit; ++count) text += piece;
  text.resize(std::min(text.size(), limit));
}

Outcome ConsumeOutcome(FuzzedDataProvider& input) {
  const Outcome outcomes[] = {Outcome::kSucceeded, Outcome::kNotFound, Outcome::kFailed};
  return outcomes[input.ConsumeIntegralInRange<size_t>(0, 2)];
}

// Appends a report line: every line feed, one inside the value too, is written as CR LF.
void AppendLine(std::string& lines, std::string_view value) {
  for (const char byte : value) {
    if (byte == '\n') lines.push_back('\r');
    lines.push_back(byte);
  }
  lines += "\r\n";
}

// Calls the scripted platform logged that begin with prefix, each handed to visit without it.
template <typename Visit>
void ForEachCall(const FakeWorld& world, std::string_view prefix, Visit visit) {
  for (const std::string& call : world.calls) {
    if (std::string_view(call).substr(0, prefix.size()) == prefix) visit(std::string_view(call).substr(prefix.size()));
  }
}

size_t CountCalls(const FakeWorld& world, std::string_view prefix) {
  size_t count = 0;
  ForEachCall(world, prefix, [&count](std::string_view /*rest*/) { ++count; });
  return count;
}

// Whether the fake's absolutePath can make a path of it at all: no name holds one of <>|"*?.
bool Resolvable(std::wstring_view path) { return path.find_first_of(L"<>|\"*?") == std::wstring_view::npos; }

// What the fake's absolutePath makes of a path (the simplified Windows rules of the scripted platform).
void Absolute(const FakeWorld& world, std::wstring_view path, std::wstring& absolute) {
  const bool qualified = (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') ||
                         (path.size() >= 3 && path[1] == L':' && path[2] == L'\\');
  absolute.clear();
  if (!qualified) absolute.append(world.startDirectory).push_back(L'\\');
  absolute.append(path);
}

// The model of a run, kept from one input to the next so that making it allocates nothing once its texts
// have grown.
struct Expected {
  bool ranToTheEnd;  // false when the own-folder start failed: nothing is read, written or started
  bool openError;    // the one-line report
  bool notText;      // the packaged build's refusal of a file saved as UTF-16, or holding 0x00
  // The packaged build's check of the argument files that tokens name ("@name", not "@@"): the files it
  // opens, up to the first that cannot be, and whether one could not.
  size_t argumentFileOpens;
  bool argumentFileMissing;
  CommandLineModel commandLine;
  TokensModel tokens;
  std::string_view content;  // the classpath file's bytes as far as they can be read
  // Working storage: the arguments as the model reads them, and the document made absolute.
  std::vector<std::wstring_view> arguments;
  std::wstring absolute;
};

// The scripted platform's code page in a packaged run: code page 932 with a few of its characters, one of
// them ending in 0x5C, and one of three bytes as code page 65001 writes it; every other character beyond
// ASCII is one it cannot hold. Whether the platform reports 932's lead bytes is scripted too, and quoting
// steps over double-byte characters only then.
const CodePageModel kCodePage = {
    {{L'\u00E9', "\x88\xA2"}, {L'\u8868', "\x95\x5C"}, {L'\u30A2', "\x83\x41"}, {L'\u4E00', "\xE4\xB8\x80"}}, true};
const CodePageModel kCodePageWithoutLeadBytes = {kCodePage.characters, false};

// The scripted world's run options: the packaged build's, or none.
struct Options {
  bool packaged;
  const char* runtimeDirectory;  // with packaged; empty: none
};

RunOptions RunOptionsOf(const Options& options, const FakeWorld& world) {
  if (!options.packaged)
    return RunOptions{.packaged = nullptr,
                      .runtimeDirectory = nullptr,
                      .productName = nullptr,
                      .writeFailureMessage = nullptr,
                      .checkArgumentFiles = nullptr,
                      .shareClassData = nullptr,
                      .launcherVersion = nullptr,
                      .runningEditor = nullptr};
  return RunOptions{.packaged = &world.packaged(),
                    .runtimeDirectory = options.runtimeDirectory,
                    .productName = "Dervo",
                    .writeFailureMessage = WriteFailureMessage,
                    .checkArgumentFiles = CheckArgumentFiles,
                    .shareClassData = nullptr,
                    .launcherVersion = nullptr,
                    .runningEditor = nullptr};
}

// The tokens that name an argument file, as the launcher holds them (up to a 0x00 byte), each opened in
// the install folder until one cannot be.
void ModelArgumentFiles(const FakeWorld& world, Expected& expected) {
  for (const FieldModel& token : expected.tokens.tokens) {
    const std::string_view held(token.text.c_str());
    if (held.empty() || held[0] != '@' || held.starts_with("@@")) continue;
    ++expected.argumentFileOpens;
    const auto named = world.entries.find(std::string(held.substr(1)));
    if (named == world.entries.end() || named->second.kind != FakeEntry::kFile) {
      expected.argumentFileMissing = true;
      return;
    }
  }
}

void Model(const FakeWorld& world, const Options& options, Expected& expected) {
  expected.ranToTheEnd = true;
  expected.openError = false;
  expected.notText = false;
  expected.argumentFileOpens = 0;
  expected.argumentFileMissing = false;
  expected.content = {};
  expected.arguments.assign(world.arguments.begin(), world.arguments.end());
  const std::vector<std::wstring_view>& arguments = expected.arguments;
  const bool haveVector = world.argumentsAvailable;
  const CodePageModel* codePage = !options.packaged          ? nullptr
                                  : world.doubleByteCodePage ? &kCodePage
                                                             : &kCodePageWithoutLeadBytes;

  std::wstring_view absolute;
  const std::wstring_view* document = nullptr;
  if (options.packaged) {
    if (haveVector && IsQuotedDocument(arguments, codePage) && !arguments[1].empty()) {
      Absolute(world, arguments[1], expected.absolute);
      absolute = expected.absolute;
      document = &absolute;
      expected.ranToTheEnd = Resolvable(arguments[1]) && absolute.size() < kDocumentArgCapacity;
    }
    expected.ranToTheEnd = expected.ranToTheEnd && world.executableDirectoryEnterable;
    if (!expected.ranToTheEnd) return;
  }

  static const FieldModel kPreferredFile = {kPreferred, false};
  static const FieldModel kFallbackFile = {kFallback, false};
  const bool preferred = world.entries.find(kPreferredFile.text) != world.entries.end();
  ModelCommandLine(haveVector ? &arguments : nullptr, preferred ? kPreferredFile : kFallbackFile, expected.commandLine,
                   codePage, document);
  const FieldModel& file = expected.commandLine.classpathFile;
  const auto entry = world.entries.find(file.text);
  expected.openError =
      file.cut || file.text.empty() || entry == world.entries.end() || entry->second.kind != FakeEntry::kFile;
  if (expected.openError) return;
  expected.content = entry->second.content;
  if (entry->second.readErrorAt) expected.content = expected.content.substr(0, *entry->second.readErrorAt);
  ModelTokens(expected.content, expected.tokens);
  expected.notText = options.packaged && expected.tokens.utf16OrNul;
  if (options.packaged) ModelArgumentFiles(world, expected);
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
  for (size_t index = 0; index < count; ++index) ConsumeElement(input, world.arguments.emplace_back());

  const size_t entries = input.ConsumeIntegralInRange<size_t>(0, 3);
  for (size_t index = 0; index < entries; ++index) {
    std::string name;
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        name = kPreferred;
        break;
      case 1:
        name = kFallback;
        break;
      case 2:
      case 3:
        // A name the command line gives: after "-cp", or as the third argument.
        if (world.arguments.size() > 2) {
          NarrowedText narrowed{};
          Narrow(world.arguments[input.ConsumeBool() ? 2 : world.arguments.size() - 1], nullptr, narrowed);
          name = narrowed.text;
        }
        break;
      case 4:
        // An argument file that a token may name.
        name = "vm.args";
        break;
      default:
        name = input.ConsumeRandomLengthString(16);
    }
    FakeEntry& entry = world.entries[name];
    entry = FakeEntry{};
    entry.kind = input.ConsumeIntegralInRange<int>(0, 7) == 0 ? FakeEntry::kDirectory : FakeEntry::kFile;
    ConsumeText(input, 96, kFileLimit, entry.content);
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0)
      entry.readErrorAt = input.ConsumeIntegralInRange<size_t>(0, 20000);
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
      ConsumeText(input, 64, kPathLimit, world.path.emplace());
  }
  world.pathUnavailable = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  world.doubleByteCodePage = input.ConsumeBool();
  world.failCreate = input.ConsumeIntegralInRange<int>(0, 7) == 0;
  // The packaged build's report: created in the user's folder, put in place when whole.
  world.failReportCreate = world.failCreate;
  world.failReportPublish = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  if (input.ConsumeIntegralInRange<int>(0, 7) == 0)
    world.failWriteAfter = input.ConsumeIntegralInRange<size_t>(0, 4000);
  if (!input.ConsumeBool()) ConsumeElement(input, world.startDirectory);
  world.executableDirectoryEnterable = input.ConsumeIntegralInRange<int>(0, 15) != 0;
  return options;
}

// Kept from one input to the next, so that a run allocates no more than the scripted world itself does.
Expected expected;
std::string lines;
std::string commandLine;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  FakeWorld world;
  const Options options = Script(input, world);
  Model(world, options, expected);

  const int32_t status = RunLauncher(world.platform(), RunOptionsOf(options, world));

  // The packaged build says why when it started nothing, once, after the report; the exact build never
  // shows anything.
  FUZZ_CHECK(world.messages.size() == (options.packaged && status == kNoProcess ? 1u : 0u));
  if (!world.messages.empty()) {
    FUZZ_CHECK(world.messages[0].title == "Dervo");
    // It says where the report is exactly when one was put in place: in a paragraph of its own at the
    // end. A name in the message may hold that sentence too, but every message ends in words of its own.
    const std::string& text = world.messages[0].text;
    const std::string saysWhere = "\n\nThe launch report is in \"" + world.ReportPath() + "\".";
    FUZZ_CHECK(text.ends_with(saysWhere) == world.publishedReport.has_value());
    // Shown after the report was written and closed, and after anything was started.
    const auto shown = std::find(world.calls.begin(), world.calls.end(), "show");
    for (auto call = shown; call != world.calls.end(); ++call) FUZZ_CHECK(*call == "show" || *call == "release");
  }
  // A bundled runtime is the only place the VM launcher is looked for.
  if (options.runtimeDirectory[0] != '\0') {
    FUZZ_CHECK(CountCalls(world, "env ") == 0);
    ForEachCall(world, "test ", [](std::string_view name) { FUZZ_CHECK(name.rfind("runtime\\bin\\", 0) == 0); });
  }

  // Nothing is left open.
  FUZZ_CHECK(world.openFiles == 0);
  FUZZ_CHECK(world.liveVectors == 0);

  // The exit status is -1 exactly when no VM was started, and otherwise what the start gave back.
  bool started = false;
  ForEachCall(world, "start ", [&](std::string_view program) {
    const FakeCandidate& candidate = world.candidates.at(std::string(program));
    // Nothing is started after a start that succeeded.
    FUZZ_CHECK(!started);
    started = candidate.starts == Outcome::kSucceeded;
    if (started) FUZZ_CHECK(status == candidate.startResult);
  });
  FUZZ_CHECK((status == kNoProcess) == !started);
  const size_t starts = CountCalls(world, "start ");

  const std::string reportName = options.packaged ? world.ReportPath() : kReportFileName;
  const auto report = world.written.find(reportName);
  if (!expected.ranToTheEnd) {
    // Nothing was looked at in a folder the run did not mean.
    for (const char* call : {"exists ", "open ", "create ", "test ", "env "}) FUZZ_CHECK(CountCalls(world, call) == 0);
    FUZZ_CHECK(report == world.written.end() && starts == 0 && status == kNoProcess);
    return 0;
  }
  // The classpath file is opened once, unless its name names no file as it stands.
  const FieldModel& file = expected.commandLine.classpathFile;
  const FieldModel& document = expected.commandLine.documentArg;
  const std::string& vmLauncher = expected.commandLine.vmLauncher;
  const FieldModel* const tokens = expected.tokens.tokens;
  const bool openable = !file.cut && !file.text.empty();
  FUZZ_CHECK(CountCalls(world, "open ") == (openable ? 1u : 0u) + expected.argumentFileOpens);
  // The report is created exactly once, and is absent only when it could not be created, or, for the
  // packaged build, when it could not be written whole and put in place.
  FUZZ_CHECK(CountCalls(world, "create ") == 1);
  if (!options.packaged) FUZZ_CHECK((report == world.written.end()) == world.failCreate);

  lines.clear();
  if (expected.openError) {
    FUZZ_CHECK(starts == 0 && status == kNoProcess);
    FUZZ_CHECK(CountCalls(world, "test ") == 0);
    lines = "Error opening =";
    AppendLine(lines, file.text);
  } else {
    // The file is read no further than its whitespace and what the three token fields can hold: of the
    // bytes asked for, all but that many are whitespace.
    const size_t asked = std::min(world.bytesRequested, expected.content.size());
    size_t whitespace = 0;
    for (size_t index = 0; index < asked; ++index) whitespace += IsModelWhitespace(expected.content[index]) ? 1 : 0;
    FUZZ_CHECK(world.bytesRequested <= whitespace + 3 * kTokenCapacity + 1);

    const bool cut = document.cut || tokens[0].cut || tokens[1].cut || tokens[2].cut;
    // A value that did not fit, or a file the packaged build refuses, means that no VM is even looked for.
    if (cut || expected.notText || expected.argumentFileMissing)
      FUZZ_CHECK(CountCalls(world, "test ") == 0 && status == kNoProcess);
    // Every start gets the command line of the values, each whole.
    commandLine = vmLauncher;
    for (const std::string_view argument :
         {std::string_view("-cp"), std::string_view(tokens[0].text), std::string_view(kLibraryPathOption),
          std::string_view(tokens[1].text), std::string_view(tokens[2].text), std::string_view(kEditorMainClass),
          std::string_view(document.text)}) {
      commandLine.push_back(' ');
      commandLine.append(argument);
    }
    for (const std::string& line : world.commandLines) FUZZ_CHECK(line == commandLine);
    AppendLine(lines, std::to_string(status));
    AppendLine(lines, file.text);
    AppendLine(lines, tokens[1].text);
    AppendLine(lines, tokens[2].text);
    AppendLine(lines, document.text);
    AppendLine(lines, vmLauncher);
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
    FUZZ_CHECK(report->second == std::string_view(lines).substr(0, kept));
  }
  return 0;
}
