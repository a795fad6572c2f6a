// The classpath file: which file is read, and the class path and two VM options it holds.
#pragma once

#include <cstddef>

#include "launcher/classpath_file/text_reader.h"
#include "launcher/launch_settings.h"
#include "platform/platform.h"

inline constexpr char kPreferredClasspathFile[] = "dervoeditorclasspath";
inline constexpr char kFallbackClasspathFile[] = "classpath";

// Sets classpathFile to "dervoeditorclasspath" when an entry of that name exists in the current
// directory, else to "classpath". Cannot fail.
void SelectClasspathFile(const Platform& platform, LaunchSettings& settings);

// Opens the file named by classpathFile. False when it cannot be opened; nothing is then read or
// changed. Otherwise fills classPath, vmOption1 and vmOption2 from the first three whitespace-separated
// tokens (a field that gets no token is empty), marks in cut each token that was longer than its field,
// closes the file and returns true. blockSize is the size of each read, for tests.
bool ReadClasspathFile(const Platform& platform, LaunchSettings& settings, CutValues& cut,
                       size_t blockSize = kTextBlockCapacity);
