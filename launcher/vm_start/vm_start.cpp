#include "launcher/vm_start/vm_start.h"

#include <cstring>

#include "launcher/vm_start/program_search.h"

VmArguments BuildVmArguments(const LaunchSettings& settings) {
  return VmArguments{
      settings.vmLauncher.text,
      {settings.vmLauncher.text, kClasspathOption, settings.classPath.text, kLibraryPathOption, settings.vmOption1.text,
       settings.vmOption2.text, kEditorMainClass, settings.documentArg.text},
  };
}

bool JoinCommandLine(const char* const* arguments, int count, char* commandLine, size_t capacity) {
  size_t used = 0;
  for (int index = 0; index < count; ++index) {
    const size_t separator = index == 0 ? 0 : 1;
    const size_t length = strlen(arguments[index]);
    if (used + separator + length >= capacity) return false;
    if (separator != 0) commandLine[used++] = ' ';
    memcpy(commandLine + used, arguments[index], length);
    used += length;
  }
  commandLine[used] = '\0';
  return true;
}

int32_t StartJavaVm(const Platform& platform, const LaunchSettings& settings, const char* runtimeDirectory,
                    SearchTrace* trace, const char* addedOption) {
  const VmArguments vm = BuildVmArguments(settings);
  // The main class and the document move one place on for an added option; without one the line is the
  // one it always was.
  const char* arguments[kVmArgumentCount + 1];
  int count = 0;
  for (; count < kVmArgumentCount - 2; ++count) arguments[count] = vm.arguments[count];
  if (addedOption != nullptr && addedOption[0] != '\0') arguments[count++] = addedOption;
  arguments[count++] = vm.arguments[kVmArgumentCount - 2];
  arguments[count++] = vm.arguments[kVmArgumentCount - 1];
  // The line is joined once, before the search, and serves every attempt. The fields are bounded, so
  // every line they make fits; a line that did not would start nothing.
  char commandLine[kCommandLineCapacity + kAddedVmOptionCapacity];
  if (!JoinCommandLine(arguments, count, commandLine, sizeof commandLine)) return kNoProcess;
  if (runtimeDirectory != nullptr && runtimeDirectory[0] != '\0')
    return StartProgramInDirectory(platform, runtimeDirectory, vm.program, commandLine, trace);
  return StartProgramNoWait(platform, vm.program, commandLine, trace);
}
