#include "launcher/launcher.h"

#include "launcher/classpath_file/classpath_file.h"
#include "launcher/command_line/command_line.h"
#include "launcher/launch_settings.h"
#include "launcher/report/report.h"
#include "launcher/start_directory/start_directory.h"
#include "launcher/vm_start/vm_start.h"

int32_t RunLauncher(const Platform& platform, const RunOptions& options) {
  LaunchSettings settings = {};

  ArgumentVector vector = {};
  ArgumentVector* arguments = platform.obtainArgumentVector(platform.context, &vector) ? &vector : nullptr;
  const auto releaseArguments = [&] {
    if (arguments != nullptr) platform.releaseArgumentVector(platform.context, &vector);
  };

  // Before anything else is looked at, so that every relative name below means the install folder.
  wchar_t absoluteDocument[kAbsoluteDocumentCapacity];
  if (options.startInOwnDirectory && !EnterOwnDirectory(platform, arguments, absoluteDocument)) {
    releaseArguments();
    return kNoProcess;
  }

  // The default name is chosen before any argument is looked at, even when the command line names a file.
  SelectClasspathFile(platform, settings);
  Assign(settings.vmLauncher, "javaw");
  AnalyseCommandLine(arguments, settings);

  // A name that did not fit is not the file that was asked for: it counts as one that cannot be opened.
  if (settings.classpathFile.cut || !ReadClasspathFile(platform, settings)) {
    WriteOpenErrorReport(platform, settings);
    releaseArguments();
    return kNoProcess;
  }

  SelectVmLauncher(arguments, settings);
  releaseArguments();

  // The VM never receives a value that did not fit; the report still shows what fit.
  settings.startResult = AnyVmValueCut(settings) ? kNoProcess : StartJavaVm(platform, settings);
  WriteLaunchReport(platform, settings);
  return settings.startResult;
}
