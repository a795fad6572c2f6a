#include "launcher/class_data_sharing/class_data_sharing.h"

#include <cstring>
#include <initializer_list>

#include "launcher/bounded_text.h"
#include "launcher/launch_values.h"

namespace {

constexpr uint64_t kHashStart = 14695981039346656037ULL;  // FNV-1a, 64 bits
constexpr uint64_t kHashFactor = 1099511628211ULL;
// A release file holds a few hundred bytes, an identity file less: what lies beyond this is not read.
constexpr size_t kSmallFileCapacity = 16384;
constexpr size_t kRecordCapacity = 96;
constexpr size_t kKeyDigits = 16;
// The feature versions that can make an archive of an application's classes: at exit (13) or by
// themselves, at exit and whenever it no longer fits (19).
constexpr int kFirstTrainingVersion = 13;
constexpr int kFirstSelfRenewingVersion = 19;
constexpr size_t kInstallFolderUnits = 4096;
// This start's own archive while its VM makes it: <archive>.<process id>.training.
constexpr char kTrainingSuffix[] = ".training";

// Everything one choice works with; the paths are relative to the install folder or absolute.
struct Sharing {
  const Platform* platform;
  const PackagedPlatform* packaged;
  const SharingInputs* inputs;
  SharingChoice* choice;
  int version;
  char runtimeRoot[kSharingPathCapacity];  // the runtime's folder with its separator, or empty
  char folder[kSharingPathCapacity];       // the user's folder for the product
  char archive[kSharingPathCapacity];      // folder, separator, archiveName
  char archiveName[kSharingPathCapacity];  // dervo-<digits>.jsa: one per install folder and runtime
  char record[kSharingPathCapacity];       // what the archive was when it was put in place
  char training[kSharingPathCapacity];     // this start's own archive, while it trains
  char key[kKeyDigits + 1];                // the editor's classes and the runtime, as far as they are known
  char release[kSmallFileCapacity];        // the runtime's release file
  size_t releaseLength;
  char small[kSmallFileCapacity];  // the start of another file: a record, an identity, an archive's magic
  size_t smallLength;
};

void HashBytes(uint64_t& hash, const void* bytes, size_t count) {
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (size_t index = 0; index < count; ++index) hash = (hash ^ byte[index]) * kHashFactor;
}

void HashNumber(uint64_t& hash, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    const auto byte = static_cast<unsigned char>(value >> shift);
    HashBytes(hash, &byte, 1);
  }
}

void PutHex(TextWriter& writer, uint64_t value) {
  for (int shift = 60; shift >= 0; shift -= 4) PutByte(writer, "0123456789abcdef"[(value >> shift) & 0xF]);
}

// Joins the texts (the last one null) into target; false when they do not fit.
bool Join(char* target, size_t capacity, const char* first, const char* second, const char* third = nullptr,
          const char* fourth = nullptr) {
  TextWriter writer = StartText(target, capacity);
  for (const char* part : {first, second, third, fourth}) {
    if (part != nullptr) PutText(writer, part);
  }
  return !EndText(writer);
}

// Reads the start of a file, up to capacity bytes, into bytes; false when it cannot be opened or read.
bool ReadStart(const Platform& platform, const char* path, char* bytes, size_t capacity, size_t* length) {
  FileHandle file = 0;
  *length = 0;
  if (!platform.openForReading(platform.context, path, &file)) return false;
  bool read = true;
  while (*length < capacity) {
    const ptrdiff_t count = platform.readBytes(platform.context, file, bytes + *length, capacity - *length);
    if (count <= 0) {
      read = count == 0;
      break;
    }
    *length += static_cast<size_t>(count);
  }
  platform.closeFile(platform.context, file);
  return read;
}

bool ReadSmallFile(Sharing& sharing, const char* path) {
  return ReadStart(*sharing.platform, path, sharing.small, sizeof sharing.small, &sharing.smallLength);
}

