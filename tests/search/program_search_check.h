// Runs a case of the program search table over any platform, through a layer that forwards every
// operation to that platform and notes the ones the search makes, and checks what the launcher did. Each
// column adds its own check of what then ran.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "launcher/vm_start/program_search.h"
#include "platform/platform.h"
#include "tests/search/program_search_cases.h"

// What one search did, as the layer saw it.
struct SearchRecord {
  std::vector<std::string> tested;   // names given to candidateExists, in order
  std::vector<std::string> started;  // names given to createChildProcess, in order
  std::vector<std::string> lines;    // the command line of each start
  int pathReads = 0;                 // PATH looked up
  int32_t result = kNoProcess;       // what StartProgramNoWait returned
};

struct RecordingLayer {
  const Platform* inner;
  SearchRecord* record;
};

// Each operation hands its call to the inner table unchanged.
struct RecordingOperations {
  static bool ObtainArgumentVector(RecordingLayer& layer, ArgumentVector* vector) {
    return layer.inner->obtainArgumentVector(layer.inner->context, vector);
  }
  static void ReleaseArgumentVector(RecordingLayer& layer, ArgumentVector* vector) {
    layer.inner->releaseArgumentVector(layer.inner->context, vector);
  }
  static bool EntryExists(RecordingLayer& layer, const char* name) {
    return layer.inner->entryExists(layer.inner->context, name);
  }
  static bool OpenForReading(RecordingLayer& layer, const char* name, FileHandle* file) {
    return layer.inner->openForReading(layer.inner->context, name, file);
  }
  static ptrdiff_t ReadBytes(RecordingLayer& layer, FileHandle file, char* buffer, size_t capacity) {
    return layer.inner->readBytes(layer.inner->context, file, buffer, capacity);
  }
  static bool CreateForWriting(RecordingLayer& layer, const char* name, FileHandle* file) {
    return layer.inner->createForWriting(layer.inner->context, name, file);
  }
  static bool WriteBytes(RecordingLayer& layer, FileHandle file, const char* bytes, size_t count) {
    return layer.inner->writeBytes(layer.inner->context, file, bytes, count);
  }
  static void CloseFile(RecordingLayer& layer, FileHandle file) { layer.inner->closeFile(layer.inner->context, file); }
  static Outcome CandidateExists(RecordingLayer& layer, const char* path) {
    layer.record->tested.emplace_back(path);
    return layer.inner->candidateExists(layer.inner->context, path);
  }
  static Outcome CreateChildProcess(RecordingLayer& layer, const char* program, const char* commandLine,
                                    int32_t* startResult) {
    layer.record->started.emplace_back(program);
    layer.record->lines.emplace_back(commandLine);
    return layer.inner->createChildProcess(layer.inner->context, program, commandLine, startResult);
  }
  static bool EnvironmentValue(RecordingLayer& layer, const char* name, const char** value) {
    if (std::string(name) == "PATH") ++layer.record->pathReads;
    return layer.inner->environmentValue(layer.inner->context, name, value);
  }
  static bool IsLeadByte(RecordingLayer& layer, unsigned char value) {
    return layer.inner->isLeadByte(layer.inner->context, value);
  }

  // Placeholders: the inner table's own forms replace them.
  static constexpr char kDirectorySeparator = '\0';
  static constexpr const char* kCurrentDirectoryPrefix = "";
};

// Searches for the case's program with its command line over platform, as the launcher does.
inline SearchRecord RecordSearch(const Platform& platform, const ProgramSearchCase& row) {
  SearchRecord record;
  RecordingLayer layer{&platform, &record};
  Platform recording = TableOf<RecordingOperations>(layer);
  recording.directorySeparator = platform.directorySeparator;
  recording.currentDirectoryPrefix = platform.currentDirectoryPrefix;
  const std::string line = CommandLineOf(row);
  record.result = StartProgramNoWait(recording, row.program.c_str(), line.c_str());
  return record;
}

// What the launcher did is what the case says, in every column.
inline void ExpectSearch(const ProgramSearchCase& row, const Spelling& spelling, const SearchRecord& record) {
  EXPECT_EQ(record.tested, RenderAll(spelling, row, row.tested));
  EXPECT_EQ(record.started, RenderAll(spelling, row, row.started));
  // Every start is given the same line, whatever name was found.
  EXPECT_EQ(record.lines, std::vector<std::string>(record.started.size(), CommandLineOf(row)));
  EXPECT_EQ(record.pathReads, row.readsPath ? 1 : 0);
  EXPECT_EQ(record.result != kNoProcess, row.runs.has_value()) << "result " << record.result;
}
