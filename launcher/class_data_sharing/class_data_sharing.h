// Class-data sharing that the packaged build manages: an archive of the editor's classes, made by the VM
// on one start and mapped by the next, kept in the user's folder for the product. The choice is made
// before the VM starts, from the bundled runtime's release file and the archive's state, and gives at
// most two VM options. What a VM does with an archive that is not what it should be (measured with JDK
// 17) shapes every rule here: a cut archive crashes it at every start, a missing or headerless one costs
// the base archive too, and one made for other classes of the same size and time runs the old classes.
// So an archive is passed only while it is whole and exactly as it was when it was put in place, and its
// key changes whenever the editor's classes or the runtime may have changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launch_settings.h"
#include "platform/platform.h"

// A path of the archive's folder and the names in it, and one VM option that names one, with the NUL:
// an option goes into one of the launcher's added VM options whole, or the VM gets none.
inline constexpr size_t kSharingPathCapacity = 1024;
inline constexpr size_t kSharingOptionCapacity = kAddedVmOptionCapacity;
// The value of the report's line: the options and why, or why none.
inline constexpr size_t kSharingReportCapacity = kStageReportCapacity;
static_assert(kSharingReportCapacity >= 2 * kSharingOptionCapacity + 200, "the report's line holds both options");
inline constexpr int kMostSharingOptions = 2;

// The file that make installer and make dist write into the install folder: a digest of the editor's
// files, which changes whenever one of them does.
inline constexpr char kInstallIdentityName[] = "dervo.identity";

// The first four bytes of a whole dynamic archive, which the VM writes last (0xf00baba8, little-endian).
inline constexpr unsigned char kArchiveMagic[4] = {0xa8, 0xab, 0x0b, 0xf0};

// What the run knows that the choice needs.
struct SharingInputs {
  const char* runtimeDirectory;  // the bundled runtime's VM launcher folder, relative to the install folder
  const char* productName;       // names the user's folder for the product, UTF-8
  const char* classPath;         // the classpath file's first token
  const char* launcherVersion;   // this launcher's version: part of the key when the install has no identity
  // The VM options that come before the sharing options (the classpath file's), and the options files
  // that the VM reads before them, by their paths: one that takes sharing into its own hands (-Xshare:...,
  // -XX:SharedArchiveFile, -XX:ArchiveClassesAtExit) means none is passed. With -Xshare:off, JDK 17
  // refuses to start while it trains an archive.
  const char* const* vmOptions;
  int vmOptionCount;
  const char* const* optionFiles;
  int optionFileCount;
};

// The options the VM is given, after the options files and before the main class, and the report's words.
struct SharingChoice {
  int count;  // 0, 1 or 2
  char options[kMostSharingOptions][kSharingOptionCapacity];
  char report[kSharingReportCapacity];  // what was passed, and why; empty for a runtime without a release file
};

// The feature version in a release file's JAVA_VERSION ("17.0.15" gives 17, "1.8.0_392" gives 8); 0 when
// the text holds none.
[[nodiscard]] int JavaFeatureVersion(const char* release, size_t length);

// Chooses the options for this start, and on the way puts a finished archive in place, removes one that
// is not as recorded, and reserves the name of this start's own archive. Every failure gives fewer options,
// never a start that stops: with none, the VM maps only the runtime's base archive, as it would anyway.
void ChooseClassDataSharing(const Platform& platform, const PackagedPlatform& packaged, const SharingInputs& inputs,
                            SharingChoice& choice);

// What the packaged build's run hands to its class-data sharing stage besides the launch settings.
struct SharingRun {
  const char* runtimeDirectory;  // as in SharingInputs
  const char* productName;
  const char* launcherVersion;
};

// The stage: chooses the options for the VM that settings describe, with the classpath file's options
// and the options files handed over (packagerOptionsFile, userOptionsFile) as what comes before them,
// and puts them into the added VM options when all of them fit there, and the report's words into
// classDataArchive.
void ShareClassData(const Platform& platform, const PackagedPlatform& packaged, const SharingRun& run,
                    LaunchSettings& settings);
