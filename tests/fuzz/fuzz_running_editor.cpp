// The running editor's request and the launcher's decision. Byte 0 chooses:
//   0: the rest is a file an editor reads, in a buffer of its exact size: ReadRequest accepts it exactly
//      when a model of the form (written apart from the parser) does, and what it reads is what it got.
//   1: byte 1 is a capacity, the rest a document: WriteRequest writes a request that reads back as that
//      document, or refuses one that the model says no request can hold or that does not fit.
//   2: bytes 1 to 9 script a world (an editor that holds its lock or not, claims or not and when, wins the
//      race against the take-back, a "starting" marker and its age, a new editor that locks later, a
//      folder that is not the user's alone, a lock that cannot be tested, no document); a whole packaged
//      run over it must give the document to exactly one of the editor and a VM of its own, leave no
//      request behind and wait no longer than the bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/launcher.h"
#include "launcher/options_files/options_files.h"
#include "launcher/running_editor/request.h"
#include "launcher/running_editor/running_editor.h"
#include "tests/fuzz/fenced_arena.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/unit/fake_platform.h"

namespace {

// Well-formed UTF-8 by the table of RFC 3629: the ranges each byte of a sequence may take.
bool ModelUtf8(std::string_view text) {
  size_t index = 0;
  while (index < text.size()) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(index);
    size_t length = 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead <= 0x7F) {
      ++index;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead == 0xE0)
      length = 3, low = 0xA0;
    else if (lead == 0xED)
      length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
      length = 3;
    else if (lead == 0xF0)
      length = 4, low = 0x90;
    else if (lead == 0xF4)
      length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
      length = 4;
    else
      return false;
    if (text.size() - index < length) return false;
    if (byte(index + 1) < low || byte(index + 1) > high) return false;
    for (size_t next = 2; next < length; ++next) {
      if (byte(index + next) < 0x80 || byte(index + next) > 0xBF) return false;
    }
    index += length;
  }
  return true;
}

bool ModelPath(std::string_view path) {
  return !path.empty() && path.find('\n') == std::string_view::npos && path.find('\0') == std::string_view::npos &&
         ModelUtf8(path);
}

void CheckRead(std::string_view bytes, FencedArena& arena) {
  const char* file = arena.Copy(bytes.data(), bytes.size());
  Request request = {};
  const bool read = ReadRequest(file, bytes.size(), &request);
  const std::string_view header = "dervo-request 1\n";
  bool model = false;
  std::string_view path;
  if (bytes.size() <= kLargestRequest && bytes.substr(0, header.size()) == header) {
    const std::string_view rest = bytes.substr(header.size());
    if (rest == "front\n") model = true;
    if (rest.size() > 6 && rest.substr(0, 5) == "open\n" && rest.back() == '\n') {
      path = rest.substr(5, rest.size() - 6);
      model = ModelPath(path);
    }
  }
  FUZZ_CHECK(read == model);
  if (!read) return;
  FUZZ_CHECK((request.action == RequestAction::kFront) == path.empty());
  if (request.action == RequestAction::kOpen) FUZZ_CHECK(std::string_view(request.path, request.pathLength) == path);
}

void CheckWrite(size_t capacity, std::string_view document, FencedArena& arena) {
  const std::string text(document.substr(0, document.find('\0')));
  char* buffer = arena.Place<char>(capacity);
  const size_t length = WriteRequest(text.c_str(), buffer, capacity);
  const size_t needed = sizeof kRequestHeader - 1 + 5 + text.size() + 1;
  FUZZ_CHECK((length != 0) == (ModelPath(text) && needed <= capacity));
  if (length == 0) return;
  FUZZ_CHECK(length == needed);
  Request request = {};
  FUZZ_CHECK(ReadRequest(buffer, length, &request));
  FUZZ_CHECK(request.action == RequestAction::kOpen && std::string_view(request.path, request.pathLength) == text);
}

void CheckDecision(const uint8_t* script, size_t size) {
  uint8_t at[10] = {};
  for (size_t index = 0; index < sizeof at && index < size; ++index) at[index] = script[index];
  FakeWorld world;
  world.entries["dervoeditorclasspath"] = FakeEntry{FakeEntry::kFile, "cp o1 o2", {}};
  world.candidates[".\\javaw.exe"] = FakeCandidate{.startResult = 0x60};
  const bool document = (at[0] & 1) == 0;
  world.arguments =
      document ? std::vector<std::wstring>{L"dervo", L"C:\\docs\\x.dvt"} : std::vector<std::wstring>{L"dervo"};
  if ((at[0] & 2) != 0) world.editorLock = 700u + at[1];
  world.editorClaims = (at[0] & 4) != 0;
  world.editorWinsTakeBack = (at[0] & 8) != 0;
  world.editorLockUnreadable = (at[0] & 0x10) != 0;
  if ((at[0] & 0x20) != 0) world.editorFolder = EditorFolder::kNotUsersAlone;
  world.claimDelay = at[2] * 16u;
  if ((at[3] & 1) != 0) {
    world.written["editor/starting"] = "";
    world.editorWrittenAt["starting"] = world.clock - (at[4] * 64u);
  }
  if ((at[3] & 2) != 0) world.newEditorLocksAt = world.clock + at[5] * 64u;
  if ((at[3] & 4) != 0) world.startingRemovedAt = world.clock + at[6] * 64u;
  const RunOptions options = {.packaged = &world.packaged(),
                              .runtimeDirectory = "",
                              .productName = "Dervo",
                              .writeFailureMessage = WriteFailureMessage,
                              .checkArgumentFiles = CheckArgumentFiles,
                              .shareClassData = nullptr,
                              .launcherVersion = nullptr,
                              .runningEditor = &kRunningEditorStage};
  const uint32_t started = world.clock;
  const int32_t status = RunLauncher(world.platform(), options);
  const std::string& report = world.written.at(world.ReportPath());
  const bool handedOver = report.rfind("running:", 0) == 0;
  // The document reaches exactly one of them.
  FUZZ_CHECK(world.editorReceived.size() <= 1);
  FUZZ_CHECK(handedOver == (world.editorReceived.size() == 1));
  FUZZ_CHECK(handedOver != (world.commandLines.size() == 1));
  FUZZ_CHECK(handedOver == (status == 0));
  if (handedOver)
    FUZZ_CHECK(world.editorReceived[0] ==
               (document ? "dervo-request 1\nopen\nC:\\docs\\x.dvt\n" : "dervo-request 1\nfront\n"));
  // No request is left behind; only the marker of a launcher that starts the editor stays.
  for (const std::string& name : world.EditorEntries()) FUZZ_CHECK(name == "starting");
  FUZZ_CHECK(world.clock - started <= kNewEditorWaitMilliseconds + kClaimWaitMilliseconds + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static FencedArena arena;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckRead(rest, arena);
      break;
    case 1:
      if (!rest.empty()) CheckWrite(static_cast<unsigned char>(rest[0]) + 1u, rest.substr(1), arena);
      break;
    default:
      CheckDecision(data + 1, size - 1);
      break;
  }
  arena.Clear();
  return 0;
}
