#include "platform/posix/windows_command_line.h"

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
  const char* cursor = line;

  // Argument 0.
  if (*cursor != '\0') {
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
  }

  for (;;) {
    while (IsBlank(*cursor)) ++cursor;
    if (*cursor == '\0') break;
    sink.Begin();
    bool quoted = false;
    for (;;) {
      size_t backslashes = 0;
      while (*cursor == '\\') {
        ++backslashes;
        ++cursor;
      }
      if (*cursor == '"') {
        sink.PutRepeated('\\', backslashes / 2);
        if (backslashes % 2 == 1) {
          sink.Put('"');
          ++cursor;
        } else if (quoted && cursor[1] == '"') {
          sink.Put('"');
          cursor += 2;
        } else {
          quoted = !quoted;
          ++cursor;
        }
        continue;
      }
      sink.PutRepeated('\\', backslashes);
      if (*cursor == '\0' || (!quoted && IsBlank(*cursor))) break;
      sink.Put(*cursor++);
    }
    sink.End();
  }

  if (sink.full || sink.count >= argvCapacity) return -1;
  argv[sink.count] = nullptr;
  return static_cast<int>(sink.count);
}
