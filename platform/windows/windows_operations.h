// The Windows operations that the tables of both executables share: everything but the argument
// vector, which each executable obtains its own way. The file that the build picks for an executable
// adds its argument vector to these and fills the table (WindowsPlatform): system_argument_vector.cpp
// for the exact build, own_argument_vector.cpp for the packaged build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/windows_platform.h"

// Each operation is named like the entry of the table it fills (see TableOf).
struct WindowsOperations {
  static bool EntryExists(const char* name);
  static bool OpenForReading(const char* name, FileHandle* file);
  static ptrdiff_t ReadBytes(FileHandle file, char* buffer, size_t capacity);
  static bool CreateForWriting(const char* name, FileHandle* file);
  static bool WriteBytes(FileHandle file, const char* bytes, size_t count);
  static void CloseFile(FileHandle file);
  static Outcome CandidateExists(const char* path);
  static Outcome CreateChildProcess(WindowsPlatformState& state, const char* program, const char* commandLine,
                                    int32_t* startResult);
  static bool EnvironmentValue(WindowsPlatformState& state, const char* name, const char** value);
  static bool IsLeadByte(unsigned char value);

  static constexpr char kDirectorySeparator = '\\';
  static constexpr const char* kCurrentDirectoryPrefix = ".\\";
};
