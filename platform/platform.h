// The operating system as the launcher sees it.
//
// Every call the launcher makes to the system goes through one table of operations. Each platform
// fills its table in its own folder and the build picks the folder, so the launcher logic has no
// platform conditionals. Every operation receives the table's context: the state of the implementation
// that filled it (its buffers, the process's arguments, a test's scripted world), so two tables never
// share state. Tests fill a table of their own to script outcomes and inject faults one operation at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The launcher's own command line, split into elements. One block, owned by the caller of
// obtainArgumentVector until it hands the vector to releaseArgumentVector.
struct ArgumentVector {
  int count;           // number of elements, the launcher's own name included
  wchar_t** elements;  // UTF-16 code units on Windows; elsewhere one unit per byte of the argument
};

// An open file: a HANDLE on Windows, a descriptor elsewhere.
using FileHandle = intptr_t;

// How an operation that looks for a file ended. The launcher only ever needs to know whether a failure
// means that something was not there, so each platform sorts its own error codes into these and no
// error code crosses the table.
//
// Windows: not found are ERROR_FILE_NOT_FOUND (2), ERROR_PATH_NOT_FOUND (3), ERROR_INVALID_DRIVE (15),
// ERROR_NO_MORE_FILES (18), ERROR_BAD_NETPATH (53), ERROR_BAD_NET_NAME (67), ERROR_BAD_PATHNAME (161) and
// ERROR_FILENAME_EXCED_RANGE (206); every other code is another failure. Two that Wine gives where Windows
// would give one of those are other failures too: ERROR_BAD_DEV_TYPE (66), for a share that cannot be
// reached, and ERROR_INVALID_NAME (123), for a name with a character that no file name holds (<>|*?").
// After the first the search goes on all the same, since a candidate on a share never ends it; the second
// ends it, so a PATH folder named with such a character hides every folder after it.
// tests/platform/windows_platform_test.cpp produces each code that Wine can give.
// POSIX: not found are ENOENT, ENOTDIR, ENAMETOOLONG and ELOOP; every other error is another failure.
enum class Outcome {
  kSucceeded,
  kNotFound,  // a file, path, drive, share or network path that is not there
  kFailed,    // every other failure, exhausted memory included
};

struct Platform {
  void* context;  // the implementation's state, handed to every operation

  // Splits the process's command line. False when no vector can be obtained; *vector is then unused.
  bool (*obtainArgumentVector)(void* context, ArgumentVector* vector);
  // Gives back a vector from obtainArgumentVector.
  void (*releaseArgumentVector)(void* context, ArgumentVector* vector);

  // Whether an entry of this bare name exists in the current directory, whatever its kind and
  // attributes. Any failure of the lookup counts as absence.
  bool (*entryExists)(void* context, const char* name);
  // Opens an existing file for reading, sharing read and write, never creating it. Fails for anything
  // that is not readable data (a directory, an unknown handle type).
  bool (*openForReading)(void* context, const char* name, FileHandle* file);
  // Reads up to capacity bytes. Returns the count read, 0 at the end of the file, negative on error.
  ptrdiff_t (*readBytes)(void* context, FileHandle file, char* buffer, size_t capacity);
  // Creates a file or truncates an existing one, for writing only, with normal attributes, sharing
  // read and write but not delete.
  bool (*createForWriting)(void* context, const char* name, FileHandle* file);
  // Writes all count bytes; false when the system took fewer or failed.
  bool (*writeBytes)(void* context, FileHandle file, const char* bytes, size_t count);
  // Closes a file from openForReading or createForWriting.
  void (*closeFile)(void* context, FileHandle file);

  // Whether the system has attributes for this path (a directory counts); otherwise why not.
  Outcome (*candidateExists)(void* context, const char* path);
  // Starts program (a resolved candidate) with the given command line, inheriting the environment,
  // the current directory and the inheritable handles, and does not wait. On success *startResult is
  // the value that stands for the new process (its handle's value on Windows, its process id elsewhere).
  // A command line the platform cannot hand over fails with kFailed.
  Outcome (*createChildProcess)(void* context, const char* program, const char* commandLine, int32_t* startResult);
  // Looks up an environment variable, the name matched without regard to case. An absent variable and
  // an empty one are alike: both give true with *value null. False when the value cannot be held
  // (counts as exhausted memory).
  bool (*environmentValue)(void* context, const char* name, const char** value);
  // Whether byte begins a double-byte character in the process's single-byte code page.
  bool (*isLeadByte)(void* context, unsigned char byte);