// Whether the file begins with the magic that the VM writes last, when the rest is written.
bool BeginsWithMagic(const Sharing& sharing, const char* path) {
  char head[sizeof kArchiveMagic];
  size_t length = 0;
  if (!ReadStart(*sharing.platform, path, head, sizeof head, &length) || length < sizeof head) return false;
  for (size_t index = 0; index < sizeof head; ++index) {
    if (static_cast<unsigned char>(head[index]) != kArchiveMagic[index]) return false;
  }
  return true;
}

// Returns whether path is a folder.
bool HashStamp(Sharing& sharing, uint64_t& hash, const char* path) {
  FileStamp stamp = {};
  const bool found = sharing.packaged->fileStamp(sharing.packaged->context, path, &stamp);
  HashNumber(hash, found ? stamp.size : UINT64_MAX);
  HashNumber(hash, static_cast<uint64_t>(stamp.time));
  return found && stamp.folder;
}

// Each class path entry's name, size and time. Returns whether one is a folder: the VM archives classes
// from jars alone, and fails at its exit when asked to archive a class path with a folder in it.
bool HashClassPath(Sharing& sharing, uint64_t& hash) {
  bool folder = false;
  char entry[kSharingPathCapacity];
  const char* next = sharing.inputs->classPath;
  while (*next != '\0') {
    size_t length = 0;
    for (; next[length] != '\0' && next[length] != sharing.packaged->classPathSeparator; ++length) {
    }
    HashBytes(hash, next, length + 1);
    if (length < sizeof entry) {
      for (size_t index = 0; index < length; ++index) entry[index] = next[index];
      entry[length] = '\0';
      folder = HashStamp(sharing, hash, entry) || folder;
    }
    next += next[length] == '\0' ? length : length + 1;
  }
  return folder;
}

// The key: the install's identity when make installer or make dist wrote one, else what the class path
// shows and this launcher's version; with the runtime's release file (read already), module image and VM
// library. False when the class path holds a folder.
bool MakeKey(Sharing& sharing) {
  uint64_t hash = kHashStart;
  HashBytes(hash, sharing.release, sharing.releaseLength);
  char path[kSharingPathCapacity];
  const char separator[2] = {sharing.platform->directorySeparator, '\0'};
  if (Join(path, sizeof path, sharing.runtimeRoot, "lib", separator, "modules")) HashStamp(sharing, hash, path);
  if (Join(path, sizeof path, sharing.runtimeRoot, sharing.packaged->vmLibraryName)) HashStamp(sharing, hash, path);
  uint64_t classPath = kHashStart;
  if (HashClassPath(sharing, classPath)) return false;
  if (ReadSmallFile(sharing, kInstallIdentityName)) {
    HashBytes(hash, "identity", sizeof "identity");
    HashBytes(hash, sharing.small, sharing.smallLength);
  } else {
    HashNumber(hash, classPath);
    HashBytes(hash, sharing.inputs->launcherVersion, strlen(sharing.inputs->launcherVersion));
  }
  TextWriter writer = StartText(sharing.key, sizeof sharing.key);
  PutHex(writer, hash);
  static_cast<void>(EndText(writer));
  return true;
}

// Whether text (length bytes) names one of the VM's own sharing options anywhere: a comment that does is
// taken at its word too, which only costs the archive.
bool MentionsSharing(const char* text, size_t length) {
  static constexpr const char* kOptions[] = {"-Xshare:", "-XX:SharedArchiveFile", "-XX:ArchiveClassesAtExit",
                                             "-XX:+AutoCreateSharedArchive"};
  for (const char* option : kOptions) {
    const size_t optionLength = strlen(option);
    for (size_t at = 0; at + optionLength <= length; ++at) {
      if (memcmp(text + at, option, optionLength) == 0) return true;
    }
  }
  return false;
}

// Whether the options before the sharing options, or the options files among them, take sharing into
// their own hands.
bool OptionsTakeSharing(Sharing& sharing) {
  const SharingInputs& inputs = *sharing.inputs;
  for (int index = 0; index < inputs.vmOptionCount; ++index) {
    if (MentionsSharing(inputs.vmOptions[index], strlen(inputs.vmOptions[index]))) return true;
  }
  for (int index = 0; index < inputs.optionFileCount; ++index) {
    if (ReadSmallFile(sharing, inputs.optionFiles[index]) && MentionsSharing(sharing.small, sharing.smallLength))
      return true;
  }
  return false;
}

