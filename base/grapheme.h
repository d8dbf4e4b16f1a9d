#pragma once
// What a reader sees as one character: a base with the marks, variation selectors and skin
// tones that follow it, emoji joined by a zero-width joiner, a flag's two regional indicators
// or tag sequence. Text is wrapped and drawn a cluster at a time, never inside one.

#include <cstddef>
#include <string_view>

namespace dd {

/// Byte just past the cluster that starts at byte `pos` of `text` (pos < text.size()).
std::size_t grapheme_end(std::string_view text, std::size_t pos);
/// True when a cluster is an emoji sequence (joined emoji, a skin tone, a flag, a keycap, an
/// emoji presentation selector): drawn as one picture.
bool is_emoji_sequence(std::string_view cluster);

}  // namespace dd
