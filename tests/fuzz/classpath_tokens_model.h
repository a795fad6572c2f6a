// The reference model of the classpath file's tokens, which the fuzz targets check the launcher against:
// written from the rules of the file's text, not from the launcher's code. A Ctrl-Z ends the content,
// CR LF is one LF, tokens are maximal runs of bytes other than the six whitespace bytes, and a token
// longer than its field ends the reading at the byte that does not fit, so the fields after it stay empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "launcher/launch_settings.h"
#include "tests/fuzz/command_line_model.h"

inline bool IsModelWhitespace(char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

struct TokensModel {
  FieldModel tokens[3];  // classPath, vmOption1, vmOption2
  bool stopped;          // a token did not fit
  size_t stopOffset;     // then: the offset in the file just past the byte that did not fit
  // The text read, whitespace and tokens and the byte after each, began with a UTF-16 byte-order mark or
  // held a 0x00 byte: what the packaged build refuses as a file saved as UTF-16.
  bool utf16OrNul;
};

// The tokens of content, written into model, whose texts' storage is reused. CR LF becoming LF changes no
// token, since both are whitespace: the tokens, and the offsets of their bytes, are those of the content
// itself, up to its first Ctrl-Z. The content is looked at only as far as the tokens need it, so a long
// file costs no more than its tokens.
inline void ModelTokens(std::string_view content, TokensModel& model) {
  const auto inText = [content](size_t index) { return index < content.size() && content[index] != 0x1A; };
  size_t offset = 0;
  model.stopped = false;
  model.stopOffset = 0;
  // A mark is the first two bytes read; both are token bytes, and so read, whenever the content has them.
  model.utf16OrNul = content.size() >= 2 &&
                     ((content[0] == '\xFF' && content[1] == '\xFE') || (content[0] == '\xFE' && content[1] == '\xFF'));
  for (FieldModel& field : model.tokens) {
    field.text.clear();
    field.cut = false;
    if (model.stopped) continue;
    while (inText(offset) && IsModelWhitespace(content[offset])) ++offset;
    const size_t start = offset;
    // One byte past the field is enough to know that a token does not fit.
    while (inText(offset) && !IsModelWhitespace(content[offset]) && offset - start < kTokenCapacity) ++offset;
    // As the field holds it: cut to its capacity and read as a C string.
    const std::string_view token = content.substr(start, offset - start);
    // A 0x00 is no whitespace: every one the launcher reads lies within a token, the byte that did not
    // fit included.
    if (token.find('\0') != std::string_view::npos) model.utf16OrNul = true;
    field.cut = token.size() >= kTokenCapacity;
    const std::string_view kept = token.substr(0, kTokenCapacity - 1);
    field.text.assign(kept.substr(0, kept.find('\0')));
    if (field.cut) {
      model.stopped = true;
      model.stopOffset = offset;
    }
  }
}