// The report's words for a choice of no options.
void PassNothing(Sharing& sharing, const char* why, const char* name = nullptr) {
  TextWriter writer = StartText(sharing.choice->report, sizeof sharing.choice->report);
  PutText(writer, "none (");
  PutText(writer, why);
  if (name != nullptr) PutText(writer, name);
  PutText(writer, ")");
  static_cast<void>(EndText(writer));
  sharing.choice->count = 0;
}

// Passes the option that names path (and second, when given), with why in the report. An option that does
// not fit is never passed cut: nothing is.
void Pass(Sharing& sharing, const char* option, const char* path, const char* second, const char* why) {
  SharingChoice& choice = *sharing.choice;
  if (!Join(choice.options[0], kSharingOptionCapacity, option, path)) {
    PassNothing(sharing, "the archive's name is too long");
    return;
  }
  choice.count = 1;
  if (second != nullptr) choice.count = Join(choice.options[1], kSharingOptionCapacity, second, "") ? 2 : 0;
  TextWriter writer = StartText(choice.report, sizeof choice.report);
  for (int index = 0; index < choice.count; ++index) {
    if (index > 0) PutByte(writer, ' ');
    PutText(writer, choice.options[index]);
  }
  PutText(writer, " (");
  PutText(writer, why);
  PutText(writer, ")");
  static_cast<void>(EndText(writer));
}

// The runtime's folder above its VM launcher's, with its separator ("runtime/" for "runtime/bin"), and
// its release file's JAVA_VERSION. False when it has none: no runtime that jlink or a JDK made, nothing to
// manage and nothing to report.
bool ReadRuntime(Sharing& sharing) {
  const char* directory = sharing.inputs->runtimeDirectory;
  size_t parent = 0;
  for (size_t index = 0; directory[index] != '\0'; ++index) {
    if ((directory[index] == '/' || directory[index] == sharing.platform->directorySeparator) &&
        directory[index + 1] != '\0')
      parent = index + 1;
  }
  if (parent >= sizeof sharing.runtimeRoot) return false;
  for (size_t index = 0; index < parent; ++index) sharing.runtimeRoot[index] = directory[index];
  sharing.runtimeRoot[parent] = '\0';
  char release[kSharingPathCapacity];
  if (!Join(release, sizeof release, sharing.runtimeRoot, "release") ||
      !ReadStart(*sharing.platform, release, sharing.release, sizeof sharing.release, &sharing.releaseLength))
    return false;
  sharing.version = JavaFeatureVersion(sharing.release, sharing.releaseLength);
  return true;
}

// The user's folder, and the archive's name in it: a digest of the install folder and of the runtime's
// release file, so that each install and runtime has an archive of its own.
bool NameArchive(Sharing& sharing) {
  const PackagedPlatform& packaged = *sharing.packaged;
  wchar_t install[kInstallFolderUnits];
  if (!packaged.currentDirectory(packaged.context, install, kInstallFolderUnits) ||
      !packaged.archiveFolder(packaged.context, sharing.inputs->productName, sharing.folder, sizeof sharing.folder))
    return false;
  uint64_t hash = kHashStart;
  for (const wchar_t* unit = install; *unit != 0; ++unit) HashNumber(hash, static_cast<uint64_t>(*unit));
  HashBytes(hash, sharing.release, sharing.releaseLength);
  TextWriter writer = StartText(sharing.archiveName, sizeof sharing.archiveName);
  PutText(writer, "dervo-");
  PutHex(writer, hash);
  PutText(writer, ".jsa");
  static_cast<void>(EndText(writer));
  const char separator[2] = {sharing.platform->directorySeparator, '\0'};
  return Join(sharing.archive, sizeof sharing.archive, sharing.folder, separator, sharing.archiveName) &&
         Join(sharing.record, sizeof sharing.record, sharing.archive, ".record");
}

