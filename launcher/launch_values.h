// The values of a run in one table: where each comes from, the order in which they are read and checked,
// their limits, their place in the VM's argument list, their line in the report and which of the
// packaged build's messages names them. Reading the tokens, the VM's argument list and its command
// line's room, the check that no VM is started with a value that was cut, the reason a run gives for
// starting nothing and the report all walk this one table, so that what decides a start, what the VM
// receives and what explains a run cannot drift apart.
//
// The table holds no words of a message, only which one names a value (ValueName): the messages are
// the packaged build's, made from a packager's file, and the exact build, which shows none, holds the
// same bytes whatever that file says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launch_settings.h"

enum class LaunchValue : uint8_t {
  kClasspathFile,
  kDocument,
  kVmLauncher,
  kClasspathOption,
  kClassPath,
  kLibraryPath,
  kVmOption1,
  kVmOption2,
  kPackagerOptionsFile,
  kUserOptionsFile,
  kAddedVmOption1,
  kAddedVmOption2,
  kAddedVmOption3,
  kMainClass,
  kPackagerOptionsFileLeftOut,
  kUserOptionsFileLeftOut,
  kClassDataArchive,
  kHandedOverTo,
  kRunningEditorFact,
};

// Where a value comes from.
enum class ValueSource : uint8_t {
  kCommandLine,    // an argument, narrowed
  kClasspathFile,  // the next whitespace-separated token of the classpath file
  kRun,            // set by the run itself (the VM launcher's name)
  kPackaged,       // one of the packaged build's own stages; always empty in the exact build
  kFixed,          // a text of the launcher's own, the same on every run
};

// Which of the packaged build's messages (a value_ text) names a value in a message.
enum class ValueName : uint8_t {
  kNone,  // no message names it: it is never cut, or it is left out instead
  kClasspathFile,
  kDocument,
  kClassPath,
  kVmOption1,
  kVmOption2,
};

// A text field of LaunchSettings, whatever its capacity, to write.
struct FieldRef {
  char* text;       // the field's bytes
  size_t capacity;  // its capacity, the NUL included
  bool* cut;        // whether the value last written was longer than the field
};

// The same field, to read.
struct FieldView {
  const char* text;
  bool cut;
};

// How a row reaches its field: typed by the field's own member, so that each row's capacity is that of
// its field and a row can only name a field that LaunchSettings has. The one function forms pointers
// and writes nothing: reading a field goes through it too (FieldOf).
struct FieldAccess {
  FieldRef (*reach)(LaunchSettings& settings);
  uint16_t capacity;  // the field's capacity, the NUL included
};

namespace launch_values_detail {

template <size_t kCapacity>
constexpr uint16_t CapacityOf(BoundedText<kCapacity> LaunchSettings::* /*member*/) {
  static_assert(kCapacity <= UINT16_MAX);
  return kCapacity;
}

template <auto kMember>
FieldRef ReachField(LaunchSettings& settings) {
  auto& field = settings.*kMember;
  return FieldRef{field.text, sizeof field.text, &field.cut};
}

}  // namespace launch_values_detail

// The access to the field kMember of LaunchSettings.
template <auto kMember>
inline constexpr FieldAccess kFieldOf = {launch_values_detail::ReachField<kMember>,
                                         launch_values_detail::CapacityOf(kMember)};

// A value that is a text of the launcher's own has no field.
inline constexpr FieldAccess kNoField = {nullptr, 0};

// A row's place in the VM's argument list when the VM receives nothing of it.
inline constexpr int8_t kNotForVm = -1;
// A row's report line when the six-line report has none for it.
inline constexpr int8_t kNoReportLine = 0;

// Laid out for size, so the columns are not in reading order; the rows name them.
struct LaunchValueRow {
  const char* fixedText = nullptr;  // kFixed: the text
  // The packaged build's line of its own after the sixth, "<key>: <value>", when the value is not empty;
  // null: none. reportFrom is the first byte of the value that the line shows.
  const char* reportKey = nullptr;
  FieldAccess field = kNoField;  // every row but kFixed
  // The longest value that is used: the field's bytes without the NUL; for the document, the name
  // without the two quotes the launcher adds around it.
  uint16_t limit = 0;
  LaunchValue value;
  ValueSource source;
  // Its place in the VM's argument list, argument 0 (the VM launcher's own name) first; kNotForVm: none.
  int8_t vmPosition = kNotForVm;
  // An empty value is left out of the VM's argument list rather than handed over as an empty argument:
  // the packaged build's optional arguments, which the exact build never has.
  bool leftOutWhenEmpty = false;
  int8_t reportLine = kNoReportLine;  // its line in the six-line report
  uint8_t reportFrom = 0;
  bool reportLeavesOffClosingQuote = false;  // and the line leaves off the quote that ends the value
  // And only when a VM was started: a line about what the VM received says nothing of a run that
  // started none.
  bool reportedOnlyWhenStarted = false;
  ValueName name = ValueName::kNone;  // which message names it
};

