#pragma once
// The one UTF-8 decoder. Text is kept as UTF-8 bytes everywhere; these helpers read it by
// character without ever splitting one.

#include <cstddef>
#include <string>
#include <string_view>

namespace dd {

/// What a malformed sequence decodes to.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Decodes the character that starts at byte `pos` of `text` (pos < text.size()) and moves
/// `pos` past it. A malformed sequence (a stray continuation byte, a truncated, overlong or
/// surrogate sequence, anything above U+10FFFF) gives kReplacementCharacter, moves one byte on
/// and sets `*valid` to false when given.
char32_t utf8_next(std::string_view text, std::size_t& pos, bool* valid = nullptr);
/// True when `text` is well-formed UTF-8 throughout.
bool utf8_valid(std::string_view text);
/// Number of characters (bytes that are not continuation bytes).
std::size_t utf8_length(std::string_view text);
/// Length in UTF-16 code units (characters above U+FFFF count twice).
std::size_t utf16_length(std::string_view text);
/// `text` without its last character.
std::string utf8_drop_last(std::string text);
/// The last `count` characters of `text` (all of it when shorter).
std::string utf8_last(std::string_view text, std::size_t count);
/// The first `count` characters of `text` (all of it when shorter).
std::string utf8_first(std::string_view text, std::size_t count);

}  // namespace dd