// The record's text: the key, and for an archive that the launcher put in place, its size and time.
void FormatRecord(const Sharing& sharing, const FileStamp* stamp, char* text, size_t capacity) {
  TextWriter writer = StartText(text, capacity);
  PutText(writer, sharing.key);
  if (stamp != nullptr) {
    PutByte(writer, ' ');
    PutDecimal(writer, static_cast<int64_t>(stamp->size));
    PutByte(writer, ' ');
    PutDecimal(writer, stamp->time);
  }
  PutByte(writer, '\n');
  static_cast<void>(EndText(writer));
}

bool RecordMatches(Sharing& sharing, const FileStamp* stamp) {
  char expected[kRecordCapacity];
  FormatRecord(sharing, stamp, expected, sizeof expected);
  if (!ReadSmallFile(sharing, sharing.record) || sharing.smallLength >= sizeof expected) return false;
  sharing.small[sharing.smallLength] = '\0';
  return TextEquals(sharing.small, expected);
}

// Writes the record into a file of this start's own and puts it in place whole.
bool WriteRecord(Sharing& sharing, const FileStamp* stamp) {
  const Platform& platform = *sharing.platform;
  const PackagedPlatform& packaged = *sharing.packaged;
  char text[kRecordCapacity];
  FormatRecord(sharing, stamp, text, sizeof text);
  char temporary[kSharingPathCapacity];
  TextWriter writer = StartText(temporary, sizeof temporary);
  PutText(writer, sharing.record);
  PutByte(writer, '.');
  PutDecimal(writer, packaged.processId(packaged.context));
  PutText(writer, ".tmp");
  FileHandle file = 0;
  if (EndText(writer) || !platform.createForWriting(platform.context, temporary, &file)) return false;
  const bool written = platform.writeBytes(platform.context, file, text, strlen(text));
  platform.closeFile(platform.context, file);
  if (written && packaged.moveIntoPlace(packaged.context, temporary, sharing.record)) return true;
  static_cast<void>(packaged.removeFile(packaged.context, temporary));
  return false;
}

// A finished archive of an earlier training start (its magic is written last, so its writer is done) goes
// in place of the archive, and what it then is is recorded. One that never finished is removed: its VM was
// killed, or it is still training, and then it makes its file again when it writes it at its exit. Returns
// whether a finished one is left waiting: on Windows an archive that a running editor maps cannot be
// replaced, and a later start tries again.
bool PutTrainedArchiveInPlace(Sharing& sharing) {
  const PackagedPlatform& packaged = *sharing.packaged;
  const char separator[2] = {sharing.platform->directorySeparator, '\0'};
  char prefix[kSharingPathCapacity];
  char name[kSharingPathCapacity];
  char path[kSharingPathCapacity];
  if (!Join(prefix, sizeof prefix, sharing.archiveName, ".") ||
      !packaged.findEntry(packaged.context, sharing.folder, prefix, kTrainingSuffix, name, sizeof name) ||
      !Join(path, sizeof path, sharing.folder, separator, name))
    return false;
  if (!BeginsWithMagic(sharing, path)) {
    static_cast<void>(packaged.removeFile(packaged.context, path));
    return false;
  }
  FileStamp stamp = {};
  if (!packaged.moveIntoPlace(packaged.context, path, sharing.archive)) return true;
  if (packaged.fileStamp(packaged.context, sharing.archive, &stamp)) static_cast<void>(WriteRecord(sharing, &stamp));
  return false;
}

// Makes this start's own archive file, empty, which also shows that the folder can be written: a VM that
// trains into a folder it cannot write runs, and fails at its exit.
bool ReserveTraining(Sharing& sharing) {
  const Platform& platform = *sharing.platform;
  TextWriter writer = StartText(sharing.training, sizeof sharing.training);
  PutText(writer, sharing.archive);
  PutByte(writer, '.');
  PutDecimal(writer, sharing.packaged->processId(sharing.packaged->context));
  PutText(writer, kTrainingSuffix);
  FileHandle file = 0;
  if (EndText(writer) || !platform.createForWriting(platform.context, sharing.training, &file)) return false;
  platform.closeFile(platform.context, file);
  return true;
}

