#include "launcher/launcher.h"

#include "launcher/classpath_file/classpath_file.h"
#include "launcher/command_line/command_line.h"
#include "launcher/failure/failure_message.h"
#include "launcher/launch_settings.h"
#include "launcher/report/report.h"
#include "launcher/start_directory/start_directory.h"
#include "launcher/vm_start/vm_start.h"

namespace {

// The argument vector for the length of a run: obtained at its start, released once.
struct Arguments {
  const Platform* platform;
  ArgumentVector vector;
  ArgumentVector* obtained;  // &vector, or null when no vector could be obtained or it was released
};

void Release(Arguments& arguments) {
  if (arguments.obtained != nullptr)
    arguments.platform->releaseArgumentVector(arguments.platform->context, &arguments.vector);
  arguments.obtained = nullptr;
}

// The packaged build tells the user why nothing was started; the exact build says nothing.
void ShowFailure(const RunOptions& options, const RunFailure& failure, const LaunchSettings& settings) {
  if (options.packaged == nullptr || failure.reason == FailureReason::kNone) return;
  char message[kFailureMessageCapacity];
  TextWriter writer = StartText(message, sizeof message);
  WriteFailureMessage(failure, settings, *options.packaged, options.runtimeDirectory, writer);
  // A message cut to its buffer still says what went wrong.
  static_cast<void>(EndText(writer));
  options.packaged->showFailure(options.packaged->context, options.productName, message);
}

// The run as the stages make it, up to the report; ends by saying why no VM was started, if none was.
int32_t Run(const Platform& platform, const RunOptions& options, Arguments& arguments, LaunchSettings& settings,
            RunFailure& failure) {
  const Narrowing narrowing = {options.packaged, &platform};

  // Before anything else is looked at, so that every relative name below means the install folder.
  wchar_t absoluteDocument[kAbsoluteDocumentCapacity];
  const wchar_t* document = nullptr;
  if (options.packaged != nullptr) {
    switch (EnterOwnDirectory(*options.packaged, arguments.obtained, narrowing, absoluteDocument, &document)) {
      case OwnDirectory::kEntered:
        break;
      case OwnDirectory::kDocumentNotResolved:
        failure.reason = FailureReason::kDocumentNotResolved;
        failure.document = arguments.obtained->elements[1];
        return kNoProcess;
      case OwnDirectory::kFolderNotEntered:
        failure.reason = FailureReason::kOwnFolderNotEntered;
        return kNoProcess;
    }
  }

  // The default name is chosen before any argument is looked at, even when the command line names a file.
  SelectClasspathFile(platform, settings);
  Assign(settings.vmLauncher, "javaw");
  UnrepresentableCharacters unrepresentable = {0, 0};
  AnalyseCommandLine(arguments.obtained, settings, narrowing, document, &unrepresentable);

  // A name that did not fit is not the file that was asked for: it counts as one that cannot be opened.
  if (settings.classpathFile.cut || !ReadClasspathFile(platform, settings)) {
    WriteOpenErrorReport(platform, settings);
    FindWhyNothingStarted(settings, false, unrepresentable, failure);
    return kNoProcess;
  }

  // "java" is looked for in the arguments as they were given, the document among them.
  SelectVmLauncher(arguments.obtained, settings, narrowing);
  Release(arguments);

  // The VM never receives a value that did not fit; the report still shows what fit.
  settings.startResult =
      AnyVmValueCut(settings) ? kNoProcess : StartJavaVm(platform, settings, options.runtimeDirectory, &failure.search);
  WriteLaunchReport(platform, settings);
  FindWhyNothingStarted(settings, true, unrepresentable, failure);
  return settings.startResult;
}

}  // namespace

int32_t RunLauncher(const Platform& platform, const RunOptions& options) {
  LaunchSettings settings = {};
  RunFailure failure = {};
  Arguments arguments = {&platform, {}, nullptr};
  if (platform.obtainArgumentVector(platform.context, &arguments.vector)) arguments.obtained = &arguments.vector;

  const int32_t status = Run(platform, options, arguments, settings, failure);
  // After the report, so that it is written whatever the user does with the message; before the vector
  // is released, since the message may quote an argument.
  ShowFailure(options, failure, settings);
  Release(arguments);
  return status;
}
