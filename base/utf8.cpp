/*
 * Decodes, checks, counts and cuts UTF-8 text. utf8_next() is the strict decoder, and utf8_valid()
 * runs it over the text; the other functions only tell continuation bytes from the rest, so their
 * results are exact for valid text only.
 */
#include "base/utf8.h"

namespace dd {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// `pos` must be below text.size(), as the lead byte is read unchecked. `*valid` is only ever
// cleared, so the caller sets it to true first.
char32_t utf8_next(std::string_view text, std::size_t& pos, bool* valid) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t extra = 0;
  char32_t cp = 0, min = 0;
  // `min` is the smallest code point that needs this length, which rejects overlong forms: C0 80
  // decodes to 0, below 0x80. C3 A9 passes as 0xE9.
  if ((lead & 0xE0) == 0xC0) extra = 1, cp = lead & 0x1F, min = 0x80;
  else if ((lead & 0xF0) == 0xE0) extra = 2, cp = lead & 0x0F, min = 0x800;
  else if ((lead & 0xF8) == 0xF0) extra = 3, cp = lead & 0x07, min = 0x10000;
  bool ok = extra > 0 && pos + extra < text.size();
  for (std::size_t k = 1; ok && k <= extra; ++k) {
    if (!is_continuation(byte(pos + k))) ok = false;
    else cp = (cp << 6) | (byte(pos + k) & 0x3F);
  }
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  if (!ok) {
    if (valid) *valid = false;
    // Skipping just one byte lets decoding resume at the next one, so a valid character after a
    // broken lead is not lost.
    ++pos;
    return kReplacementCharacter;
  }
  pos += extra + 1;
  return cp;
}

bool utf8_valid(std::string_view text) {
  bool valid = true;
  for (std::size_t pos = 0; pos < text.size() && valid;) utf8_next(text, pos, &valid);
  return valid;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if (!is_continuation(c)) ++units;
    // A lead byte from 0xF0 up starts a character beyond U+FFFF, which UTF-16 stores as a
    // surrogate pair, hence a second unit.
    if (c >= 0xF0) ++units;
  }
  return units;
}

std::string utf8_drop_last(std::string text) {
  while (!text.empty() && is_continuation(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) text.pop_back();
  return text;
}

std::string utf8_last(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  for (std::size_t seen = 0; start > 0 && seen < count;) {
    --start;
    // A character counts once its first byte is reached, so the cut never falls inside it; a count
    // beyond the length returns the whole text.
    if (!is_continuation(static_cast<unsigned char>(text[start]))) ++seen;
  }
  return std::string(text.substr(start));
}

std::string utf8_first(std::string_view text, std::size_t count) {
  std::size_t end = 0, seen = 0;
  while (end < text.size()) {
    if (!is_continuation(static_cast<unsigned char>(text[end]))) {
      // Stopping only at the start of a further character keeps the last one whole: one character
      // of "éa" is both bytes of "é".
      if (seen == count) break;
      ++seen;
    }
    ++end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace dd
