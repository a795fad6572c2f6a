// Splitting a Windows command line: the arguments of a reference model, exact capacities, no overflow of
// small ones, and a round trip through the usual quoting of arguments.
// Input: the command line; NUL bytes are dropped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/windows_rules/windows_command_line.h"
#include "tests/fuzz/fenced_arena.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr int kDoesNotFit = -1;

// Arguments as the splitter lays them out in its storage: each one's bytes and its NUL, one after the
// other. The model writes them so, which makes comparing them one comparison of the bytes.
struct ArgumentList {
  std::string texts;
  size_t count;
};

// The buffers every split gets, each of exactly the size it is given, so that any access past them is
// reported.
FencedArena arena;

// Splits line into buffers of exactly storageCapacity bytes and argvCapacity pointers. When the arguments
// fit, they must be expected's, laid out as it lays them out. Returns the splitter's result.
int SplitInto(const char* line, size_t storageCapacity, size_t argvCapacity, const ArgumentList& expected) {
  char* const storage = arena.Place<char>(storageCapacity);
  char** const argv = arena.Place<char*>(argvCapacity);
  const int result = SplitWindowsCommandLine(line, storage, storageCapacity, argv, argvCapacity);
  FUZZ_CHECK(result >= kDoesNotFit);
  if (result == kDoesNotFit) return result;

  const auto count = static_cast<size_t>(result);
  FUZZ_CHECK(count == expected.count && count < argvCapacity);
  FUZZ_CHECK(argv[count] == nullptr);
  // The texts lie one after the other in storage, each terminated inside it.
  FUZZ_CHECK(expected.texts.size() <= storageCapacity);
  FUZZ_CHECK(memcmp(storage, expected.texts.data(), expected.texts.size()) == 0);
  const char* next = storage;
  for (size_t index = 0; index < count; ++index) {
    FUZZ_CHECK(argv[index] == next);
    next += strlen(next) + 1;
  }
  return result;
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

// The reference model of the splitting rules, a character at a time.
void ModelSplit(const std::string& line, ArgumentList& arguments) {
  std::string& texts = arguments.texts;
  texts.clear();
  arguments.count = 0;
  if (line.empty()) return;
  size_t index = 0;
  // Argument 0 runs to the first blank outside quotes; quotes are dropped and backslashes are plain.
  bool quoted = false;
  for (; index < line.size() && (quoted || !IsBlank(line[index])); ++index) {
    if (line[index] == '"') {
      quoted = !quoted;
    } else {
      texts.push_back(line[index]);
    }
  }
  texts.push_back('\0');
  ++arguments.count;

  for (;;) {
    while (index < line.size() && IsBlank(line[index])) ++index;
    if (index == line.size()) break;
    quoted = false;
    while (index < line.size() && (quoted || !IsBlank(line[index]))) {
      const char byte = line[index];
      if (byte == '\\') {
        size_t end = line.find_first_not_of('\\', index);
        if (end == std::string::npos) end = line.size();
        const size_t run = end - index;
        index = end;
        if (end < line.size() && line[end] == '"') {
          // Halved before a quote; an odd one out makes the quote literal.
          texts.append(run / 2, '\\');
          if (run % 2 == 1) {
            texts.push_back('"');
            ++index;
          }
        } else {
          texts.append(run, '\\');
        }
      } else if (byte == '"') {
        if (quoted && index + 1 < line.size() && line[index + 1] == '"') {
          texts.push_back('"');
          index += 2;
        } else {
          quoted = !quoted;
          ++index;
        }
      } else {
        texts.push_back(byte);
        ++index;
      }
    }
    texts.push_back('\0');
    ++arguments.count;
  }
}

// Argument 0 keeps backslashes as they are and holds no quote: quotes around it are enough.
void AppendProgramName(std::string_view argument, std::string& line) {
  FUZZ_CHECK(argument.find('"') == std::string_view::npos);
  const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  if (quote) line.push_back('"');
  line.append(argument);
  if (quote) line.push_back('"');
}

// The usual rule: a run of backslashes is doubled before a quote, which then gets a backslash of its
// own; a run at the end is doubled when a closing quote follows. Empty arguments and arguments with
// blanks are quoted.
void AppendQuotedArgument(std::string_view argument, std::string& line) {
  const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  if (quote) line.push_back('"');
  size_t backslashes = 0;
  for (const char byte : argument) {
    if (byte == '\\') {
      ++backslashes;
      continue;
    }
    if (byte == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line.push_back(byte);
  }
  line.append(quote ? 2 * backslashes : backslashes, '\\');
  if (quote) line.push_back('"');
}

// Kept from one input to the next, so that a run allocates nothing once they have grown.
std::string inputLine;
std::string rebuiltLine;
ArgumentList modelArguments;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arena.Clear();
  inputLine.clear();
  for (size_t index = 0; index < size; ++index) {
    if (data[index] != 0) inputLine.push_back(static_cast<char>(data[index]));
  }
  // The line too lies in a buffer of its own size, NUL included.
  const char* const fencedLine = arena.Copy(inputLine.c_str(), inputLine.size() + 1);
  ModelSplit(inputLine, modelArguments);
  const size_t count = modelArguments.count;

  // A line of n characters needs at most n + 1 bytes of text and n / 2 + 2 pointers.
  FUZZ_CHECK(SplitInto(fencedLine, inputLine.size() + 1, inputLine.size() / 2 + 2, modelArguments) != kDoesNotFit);
  // Only an empty line has no program name, and no argument arises from blanks alone.
  FUZZ_CHECK((count == 0) == inputLine.empty());
  if (count > 0 && !IsBlank(inputLine[0]) && inputLine[0] != '"') FUZZ_CHECK(modelArguments.texts[0] != '\0');

  // Exactly the room the arguments need is enough; one byte or one pointer less is not.
  const size_t storageNeeded = modelArguments.texts.size();
  const size_t argvNeeded = count + 1;
  FUZZ_CHECK(SplitInto(fencedLine, storageNeeded, argvNeeded, modelArguments) != kDoesNotFit);
  if (storageNeeded > 0)
    FUZZ_CHECK(SplitInto(fencedLine, storageNeeded - 1, argvNeeded, modelArguments) == kDoesNotFit);
  FUZZ_CHECK(SplitInto(fencedLine, storageNeeded, argvNeeded - 1, modelArguments) == kDoesNotFit);
  FUZZ_CHECK(SplitInto(fencedLine, 0, 0, modelArguments) == kDoesNotFit);
  // Small buffers chosen by the input.
  if (size >= 2) {
    const size_t storageCapacity = data[0] % (storageNeeded + 1);
    const size_t argvCapacity = data[1] % (argvNeeded + 1);
    const bool fits = storageCapacity == storageNeeded && argvCapacity == argvNeeded;
    FUZZ_CHECK((SplitInto(fencedLine, storageCapacity, argvCapacity, modelArguments) != kDoesNotFit) == fits);
  }

  // Quoting each argument and joining them with single spaces gives a line that splits into the same
  // arguments.
  if (count > 0) {
    rebuiltLine.clear();
    const char* argument = modelArguments.texts.c_str();
    AppendProgramName(argument, rebuiltLine);
    for (size_t index = 1; index < count; ++index) {
      argument += strlen(argument) + 1;
      rebuiltLine.push_back(' ');
      AppendQuotedArgument(argument, rebuiltLine);
    }
    const char* const fencedRebuilt = arena.Copy(rebuiltLine.c_str(), rebuiltLine.size() + 1);
    FUZZ_CHECK(SplitInto(fencedRebuilt, rebuiltLine.size() + 1, rebuiltLine.size() / 2 + 2, modelArguments) !=
               kDoesNotFit);
  }
  return 0;
}
