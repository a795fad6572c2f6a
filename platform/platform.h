// The operating system as the launcher sees it.
//
// Every call the launcher makes to the system goes through one table of operations. Each platform
// provides its table (SystemPlatform) in its own folder and the build picks the folder, so the launcher
// logic has no platform conditionals. Tests hand the launcher a table of their own to script outcomes
// and inject faults.
#pragma once

#include <cstddef>
#include <cstdint>

// The launcher's own command line, split into elements. One block, owned by the caller of
// obtainArgumentVector until it hands the vector to releaseArgumentVector.
struct ArgumentVector {
  int count;           // number of elements, the launcher's own name included
  wchar_t** elements;  // UTF-16 code units on Windows; elsewhere one unit per byte of the argument
};

// An open file: a HANDLE on Windows, a descriptor elsewhere.
using FileHandle = intptr_t;

// A system error code as the platform reports it (GetLastError, errno).
using PlatformError = uint32_t;

struct Platform {
  // Splits the process's command line. False when no vector can be obtained; *vector is then unused.
  bool (*obtainArgumentVector)(ArgumentVector* vector);
  // Gives back a vector from obtainArgumentVector.
  void (*releaseArgumentVector)(ArgumentVector* vector);

  // Whether an entry of this bare name exists in the current directory, whatever its kind and
  // attributes. Any failure of the lookup counts as absence.
  bool (*entryExists)(const char* name);
  // Opens an existing file for reading, sharing read and write, never creating it. Fails for anything
  // that is not readable data (a directory, an unknown handle type).
  bool (*openForReading)(const char* name, FileHandle* file);
  // Reads up to capacity bytes. Returns the count read, 0 at the end of the file, negative on error.
  ptrdiff_t (*readBytes)(FileHandle file, char* buffer, size_t capacity);
  // Creates a file or truncates an existing one, for writing only, with normal attributes, sharing
  // read and write but not delete.
  bool (*createForWriting)(const char* name, FileHandle* file);
  // Writes all count bytes; false when the system took fewer or failed.
  bool (*writeBytes)(FileHandle file, const char* bytes, size_t count);
  // Closes a file from openForReading or createForWriting.
  void (*closeFile)(FileHandle file);

  // Whether the system has attributes for this path (a directory counts). On false *error says why.
  bool (*candidateExists)(const char* path, PlatformError* error);
  // Starts program (a resolved candidate) with the given command line, inheriting the environment,
  // the current directory and the inheritable handles, and does not wait. On success *startResult is
  // the value that stands for the new process (its handle's value on Windows, its process id elsewhere).
  bool (*createChildProcess)(const char* program, const char* commandLine, int32_t* startResult, PlatformError* error);
  // Looks up an environment variable, the name matched without regard to case. True with *value null
  // when it is absent; false when its value cannot be held (counts as exhausted memory).
  bool (*environmentValue)(const char* name, const char** value);
  // Whether byte begins a double-byte character in the process's single-byte code page.
  bool (*isLeadByte)(unsigned char byte);
  // Whether error means that a file or path was not found (as opposed to every other failure).
  bool (*isNotFoundError)(PlatformError error);

  PlatformError outOfMemoryError;      // reported when a fixed buffer cannot hold a name or line
  char directorySeparator;             // appended after a directory from PATH
  const char* currentDirectoryPrefix;  // put before a program name that has no directory
};

// The table of the platform this program was built for.
const Platform& SystemPlatform();
