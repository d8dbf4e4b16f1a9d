#pragma once
// Internal to shell/menu.

#include <string>

#include "runtime/color.h"
#include "runtime/instance.h"

namespace dd {

class Game;

/// False while the signed-in user information is "{}".
bool player_signed_in(Game& game);
/// Text centred both ways at (x, y) in a font and colour; the colour is white again afterwards.
void draw_centred_label(Game& game, double x, double y, const std::string& text, const char* font,
                        Color color = kWhite);

}  // namespace dd
