// The launcher's command line: the document to open, a classpath file named there, and the choice of
// "java" over "javaw".
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/bounded_text.h"
#include "launcher/launch_settings.h"
#include "platform/platform.h"

// Holds the narrowed form of one element while it is compared with a keyword, copied or quoted.
inline constexpr size_t kWorkingBufferCapacity = 2000;

// How elements become single-byte text.
struct Narrowing {
  // Null: each code unit from U+0001 to U+00FF becomes the byte of the same value, and the first code
  // unit above U+00FF ends the text. Otherwise the packaged build's narrowing in the user's code page,
  // which never changes a name unseen: a document or classpath file whose name holds a character the
  // code page cannot hold is handed over by its short name, the same file's other name, when the code
  // page holds that; otherwise the value counts as one that does not fit.
  const PackagedPlatform* codePage;
  // With codePage: the platform whose lead bytes the quoting of the document steps over, so that the
  // second byte of a double-byte character is never taken for a backslash.
  const Platform* platform;
};

// What the first argument is, which decides how the rest of the command line is read.
enum class FirstArgument {
  kNone,              // no vector, or no argument after the launcher's own name
  kOwnQuotes,         // a document that begins with its own double quote: handed over as it stands
  kClasspathKeyword,  // exactly "-cp": the second argument names the classpath file
  kDocument,          // any other text: the document, which the launcher puts between quotes
};

// The names the analysis took from the command line, for telling the user why one could not be used.
struct CommandLineNames {
  const wchar_t* classpathFile;     // the element that named the classpath file; null: none did
  const wchar_t* document;          // the document as it was narrowed (the packaged build's made absolute)
  uint32_t classpathFileCharacter;  // a character of the classpath file's name that the code page cannot
                                    // hold, nor its short name; 0: none
  uint32_t documentCharacter;       // the same for the document
};

// Narrows element to single-byte text through writer, each code unit from U+0001 to U+00FF as the byte
// of the same value; the first code unit above U+00FF ends the text and drops the rest. Returns true
// when such a code unit stopped it. The writer records whether the text was cut.
bool NarrowArgument(const wchar_t* element, TextWriter& writer);

// Writes narrowed between double quotes, with the standard Windows escapes, so that a program that splits
// its command line by the Windows rules reads it back as one argument: a run of backslashes before an
// inner quote or before the closing quote is doubled, and an inner quote is written as \". Every other
// byte stays as it is. A text that narrowing stopped or cut gets no closing quote, and its final backslashes,
// which then stand before no quote, are not doubled. With leadBytes, the two bytes of a double-byte
// character are copied as they are, whatever the second one is.
void QuoteDocument(const char* narrowed, bool stopped, TextWriter& writer, const Platform* leadBytes = nullptr);

// What the first argument of arguments (null when no vector could be obtained) is.
[[nodiscard]] FirstArgument ClassifyFirstArgument(const ArgumentVector* arguments,
                                                  const Narrowing& narrowing = {nullptr, nullptr});

// Sets documentArg from the first argument, or replaces classpathFile after "-cp" or with a third
// argument that is neither "java" nor "javaw". arguments is null when no vector could be obtained.
// document, when not null, stands for the first argument as the document (the packaged build's document
// made absolute). The names taken, and characters the code page could not hold, go into names when it is
// given.
void AnalyseCommandLine(const ArgumentVector* arguments, LaunchSettings& settings,
                        const Narrowing& narrowing = {nullptr, nullptr}, const wchar_t* document = nullptr,
                        CommandLineNames* names = nullptr);

// Sets vmLauncher to "java" when any element, the launcher's own name included, is exactly "java".
void SelectVmLauncher(const ArgumentVector* arguments, LaunchSettings& settings,
                      const Narrowing& narrowing = {nullptr, nullptr});
