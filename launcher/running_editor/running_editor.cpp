#include "launcher/running_editor/running_editor.h"

#include "launcher/bounded_text.h"
#include "launcher/command_line/command_line.h"
#include "launcher/running_editor/request.h"

namespace {

constexpr char kStarting[] = "starting";
// A request holds a document of documentArg's length, each unit three bytes of UTF-8 at most.
constexpr size_t kDocumentUtf8Capacity = 3 * kDocumentArgCapacity + 1;
constexpr size_t kRequestBufferCapacity = kDocumentUtf8Capacity + sizeof kRequestHeader + 8;
constexpr size_t kEntryNameCapacity = 64;

// One hand-over in progress: the tables, what it writes, and the names of its request.
struct HandOver {
  const Platform* platform;
  const PackagedPlatform* packaged;
  RunningEditor* editor;
  char outbox[kEntryNameCapacity];  // outbox/<name>: where the request is written
  char inbox[kEntryNameCapacity];   // inbox/<name>: where it waits for the editor
  char back[kEntryNameCapacity];    // outbox/<name>.back: where a request taken back goes
};

// Sets line to text, then number in decimal when withNumber.
void SetLine(char (&line)[kEditorLineCapacity], const char* text, uint32_t number = 0, bool withNumber = false) {
  TextWriter writer = StartText(line, sizeof line);
  PutText(writer, text);
  if (withNumber) PutDecimal(writer, number);
  static_cast<void>(EndText(writer));
}

void SetEntryName(char (&entry)[kEntryNameCapacity], const char* folder, uint32_t process, uint32_t unique,
                  const char* suffix) {
  TextWriter writer = StartText(entry, sizeof entry);
  PutText(writer, folder);
  PutDecimal(writer, process);
  PutByte(writer, '-');
  PutDecimal(writer, unique);
  PutText(writer, kRequestSuffix);
  PutText(writer, suffix);
  static_cast<void>(EndText(writer));
}

uint32_t Now(const HandOver& hand) { return hand.packaged->monotonicMilliseconds(hand.packaged->context); }

Outcome TestLock(const HandOver& hand, uint32_t* processId) {
  *processId = 0;
  return hand.packaged->testEditorLock(hand.packaged->context, processId);
}

bool Exists(const HandOver& hand, const char* name) {
  uint32_t age = 0;
  return hand.packaged->editorEntryAge(hand.packaged->context, name, &age) != Outcome::kNotFound;
}

// The editor has the document: the run ends with the report that says so, and no VM.
void Taken(const HandOver& hand, uint32_t processId, const char* how) {
  RunningEditor& editor = *hand.editor;
  editor.handedOver = true;
  editor.editorProcessId = processId;
  editor.vmOption[0] = '\0';
  SetLine(editor.firstLine, "running:", processId, true);
  SetLine(editor.reportLine, how, processId, true);
}

// Writes the request into the outbox and renames it into the inbox in one step, so that the editor never
// reads half of one.
bool Post(const HandOver& hand, const char* text, size_t length) {
  const PackagedPlatform& packaged = *hand.packaged;
  FileHandle file = 0;
  if (!packaged.createEditorEntry(packaged.context, hand.outbox, &file)) return false;
  const bool written = hand.platform->writeBytes(hand.platform->context, file, text, length);
  hand.platform->closeFile(hand.platform->context, file);
  if (written && packaged.renameEditorEntry(packaged.context, hand.outbox, hand.inbox) == Outcome::kSucceeded)
    return true;
  static_cast<void>(packaged.removeEditorEntry(packaged.context, hand.outbox));
  SetLine(hand.editor->reportLine, "request not written");
  return false;
}

// The editor did not claim the request in time: one rename takes it back, or fails because the editor
// renamed it first. Exactly one of the two succeeds, so the document is never lost nor opened twice.
void TakeBack(const HandOver& hand, uint32_t processId) {
  const PackagedPlatform& packaged = *hand.packaged;
  switch (packaged.renameEditorEntry(packaged.context, hand.inbox, hand.back)) {
    case Outcome::kSucceeded:
      static_cast<void>(packaged.removeEditorEntry(packaged.context, hand.back));
      if (processId == 0) {
        SetLine(hand.editor->reportLine, "no editor started");
      } else {
        SetLine(hand.editor->reportLine, "not taken from ", processId, true);
      }
      return;
    case Outcome::kNotFound:
      Taken(hand, processId, "taken by ");
      return;
    case Outcome::kFailed:
      // Still in the inbox, where an editor takes it; a VM of its own could open it a second time.
      Taken(hand, processId, "left in the inbox for ");
      return;
  }
}

// Offers the request to the editor that holds the lock, and waits for its claim.
void Offer(const HandOver& hand, const char* text, size_t length, uint32_t processId) {
  // Before the request can be claimed: the editor may bring its window up at once.
  hand.packaged->allowToFront(hand.packaged->context, processId);
  if (!Post(hand, text, length)) return;
  const uint32_t start = Now(hand);
  while (Exists(hand, hand.inbox)) {
    if (Now(hand) - start >= kClaimWaitMilliseconds) {
      TakeBack(hand, processId);
      return;
    }
    hand.packaged->sleepMilliseconds(hand.packaged->context, kPollMilliseconds);
  }
  Taken(hand, processId, "taken by ");
}

// Another launcher starts the editor: the request waits in the inbox, which the new editor reads before
// anything else, for its lock and then for its claim. A "starting" that goes while no editor holds the
// lock means that editor never came: the request is taken back at once.
void WaitForNewEditor(const HandOver& hand, const char* text, size_t length) {
  if (!Post(hand, text, length)) return;
  const PackagedPlatform& packaged = *hand.packaged;
  uint32_t processId = 0;
  uint32_t since = Now(hand);
  uint32_t bound = kNewEditorWaitMilliseconds;
  bool locked = false;
  while (Exists(hand, hand.inbox)) {
    if (!locked) {
      // Looked at before the lock: the editor locks before it removes the marker.
      const bool startingGone = !Exists(hand, kStarting);
      locked = TestLock(hand, &processId) == Outcome::kSucceeded;
      if (!locked && startingGone) break;
      if (locked) {
        packaged.allowToFront(packaged.context, processId);
        since = Now(hand);
        bound = kClaimWaitMilliseconds;
      }
    }
    if (Now(hand) - since >= bound) break;
    packaged.sleepMilliseconds(packaged.context, kPollMilliseconds);
  }
  if (Exists(hand, hand.inbox)) {
    TakeBack(hand, processId);
    return;
  }
  if (!locked) static_cast<void>(TestLock(hand, &processId));
  Taken(hand, processId, "taken by ");
}

// Makes "starting", in place of one left behind by a launcher or an editor that died; true when this
// run made it.
bool ClaimStarting(const HandOver& hand) {
  const PackagedPlatform& packaged = *hand.packaged;
  for (int attempt = 0; attempt < 2; ++attempt) {
    FileHandle file = 0;
    if (packaged.createEditorEntry(packaged.context, kStarting, &file)) {
      hand.platform->closeFile(hand.platform->context, file);
      return true;
    }
    uint32_t age = 0;
    const Outcome found = packaged.editorEntryAge(packaged.context, kStarting, &age);
    if (found == Outcome::kSucceeded && age < kStaleStartingMilliseconds) return false;
    if (found == Outcome::kSucceeded) static_cast<void>(packaged.removeEditorEntry(packaged.context, kStarting));
  }
  return false;
}

void Decide(const HandOver& hand, const char* text, size_t length) {
  uint32_t processId = 0;
  switch (TestLock(hand, &processId)) {
    case Outcome::kSucceeded:
      Offer(hand, text, length, processId);
      return;
    case Outcome::kFailed:
      SetLine(hand.editor->reportLine, "lock not readable");
      return;
    case Outcome::kNotFound:
      break;
  }
  if (!ClaimStarting(hand)) {
    WaitForNewEditor(hand, text, length);
    return;
  }
  // An editor that took its lock and removed the last "starting" just before this run made its own is
  // seen now: it locks before it removes the marker.
  if (TestLock(hand, &processId) == Outcome::kSucceeded) {
    static_cast<void>(hand.packaged->removeEditorEntry(hand.packaged->context, kStarting));
    Offer(hand, text, length, processId);
    return;
  }
  hand.editor->ownsStarting = true;
  SetLine(hand.editor->reportLine, "starting a new editor");
}

// The editor's folder for this install: its name from the install folder's full path (the current
// directory, once entered) in UTF-8.
bool OpenFolder(const PackagedPlatform& packaged, const char* productName, wchar_t* folder, size_t capacity,
                RunningEditor& editor) {
  char utf8[kDocumentUtf8Capacity];
  if (!packaged.currentDirectory(packaged.context, folder, capacity)) {
    SetLine(editor.reportLine, "no folder");
    return false;
  }
  packaged.displayArgument(packaged.context, folder, utf8, sizeof utf8);
  char name[kEditorNameCapacity];
  WriteEditorName(InstallHash(utf8), name);
  switch (packaged.openEditorFolder(packaged.context, productName, name, folder, capacity)) {
    case EditorFolder::kReady:
      return true;
    case EditorFolder::kNotUsersAlone:
      SetLine(editor.reportLine, "folder not the user's alone");
      return false;
    case EditorFolder::kUnavailable:
      break;
  }
  SetLine(editor.reportLine, "no folder");
  return false;
}

// The VM's option, narrowed like a document: by its short name where the code page cannot hold it.
bool WriteFolderOption(const Platform& platform, const PackagedPlatform& packaged, const wchar_t* folder,
                       RunningEditor& editor) {
  char narrowed[kDocumentArgCapacity];
  uint32_t character = 0;
  Narrowed result = packaged.narrowArgument(packaged.context, folder, narrowed, sizeof narrowed, &character);
  wchar_t shortFolder[kDocumentArgCapacity];
  if (result == Narrowed::kUnrepresentable &&
      packaged.shortPath(packaged.context, folder, shortFolder, kDocumentArgCapacity))
    result = packaged.narrowArgument(packaged.context, shortFolder, narrowed, sizeof narrowed, &character);
  TextWriter writer = StartText(editor.vmOption, sizeof editor.vmOption);
  PutText(writer, kEditorFolderOption);
  QuoteDocument(narrowed, false, writer, &platform);
  const bool cut = EndText(writer);
  if (!cut && result == Narrowed::kWhole) return true;
  editor.vmOption[0] = '\0';
  // Too long for the room the VM's added options have: the editor would never learn its folder.
  SetLine(editor.reportLine, cut || result == Narrowed::kCut ? "folder too long" : "folder not held by the code page");
  return false;
}

// The request's text; 0 when the document cannot be written as the user's own name.
size_t ComposeRequest(const PackagedPlatform& packaged, const EditorRequest& request, char* text, size_t capacity) {
  if (request.document == nullptr) return WriteRequest(nullptr, text, capacity);
  char utf8[kDocumentUtf8Capacity];
  if (!packaged.exactText(packaged.context, request.document, utf8, sizeof utf8)) return 0;
  return WriteRequest(utf8, text, capacity);
}

}  // namespace