inline constexpr char kClasspathOption[] = "-cp";
inline constexpr char kLibraryPathOption[] = "-Djava.library.path=.\\lib\\Win32";
inline constexpr char kEditorMainClass[] = "com.morvel.editor.Editor";
// The packaged build's lines for the options files it handed over, and for those it had to leave out.
inline constexpr char kOptionsFileReportKey[] = "options-file";
inline constexpr char kOptionsFileLeftOutReportKey[] = "options-file-left-out";
// The packaged build's line for the class-data sharing options it passed, and why.
inline constexpr char kClassDataArchiveReportKey[] = "class-data-archive";
// The packaged build's line for what the hand-over to a running editor did.
inline constexpr char kRunningEditorReportKey[] = "running-editor";
// The report's first line, which holds the start result unless a row on it has a value.
inline constexpr int8_t kStartResultReportLine = 1;

// In the order they are checked: the classpath file's name first (a name that was cut is never opened),
// then the document, then the tokens in the order the file holds them, then the values the run and the
// packaged build's stages add. The VM's argument list is the rows' own order by vmPosition:
//
//   vmLauncher -cp classPath -Djava.library.path=... vmOption1 vmOption2
//     [@packager's options file] [@user's options file] [added option 1] [added option 2] [added option 3]
//     com.morvel.editor.Editor documentArg
//
// The bracketed ones are the packaged build's and left out when empty. The options files come after the
// classpath file's options so that what they say wins (the VM takes the last of two conflicting
// options), the user's after the packager's. The added options are the packaged build's own stages'
// (class-data sharing, the running editor's hand-over), each bounded and left out when it does not fit
// (AddVmOption): after the options files and before the main class, after which the VM takes no option.
inline constexpr LaunchValueRow kLaunchValues[] = {
    {.field = kFieldOf<&LaunchSettings::classpathFile>,
     .limit = kClasspathFileCapacity - 1,
     .value = LaunchValue::kClasspathFile,
     .source = ValueSource::kCommandLine,
     .reportLine = 2,
     .name = ValueName::kClasspathFile},
    {.field = kFieldOf<&LaunchSettings::documentArg>,
     .limit = kDocumentArgCapacity - 3,
     .value = LaunchValue::kDocument,
     .source = ValueSource::kCommandLine,
     .vmPosition = 12,
     .reportLine = 5,
     .name = ValueName::kDocument},
    {.field = kFieldOf<&LaunchSettings::classPath>,
     .limit = kTokenCapacity - 1,
     .value = LaunchValue::kClassPath,
     .source = ValueSource::kClasspathFile,
     .vmPosition = 2,
     .name = ValueName::kClassPath},
    {.field = kFieldOf<&LaunchSettings::vmOption1>,
     .limit = kTokenCapacity - 1,
     .value = LaunchValue::kVmOption1,
     .source = ValueSource::kClasspathFile,
     .vmPosition = 4,
     .reportLine = 3,
     .name = ValueName::kVmOption1},
    {.field = kFieldOf<&LaunchSettings::vmOption2>,
     .limit = kTokenCapacity - 1,
     .value = LaunchValue::kVmOption2,
     .source = ValueSource::kClasspathFile,
     .vmPosition = 5,
     .reportLine = 4,
     .name = ValueName::kVmOption2},
    {.field = kFieldOf<&LaunchSettings::vmLauncher>,
     .limit = kVmLauncherCapacity - 1,
     .value = LaunchValue::kVmLauncher,
     .source = ValueSource::kRun,
     .vmPosition = 0,
     .reportLine = 6},
    {.fixedText = kClasspathOption,
     .value = LaunchValue::kClasspathOption,
     .source = ValueSource::kFixed,
     .vmPosition = 1},
    {.fixedText = kLibraryPathOption,
     .value = LaunchValue::kLibraryPath,
     .source = ValueSource::kFixed,
     .vmPosition = 3},
    {.fixedText = kEditorMainClass, .value = LaunchValue::kMainClass, .source = ValueSource::kFixed, .vmPosition = 11},
    // The options files, as the VM receives them: '@' and the file's name between quotes, since a path may
    // hold blanks; the report shows the name alone.
    {.reportKey = kOptionsFileReportKey,
     .field = kFieldOf<&LaunchSettings::packagerOptionsFile>,
     .limit = kOptionsFileArgumentCapacity - 1,
     .value = LaunchValue::kPackagerOptionsFile,
     .source = ValueSource::kPackaged,
     .vmPosition = 6,
     .leftOutWhenEmpty = true,
     .reportFrom = 2,
     .reportLeavesOffClosingQuote = true},
    {.reportKey = kOptionsFileReportKey,
     .field = kFieldOf<&LaunchSettings::userOptionsFile>,
     .limit = kOptionsFileArgumentCapacity - 1,
     .value = LaunchValue::kUserOptionsFile,
     .source = ValueSource::kPackaged,
     .vmPosition = 7,
     .leftOutWhenEmpty = true,
     .reportFrom = 2,
     .reportLeavesOffClosingQuote = true},
    {.field = kFieldOf<&LaunchSettings::addedVmOption1>,
     .limit = kAddedVmOptionCapacity - 1,
     .value = LaunchValue::kAddedVmOption1,
     .source = ValueSource::kPackaged,
     .vmPosition = 8,
     .leftOutWhenEmpty = true},
    {.field = kFieldOf<&LaunchSettings::addedVmOption2>,
     .limit = kAddedVmOptionCapacity - 1,
     .value = LaunchValue::kAddedVmOption2,
     .source = ValueSource::kPackaged,
     .vmPosition = 9,
     .leftOutWhenEmpty = true},
    {.field = kFieldOf<&LaunchSettings::addedVmOption3>,
     .limit = kAddedVmOptionCapacity - 1,
     .value = LaunchValue::kAddedVmOption3,
     .source = ValueSource::kPackaged,
     .vmPosition = 10,
     .leftOutWhenEmpty = true},
    // Options files that were there but could not be handed over, as far as the code page holds their names.
    {.reportKey = kOptionsFileLeftOutReportKey,
     .field = kFieldOf<&LaunchSettings::packagerOptionsFileLeftOut>,
     .limit = kOptionsFileArgumentCapacity - 1,
     .value = LaunchValue::kPackagerOptionsFileLeftOut,
     .source = ValueSource::kPackaged},
    {.reportKey = kOptionsFileLeftOutReportKey,
     .field = kFieldOf<&LaunchSettings::userOptionsFileLeftOut>,
     .limit = kOptionsFileArgumentCapacity - 1,
     .value = LaunchValue::kUserOptionsFileLeftOut,
     .source = ValueSource::kPackaged},
    // The class-data sharing options that went into the added VM options, and why; or why none did.
    {.reportKey = kClassDataArchiveReportKey,
     .field = kFieldOf<&LaunchSettings::classDataArchive>,
     .limit = kStageReportCapacity - 1,
     .value = LaunchValue::kClassDataArchive,
     .source = ValueSource::kPackaged,
     .reportedOnlyWhenStarted = true},
    // The running editor took the document: no start result, since no VM was started.
    {.field = kFieldOf<&LaunchSettings::handedOverTo>,
     .limit = kRunningEditorLineCapacity - 1,
     .value = LaunchValue::kHandedOverTo,
     .source = ValueSource::kPackaged,
     .reportLine = kStartResultReportLine},
    {.reportKey = kRunningEditorReportKey,
     .field = kFieldOf<&LaunchSettings::runningEditorFact>,
     .limit = kRunningEditorLineCapacity - 1,
     .value = LaunchValue::kRunningEditorFact,
     .source = ValueSource::kPackaged},
};

