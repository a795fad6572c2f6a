// A scripted platform for unit tests: an in-memory current directory, scripted program candidates and
// environment, and a log of the calls the launcher made.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Windows error codes, which the fake reports as Windows would.
inline constexpr PlatformError kFileNotFound = 2;
inline constexpr PlatformError kPathNotFound = 3;
inline constexpr PlatformError kAccessDenied = 5;
inline constexpr PlatformError kNotEnoughMemory = 8;
inline constexpr PlatformError kBadNetPath = 53;
inline constexpr PlatformError kBadExeFormat = 193;

struct FakeEntry {
  enum Kind { kFile, kDirectory, kUnreadableFile } kind = kFile;
  std::string content;                // bytes of a file
  std::optional<size_t> readErrorAt;  // a read that reaches this offset fails
};

// How a path behaves when the launcher tests it and starts it.
struct FakeCandidate {
  bool exists = true;  // candidateExists says yes
  PlatformError existsError = kFileNotFound;
  bool starts = true;  // createChildProcess succeeds
  int32_t startResult = 0x1234;
  PlatformError startError = kBadExeFormat;
};

// One world per test. Creating it makes it the one that the table returned by platform() acts on.
class FakeWorld {
 public:
  FakeWorld();
  ~FakeWorld();
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  const Platform& platform() const;

  // Command line: element 0 first. No vector at all when argumentsAvailable is false.
  std::vector<std::wstring> arguments = {L"dervo"};
  bool argumentsAvailable = true;

  std::map<std::string, FakeEntry> entries;    // the current directory
  std::map<std::string, std::string> written;  // files created for writing, with their bytes
  bool failCreate = false;                     // createForWriting fails
  std::optional<size_t> failWriteAfter;        // writeBytes fails once this many bytes were written

  std::map<std::string, FakeCandidate> candidates;  // any other path does not exist (kFileNotFound)
  std::optional<std::string> path;                  // value of PATH; absent when empty optional
  bool pathUnavailable = false;                     // environmentValue cannot hold the value
  bool doubleByteCodePage = false;                  // lead bytes of code page 932

  std::vector<std::string> calls;         // "exists NAME", "open NAME", "close", "create NAME", "test P",
                                          // "start P", "obtain", "release", "env NAME"
  std::vector<std::string> commandLines;  // the command line of each start
  int openFiles = 0;                      // files open now
  int liveVectors = 0;                    // vectors obtained and not released

  // Only the calls that begin with prefix, e.g. "test " for every candidate tested.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
};
