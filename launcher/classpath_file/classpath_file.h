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
// tokens (a field that gets no token is empty), closes the file and returns true. A token longer than its
// field leaves that field cut and ends the reading: the field keeps the bytes that fit and the fields after
// it stay empty. So no file, however long or endless, is read further than the whitespace before the tokens
// and the bytes the three fields can hold, plus at most one. blockSize is the size of each read, for
// tests. When notText is given, it receives whether the part read was saved as UTF-16 or held a 0x00
// byte (see DeliveredUtf16OrNul): the packaged build starts nothing with such a file, whose tokens would
// be cut at the first 0x00.
[[nodiscard]] bool ReadClasspathFile(const Platform& platform, LaunchSettings& settings,
                                     size_t blockSize = kTextBlockCapacity, bool* notText = nullptr);