// JDK 13 to 18: the archive when it is whole and as it was put in place; otherwise this start trains its
// own, which a later start puts in place.
void ChooseTrained(Sharing& sharing) {
  const PackagedPlatform& packaged = *sharing.packaged;
  const bool waiting = PutTrainedArchiveInPlace(sharing);
  const char* why = "no archive yet: a later start puts this one in place";
  FileStamp stamp = {};
  if (packaged.fileStamp(packaged.context, sharing.archive, &stamp)) {
    if (RecordMatches(sharing, &stamp) && BeginsWithMagic(sharing, sharing.archive)) {
      Pass(sharing, "-XX:SharedArchiveFile=", sharing.archive, nullptr, "whole, and as it was put in place");
      return;
    }
    // One that a running editor maps stays until it ends: training now would only add another to wait.
    if (!packaged.removeFile(packaged.context, sharing.archive)) {
      PassNothing(sharing, "the archive is not as it was put in place and cannot be removed yet: ", sharing.archive);
      return;
    }
    why = "the archive was not as it was put in place, or was made for other classes or another runtime: removed";
  }
  if (waiting) {
    PassNothing(sharing, "an archive that an earlier start made waits to be put in place");
    return;
  }
  if (!ReserveTraining(sharing)) {
    PassNothing(sharing, "the folder cannot be written: ", sharing.folder);
    return;
  }
  Pass(sharing, "-XX:ArchiveClassesAtExit=", sharing.training, nullptr, why);
}

// JDK 19 and later make and renew the archive themselves; one made for other classes or another runtime,
// or one whose magic is wrong, they keep: it is removed first.
void ChooseSelfRenewing(Sharing& sharing) {
  const PackagedPlatform& packaged = *sharing.packaged;
  FileStamp stamp = {};
  const bool exists = packaged.fileStamp(packaged.context, sharing.archive, &stamp);
  const bool current = RecordMatches(sharing, nullptr);
  if (exists && !(current && BeginsWithMagic(sharing, sharing.archive)) &&
      !packaged.removeFile(packaged.context, sharing.archive)) {
    PassNothing(sharing, "an archive that is not this install's cannot be removed: ", sharing.archive);
    return;
  }
  if (!current && !WriteRecord(sharing, nullptr)) {
    PassNothing(sharing, "the folder cannot be written: ", sharing.folder);
    return;
  }
  Pass(sharing, "-XX:SharedArchiveFile=", sharing.archive, "-XX:+AutoCreateSharedArchive",
       "the VM makes and renews it");
}

// The choice for a runtime whose release file was read.
void ChooseForRuntime(Sharing& sharing) {
  const PackagedPlatform& packaged = *sharing.packaged;
  char base[kSharingPathCapacity];
  FileStamp baseStamp = {};
  if (OptionsTakeSharing(sharing)) {
    PassNothing(sharing, "the VM options choose the class-data sharing themselves");
  } else if (sharing.version < kFirstTrainingVersion) {
    PassNothing(sharing, "the runtime's JAVA_VERSION is before 13, which cannot archive the editor's classes");
  } else if (!Join(base, sizeof base, sharing.runtimeRoot, packaged.baseArchiveName) ||
             !packaged.fileStamp(packaged.context, base, &baseStamp)) {
    PassNothing(sharing, "the runtime has no base archive: ", base);
  } else if (!NameArchive(sharing)) {
    PassNothing(sharing, "no user folder for the archive whose name the code page holds");
  } else if (!MakeKey(sharing)) {
    PassNothing(sharing, "the class path holds a folder, whose classes the VM does not archive");
  } else if (sharing.version >= kFirstSelfRenewingVersion) {
    ChooseSelfRenewing(sharing);
  } else {
    ChooseTrained(sharing);
  }
}

}  // namespace

