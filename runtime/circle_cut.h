#pragma once
// A picture cut to a circle: the round photos of players.

#include "runtime/sprite.h"

namespace dd {

class Game;

/// A new w × h sprite (origin at x_offset, y_offset) holding `source` stretched over the box and
/// kept only inside the inscribed circle, drawn with `segments` segments; kNoSprite when no surface
/// can be had. The source stays; the drawing state (colour, alpha, blend, circle precision) is kept.
SpriteId cut_to_circle(Game& game, SpriteId source, int w, int h, double x_offset, double y_offset,
                       int segments = 1024);

}  // namespace dd
