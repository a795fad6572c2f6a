// Splitting a command line as CommandLineToArgvW does; the rules are in the header.
#include "platform/windows_rules/command_line_splitting.h"

namespace {

bool IsBlank(wchar_t unit) { return unit == L' ' || unit == L'\t'; }

// Writes the elements one after another into the caller's buffers. It counts every unit and element
// that the split gives, but writes only those that fit: the split fails at its end when the counts
// went past either buffer.
struct ElementWriter {
  wchar_t* text;           // the elements' texts, one after another
  size_t textCapacity;     // units of text
  size_t used;             // units the texts take so far, written or not
  wchar_t** elements;      // the pointers to the texts
  size_t elementCapacity;  // entries of elements, the closing null included
  size_t count;            // elements begun, written or not

  void Begin() {
    if (count < elementCapacity && used <= textCapacity) elements[count] = text + used;
    ++count;
  }
  void Put(wchar_t unit) {
    if (used < textCapacity) text[used] = unit;
    ++used;
  }
  // Takes back the last units put, which belong to the element being written.
  void TakeBack(size_t units) { used -= units; }
};

// The program name: a quoted one runs to the next quote, any other to the first blank. Nothing in it is
// escaped, since no file name holds a quote. Returns where the arguments begin: whatever follows the
// closing quote, blank or not.
const wchar_t* TakeProgramName(const wchar_t* cursor, ElementWriter& writer) {
  writer.Begin();
  const bool quoted = *cursor == L'"';
  cursor += quoted;
  for (; *cursor != 0 && (quoted ? *cursor != L'"' : !IsBlank(*cursor)); ++cursor) writer.Put(*cursor);
  if (*cursor == L'"') ++cursor;
  writer.Put(0);
  return cursor;
}

// One argument, from its first unit to the blank outside a quoted part that ends it. Returns where it
// ended.
const wchar_t* TakeArgument(const wchar_t* cursor, ElementWriter& writer) {
  writer.Begin();
  bool quoted = false;
  // Backslashes are put as they come, counted, and half of them taken back when a quote follows.
  size_t backslashes = 0;
  for (wchar_t unit; (unit = *cursor) != 0 && (quoted || !IsBlank(unit));) {
    ++cursor;
    if (unit != L'"') {
      backslashes = unit == L'\\' ? backslashes + 1 : 0;
      writer.Put(unit);
      continue;
    }
    // 2n + 1 backslashes give n and a literal quote; 2n give n, and the quote begins a run.
    const bool escaped = backslashes % 2 == 1;
    writer.TakeBack(backslashes / 2 + (escaped ? 1 : 0));
    backslashes = 0;
    if (escaped) {
      writer.Put(unit);
      continue;
    }
    // A run of quotes counts one more in a quoted part, for the quote that opened it. Every third quote
    // of that count is a literal quote, and one left over opens (or keeps open) a quoted part: the
    // rules of the header's table, in one.
    size_t run = quoted ? 2 : 1;
    for (; *cursor == L'"'; ++cursor) ++run;
    for (size_t quotes = run / 3; quotes > 0; --quotes) writer.Put(unit);
    quoted = run % 3 == 1;
  }
  writer.Put(0);
  return cursor;
}

}  // namespace

int SplitCommandLine(const wchar_t* line, wchar_t* text, size_t textCapacity, wchar_t** elements,
                     size_t elementCapacity) {
  ElementWriter writer = {text, textCapacity, 0, elements, elementCapacity, 0};
  const wchar_t* cursor = line;
  if (*cursor != 0) cursor = TakeProgramName(cursor, writer);
  for (;;) {
    // Runs of blanks separate the arguments; none arises from them.
    while (IsBlank(*cursor)) ++cursor;
    if (*cursor == 0) break;
    cursor = TakeArgument(cursor, writer);
  }
  if (writer.used > textCapacity || writer.count >= elementCapacity) return -1;
  elements[writer.count] = nullptr;
  return static_cast<int>(writer.count);
}
