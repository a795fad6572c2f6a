// Splitting a Windows command line: the arguments of a reference model, exact capacities, no overflow of
// small ones, and a round trip through the usual quoting of arguments.
// Input: the command line; NUL bytes are dropped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/windows_command_line.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr int kDoesNotFit = -1;

struct Split {
  int result;
  std::vector<std::string> arguments;
};

// Splits line into buffers of exactly the given sizes, on the heap so that any access past them is
// reported.
Split SplitWith(const std::string& line, size_t storageCapacity, size_t argvCapacity) {
  const std::unique_ptr<char[]> storage(new char[storageCapacity]);
  const std::unique_ptr<char*[]> argv(new char*[argvCapacity]);
  Split split{SplitWindowsCommandLine(line.c_str(), storage.get(), storageCapacity, argv.get(), argvCapacity), {}};
  FUZZ_CHECK(split.result >= kDoesNotFit);
  if (split.result == kDoesNotFit) return split;

  const auto count = static_cast<size_t>(split.result);
  FUZZ_CHECK(count < argvCapacity);
  FUZZ_CHECK(argv[count] == nullptr);
  // The texts lie one after the other in storage, each terminated inside it.
  const char* next = storage.get();
  const char* end = storage.get() + storageCapacity;
  for (size_t index = 0; index < count; ++index) {
    FUZZ_CHECK(argv[index] == next);
    const void* nul = memchr(next, '\0', static_cast<size_t>(end - next));
    FUZZ_CHECK(nul != nullptr);
    split.arguments.emplace_back(next);
    next = static_cast<const char*>(nul) + 1;
  }
  return split;
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

// The reference model of the splitting rules, a character at a time.
std::vector<std::string> ModelSplit(const std::string& line) {
  std::vector<std::string> arguments;
  if (line.empty()) return arguments;
  size_t index = 0;
  // Argument 0 runs to the first blank outside quotes; quotes are dropped and backslashes are plain.
  std::string program;
  bool quoted = false;
  for (; index < line.size() && (quoted || !IsBlank(line[index])); ++index) {
    if (line[index] == '"') {
      quoted = !quoted;
    } else {
      program.push_back(line[index]);
    }
  }
  arguments.push_back(program);

  for (;;) {
    while (index < line.size() && IsBlank(line[index])) ++index;
    if (index == line.size()) break;
    std::string argument;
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
          argument.append(run / 2, '\\');
          if (run % 2 == 1) {
            argument.push_back('"');
            ++index;
          }
        } else {
          argument.append(run, '\\');
        }
      } else if (byte == '"') {
        if (quoted && index + 1 < line.size() && line[index + 1] == '"') {
          argument.push_back('"');
          index += 2;
        } else {
          quoted = !quoted;
          ++index;
        }
      } else {
        argument.push_back(byte);
        ++index;
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// Argument 0 keeps backslashes as they are and holds no quote: quotes around it are enough.
std::string QuoteProgramName(const std::string& argument) {
  FUZZ_CHECK(argument.find('"') == std::string::npos);
  const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
  return quote ? "\"" + argument + "\"" : argument;
}

// The usual rule: a run of backslashes is doubled before a quote, which then gets a backslash of its
// own; a run at the end is doubled when a closing quote follows. Empty arguments and arguments with
// blanks are quoted.
std::string QuoteArgument(const std::string& argument) {
  const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
  std::string quoted = quote ? "\"" : "";
  size_t backslashes = 0;
  for (const char byte : argument) {
    if (byte == '\\') {
      ++backslashes;
      continue;
    }
    if (byte == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(byte);
  }
  quoted.append(quote ? 2 * backslashes : backslashes, '\\');
  if (quote) quoted.push_back('"');
  return quoted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line;
  for (size_t index = 0; index < size; ++index) {
    if (data[index] != 0) line.push_back(static_cast<char>(data[index]));
  }

  // A line of n characters needs at most n + 1 bytes of text and n / 2 + 2 pointers.
  const Split full = SplitWith(line, line.size() + 1, line.size() / 2 + 2);
  FUZZ_CHECK(full.result != kDoesNotFit);
  FUZZ_CHECK(full.arguments == ModelSplit(line));
  const size_t count = full.arguments.size();
  // Only an empty line has no program name, and no argument arises from blanks alone.
  FUZZ_CHECK((count == 0) == line.empty());
  if (count > 0 && !IsBlank(line[0]) && line[0] != '"') FUZZ_CHECK(!full.arguments[0].empty());

  // Exactly the room the arguments need is enough; one byte or one pointer less is not.
  size_t storageNeeded = 0;
  for (const std::string& argument : full.arguments) storageNeeded += argument.size() + 1;
  const size_t argvNeeded = count + 1;
  const Split exact = SplitWith(line, storageNeeded, argvNeeded);
  FUZZ_CHECK(exact.result == full.result && exact.arguments == full.arguments);
  if (storageNeeded > 0) FUZZ_CHECK(SplitWith(line, storageNeeded - 1, argvNeeded).result == kDoesNotFit);
  FUZZ_CHECK(SplitWith(line, storageNeeded, argvNeeded - 1).result == kDoesNotFit);
  FUZZ_CHECK(SplitWith(line, 0, 0).result == kDoesNotFit);
  // Small buffers chosen by the input.
  if (size >= 2) {
    const size_t storageCapacity = data[0] % (storageNeeded + 1);
    const size_t argvCapacity = data[1] % (argvNeeded + 1);
    const bool fits = storageCapacity == storageNeeded && argvCapacity == argvNeeded;
    const Split small = SplitWith(line, storageCapacity, argvCapacity);
    FUZZ_CHECK(fits ? small.result == full.result && small.arguments == full.arguments : small.result == kDoesNotFit);
  }

  // Quoting each argument and joining them with single spaces gives a line that splits into the same
  // arguments.
  if (count > 0) {
    std::string rebuilt = QuoteProgramName(full.arguments[0]);
    for (size_t index = 1; index < count; ++index) rebuilt += " " + QuoteArgument(full.arguments[index]);
    const Split again = SplitWith(rebuilt, rebuilt.size() + 1, rebuilt.size() / 2 + 2);
    FUZZ_CHECK(again.result == full.result && again.arguments == full.arguments);
  }
  return 0;
}
