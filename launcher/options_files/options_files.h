// The packaged build's options files: the packager's beside the launcher and the user's in the user's
// configuration folder, both handed to the VM as the Java launcher's own argument files ("@file"),
// which it reads itself; the launcher reads nothing of them but their first bytes. And the check that
// no argument file that the classpath file names is missing: the VM would stop at once if one were.
#pragma once

#include <cstddef>

#include "launcher/launch_settings.h"
#include "launcher/launch_values.h"
#include "platform/platform.h"

// The options file's name, in the install folder and in the user's configuration folder alike.
inline constexpr char kOptionsFileName[] = "dervo.jvmargs";
// Room for an options file's whole path, in the units of the argument vector.
inline constexpr size_t kOptionsFilePathCapacity = kOptionsFileArgumentCapacity;
// The first bytes that are looked at: a byte-order mark, or a 0x00 byte among them, which saving as
// UTF-16 puts into the first two or four bytes and most other encodings of text never do.
inline constexpr size_t kOptionsFileStartBytes = 512;

struct OptionsFiles {
  wchar_t packagerPath[kOptionsFilePathCapacity];  // empty when it could not be formed
  wchar_t userPath[kOptionsFilePathCapacity];      // empty when the user's folder could not be had
  // The first that begins with a byte-order mark or holds a 0x00 byte among its first bytes: the Java
  // launcher would take the mark as part of the first option. Null: none.
  const wchar_t* notText;
  // The first token of the classpath file that names an argument file which cannot be read. Null: none.
  const LaunchValueRow* missingArgumentFile;
};

// Looks at the packager's options file (dervo.jvmargs in the current directory, the install folder) and
// then the user's (dervo.jvmargs in the user's configuration folder for productName), and hands each
// that is a regular file over in that order, so that the user's options win: "@" and its path narrowed
// like a document (in the code page, by its short name when the code page cannot hold it), between
// quotes, since a path may hold blanks. One that is there but cannot be handed over (not a regular file,
// unreadable, or its name neither held nor short) is left out, and its name recorded for the report.
// One that is no text the Java launcher reads is refused: files.notText.
void HandOverOptionsFiles(const Platform& platform, const PackagedPlatform& packaged, const char* productName,
                          LaunchSettings& settings, OptionsFiles& files);

// The first token of the classpath file that names an argument file ("@name"; "@@" stands for a token
// that begins with "@" and names none) that cannot be opened for reading in the current directory:
// the VM would say it could not open it and exit. Null when there is none.
[[nodiscard]] const LaunchValueRow* FirstMissingArgumentFile(const Platform& platform, const LaunchSettings& settings);

// Both, in the packaged build's run: files.missingArgumentFile, then the options files handed over.
void CheckArgumentFiles(const Platform& platform, const PackagedPlatform& packaged, const char* productName,
                        LaunchSettings& settings, OptionsFiles& files);
