#include "launcher/launcher.h"

#include "launcher/class_data_sharing/class_data_sharing.h"
#include "launcher/classpath_file/classpath_file.h"
#include "launcher/command_line/command_line.h"
#include "launcher/failure/failure_message.h"
#include "launcher/launch_settings.h"
#include "launcher/options_files/options_files.h"
#include "launcher/report/report.h"
#include "launcher/running_editor/running_editor.h"
#include "launcher/start_directory/start_directory.h"
#include "launcher/vm_start/vm_start.h"

namespace {

// Everything of one run that outlives its stages, owned by RunLauncher.
struct RunState {
  const Platform* platform;
  ArgumentVector vector;
  ArgumentVector* obtained;  // &vector, or null when no vector could be obtained or it was released
  LaunchSettings settings;
  RunFailure failure;
  // The packaged build's document made absolute, which the analysis narrows in place of the argument.
  wchar_t absoluteDocument[kAbsoluteDocumentCapacity];
  // The name a failure is about, kept past the release of the vector it may come from.
  wchar_t failureName[kAbsoluteDocumentCapacity];
  // The packaged build's options files, which a failure may name.
  OptionsFiles optionsFiles;
  // What the packaged build's hand-over to a running editor gave; written only when it is built in.
  RunningEditor runningEditor;
};

void Release(RunState& run) {
  if (run.obtained != nullptr) run.platform->releaseArgumentVector(run.platform->context, &run.vector);
  run.obtained = nullptr;
}

// Points failure.name at a copy of its own, cut to fit, since it may point into the argument vector.
void KeepFailureName(RunState& run) {
  const wchar_t* name = run.failure.name;
  if (name == nullptr || name == run.failureName) return;
  size_t length = 0;
  for (; name[length] != 0 && length + 1 < kAbsoluteDocumentCapacity; ++length) run.failureName[length] = name[length];
  run.failureName[length] = 0;
  run.failure.name = run.failureName;
}

// The packaged build tells the user why nothing was started; the exact build says nothing.
void ShowFailure(const RunOptions& options, const RunState& run) {
  if (options.packaged == nullptr || options.writeFailureMessage == nullptr ||
      run.failure.reason == FailureReason::kNone)
    return;
  char message[kFailureMessageCapacity];
  TextWriter writer = StartText(message, sizeof message);
  options.writeFailureMessage(run.failure, run.settings, *options.packaged, options.runtimeDirectory, writer);
  // A message cut to its buffer still says what went wrong.
  static_cast<void>(EndText(writer));
  options.packaged->showFailure(options.packaged->context, options.productName, message);
}

bool HasRuntimeDirectory(const RunOptions& options) {
  return options.runtimeDirectory != nullptr && options.runtimeDirectory[0] != '\0';
}

// The packaged build's first step, before anything else is looked at, so that every relative name below
// means the install folder: the document made absolute, then its own folder entered. False ends the run.
bool EnterInstallFolder(const RunOptions& options, const Narrowing& narrowing, RunState& run,
                        const wchar_t** document) {
  *document = nullptr;
  if (options.packaged == nullptr) return true;
  RunFailure& failure = run.failure;
  switch (EnterOwnDirectory(*options.packaged, run.obtained, narrowing, run.absoluteDocument, document)) {
    case OwnDirectory::kEntered:
      return true;
    case OwnDirectory::kDocumentInvalid:
      failure.reason = FailureReason::kDocumentInvalid;
      failure.name = run.obtained->elements[1];
      return false;
    case OwnDirectory::kDocumentTooLong:
      failure.reason = FailureReason::kValueTooLong;
      failure.value = LaunchValue::kDocument;
      failure.name = run.obtained->elements[1];
      return false;
    case OwnDirectory::kFolderNotEntered:
      failure.reason = FailureReason::kOwnFolderNotEntered;
      return false;
  }
  return false;
}

// Reads the classpath file; when it cannot be opened, says why and writes the one-line report. A name
// that did not fit is not the file that was asked for: it counts as one that cannot be opened.
bool ReadTheClasspathFile(const Platform& platform, const RunOptions& options, RunState& run, RunFindings& findings) {
  LaunchSettings& settings = run.settings;
  const bool packaged = options.packaged != nullptr;
  findings.classpathFileOpened =
      !settings.classpathFile.cut &&
      ReadClasspathFile(platform, settings, kTextBlockCapacity, packaged ? &findings.classpathFileNotText : nullptr);
  if (findings.classpathFileOpened) return true;
  // Whether it is missing or there but unreadable tells the user what to do.
  findings.classpathFileExists = packaged && settings.classpathFile.text[0] != '\0' &&
                                 platform.entryExists(platform.context, settings.classpathFile.text);
  FindWhyNotToStart(settings, findings, run.failure);
  run.failure.reportWritten = WriteOpenErrorReport(platform, settings, {options.packaged, options.productName});
  return false;
}

// The packaged build's checks of what the VM would be given, and its options files, before the argument
// vector is released: no argument file that the VM cannot read ever reaches it.
void CheckPackagedStart(const Platform& platform, const RunOptions& options, RunState& run, RunFindings& findings) {
  if (options.packaged == nullptr) return;
  const PackagedPlatform& packaged = *options.packaged;
  if (HasRuntimeDirectory(options)) findings.installFolderCharacter = InstallFolderCharacterNotHeld(packaged);
  if (options.checkArgumentFiles == nullptr) return;
  options.checkArgumentFiles(platform, packaged, options.productName, run.settings, run.optionsFiles);
  findings.missingArgumentFile = run.optionsFiles.missingArgumentFile;
  findings.optionsFileNotText = run.optionsFiles.notText;
}

// The packaged build's class-data sharing, for a VM that is about to start from the bundled runtime:
// after the options files were handed over, which may take the sharing into their own hands.
void ShareClassData(const Platform& platform, const RunOptions& options, RunState& run) {
  if (options.packaged == nullptr || options.shareClassData == nullptr || !HasRuntimeDirectory(options) ||
      run.failure.reason != FailureReason::kNone)
    return;
  const SharingRun sharing = {options.runtimeDirectory, options.productName,
                              options.launcherVersion != nullptr ? options.launcherVersion : ""};
  options.shareClassData(platform, *options.packaged, sharing, run.settings);
}

// Starts the VM when nothing stands against it (never with a value that did not fit), then reports.
int32_t StartAndReport(const Platform& platform, const RunOptions& options, RunState& run) {
  LaunchSettings& settings = run.settings;
  RunFailure& failure = run.failure;
  settings.startResult = failure.reason == FailureReason::kNone
                             ? StartJavaVm(platform, settings, options.runtimeDirectory, &failure.search)
                             : kNoProcess;
  failure.reportWritten = WriteLaunchReport(platform, settings, {options.packaged, options.productName});
  if (failure.reason == FailureReason::kNone) FindWhyStartFailed(settings, failure);
  return settings.startResult;
}

// The packaged build's hand-over, when built in and nothing stands against a start: true when an editor
// of the same install that is running already took the document, and no VM is to be started. Otherwise
// the VM is told the editor's folder through an added option. What it did goes into the report.
bool HandedToRunningEditor(const Platform& platform, const RunOptions& options, RunState& run, const wchar_t* document,
                           bool front) {
  if (options.runningEditor == nullptr) return false;
  RunningEditor& editor = run.runningEditor;
  editor.ownsStarting = false;
  if (run.failure.reason != FailureReason::kNone) return false;
  options.runningEditor->handOver(platform, *options.packaged, {options.productName, document, front}, editor);
  Assign(run.settings.runningEditorFact, editor.reportLine);
  if (editor.handedOver) {
    Assign(run.settings.handedOverTo, editor.firstLine);
    return true;
  }
  if (editor.vmOption[0] == '\0' || AddVmOption(run.settings, editor.vmOption)) return false;
  // No slot left for the folder: the VM starts as it would without the hand-over, and the launchers that
  // wait for a new editor stop waiting for this one.
  options.runningEditor->endStart(*options.packaged, editor, false);
  editor.ownsStarting = false;
  Assign(run.settings.runningEditorFact, "folder option left out");
  return false;
}

// The run that handed its document over ends with the report that says so, and no VM.
int32_t ReportHandOver(const Platform& platform, const RunOptions& options, RunState& run) {
  run.failure.reportWritten = WriteLaunchReport(platform, run.settings, {options.packaged, options.productName});
  return 0;
}

// After the VM's start: a run that made the running editor's "starting" marker and started no VM removes it.
void EndRunningEditorStart(const RunOptions& options, const RunState& run, int32_t startResult) {
  if (options.runningEditor == nullptr) return;
  options.runningEditor->endStart(*options.packaged, run.runningEditor, startResult != kNoProcess);
}

// The run as the stages make it, up to the report; ends with why no VM was started, if none was.
int32_t Run(const Platform& platform, const RunOptions& options, RunState& run) {
  const Narrowing narrowing = {options.packaged, &platform};
  const wchar_t* document = nullptr;
  if (!EnterInstallFolder(options, narrowing, run, &document)) return kNoProcess;

  // The default name is chosen before any argument is looked at, even when the command line names a file.
  SelectClasspathFile(platform, run.settings);
  Assign(run.settings.vmLauncher, "javaw");
  RunFindings findings = {};
  AnalyseCommandLine(run.obtained, run.settings, narrowing, document, &findings.names);
  if (!ReadTheClasspathFile(platform, options, run, findings)) return kNoProcess;

  // "java" is looked for in the arguments as they were given, the document among them.
  SelectVmLauncher(run.obtained, run.settings, narrowing);
  CheckPackagedStart(platform, options, run, findings);
  FindWhyNotToStart(run.settings, findings, run.failure);
  KeepFailureName(run);
  // No document and nothing else on the command line: the running editor is only brought to the front.
  const bool front = run.obtained == nullptr || run.obtained->count <= 1;
  Release(run);
  if (HandedToRunningEditor(platform, options, run, document, front)) return ReportHandOver(platform, options, run);
  ShareClassData(platform, options, run);
  const int32_t startResult = StartAndReport(platform, options, run);
  EndRunningEditorStart(options, run, startResult);
  return startResult;
}

}  // namespace

int32_t RunLauncher(const Platform& platform, const RunOptions& options) {
  // The buffers are written before they are read; only the record and the failure start out empty.
  RunState run;
  run.platform = &platform;
  run.obtained = nullptr;
  run.settings = {};
  run.failure = {};
  if (platform.obtainArgumentVector(platform.context, &run.vector)) run.obtained = &run.vector;

  const int32_t status = Run(platform, options, run);
  KeepFailureName(run);
  // After the report, so that it is written whatever the user does with the message.
  ShowFailure(options, run);
  Release(run);
  return status;
}
