// A platform whose every operation fails the run, naming itself. Tests and fuzz targets that script only
// a few operations derive from it, define those by name and fill their table through TableOf like any
// other implementation: an operation they did not mean the code under test to call stops the run at once
// instead of being called through a null entry.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

[[noreturn]] inline void UnscriptedOperation(const char* name) {
  static_cast<void>(fprintf(stderr, "the code under test called %s, which this platform does not script\n", name));
  abort();
}

struct StrictOperations {
  static bool ObtainArgumentVector(ArgumentVector* /*vector*/) { UnscriptedOperation("obtainArgumentVector"); }
  static void ReleaseArgumentVector(ArgumentVector* /*vector*/) { UnscriptedOperation("releaseArgumentVector"); }
  static bool EntryExists(const char* /*name*/) { UnscriptedOperation("entryExists"); }
  static bool OpenForReading(const char* /*name*/, FileHandle* /*file*/) { UnscriptedOperation("openForReading"); }
  static ptrdiff_t ReadBytes(FileHandle /*file*/, char* /*buffer*/, size_t /*capacity*/) {
    UnscriptedOperation("readBytes");
  }
  static bool CreateForWriting(const char* /*name*/, FileHandle* /*file*/) { UnscriptedOperation("createForWriting"); }
  static bool WriteBytes(FileHandle /*file*/, const char* /*bytes*/, size_t /*count*/) {
    UnscriptedOperation("writeBytes");
  }
  static void CloseFile(FileHandle /*file*/) { UnscriptedOperation("closeFile"); }
  static Outcome CandidateExists(const char* /*path*/) { UnscriptedOperation("candidateExists"); }
  static Outcome CreateChildProcess(const char* /*program*/, const char* /*commandLine*/, int32_t* /*startResult*/) {
    UnscriptedOperation("createChildProcess");
  }
  static bool EnvironmentValue(const char* /*name*/, const char** /*value*/) {
    UnscriptedOperation("environmentValue");
  }
  static bool IsLeadByte(unsigned char /*byte*/) { UnscriptedOperation("isLeadByte"); }

  // The packaged build's.
  static Resolved AbsolutePath(const wchar_t* /*path*/, wchar_t* /*absolute*/, size_t /*capacity*/) {
    UnscriptedOperation("absolutePath");
  }
  static bool EnterExecutableDirectory() { UnscriptedOperation("enterExecutableDirectory"); }
  static Narrowed NarrowArgument(const wchar_t* /*element*/, char* /*target*/, size_t /*capacity*/,
                                 uint32_t* /*character*/) {
    UnscriptedOperation("narrowArgument");
  }
  static bool ShortPath(const wchar_t* /*path*/, wchar_t* /*shortPath*/, size_t /*capacity*/) {
    UnscriptedOperation("shortPath");
  }
  static unsigned CodePage() { UnscriptedOperation("codePage"); }
  static bool CurrentDirectory(wchar_t* /*directory*/, size_t /*capacity*/) { UnscriptedOperation("currentDirectory"); }
  static void DisplayArgument(const wchar_t* /*text*/, char* /*display*/, size_t /*capacity*/) {
    UnscriptedOperation("displayArgument");
  }
  static void DisplayNarrow(const char* /*text*/, char* /*display*/, size_t /*capacity*/) {
    UnscriptedOperation("displayNarrow");
  }
  static uint32_t DescribeStartFailure(const char* /*program*/, char* /*text*/, size_t /*capacity*/) {
    UnscriptedOperation("describeStartFailure");
  }
  static bool CreateReport(const char* /*productName*/, FileHandle* /*file*/) { UnscriptedOperation("createReport"); }
  static bool PublishReport(FileHandle /*file*/, bool /*complete*/) { UnscriptedOperation("publishReport"); }
  static bool ReportLocation(char* /*display*/, size_t /*capacity*/) { UnscriptedOperation("reportLocation"); }
  static void ShowFailure(const char* /*title*/, const char* /*text*/) { UnscriptedOperation("showFailure"); }
  static bool ArchiveFolder(const char* /*productName*/, char* /*folder*/, size_t /*capacity*/) {
    UnscriptedOperation("archiveFolder");
  }
  static bool FileStampOf(const char* /*path*/, FileStamp* /*stamp*/) { UnscriptedOperation("fileStamp"); }
  static bool MoveIntoPlace(const char* /*from*/, const char* /*to*/) { UnscriptedOperation("moveIntoPlace"); }
  static bool RemoveFile(const char* /*path*/) { UnscriptedOperation("removeFile"); }
  static bool FindEntry(const char* /*folder*/, const char* /*prefix*/, const char* /*suffix*/, char* /*name*/,
                        size_t /*capacity*/) {
    UnscriptedOperation("findEntry");
  }
  static uint32_t ProcessId() { UnscriptedOperation("processId"); }

  // The Windows forms, which the scripted worlds stand in for.
  static constexpr char kDirectorySeparator = '\\';
  static constexpr const char* kCurrentDirectoryPrefix = ".\\";
  static constexpr const char* kBaseArchiveName = "bin\\server\\classes.jsa";
  static constexpr const char* kVmLibraryName = "bin\\server\\jvm.dll";
  static constexpr char kClassPathSeparator = ';';
};
