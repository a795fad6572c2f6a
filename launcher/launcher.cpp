#include "launcher/launcher.h"

#include "launcher/classpath_file/classpath_file.h"
#include "launcher/command_line/command_line.h"
#include "launcher/failure/failure_message.h"
#include "launcher/launch_settings.h"
#include "launcher/report/report.h"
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

// With the running editor built in, and nothing against a start: true when the editor took the document
// and no VM is to be started. editor is ready for the start and the report either way.
bool HandedToRunningEditor(const Platform& platform, const RunOptions& options, const RunFailure& failure,
                           const wchar_t* document, bool front, RunningEditor& editor) {
  if (options.runningEditor == nullptr || failure.reason != FailureReason::kNone) {
    editor.handedOver = false;
    editor.ownsStarting = false;
    editor.vmOption[0] = '\0';
    editor.reportLine[0] = '\0';
    return false;
  }
  options.runningEditor->handOver(platform, *options.packaged, {options.productName, document, front}, editor);
  return editor.handedOver;
}

// The run as the stages make it, up to the report; ends with why no VM was started, if none was.
int32_t Run(const Platform& platform, const RunOptions& options, RunState& run) {
  const Narrowing narrowing = {options.packaged, &platform};
  LaunchSettings& settings = run.settings;
  RunFailure& failure = run.failure;

  // Before anything else is looked at, so that every relative name below means the install folder.
  const wchar_t* document = nullptr;
  if (options.packaged != nullptr) {
    switch (EnterOwnDirectory(*options.packaged, run.obtained, narrowing, run.absoluteDocument, &document)) {
      case OwnDirectory::kEntered:
        break;
      case OwnDirectory::kDocumentInvalid:
        failure.reason = FailureReason::kDocumentInvalid;
        failure.name = run.obtained->elements[1];
        return kNoProcess;
      case OwnDirectory::kDocumentTooLong:
        failure.reason = FailureReason::kValueTooLong;
        failure.value = LaunchValue::kDocument;
        failure.name = run.obtained->elements[1];
        return kNoProcess;
      case OwnDirectory::kFolderNotEntered:
        failure.reason = FailureReason::kOwnFolderNotEntered;
        return kNoProcess;
    }
  }

  // The default name is chosen before any argument is looked at, even when the command line names a file.
  SelectClasspathFile(platform, settings);
  Assign(settings.vmLauncher, "javaw");
  RunFindings findings = {};
  AnalyseCommandLine(run.obtained, settings, narrowing, document, &findings.names);
  const ReportPlace place = {options.packaged, options.productName};

  // A name that did not fit is not the file that was asked for: it counts as one that cannot be opened.
  findings.classpathFileOpened =
      !settings.classpathFile.cut &&
      ReadClasspathFile(platform, settings, kTextBlockCapacity,
                        options.packaged != nullptr ? &findings.classpathFileNotText : nullptr);
  if (!findings.classpathFileOpened) {
    // Whether it is missing or there but unreadable tells the user what to do.
    findings.classpathFileExists = options.packaged != nullptr && settings.classpathFile.text[0] != '\0' &&
                                   platform.entryExists(platform.context, settings.classpathFile.text);
    FindWhyNotToStart(settings, findings, failure);
    failure.reportWritten = WriteOpenErrorReport(platform, settings, place);
    return kNoProcess;
  }

  // "java" is looked for in the arguments as they were given, the document among them.
  SelectVmLauncher(run.obtained, settings, narrowing);
  if (options.packaged != nullptr && HasRuntimeDirectory(options))
    findings.installFolderCharacter = InstallFolderCharacterNotHeld(*options.packaged);
  FindWhyNotToStart(settings, findings, failure);
  KeepFailureName(run);
  const bool front = run.obtained == nullptr || run.obtained->count <= 1;
  Release(run);

  RunningEditor editor;
  if (HandedToRunningEditor(platform, options, failure, document, front, editor)) {
    failure.reportWritten = WriteLaunchReport(platform, settings, place, {editor.firstLine, editor.reportLine});
    return 0;
  }
  // The VM is started only when nothing stands against it: never with a value that did not fit.
  settings.startResult =
      failure.reason == FailureReason::kNone
          ? StartJavaVm(platform, settings, options.runtimeDirectory, &failure.search, editor.vmOption)
          : kNoProcess;
  if (options.runningEditor != nullptr)
    options.runningEditor->endStart(*options.packaged, editor, settings.startResult != kNoProcess);
  failure.reportWritten = WriteLaunchReport(platform, settings, place, {nullptr, editor.reportLine});
  if (failure.reason == FailureReason::kNone) FindWhyStartFailed(settings, failure);
  return settings.startResult;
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
