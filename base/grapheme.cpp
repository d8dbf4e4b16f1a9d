/*
 * Splits UTF-8 text into clusters with a small set of code point ranges rather than the full
 * Unicode tables. A caller walks a text by passing the end of one cluster as the start of the
 * next, and can then ask whether that cluster is an emoji sequence.
 */
#include "base/grapheme.h"

#include "base/utf8.h"

namespace dd {
namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool in(char32_t cp, char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; }

bool is_regional_indicator(char32_t cp) { return in(cp, 0x1F1E6, 0x1F1FF); }
bool is_skin_tone(char32_t cp) { return in(cp, 0x1F3FB, 0x1F3FF); }
bool is_tag(char32_t cp) { return in(cp, 0xE0020, 0xE007F); }

// Characters that never start a cluster: they belong to the one before them.
bool extends(char32_t cp) {
  return in(cp, 0x0300, 0x036F) || in(cp, 0x0483, 0x0489) || in(cp, 0x0591, 0x05BD) || cp == 0x05BF ||
         in(cp, 0x05C1, 0x05C2) || in(cp, 0x05C4, 0x05C5) || cp == 0x05C7 || in(cp, 0x0610, 0x061A) ||
         in(cp, 0x064B, 0x065F) || cp == 0x0670 || in(cp, 0x06D6, 0x06DC) || in(cp, 0x06DF, 0x06E4) ||
         in(cp, 0x06E7, 0x06E8) || in(cp, 0x06EA, 0x06ED) || in(cp, 0x0900, 0x0903) || in(cp, 0x093A, 0x094F) ||
         in(cp, 0x0951, 0x0957) || in(cp, 0x0962, 0x0963) || in(cp, 0x0E31, 0x0E31) || in(cp, 0x0E34, 0x0E3A) ||
         in(cp, 0x0E47, 0x0E4E) || in(cp, 0x1AB0, 0x1AFF) || in(cp, 0x1DC0, 0x1DFF) || in(cp, 0x20D0, 0x20FF) ||
         in(cp, 0xFE00, 0xFE0F) || in(cp, 0xFE20, 0xFE2F) || in(cp, 0xE0100, 0xE01EF) || is_skin_tone(cp) ||
         is_tag(cp) || cp == kZeroWidthJoiner;
}

}  // namespace

std::size_t grapheme_end(std::string_view text, std::size_t pos) {
  const char32_t first = utf8_next(text, pos);
  // CR LF stays one cluster; a CR on its own goes on to the loop below.
  if (first == '\r' && pos < text.size() && text[pos] == '\n') return pos + 1;
  if (is_regional_indicator(first) && pos < text.size()) {
    // Decoding moves a copy, so pos stays put when the next character is no indicator. Four
    // indicators in a row, 4 bytes each, give clusters ending at 8 and 16.
    std::size_t next = pos;
    if (is_regional_indicator(utf8_next(text, next))) pos = next;  // a flag is a pair
  }
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t cp = utf8_next(text, next);
    // Leaving before pos is updated keeps the end in front of the character that starts the next
    // cluster.
    if (!extends(cp)) break;
    pos = next;
    // A joiner takes the character after it into the cluster.
    if (cp == kZeroWidthJoiner && pos < text.size()) utf8_next(text, pos);
  }
  return pos;
}

bool is_emoji_sequence(std::string_view cluster) {
  int regional = 0;
  for (std::size_t i = 0; i < cluster.size();) {
    const char32_t cp = utf8_next(cluster, i);
    if (cp == kZeroWidthJoiner || cp == 0xFE0F || cp == 0x20E3 || is_skin_tone(cp) || is_tag(cp)) return true;
    // A single regional indicator is not a flag, so it takes two to count.
    if (is_regional_indicator(cp) && ++regional == 2) return true;
  }
  return false;
}

}  // namespace dd
