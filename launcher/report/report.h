// The launch report "dervo.out": a record of what one run did, replaced by every run.
#pragma once

#include "launcher/launch_settings.h"
#include "platform/platform.h"

inline constexpr char kReportFileName[] = "dervo.out";

// Writes the six-line report after a start attempt: startResult in decimal, classpathFile, vmOption1,
// vmOption2, documentArg and vmLauncher, each line ended by CR LF. Failures to create, write or close
// the report are ignored.
void WriteLaunchReport(const Platform& platform, const LaunchSettings& settings);

// Writes the one-line report of a classpath file that cannot be opened: "Error opening =" and the name.
void WriteOpenErrorReport(const Platform& platform, const LaunchSettings& settings);