inline constexpr size_t kLaunchValueCount = sizeof kLaunchValues / sizeof kLaunchValues[0];

// The VM's argument list at its longest, and the arguments that every run hands over (the exact build's
// whole list).
inline constexpr int kMostVmArguments = 13;
inline constexpr int kVmArgumentCount = 8;

// The six-line report's lines that hold a launch value: the classpath file's name, the two VM options,
// the document and the VM launcher.
inline constexpr int kFirstValueReportLine = 2;
inline constexpr int kLastValueReportLine = 6;

namespace launch_values_detail {

constexpr size_t TextLength(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// Each place in the VM's list and each value line of the report belongs to exactly one row, and every
// row that is not a fixed text has a field.
constexpr bool TableIsWhole() {
  for (int position = 0; position < kMostVmArguments; ++position) {
    int rows = 0;
    for (const LaunchValueRow& row : kLaunchValues) rows += row.vmPosition == position ? 1 : 0;
    if (rows != 1) return false;
  }
  for (int line = kFirstValueReportLine; line <= kLastValueReportLine; ++line) {
    int rows = 0;
    for (const LaunchValueRow& row : kLaunchValues) rows += row.reportLine == line ? 1 : 0;
    if (rows != 1) return false;
  }
  int always = 0;
  int inPlaceOfTheStartResult = 0;
  for (const LaunchValueRow& row : kLaunchValues) {
    if ((row.source == ValueSource::kFixed) != (row.field.capacity == 0)) return false;
    always += row.vmPosition != kNotForVm && !row.leftOutWhenEmpty ? 1 : 0;
    // The first line is the start result's, unless the packaged build's one fact for it has a value.
    if (row.reportLine == kStartResultReportLine && row.source != ValueSource::kPackaged) return false;
    inPlaceOfTheStartResult += row.reportLine == kStartResultReportLine ? 1 : 0;
  }
  return always == kVmArgumentCount && inPlaceOfTheStartResult <= 1;
}

// The longest command line the rows can make: every argument at its longest, the spaces between them,
// and the NUL.
constexpr size_t LongestCommandLine() {
  size_t length = 0;
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.vmPosition == kNotForVm) continue;
    length += row.source == ValueSource::kFixed ? TextLength(row.fixedText) : row.field.capacity - 1;
  }
  return length + (kMostVmArguments - 1) + 1;
}

}  // namespace launch_values_detail

