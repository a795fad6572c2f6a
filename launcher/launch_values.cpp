#include "launcher/launch_values.h"

#include "launcher/failure/message_texts.h"

namespace {

template <auto kField>
FieldRef RefTo(LaunchSettings& settings) {
  auto& field = settings.*kField;
  return FieldRef{field.text, sizeof field.text, &field.cut};
}

template <auto kField>
FieldView ViewOf(const LaunchSettings& settings) {
  const auto& field = settings.*kField;
  return FieldView{field.text, field.cut};
}

template <auto kField>
constexpr LaunchValueRow Row(LaunchValue value, ValueSource source, bool reachesVm, int reportLine, size_t limit,
                             const char* noun) {
  return LaunchValueRow{value, source, RefTo<kField>, ViewOf<kField>, reachesVm, reportLine, limit, noun};
}

}  // namespace

const LaunchValueRow kLaunchValues[5] = {
    Row<&LaunchSettings::classpathFile>(LaunchValue::kClasspathFile, ValueSource::kCommandLine, false, 2,
                                        kClasspathFileCapacity - 1, kMessageValueClasspathFile),
    Row<&LaunchSettings::documentArg>(LaunchValue::kDocument, ValueSource::kCommandLine, true, 5,
                                      kDocumentArgCapacity - 3, kMessageValueDocument),
    Row<&LaunchSettings::classPath>(LaunchValue::kClassPath, ValueSource::kClasspathFile, true, 0, kTokenCapacity - 1,
                                    kMessageValueClassPath),
    Row<&LaunchSettings::vmOption1>(LaunchValue::kVmOption1, ValueSource::kClasspathFile, true, 3, kTokenCapacity - 1,
                                    kMessageValueVmOption1),
    Row<&LaunchSettings::vmOption2>(LaunchValue::kVmOption2, ValueSource::kClasspathFile, true, 4, kTokenCapacity - 1,
                                    kMessageValueVmOption2),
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
    if (row.reachesVm && row.view(settings).cut) return &row;
  }
  return nullptr;
}