  char directorySeparator;             // appended after a directory from PATH
  const char* currentDirectoryPrefix;  // put before a program name that has no directory
};

// The size of an entry and the time it was last written, as the system keeps them: nanoseconds since 1970
// on POSIX, 100-nanosecond units since 1601 on Windows. Two stamps of one entry are only ever compared.
struct FileStamp {
  uint64_t size;
  int64_t time;
  bool folder;  // the entry is a folder
};

// What narrowing an element to the process's single-byte text gave.
enum class Narrowed {
  kWhole,            // the whole text fit
  kCut,              // it fit only in part: the target holds the characters that fit whole
  kUnrepresentable,  // a character that the code page cannot hold; the target holds the text with the
                     // code page's default character in its place
};

// What making a path absolute gave.
enum class Resolved {
  kResolved,  // the absolute path is written
  kTooLong,   // it is longer than the room for it
  kInvalid,   // the system cannot make a path of it (a name that no file can have)
};

// What looking at the start of a file by its path found.
enum class FileStart {
  kMissing,     // nothing of that name (a not-found error)
  kNotRegular,  // something of that name that is no regular file: a folder, a device
  kUnreadable,  // a regular file that could not be opened or read
  kRead,        // a regular file: its first bytes were read
};

// What making the running editor's folder gave.
enum class EditorFolder {
  kReady,          // the folder and its inbox/, outbox/ and claimed/ are there
  kNotUsersAlone,  // POSIX: it, or the product's folder above it, is not the user's alone (owner, 0700)
  kUnavailable,    // it cannot be made or found
};

// The operations that only the packaged build uses: starting in its own folder, narrowing in the user's
// code page, a report of its own in the user's folder for the product, and saying why nothing was
// started. The exact build has no such table, so none of them is part of it. Text for the user to read
// (display text) is UTF-8.
struct PackagedPlatform {
  void* context;  // the implementation's state, handed to every operation

  // Writes path made absolute against the current directory into absolute (capacity units with the
  // NUL); a path that is absolute already is copied unchanged.
  Resolved (*absolutePath)(void* context, const wchar_t* path, wchar_t* absolute, size_t capacity);
  // Makes the folder that holds the launcher's own executable the current directory. False when that
  // folder cannot be found or entered; the current directory is then unchanged.
  bool (*enterExecutableDirectory)(void* context);
  // Narrows element to the process's single-byte text into target (capacity bytes with the NUL, at least
  // one): on Windows in its ANSI code page, never with a best-fit look-alike; elsewhere, where each unit
  // is a byte already, byte for byte. A text cut to fit is cut between characters. For kUnrepresentable,
  // *character is the first character the code page cannot hold (a lone surrogate in a code page that is
  // UTF-8).
  Narrowed (*narrowArgument)(void* context, const wchar_t* element, char* target, size_t capacity, uint32_t* character);
  // Writes the short (8.3) form of path into shortPath (capacity units with the NUL): the same file, each
  // component that has a short name replaced by it. False when the path names nothing, when the system
  // keeps no short names (POSIX; a Windows volume where they are turned off gives the long name back,
  // which the caller then finds no better), or when it does not fit.
  bool (*shortPath)(void* context, const wchar_t* path, wchar_t* shortPath, size_t capacity);
  // The process's ANSI code page (such as 1252 or 932); 0 where there is none.
  unsigned (*codePage)(void* context);
  // Writes the current directory into directory (capacity units with the NUL), in the units of the
  // argument vector; false when it cannot be had or does not fit.
  bool (*currentDirectory)(void* context, wchar_t* directory, size_t capacity);
  // Writes text, in the units of the argument vector, as display text into display (capacity bytes with
  // the NUL, at least one), cut to fit between characters; a unit that is no character (a lone surrogate)
  // shows as U+FFFD.
  void (*displayArgument)(void* context, const wchar_t* text, char* display, size_t capacity);
  // The same for single-byte text in the process's code page (on POSIX: bytes, shown as they are).
  void (*displayNarrow)(void* context, const char* text, char* display, size_t capacity);
  // Writes the system's own words for why the last failed createChildProcess failed, as display text,
  // into text (capacity bytes with the NUL, at least one; cut to fit; empty when the system has none),
  // and returns the system's number for it. A place in the system's words for the program's name gets
  // program, the name that was started.
  uint32_t (*describeStartFailure)(void* context, const char* program, char* text, size_t capacity);

