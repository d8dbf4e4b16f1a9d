/*
 * Renders a disc and then the picture into a temporary surface, copies the result into a new
 * sprite, frees the surface and puts the caller's drawing state back.
 */
#include "runtime/circle_cut.h"

#include "runtime/game.h"

namespace dd {

SpriteId cut_to_circle(Game& game, SpriteId source, int w, int h, double x_offset, double y_offset, int segments) {
  Draw& d = game.draw();
  const BlendMode old_blend = d.blend();
  const Color old_color = d.color();
  const double old_alpha = d.alpha();
  const int old_precision = d.circle_precision();
  const SurfaceId surface = d.surface_create(w, h);
  SpriteId out = kNoSprite;
  if (d.surface_set_target(surface)) {
    // an opaque disc, then the picture with the destination-alpha blend: it survives only inside
    d.clear(kBlack, 0);
    d.set_circle_precision(segments);
    d.set_color(kBlack);
    d.set_alpha(1);
    d.circle(w / 2.0, h / 2.0, w / 2.0, false);
    // Destination alpha is 1 inside the disc and 0 where clear left it, so the picture's corners
    // drop out.
    d.set_blend(BlendMode::mask_by_dest_alpha);
    d.sprite_stretched(source, 0, 0, 0, w, h);
    d.surface_reset_target();
    out = game.sprites().add_from_surface(surface, 0, 0, w, h, x_offset, y_offset);
  }
  // Runs on failure too, so both paths restore the saved state.
  d.surface_free(surface);
  d.set_blend(old_blend);
  d.set_color(old_color);
  d.set_alpha(old_alpha);
  d.set_circle_precision(old_precision);
  return out;
}

}  // namespace dd
