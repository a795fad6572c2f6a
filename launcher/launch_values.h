// The values a run takes from its command line and its classpath file, in one table: the order in which
// they are read and checked, their limits, whether the VM receives them, their line in the report and
// the words a message uses for them. Reading the tokens, the check that no VM is started with a value
// that was cut, the reason a run gives for starting nothing, its message and the report all walk this
// one table, so that what decides a start and what explains one cannot drift apart.
#pragma once

#include <cstddef>

#include "launcher/launch_settings.h"

enum class LaunchValue { kClasspathFile, kDocument, kClassPath, kVmOption1, kVmOption2 };

// Where a value comes from.
enum class ValueSource {
  kCommandLine,    // an argument, narrowed
  kClasspathFile,  // the next whitespace-separated token of the classpath file
};

struct LaunchValueRow {
  LaunchValue value;
  ValueSource source;
  size_t offset;    // where its field lies in LaunchSettings
  size_t capacity;  // the field's capacity, the NUL included; the field's cut flag follows its text
  bool reachesVm;   // the VM receives it
  int reportLine;   // its line in the six-line report; 0: none
  // The longest value that is used: the field's bytes without the NUL; for the document, the name
  // without the two quotes the launcher adds around it.
  size_t limit;
  const char* noun;  // what a message calls it
};

// A text field of LaunchSettings, whatever its capacity.
struct FieldRef {
  char* text;       // the field's bytes
  size_t capacity;  // its capacity, the NUL included
  bool* cut;        // whether the value last written was longer than the field
};

// The field of row in settings. The table holds where each field lies rather than a function for each, so
// that it is data alone.
[[nodiscard]] inline FieldRef FieldOf(const LaunchValueRow& row, LaunchSettings& settings) {
  char* text = reinterpret_cast<char*>(&settings) + row.offset;
  return FieldRef{text, row.capacity, reinterpret_cast<bool*>(text + row.capacity)};
}
[[nodiscard]] inline const char* TextOf(const LaunchValueRow& row, const LaunchSettings& settings) {
  return reinterpret_cast<const char*>(&settings) + row.offset;
}
[[nodiscard]] inline bool IsCut(const LaunchValueRow& row, const LaunchSettings& settings) {
  return *reinterpret_cast<const bool*>(TextOf(row, settings) + row.capacity);
}

// Sets the field to value, cut to fit, as Assign does for a field of known capacity.
inline void Assign(const FieldRef& field, const char* value) {
  *field.cut = CopyText(field.text, field.capacity, value);
}

// In the order they are checked: the classpath file's name first (a name that was cut is never opened),
// then the document, then the tokens in the order the file holds them.
extern const LaunchValueRow kLaunchValues[5];

// The row of value.
[[nodiscard]] const LaunchValueRow& RowOf(LaunchValue value);

// The row whose value has line of the six-line report; null for a line that holds no launch value.
[[nodiscard]] const LaunchValueRow* RowOnReportLine(int line);

// The first value, in the table's order, that the VM would receive and that was cut to fit its field;
// null when there is none.
[[nodiscard]] const LaunchValueRow* FirstCutVmValue(const LaunchSettings& settings);

// Whether any value that the VM would receive was cut to fit its field.
[[nodiscard]] inline bool AnyVmValueCut(const LaunchSettings& settings) { return FirstCutVmValue(settings) != nullptr; }