  // Creates a file of its own for the next report, in the user's folder for the product (productName,
  // UTF-8): %LOCALAPPDATA%\<product> on Windows, $XDG_STATE_HOME/<product> or ~/.local/state/<product>
  // elsewhere, made when missing. Written with writeBytes like any file. False when it cannot be made.
  bool (*createReport)(void* context, const char* productName, FileHandle* file);
  // Closes the file from createReport and, when complete, puts it in place of the report (dervo.out
  // beside it) in one step, so that a reader never sees half of one and two runs at once leave one
  // whole. False when the report was not put in place; the file of its own is removed then.
  bool (*publishReport)(void* context, FileHandle file, bool complete);
  // Writes the path of the report that publishReport put in place, as display text; false when there is
  // none or it does not fit.
  bool (*reportLocation)(void* context, char* display, size_t capacity);
  // Tells the user that nothing was started and why: title and text are display text. On Windows a
  // message box with an error icon and an OK button, which waits for the user; when no box can be shown
  // (no desktop) it returns at once. Elsewhere the title and text go to standard error.
  void (*showFailure)(void* context, const char* title, const char* text);

  // Writes the user's configuration folder for the product (productName, UTF-8) into folder (capacity
  // units with the NUL), in the units of the argument vector: %LOCALAPPDATA%\<product> on Windows,
  // $XDG_CONFIG_HOME/<product> or ~/.config/<product> elsewhere. Neither made nor looked at. False when
  // it cannot be had or does not fit.
  bool (*userConfigFolder)(void* context, const char* productName, wchar_t* folder, size_t capacity);
  // Looks at the file path (in the units of the argument vector) and, when it is a regular file, reads
  // up to capacity of its first bytes into bytes and their number into *count. Opens it sharing read
  // and write, never inherited, and closes it again.
  FileStart (*readFileStart)(void* context, const wchar_t* path, char* bytes, size_t capacity, size_t* count);
  // The running editor's folder, through which a document goes to an editor of the same install that is
  // running already (docs/running-editor.md). Every name below is relative to it, ASCII, with '/' between
  // its parts.
  //
  // Makes the folder editorName (ASCII) in the user's folder for the product (as for createReport), with
  // inbox/, outbox/ and claimed/ in it, and keeps its path for the operations below; on Windows the
  // session's number is added to the name ("-1"). Writes the path into folder (capacity units with the
  // NUL), in the units of the argument vector.
  EditorFolder (*openEditorFolder)(void* context, const char* productName, const char* editorName, wchar_t* folder,
                                   size_t capacity);
  // Whether another process holds the editor's "lock" locked: kSucceeded with *processId the editor's
  // (0 when it cannot be told), kNotFound when there is no lock file or nobody holds it, kFailed otherwise.
  // Takes no lock that outlives the call.
  Outcome (*testEditorLock)(void* context, uint32_t* processId);
  // Creates name for writing, failing when it exists already (writeBytes, closeFile).
  bool (*createEditorEntry)(void* context, const char* name, FileHandle* file);
  // Renames from to to in one step, never replacing an entry (briefly retried while another process has
  // from open): kNotFound when from is not there (someone else renamed it first).
  Outcome (*renameEditorEntry)(void* context, const char* from, const char* to);
  // Removes name; false when it could not be removed (it may be gone already).
  bool (*removeEditorEntry)(void* context, const char* name);
  // How many milliseconds ago name was last written (0 for a time in the future); kNotFound: not there.
  Outcome (*editorEntryAge)(void* context, const char* name, uint32_t* milliseconds);
  // A clock in milliseconds that only moves forward (wrapping after 49 days), and a pause of at least
  // milliseconds.
  uint32_t (*monotonicMilliseconds)(void* context);
  void (*sleepMilliseconds)(void* context, uint32_t milliseconds);
  // Writes text, in the units of the argument vector, as UTF-8 into utf8 (capacity bytes with the NUL),
  // the user's own name for it with nothing changed: false when a unit is no character (a lone surrogate)
  // or it does not fit. On POSIX the bytes as they are.
  bool (*exactText)(void* context, const wchar_t* text, char* utf8, size_t capacity);
  // Lets the process processId take the foreground (Windows: AllowSetForegroundWindow, USER32 loaded from
  // the system folder only now); nothing elsewhere, where the editor raises its own window.
  void (*allowToFront)(void* context, uint32_t processId);
  // Class-data sharing: the archive of the editor's classes that the VM maps at its start, kept in the
  // user's folder for the product. Paths are single-byte text in the process's code page.
  //
  // Writes the user's folder for the product (the report's: %LOCALAPPDATA%\<product>, or
  // $XDG_STATE_HOME/<product> or ~/.local/state/<product>), made when missing, into folder (capacity bytes
  // with the NUL): in the code page, by its short name where the code page cannot hold it. False when there
  // is none, it cannot be made, or no name of it fits or is held by the code page.
  bool (*archiveFolder)(void* context, const char* productName, char* folder, size_t capacity);
  // The stamp of the entry path names, of any kind; false when there is none or it cannot be had.
  bool (*fileStamp)(void* context, const char* path, FileStamp* stamp);
  // Puts the file from in place of to (which may exist) in one step, keeping its time; false when it
  // could not (on Windows while another process holds either open).
  bool (*moveIntoPlace)(void* context, const char* from, const char* to);
  // Removes a file; true when it is gone, also when it was not there.
  bool (*removeFile)(void* context, const char* path);
  // Writes the name (without its folder) of an entry of folder whose name begins with prefix and ends with
  // suffix into name (capacity bytes with the NUL); false when there is none that fits.
  bool (*findEntry)(void* context, const char* folder, const char* prefix, const char* suffix, char* name,
                    size_t capacity);
  // This process's id: it makes names of this run's own (a training archive's, a request's).
  uint32_t (*processId)(void* context);
  // A runtime's files, relative to its root: its base class-data archive and its VM library.
  const char* baseArchiveName;
  const char* vmLibraryName;
  char classPathSeparator;  // between the entries of a class path: ':' on POSIX, ';' on Windows
};

