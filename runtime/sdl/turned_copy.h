#pragma once
// Internal to the SDL hosts: a turned copy of part of a picture, worked out only where it lands
// on the target. SDL's software renderer turns the whole source before it clips, so a large
// picture turned a little every frame and mostly off-screen (the night sky's big meteor) cost
// a whole frame's budget; here only the pixels inside the target are sampled.

#include <cstdint>

#include "runtime/render_device.h"

namespace dd::sdl {

/// A turned copy: the source rectangle of a picture drawn into dst, rotated clockwise by
/// angle_cw degrees about centre (relative to dst's corner), mirrored inside dst as flip says.
struct TurnedCopy {
  RectI src;
  RectF dst;
  double angle_cw = 0;
  PointF centre;
  int flip = kFlipNone;
};

/// The pixels of a target of target_w x target_h the copy can touch (w or h 0 when none).
RectI turned_copy_box(const TurnedCopy& c, int target_w, int target_h);

/// Fills out (box.w x box.h words, rows top first) with the copy's pixels over box: clear where
/// a pixel's centre is outside the turned rectangle, else sampled bilinearly from pixels
/// (picture_w x picture_h words) with src's border texels repeated. Words are 0xAARRGGBB;
/// colours are interpolated as they are stored (not premultiplied).
void paint_turned_copy(const std::uint32_t* pixels, int picture_w, int picture_h, const TurnedCopy& c, RectI box,
                       std::uint32_t* out);

}  // namespace dd::sdl
