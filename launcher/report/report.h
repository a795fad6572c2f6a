// The launch report "dervo.out": a record of what one run did, replaced by every run.
#pragma once

#include "launcher/launch_settings.h"
#include "platform/platform.h"

inline constexpr char kReportFileName[] = "dervo.out";

// Where a report goes.
struct ReportPlace {
  // Null: "dervo.out" in the current directory, created with createForWriting, which others may read
  // and write while it is written. Otherwise the packaged build's: a file of its own in the user's folder
  // for the product, put in place of the last report only when it is whole (createReport, publishReport).
  const PackagedPlatform* packaged;
  const char* productName;  // with packaged: the product's name, UTF-8, which names that folder
};

// The current directory's dervo.out.
inline constexpr ReportPlace kReportInCurrentDirectory = {nullptr, nullptr};

// Writes the six-line report after a start attempt: startResult in decimal (or, in the packaged build,
// the fact a row on the first line holds in its place: "running:<pid>", which no start result can be), classpathFile,
// vmOption1, vmOption2, documentArg and vmLauncher, each line ended by CR LF; the packaged build's report then has a
// line "<key>: <value>" for each fact its stages recorded (the rows of kLaunchValues with a report key and a value).
// Failures to create, write or close the report are ignored; returns whether the whole report was written.
bool WriteLaunchReport(const Platform& platform, const LaunchSettings& settings,
                       const ReportPlace& place = kReportInCurrentDirectory);

// Writes the one-line report of a classpath file that cannot be opened: "Error opening =" and the name.
// Returns whether it was written whole.
bool WriteOpenErrorReport(const Platform& platform, const LaunchSettings& settings,
                          const ReportPlace& place = kReportInCurrentDirectory);
