// The packaged build's hand-over of a document to an editor of the same install that is running already
// (docs/running-editor.md), instead of a second VM: the decision and its steps, over the packaged
// platform's operations alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launch_settings.h"
#include "platform/platform.h"

// How long a launcher waits for a running editor to claim its request, for a new editor's lock while
// another launcher starts it, and after how long a "starting" marker counts as left behind.
inline constexpr uint32_t kClaimWaitMilliseconds = 2000;
inline constexpr uint32_t kNewEditorWaitMilliseconds = 10000;
inline constexpr uint32_t kStaleStartingMilliseconds = 10000;
// The pause between two looks at a request that waits for its claim.
inline constexpr uint32_t kPollMilliseconds = 1;

// The VM option that tells the editor its folder; the path follows it between quotes.
inline constexpr char kEditorFolderOption[] = "-Ddervo.instance.folder=";
// It is one of the VM options the packaged build's stages add: a folder whose option does not fit one
// is not handed over at all.
inline constexpr size_t kEditorOptionCapacity = kAddedVmOptionCapacity;
inline constexpr size_t kEditorLineCapacity = kRunningEditorLineCapacity;

// What a run asks of the running editor.
struct EditorRequest {
  const char* productName;  // UTF-8: names the user's folder for the product
  const wchar_t* document;  // the document made absolute; null: none
  bool front;               // no document at all: the editor is only brought to the front
};

// What the hand-over gave, for the VM's start and the report.
struct RunningEditor {
  bool handedOver;                       // the editor took the document: no VM is started
  uint32_t editorProcessId;              // the running editor's, when one was found
  bool ownsStarting;                     // this run made "starting" and starts the new editor
  char vmOption[kEditorOptionCapacity];  // the folder option of the VM; empty: none
  char firstLine[kEditorLineCapacity];   // with handedOver: the report's first line, "running:<pid>"
  char reportLine[kEditorLineCapacity];  // what it did, the report's "running-editor" line; empty: none
};

// Looks for a running editor of this install and hands it request; otherwise prepares the VM's start
// (its folder option, "starting" when this run starts the new editor). editor is written whole.
void HandOverToRunningEditor(const Platform& platform, const PackagedPlatform& packaged, const EditorRequest& request,
                             RunningEditor& editor);

// After the VM's start: a run that made "starting" and started no VM removes it, so that the launchers
// that wait for a new editor stop waiting.
void EndRunningEditorStart(const PackagedPlatform& packaged, const RunningEditor& editor, bool vmStarted);

// The two steps, reached through the run options, so that only a build with the hand-over holds them.
struct RunningEditorStage {
  void (*handOver)(const Platform& platform, const PackagedPlatform& packaged, const EditorRequest& request,
                   RunningEditor& editor);
  void (*endStart)(const PackagedPlatform& packaged, const RunningEditor& editor, bool vmStarted);
};
inline constexpr RunningEditorStage kRunningEditorStage = {HandOverToRunningEditor, EndRunningEditorStart};
