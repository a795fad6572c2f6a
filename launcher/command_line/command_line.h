// The launcher's command line: the document to open, a classpath file named there, and the choice of
// "java" over "javaw".
#pragma once

#include <cstddef>

#include "launcher/bounded_text.h"
#include "launcher/launch_settings.h"
#include "platform/platform.h"

// Holds the narrowed form of one element while it is compared with a keyword or quoted.
inline constexpr size_t kWorkingBufferCapacity = 2000;

// What the first argument is, which decides how the rest of the command line is read.
enum class FirstArgument {
  kNone,              // no vector, or no argument after the launcher's own name
  kOwnQuotes,         // a document that begins with its own double quote: handed over as it stands
  kClasspathKeyword,  // exactly "-cp": the second argument names the classpath file
  kDocument,          // any other text: the document, which the launcher puts between quotes
};

// Narrows element to single-byte text through writer: each code unit from U+0001 to U+00FF becomes the
// byte of the same value, and the first code unit above U+00FF ends the text and drops the rest. Returns
// true when such a code unit stopped it. The writer records whether the text was cut.
bool NarrowArgument(const wchar_t* element, TextWriter& writer);

// Writes narrowed between double quotes, with the standard Windows escapes, so that a program that splits
// its command line by the Windows rules reads it back as one argument: a run of backslashes before an
// inner quote or before the closing quote is doubled, and an inner quote is written as \". Every other
// byte stays as it is. A text that narrowing stopped gets no closing quote, and its final backslashes,
// which then stand before no quote, are not doubled.
void QuoteDocument(const char* narrowed, bool stopped, TextWriter& writer);

// What the first argument of arguments (null when no vector could be obtained) is.
[[nodiscard]] FirstArgument ClassifyFirstArgument(const ArgumentVector* arguments);

// Sets documentArg from the first argument, or replaces classpathFile after "-cp" or with a third
// argument that is neither "java" nor "javaw". arguments is null when no vector could be obtained.
void AnalyseCommandLine(const ArgumentVector* arguments, LaunchSettings& settings);

// Sets vmLauncher to "java" when any element, the launcher's own name included, is exactly "java".
void SelectVmLauncher(const ArgumentVector* arguments, LaunchSettings& settings);
