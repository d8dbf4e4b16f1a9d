#pragma once
// Text that comes from another player (names, chat, the names in notices) made safe to draw as
// one plain line: the one cleaner every screen uses before it draws such a text.

#include <cstddef>
#include <string>
#include <string_view>

namespace dd {

/// The longest nickname the game lets a player type, in characters.
inline constexpr std::size_t kPlayerNameMaxLength = 10;

/// True for the characters never drawn from another player's text: C0 and C1 controls, DEL,
/// line and paragraph separators, direction marks, embeddings, overrides and isolates, BOM.
bool is_unshown_character(char32_t c);
/// `raw` with invalid UTF-8 replaced by U+FFFD, every unshown character removed, cut to
/// `max_chars` characters: one line, never wider than what a player can type.
std::string clean_player_text(std::string_view raw, std::size_t max_chars);
/// Another player's nickname as drawn: clean_player_text cut to kPlayerNameMaxLength.
std::string clean_player_name(std::string_view raw);

}  // namespace dd
