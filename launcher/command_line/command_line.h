// The launcher's command line: the document to open, a classpath file named there, and the choice of
// "java" over "javaw".
#pragma once

#include <cstddef>

#include "launcher/launch_settings.h"
#include "platform/platform.h"

// Holds the narrowed form of one element while it is compared with a keyword.
inline constexpr size_t kWorkingBufferCapacity = 2000;

enum class NarrowForm {
  kPlain,   // the element's text as it stands
  kQuoted,  // the element's text between double quotes, with the backslashes before a quote doubled and
            // each inner quote written as \", so that the Windows rules read it back as one argument
};

// Narrows one element to single-byte text in target (capacity bytes, NUL included). Each code unit from
// U+0001 to U+00FF becomes the byte of the same value. The first code unit above U+00FF ends the text and
// drops the rest, the closing quote of the quoted form included. Returns false when the narrowed text,
// escapes included, was longer than target and had to be cut.
[[nodiscard]] bool NarrowArgument(const wchar_t* element, char* target, size_t capacity, NarrowForm form);

// Sets documentArg from the first argument, or replaces classpathFile after "-cp" or with a third
// argument that is neither "java" nor "javaw". arguments is null when no vector could be obtained. Marks
// in overlong the fields it wrote and whether each was longer than its field.
void AnalyseCommandLine(const ArgumentVector* arguments, LaunchSettings& settings, OverlongValues& overlong);

// Whether the first argument becomes the document between quotes that the launcher adds: there is one,
// it is not "-cp" and it does not begin with its own double quote.
[[nodiscard]] bool FirstArgumentIsQuotedDocument(const ArgumentVector& arguments);

// Sets vmLauncher to "java" when any element, the launcher's own name included, is exactly "java".
void SelectVmLauncher(const ArgumentVector* arguments, LaunchSettings& settings);
