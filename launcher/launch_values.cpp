#include "launcher/launch_values.h"

#include <cstddef>

#include "launcher/failure/message_texts.h"

namespace {

// A field's cut flag follows its text, with nothing between them: FieldOf finds it there.
static_assert(offsetof(BoundedText<kClasspathFileCapacity>, cut) == kClasspathFileCapacity);
static_assert(offsetof(BoundedText<kDocumentArgCapacity>, cut) == kDocumentArgCapacity);
static_assert(offsetof(BoundedText<kTokenCapacity>, cut) == kTokenCapacity);

}  // namespace

const LaunchValueRow kLaunchValues[5] = {
    {LaunchValue::kClasspathFile, ValueSource::kCommandLine, offsetof(LaunchSettings, classpathFile),
     kClasspathFileCapacity, false, 2, kClasspathFileCapacity - 1, kMessageValueClasspathFile},
    {LaunchValue::kDocument, ValueSource::kCommandLine, offsetof(LaunchSettings, documentArg), kDocumentArgCapacity,
     true, 5, kDocumentArgCapacity - 3, kMessageValueDocument},
    {LaunchValue::kClassPath, ValueSource::kClasspathFile, offsetof(LaunchSettings, classPath), kTokenCapacity, true, 0,
     kTokenCapacity - 1, kMessageValueClassPath},
    {LaunchValue::kVmOption1, ValueSource::kClasspathFile, offsetof(LaunchSettings, vmOption1), kTokenCapacity, true, 3,
     kTokenCapacity - 1, kMessageValueVmOption1},
    {LaunchValue::kVmOption2, ValueSource::kClasspathFile, offsetof(LaunchSettings, vmOption2), kTokenCapacity, true, 4,
     kTokenCapacity - 1, kMessageValueVmOption2},
};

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

const LaunchValueRow* FirstCutVmValue(const LaunchSettings& settings) {
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.reachesVm && IsCut(row, settings)) return &row;
  }
  return nullptr;
}
