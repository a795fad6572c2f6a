#include "launcher/options_files/options_files.h"

#include "launcher/bounded_text.h"
#include "launcher/command_line/command_line.h"

namespace {

// Appends name to path (capacity units with the NUL) after a separator; false when it does not fit.
bool AppendName(wchar_t* path, size_t capacity, char separator, const char* name) {
  size_t length = 0;
  while (path[length] != 0) ++length;
  if (length + 1 >= capacity) return false;
  path[length++] = static_cast<wchar_t>(separator);
  for (; *name != '\0'; ++name) {
    if (length + 1 >= capacity) return false;
    path[length++] = static_cast<wchar_t>(static_cast<unsigned char>(*name));
  }
  path[length] = 0;
  return true;
}

// UTF-8's mark (EF BB BF), UTF-16's in either order (FF FE, FE FF; UTF-32's begin with these too), or a
// 0x00 byte anywhere among the first bytes.
bool IsNoPlainText(const char* bytes, size_t count) {
  const auto byte = [&](size_t index) { return index < count ? static_cast<unsigned char>(bytes[index]) : 0x100U; };
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return true;
  if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)) return true;
  for (size_t index = 0; index < count; ++index) {
    if (bytes[index] == '\0') return true;
  }
  return false;
}

// The path in the code page, or its short name's when the code page cannot hold it; false when neither
// fits whole. narrowed then holds what the code page made of the long name, for the report.
bool NarrowLikeADocument(const PackagedPlatform& packaged, const wchar_t* path, char* narrowed, size_t capacity) {
  uint32_t character = 0;
  const Narrowed result = packaged.narrowArgument(packaged.context, path, narrowed, capacity, &character);
  if (result == Narrowed::kWhole) return true;
  if (result != Narrowed::kUnrepresentable) return false;
  wchar_t shortName[kOptionsFilePathCapacity];
  char shortNarrowed[kOptionsFileArgumentCapacity];
  if (!packaged.shortPath(packaged.context, path, shortName, kOptionsFilePathCapacity) ||
      packaged.narrowArgument(packaged.context, shortName, shortNarrowed, sizeof shortNarrowed, &character) !=
          Narrowed::kWhole)
    return false;
  static_cast<void>(CopyText(narrowed, capacity, shortNarrowed));
  return true;
}

// Writes "@" and the narrowed path between quotes into argument; false, and argument empty, when that
// does not fit.
bool FormArgument(const Platform& platform, const char* narrowed, const FieldRef& argument) {
  char named[kOptionsFileArgumentCapacity + 1];
  named[0] = '@';
  if (CopyText(named + 1, sizeof named - 1, narrowed)) return false;
  TextWriter writer = StartText(argument.text, argument.capacity);
  QuoteDocument(named, false, writer, &platform);
  *argument.cut = false;
  if (!EndText(writer)) return true;
  argument.text[0] = '\0';
  return false;
}

// Looks at one options file and hands it over, leaves it out or refuses it.
void HandOver(const Platform& platform, const PackagedPlatform& packaged, const wchar_t* path, const FieldRef& argument,
              const FieldRef& leftOut, OptionsFiles& files) {
  if (path[0] == 0) return;
  char start[kOptionsFileStartBytes];
  size_t count = 0;
  const FileStart found = packaged.readFileStart(packaged.context, path, start, sizeof start, &count);
  if (found == FileStart::kMissing) return;
  if (found == FileStart::kRead && IsNoPlainText(start, count)) {
    if (files.notText == nullptr) files.notText = path;
    return;
  }
  char narrowed[kOptionsFileArgumentCapacity];
  if (found == FileStart::kRead && NarrowLikeADocument(packaged, path, narrowed, sizeof narrowed) &&
      FormArgument(platform, narrowed, argument))
    return;
  // Left out: the report names it as far as the code page holds it.
  uint32_t character = 0;
  static_cast<void>(packaged.narrowArgument(packaged.context, path, leftOut.text, leftOut.capacity, &character));
  *leftOut.cut = false;
}

}  // namespace

void HandOverOptionsFiles(const Platform& platform, const PackagedPlatform& packaged, const char* productName,
                          LaunchSettings& settings, OptionsFiles& files) {
  files.notText = nullptr;
  files.packagerPath[0] = 0;
  files.userPath[0] = 0;
  if (!packaged.currentDirectory(packaged.context, files.packagerPath, kOptionsFilePathCapacity) ||
      !AppendName(files.packagerPath, kOptionsFilePathCapacity, platform.directorySeparator, kOptionsFileName))
    files.packagerPath[0] = 0;
  if (!packaged.userConfigFolder(packaged.context, productName, files.userPath, kOptionsFilePathCapacity) ||
      !AppendName(files.userPath, kOptionsFilePathCapacity, platform.directorySeparator, kOptionsFileName))
    files.userPath[0] = 0;
  HandOver(platform, packaged, files.packagerPath, FieldOf(RowOf(LaunchValue::kPackagerOptionsFile), settings),
           FieldOf(RowOf(LaunchValue::kPackagerOptionsFileLeftOut), settings), files);
  HandOver(platform, packaged, files.userPath, FieldOf(RowOf(LaunchValue::kUserOptionsFile), settings),
           FieldOf(RowOf(LaunchValue::kUserOptionsFileLeftOut), settings), files);
}

const LaunchValueRow* FirstMissingArgumentFile(const Platform& platform, const LaunchSettings& settings) {
  for (const LaunchValueRow& row : kLaunchValues) {
    if (row.source != ValueSource::kClasspathFile) continue;
    const char* token = TextOf(row, settings);
    if (token[0] != '@' || token[1] == '@') continue;
    FileHandle file = 0;
    if (!platform.openForReading(platform.context, token + 1, &file)) return &row;
    platform.closeFile(platform.context, file);
  }
  return nullptr;
}

void CheckArgumentFiles(const Platform& platform, const PackagedPlatform& packaged, const char* productName,
                        LaunchSettings& settings, OptionsFiles& files) {
  files.missingArgumentFile = FirstMissingArgumentFile(platform, settings);
  HandOverOptionsFiles(platform, packaged, productName, settings, files);
}
