#include "launcher/launcher.h"

#include "launcher/classpath_file/classpath_file.h"
#include "launcher/command_line/command_line.h"
#include "launcher/launch_settings.h"
#include "launcher/report/report.h"
#include "launcher/text.h"
#include "launcher/vm_start/vm_start.h"

int32_t RunLauncher(const Platform& platform) {
  LaunchSettings settings = {};
  CutValues cut = {};

  ArgumentVector vector = {};
  const ArgumentVector* arguments = platform.obtainArgumentVector(&vector) ? &vector : nullptr;

  // The default name is chosen before any argument is looked at, even when the command line names a file.
  SelectClasspathFile(platform, settings);
  CopyText(settings.vmLauncher, kVmLauncherCapacity, "javaw");
  AnalyseCommandLine(arguments, settings, cut);

  // A name that had to be cut is not the file that was asked for: it counts as one that cannot be opened.
  if (cut.classpathFile || !ReadClasspathFile(platform, settings, cut)) {
    WriteOpenErrorReport(platform, settings);
    if (arguments != nullptr) platform.releaseArgumentVector(&vector);
    return kNoProcess;
  }

  SelectVmLauncher(arguments, settings);
  if (arguments != nullptr) platform.releaseArgumentVector(&vector);

  // The VM never receives a value that had to be cut; the report still shows what fit.
  settings.startResult = AnyVmValueCut(cut) ? kNoProcess : StartJavaVm(platform, settings);
  WriteLaunchReport(platform, settings);
  return settings.startResult;
}
