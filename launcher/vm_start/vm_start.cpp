#include "launcher/vm_start/vm_start.h"

#include <cstring>

#include "launcher/vm_start/program_search.h"

VmArguments BuildVmArguments(const LaunchSettings& settings, const SharingChoice* sharing) {
  VmArguments vm = {
      settings.vmLauncher.text,
      {settings.vmLauncher.text, kClasspathOption, settings.classPath.text, kLibraryPathOption, settings.vmOption1.text,
       settings.vmOption2.text},
      kVmArgumentCount - 2,  // all but the main class and the document
  };
  // The packaged build's sharing options: after the classpath file's, so that they follow what the
  // packager gives, and before the main class, after which every argument is the editor's.
  for (int option = 0; sharing != nullptr && option < sharing->count && option < kMostSharingOptions; ++option)
    vm.arguments[vm.count++] = sharing->options[option];
  vm.arguments[vm.count++] = kEditorMainClass;
  vm.arguments[vm.count++] = settings.documentArg.text;
  return vm;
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
                    SearchTrace* trace, const SharingChoice* sharing) {
  const VmArguments vm = BuildVmArguments(settings, sharing);
  // The line is joined once, before the search, and serves every attempt. The fields are bounded, so
  // every line they make fits; a line that did not would start nothing.
  char commandLine[kCommandLineWithSharingCapacity];
  if (!JoinCommandLine(vm.arguments, vm.count, commandLine, sizeof commandLine)) return kNoProcess;
  if (runtimeDirectory != nullptr && runtimeDirectory[0] != '\0')
    return StartProgramInDirectory(platform, runtimeDirectory, vm.program, commandLine, trace);
  return StartProgramNoWait(platform, vm.program, commandLine, trace);
}
