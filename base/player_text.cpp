/*
 * Filters text by decoding it one code point at a time, dropping control, line-separator and
 * direction characters, and encoding the rest again as UTF-8 up to a character limit.
 */
#include "base/player_text.h"

#include <algorithm>

#include "base/utf8.h"

namespace dd {

namespace {

// U+00E9 takes the two-byte branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool is_unshown_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C || c == 0xFEFF;
}

std::string clean_player_text(std::string_view raw, std::size_t max_chars) {
  std::string out;
  out.reserve(std::min(raw.size(), max_chars * 4));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < raw.size() && kept < max_chars;) {
    const char32_t c = utf8_next(raw, i);
    // Dropped characters do not count towards the limit: with max_chars 3, "a", a line feed and
    // "bcd" give "abc".
    if (is_unshown_character(c)) continue;
    put_utf8(out, c);
    ++kept;
  }
  return out;
}

std::string clean_player_name(std::string_view raw) { return clean_player_text(raw, kPlayerNameMaxLength); }

}  // namespace dd
