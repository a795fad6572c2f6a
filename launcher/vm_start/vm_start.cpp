#include "launcher/vm_start/vm_start.h"

#include <cstring>

#include "launcher/vm_start/program_search.h"

VmArguments BuildVmArguments(const LaunchSettings& settings) {
  VmArguments vm = {settings.vmLauncher.text, 0, {}};
  for (int position = 0; position < kMostVmArguments; ++position) {
    const LaunchValueRow* row = RowAtVmPosition(position);
    if (row == nullptr) continue;
    const char* text = TextOf(*row, settings);
    if (row->leftOutWhenEmpty && text[0] == '\0') continue;
    vm.arguments[vm.count++] = text;
  }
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
                    SearchTrace* trace) {
  const VmArguments vm = BuildVmArguments(settings);
  // The line is joined once, before the search, and serves every attempt. The fields are bounded, so
  // every line they make fits; a line that did not would start nothing.
  char commandLine[kCommandLineCapacity];
  if (!JoinCommandLine(vm.arguments, vm.count, commandLine, sizeof commandLine)) return kNoProcess;
  if (runtimeDirectory != nullptr && runtimeDirectory[0] != '\0')
    return StartProgramInDirectory(platform, runtimeDirectory, vm.program, commandLine, trace);
  return StartProgramNoWait(platform, vm.program, commandLine, trace);
}
