// The reference model of the classpath file's tokens, which the fuzz targets check the launcher against:
// written from the rules of the file's text, not from the launcher's code. A Ctrl-Z ends the content,
// CR LF is one LF, tokens are maximal runs of bytes other than the six whitespace bytes, and a token
// longer than its field ends the reading at the byte that does not fit, so the fields after it stay empty.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/launch_settings.h"
#include "tests/fuzz/command_line_model.h"

inline bool IsModelWhitespace(char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

struct TokensModel {
  std::vector<FieldModel> tokens;  // always three: classPath, vmOption1, vmOption2
  bool stopped;                    // a token did not fit
  size_t stopOffset;               // then: the offset in the file just past the byte that did not fit
  // The text read, whitespace and tokens and the byte after each, began with a UTF-16 byte-order mark or
  // held a 0x00 byte: what the packaged build refuses as a file saved as UTF-16.
  bool utf16OrNul;
};

// The tokens of content. The text is made only as far as the tokens need it, so a long file costs no
// more than its tokens.
inline TokensModel ModelTokens(const std::string& content) {
  size_t offset = 0;
  size_t read = 0;  // bytes of the text read so far
  int first = -1;   // the first of them
  TokensModel model{{}, false, 0, false};
  // The next byte of the text and the offset just past it in the file, or -1 at the end of the content.
  auto next = [&]() -> int {
    if (offset == content.size() || content[offset] == 0x1A) return -1;
    if (content[offset] == '\r' && offset + 1 < content.size() && content[offset + 1] == '\n') ++offset;
    const int byte = static_cast<unsigned char>(content[offset++]);
    if (++read == 1) first = byte;
    if (read == 2 && ((first == 0xFF && byte == 0xFE) || (first == 0xFE && byte == 0xFF))) model.utf16OrNul = true;
    if (byte == 0) model.utf16OrNul = true;
    return byte;
  };
  int byte = next();
  while (model.tokens.size() < 3) {
    if (model.stopped) {
      model.tokens.push_back({"", false});
      continue;
    }
    while (byte != -1 && IsModelWhitespace(static_cast<char>(byte))) byte = next();
    std::string token;
    // One byte past the field is enough to know that a token does not fit.
    while (byte != -1 && !IsModelWhitespace(static_cast<char>(byte)) && token.size() < kTokenCapacity) {
      token.push_back(static_cast<char>(byte));
      if (token.size() == kTokenCapacity) model.stopOffset = offset;
      byte = next();
    }
    model.tokens.push_back(Fit(token, kTokenCapacity));
    model.stopped = model.tokens.back().cut;
  }
  return model;
}