// How TableOf reaches an operation. Every entry of the table takes the context first; an implementation's
// operation takes its state by reference instead, or nothing when it needs none, so it never sees the
// void pointer. kThunk<Entry, State, Operation> is the function of type Entry that hands the one to the
// other; an operation whose parameters do not match its entry does not compile.
namespace platform_detail {

template <typename State, typename Entry>
struct ThunkOf;

template <typename State, typename Result, typename... Arguments>
struct ThunkOf<State, Result (*)(void*, Arguments...)> {
  template <auto kOperation>
  static Result Call(void* context, Arguments... arguments) {
    if constexpr (std::is_invocable_v<decltype(kOperation), State&, Arguments...>) {
      return kOperation(*static_cast<State*>(context), arguments...);
    } else {
      return kOperation(arguments...);
    }
  }
};

template <typename Entry, typename State, auto kOperation>
inline constexpr Entry kThunk = ThunkOf<State, Entry>::template Call<kOperation>;

}  // namespace platform_detail

// The table of an implementation whose operations are the static members of Operations, each named like
// its entry (ObtainArgumentVector fills obtainArgumentVector), with its kDirectorySeparator and
// kCurrentDirectoryPrefix. An operation takes State& as its first parameter when it needs the state, and
// otherwise leaves it out. Every implementation, the tests' own included, fills its table here, so the
// table's shape is written once; an implementation that lacks an operation does not compile. state must
// outlive every use of the table.
template <typename Operations, typename State>
constexpr Platform TableOf(State& state) {
  using platform_detail::kThunk;
  return Platform{
      .context = &state,
      .obtainArgumentVector = kThunk<decltype(Platform::obtainArgumentVector), State, Operations::ObtainArgumentVector>,
      .releaseArgumentVector =
          kThunk<decltype(Platform::releaseArgumentVector), State, Operations::ReleaseArgumentVector>,
      .entryExists = kThunk<decltype(Platform::entryExists), State, Operations::EntryExists>,
      .openForReading = kThunk<decltype(Platform::openForReading), State, Operations::OpenForReading>,
      .readBytes = kThunk<decltype(Platform::readBytes), State, Operations::ReadBytes>,
      .createForWriting = kThunk<decltype(Platform::createForWriting), State, Operations::CreateForWriting>,
      .writeBytes = kThunk<decltype(Platform::writeBytes), State, Operations::WriteBytes>,
      .closeFile = kThunk<decltype(Platform::closeFile), State, Operations::CloseFile>,
      .candidateExists = kThunk<decltype(Platform::candidateExists), State, Operations::CandidateExists>,
      .createChildProcess = kThunk<decltype(Platform::createChildProcess), State, Operations::CreateChildProcess>,
      .environmentValue = kThunk<decltype(Platform::environmentValue), State, Operations::EnvironmentValue>,
      .isLeadByte = kThunk<decltype(Platform::isLeadByte), State, Operations::IsLeadByte>,
      .directorySeparator = Operations::kDirectorySeparator,
      .currentDirectoryPrefix = Operations::kCurrentDirectoryPrefix,
  };
}

