// Finding and starting a program by name: the current directory first, then the directories of PATH.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// A directory taken from PATH holds at most this many characters.
inline constexpr size_t kPathDirectoryMaxLength = 257;
// A directory with its separator and the program name must stay shorter than this.
inline constexpr size_t kPathCandidateLimit = 260;

// Room for a name that an attempt tests and starts: a prefix such as ".\", the longest candidate and an
// extension.
inline constexpr size_t kCandidateNameCapacity = 2 + kPathCandidateLimit + 4 + 1;

// What a search saw, for telling the user why it started nothing.
struct SearchTrace {
  bool startFailed;                      // a name that exists was started, and the start failed
  char program[kCandidateNameCapacity];  // then: the last such name, as it was formed
};

// Takes the next directory from *rest, the unread part of PATH, and advances *rest past it and the ';'
// after it. False when no entry is left, or when the entry would yield more than kPathDirectoryMaxLength
// characters; both end the search. directory receives kPathDirectoryMaxLength + 1 bytes at most; an
// entry of quotes alone yields the empty directory, which also ends the search.
[[nodiscard]] bool NextPathEntry(const char** rest, char* directory);

// Which names a candidate without an extension stands for.
enum class CandidateNames {
  kProgramsAndScripts,  // .com, .exe, .bat and .cmd, in this order: the usual search
  kProgramsOnly,        // .com and .exe: never a batch file, which cmd would run by searching again, by its
                        // own rules, for the bare name the command line begins with
};

// One attempt: candidate is a program path, possibly without extension or directory. Tests the names
// it stands for and starts the first that exists. kSucceeded with *startResult; otherwise how the step
// that failed ended. A start that fails is recorded in trace, when one is given.
[[nodiscard]] Outcome TryStartCandidate(const Platform& platform, const char* candidate, const char* commandLine,
                                        int32_t* startResult, SearchTrace* trace = nullptr,
                                        CandidateNames names = CandidateNames::kProgramsAndScripts);

// Starts program with commandLine, whose first word is the program's own name, searching the current
// directory and PATH, and does not wait. Returns the start result, or kNoProcess; an empty program name or
// first word starts nothing.
[[nodiscard]] int32_t StartProgramNoWait(const Platform& platform, const char* program, const char* commandLine,
                                         SearchTrace* trace = nullptr);

// Starts program from directory alone (relative to the current directory, or absolute) and does not
// wait: no other folder is looked in. Only programs are started there (.com, .exe), never a batch file:
// cmd would run it by looking for the program's bare name in the current directory and along PATH, the
// very folders a bundled runtime must not be taken from. Returns the start result, or kNoProcess.
[[nodiscard]] int32_t StartProgramInDirectory(const Platform& platform, const char* directory, const char* program,
                                              const char* commandLine, SearchTrace* trace = nullptr);