static_assert(
    launch_values_detail::TableIsWhole(),
    "every VM argument and report line has exactly one row, the first line at most one of the packaged build's");

inline constexpr size_t kCommandLineCapacity = launch_values_detail::LongestCommandLine();

// The field of row in settings, to write; row must have one (not kFixed).
[[nodiscard]] inline FieldRef FieldOf(const LaunchValueRow& row, LaunchSettings& settings) {
  return row.field.reach(settings);
}

// The same field, to read. The access only forms pointers, so reaching it through a settings record
// that is not to be written changes nothing.
[[nodiscard]] inline FieldView FieldOf(const LaunchValueRow& row, const LaunchSettings& settings) {
  const FieldRef field = row.field.reach(const_cast<LaunchSettings&>(settings));
  return FieldView{field.text, *field.cut};
}

// The value of row in settings, as the VM would receive it: a fixed row's text, or its field's.
[[nodiscard]] inline const char* TextOf(const LaunchValueRow& row, const LaunchSettings& settings) {
  return row.fixedText != nullptr ? row.fixedText : FieldOf(row, settings).text;
}

// Whether row's value was cut to fit its field; a fixed text never is.
[[nodiscard]] inline bool IsCut(const LaunchValueRow& row, const LaunchSettings& settings) {
  return row.field.reach != nullptr && FieldOf(row, settings).cut;
}

// Sets the field to value, cut to fit, as Assign does for a field of known capacity.
inline void Assign(const FieldRef& field, const char* value) {
  *field.cut = CopyText(field.text, field.capacity, value);
}

// The row of value.
[[nodiscard]] const LaunchValueRow& RowOf(LaunchValue value);

// The row whose value has line of the six-line report; null for a line that holds no launch value.
[[nodiscard]] const LaunchValueRow* RowOnReportLine(int line);

// The row at position of the VM's argument list; null for a position no row has.
[[nodiscard]] const LaunchValueRow* RowAtVmPosition(int position);

// The first value, in the table's order, that the VM would receive and that was cut to fit its field;
// null when there is none.
[[nodiscard]] const LaunchValueRow* FirstCutVmValue(const LaunchSettings& settings);

// Puts option into the first of the packaged build's added VM options that is empty. False, and nothing
// written, when none is empty or option does not fit one whole: the caller then goes without it.
[[nodiscard]] bool AddVmOption(LaunchSettings& settings, const char* option);

// How many of the packaged build's added VM options are still empty: a stage whose options only work
// together adds them when they all fit.
[[nodiscard]] int EmptyAddedVmOptions(const LaunchSettings& settings);
