#include "platform/windows_rules/windows_command_line.h"

namespace {

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

// Appends arguments to storage and argv, remembering when either ran out of room.
struct ArgumentSink {
  char* storage;
  size_t storageCapacity;
  size_t used;
  char** argv;
  size_t argvCapacity;
  size_t count;
  bool full;

  void Begin() {
    // One entry stays free for the terminating null.
    if (count + 1 >= argvCapacity) {
      full = true;
      return;
    }
    argv[count++] = storage + used;
  }
  void Put(char byte) {
    if (used + 1 >= storageCapacity) {
      full = true;
      return;
    }
    storage[used++] = byte;
  }
  void PutRepeated(char byte, size_t times) {
    for (size_t index = 0; index < times; ++index) Put(byte);
  }
  void End() {
    // An argument that got no byte still needs room for its terminator.
    if (used >= storageCapacity) {
      full = true;
      return;
    }
    storage[used++] = '\0';
  }
};

// Argument 0, the program name, ends at the first blank outside double quotes. Its quotes are dropped
// and its backslashes are plain: a program's path cannot hold a quote, so nothing there is escaped.
const char* TakeProgramName(const char* cursor, ArgumentSink& sink) {
  if (*cursor == '\0') return cursor;
  sink.Begin();
  bool quoted = false;
  for (; *cursor != '\0' && (quoted || !IsBlank(*cursor)); ++cursor) {
    if (*cursor == '"') {
      quoted = !quoted;
    } else {
      sink.Put(*cursor);
    }
  }
  sink.End();
  return cursor;
}

// One argument after the program name, from its first byte to the blank outside quotes that ends it.
const char* TakeArgument(const char* cursor, ArgumentSink& sink) {
  sink.Begin();
  bool quoted = false;
  for (;;) {
    size_t backslashes = 0;
    while (*cursor == '\\') {
      ++backslashes;
      ++cursor;
    }
    if (*cursor == '"') {
      // Before a quote, each pair of backslashes stands for one backslash.
      sink.PutRepeated('\\', backslashes / 2);
      if (backslashes % 2 == 1) {
        // An odd backslash makes the quote a literal character.
        sink.Put('"');
        ++cursor;
      } else if (quoted && cursor[1] == '"') {
        // Inside quotes, two quotes give one literal quote and the run stays quoted.
        sink.Put('"');
        cursor += 2;
      } else {
        // Otherwise the quote opens or closes a quoted run and is dropped.
        quoted = !quoted;
        ++cursor;
      }
      continue;
    }
    // Backslashes not before a quote are plain.
    sink.PutRepeated('\\', backslashes);
    // A blank outside quotes ends the argument; an unclosed quote runs to the end of the line.
    if (*cursor == '\0' || (!quoted && IsBlank(*cursor))) break;
    sink.Put(*cursor++);
  }
  sink.End();
  return cursor;
}

}  // namespace

// Arguments are separated by runs of blanks (space, tab). Argument 0, the program name, ends at the first
// blank outside double quotes; its quotes are dropped and backslashes are plain. For the other arguments:
//
//   command line text      argument(s)       rule
//   a  b                   a | b             runs of blanks separate; no empty argument arises from them
//   "a b" c                a b | c           quotes group and are dropped
//   ""                     (empty)           the only way to give an empty argument
//   ab"c d"e               abc de            a quoted run may stand inside an argument
//   a\\b                   a\\b              backslashes not before a quote are plain
//   a\"b                   a"b               an odd run of backslashes before a quote: halved, quote literal
//   a\\"b c"               a\b c             an even run before a quote: halved, the quote groups
//   "a""b" c               a"b | c           inside quotes, two quotes give one literal quote and stay quoted
//   "a b                   a b               an unclosed quote runs to the end of the line
int SplitWindowsCommandLine(const char* line, char* storage, size_t storageCapacity, char** argv, size_t argvCapacity) {
  ArgumentSink sink = {storage, storageCapacity, 0, argv, argvCapacity, 0, false};
  const char* cursor = TakeProgramName(line, sink);
  for (;;) {
    // Runs of blanks separate arguments; no empty argument arises from them.
    while (IsBlank(*cursor)) ++cursor;
    if (*cursor == '\0') break;
    cursor = TakeArgument(cursor, sink);
  }
  if (sink.full || sink.count >= argvCapacity) return -1;
  argv[sink.count] = nullptr;
  return static_cast<int>(sink.count);
}
