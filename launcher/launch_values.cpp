#include "launcher/launch_values.h"

const LaunchValueRow& RowOf(LaunchValue value) {
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.value == value) return row;
  }
  // Every value has its row; the first stands in for one that could not be.
  return kLaunchValues[0];
}

const LaunchValueRow* RowOnReportLine(int line) {
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.reportLine == line) return &row;
  }
  return nullptr;
}

const LaunchValueRow* RowAtVmPosition(int position) {
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.vmPosition == position) return &row;
  }
  return nullptr;
}

const LaunchValueRow* FirstCutVmValue(const LaunchSettings& settings) {
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.vmPosition != kNotForVm && IsCut(row, settings)) return &row;
  }
  return nullptr;
}

namespace {

constexpr LaunchValue kAdded[] = {LaunchValue::kAddedVmOption1, LaunchValue::kAddedVmOption2,
                                  LaunchValue::kAddedVmOption3};

}  // namespace

bool AddVmOption(LaunchSettings& settings, const char* option) {
  for (const LaunchValue value : kAdded) {
    const FieldRef field = FieldOf(RowOf(value), settings);
    if (field.text[0] != '\0') continue;
    if (CopyText(field.text, field.capacity, option)) {
      field.text[0] = '\0';
      return false;
    }
    *field.cut = false;
    return true;
  }
  return false;
}

int EmptyAddedVmOptions(const LaunchSettings& settings) {
  int empty = 0;
  for (const LaunchValue value : kAdded) empty += TextOf(RowOf(value), settings)[0] == '\0' ? 1 : 0;
  return empty;
}
