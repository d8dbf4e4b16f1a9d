#pragma once
// Pictures of the social screens, drawn by code: the chat panel (tab, background, close, text
// box, send, conversation box, ten expressions), the contact tiles (turn rings, inbox mark, the
// more tile, the empty tile), the visible-player tiles, the visibility switch and its popup, the
// loading mark and the delete button of the popups.

#include "runtime/game.h"

namespace dd {

/// Registers every social picture as built-in sprites (drawn once per process and reused) and
/// the fonts Font_texts_14 and Font_numbers_50 when they are not there yet.
void register_social_art(Game& game);

}  // namespace dd