int JavaFeatureVersion(const char* release, size_t length) {
  static constexpr char kName[] = "JAVA_VERSION=";
  constexpr size_t kNameLength = sizeof kName - 1;
  for (size_t line = 0; line + kNameLength < length; ++line) {
    if ((line > 0 && release[line - 1] != '\n') || strncmp(release + line, kName, kNameLength) != 0) continue;
    size_t at = line + kNameLength;
    if (at < length && release[at] == '"') ++at;
    int version = 0;
    for (int part = 0; part < 2; ++part) {
      version = 0;
      for (; at < length && release[at] >= '0' && release[at] <= '9' && version < 1000; ++at)
        version = version * 10 + (release[at] - '0');
      // "1.8.0": the versions before 9 name their feature second.
      if (version != 1 || at >= length || release[at] != '.') break;
      ++at;
    }
    return version;
  }
  return 0;
}

void ChooseClassDataSharing(const Platform& platform, const PackagedPlatform& packaged, const SharingInputs& inputs,
                            SharingChoice& choice) {
  choice.count = 0;
  choice.report[0] = '\0';
  // Some 50 KiB of paths and file starts: static, as the launcher's other buffers are.
  static Sharing sharing;
  sharing = Sharing{};
  sharing.platform = &platform;
  sharing.packaged = &packaged;
  sharing.inputs = &inputs;
  sharing.choice = &choice;
  if (ReadRuntime(sharing)) ChooseForRuntime(sharing);
  // The inputs and the choice are the caller's: nothing static keeps them past this call.
  sharing.inputs = nullptr;
  sharing.choice = nullptr;
}

namespace {

// The path of an options file that the VM was handed ("@" and the path between quotes) as the VM reads
// it, by the rules it splits its command line by: a run of backslashes before a quote stands for half of
// them, and an odd one makes the quote a character. False for none, or one that does not fit.
bool OptionsFilePath(const char* argument, char* path, size_t capacity) {
  if (argument[0] != '"' || argument[1] != '@') return false;
  TextWriter writer = StartText(path, capacity);
  size_t backslashes = 0;
  for (const char* byte = argument + 2; *byte != '\0'; ++byte) {
    if (*byte == '\\') {
      ++backslashes;
      continue;
    }
    if (*byte == '"') {
      for (; backslashes > 1; backslashes -= 2) PutByte(writer, '\\');
      if (backslashes == 0) break;  // the closing quote
      backslashes = 0;
    }
    for (; backslashes > 0; --backslashes) PutByte(writer, '\\');
    PutByte(writer, *byte);
  }
  return !EndText(writer);
}

// Puts the chosen options into the added VM options, all of them or none: with JDK 19, an archive's name
// without the option that lets the VM make it would only cost the start the archive.
void PlaceOptions(const SharingChoice& choice, LaunchSettings& settings) {
  if (choice.count > EmptyAddedVmOptions(settings)) {
    Assign(settings.classDataArchive, "none (no room for the options among the VM's)");
    return;
  }
  for (int option = 0; option < choice.count; ++option) {
    // Each fits its field (kSharingOptionCapacity) and a field is empty for each.
    static_cast<void>(AddVmOption(settings, choice.options[option]));
  }
  Assign(settings.classDataArchive, choice.report);
}

}  // namespace

void ShareClassData(const Platform& platform, const PackagedPlatform& packaged, const SharingRun& run,
                    LaunchSettings& settings) {
  const char* const vmOptions[] = {settings.vmOption1.text, settings.vmOption2.text};
  char paths[2][kOptionsFileArgumentCapacity];
  const char* files[2] = {};
  int fileCount = 0;
  for (const char* argument : {settings.packagerOptionsFile.text, settings.userOptionsFile.text}) {
    if (OptionsFilePath(argument, paths[fileCount], sizeof paths[fileCount])) {
      files[fileCount] = paths[fileCount];
      ++fileCount;
    }
  }
  const SharingInputs inputs = {run.runtimeDirectory,
                                run.productName,
                                settings.classPath.text,
                                run.launcherVersion,
                                vmOptions,
                                2,
                                files,
                                fileCount};
  // Static, as the choice's own buffers are.
  static SharingChoice choice;
  ChooseClassDataSharing(platform, packaged, inputs, choice);
  PlaceOptions(choice, settings);
}