void HandOverToRunningEditor(const Platform& platform, const PackagedPlatform& packaged, const EditorRequest& request,
                             RunningEditor& editor) {
  editor = RunningEditor{};
  wchar_t folder[kDocumentArgCapacity];
  if (!OpenFolder(packaged, request.productName, folder, kDocumentArgCapacity, editor) ||
      !WriteFolderOption(platform, packaged, folder, editor))
    return;
  // A command line of another form (a classpath file named on it) starts its VM as it always did.
  if (request.document == nullptr && !request.front) return;
  char text[kRequestBufferCapacity];
  const size_t length = ComposeRequest(packaged, request, text, sizeof text);
  if (length == 0) {
    SetLine(editor.reportLine, "document not handed over");
    return;
  }
  HandOver hand = {&platform, &packaged, &editor, {}, {}, {}};
  const uint32_t process = packaged.processId(packaged.context);
  const uint32_t unique = packaged.monotonicMilliseconds(packaged.context);
  SetEntryName(hand.outbox, "outbox/", process, unique, "");
  SetEntryName(hand.inbox, "inbox/", process, unique, "");
  SetEntryName(hand.back, "outbox/", process, unique, ".back");
  Decide(hand, text, length);
}

void EndRunningEditorStart(const PackagedPlatform& packaged, const RunningEditor& editor, bool vmStarted) {
  if (editor.ownsStarting && !vmStarted) static_cast<void>(packaged.removeEditorEntry(packaged.context, kStarting));
}