// The packaged operations of an implementation, named like their entries as for TableOf.
template <typename Operations, typename State>
constexpr PackagedPlatform PackagedTableOf(State& state) {
  using platform_detail::kThunk;
  using Table = PackagedPlatform;
  return PackagedPlatform{
      .context = &state,
      .absolutePath = kThunk<decltype(Table::absolutePath), State, Operations::AbsolutePath>,
      .enterExecutableDirectory =
          kThunk<decltype(Table::enterExecutableDirectory), State, Operations::EnterExecutableDirectory>,
      .narrowArgument = kThunk<decltype(Table::narrowArgument), State, Operations::NarrowArgument>,
      .shortPath = kThunk<decltype(Table::shortPath), State, Operations::ShortPath>,
      .codePage = kThunk<decltype(Table::codePage), State, Operations::CodePage>,
      .currentDirectory = kThunk<decltype(Table::currentDirectory), State, Operations::CurrentDirectory>,
      .displayArgument = kThunk<decltype(Table::displayArgument), State, Operations::DisplayArgument>,
      .displayNarrow = kThunk<decltype(Table::displayNarrow), State, Operations::DisplayNarrow>,
      .describeStartFailure = kThunk<decltype(Table::describeStartFailure), State, Operations::DescribeStartFailure>,
      .createReport = kThunk<decltype(Table::createReport), State, Operations::CreateReport>,
      .publishReport = kThunk<decltype(Table::publishReport), State, Operations::PublishReport>,
      .reportLocation = kThunk<decltype(Table::reportLocation), State, Operations::ReportLocation>,
      .showFailure = kThunk<decltype(Table::showFailure), State, Operations::ShowFailure>,
      // The options files: where the user's lies, and a look at the start of each.
      .userConfigFolder = kThunk<decltype(Table::userConfigFolder), State, Operations::UserConfigFolder>,
      .readFileStart = kThunk<decltype(Table::readFileStart), State, Operations::ReadFileStart>,
      .openEditorFolder = kThunk<decltype(Table::openEditorFolder), State, Operations::OpenEditorFolder>,
      .testEditorLock = kThunk<decltype(Table::testEditorLock), State, Operations::TestEditorLock>,
      .createEditorEntry = kThunk<decltype(Table::createEditorEntry), State, Operations::CreateEditorEntry>,
      .renameEditorEntry = kThunk<decltype(Table::renameEditorEntry), State, Operations::RenameEditorEntry>,
      .removeEditorEntry = kThunk<decltype(Table::removeEditorEntry), State, Operations::RemoveEditorEntry>,
      .editorEntryAge = kThunk<decltype(Table::editorEntryAge), State, Operations::EditorEntryAge>,
      .monotonicMilliseconds = kThunk<decltype(Table::monotonicMilliseconds), State, Operations::MonotonicMilliseconds>,
      .sleepMilliseconds = kThunk<decltype(Table::sleepMilliseconds), State, Operations::SleepMilliseconds>,
      .exactText = kThunk<decltype(Table::exactText), State, Operations::ExactText>,
      .allowToFront = kThunk<decltype(Table::allowToFront), State, Operations::AllowToFront>,
      .archiveFolder = kThunk<decltype(Table::archiveFolder), State, Operations::ArchiveFolder>,
      .fileStamp = kThunk<decltype(Table::fileStamp), State, Operations::FileStampOf>,
      .moveIntoPlace = kThunk<decltype(Table::moveIntoPlace), State, Operations::MoveIntoPlace>,
      .removeFile = kThunk<decltype(Table::removeFile), State, Operations::RemoveFile>,
      .findEntry = kThunk<decltype(Table::findEntry), State, Operations::FindEntry>,
      .processId = kThunk<decltype(Table::processId), State, Operations::ProcessId>,
      .baseArchiveName = Operations::kBaseArchiveName,
      .vmLibraryName = Operations::kVmLibraryName,
      .classPathSeparator = Operations::kClassPathSeparator,
  };
}
