#pragma once
// Internal to the SDL hosts: a turned copy of part of a picture, worked out only where it lands
// on the target. SDL's software renderer turns the whole source before it clips, so a large
// picture turned a little every frame and mostly off-screen (the night sky's big meteor) cost
// a whole frame's budget; here only the pixels inside the target are sampled.

#include <cstdint>
#include <vector>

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

/// A picture's pixels (w x h words 0xAARRGGBB, rows top first) and, for each row, the columns
/// [first, end) outside which it is wholly clear (alpha 0), so that clear parts are skipped.
struct TurnedPicture {
  std::vector<std::uint32_t> pixels;
  std::vector<int> first, end;
  int w = 0, h = 0;
};
/// Takes the pixels and finds each row's clear ends.
TurnedPicture turned_picture(std::vector<std::uint32_t> pixels, int w, int h);

/// Fills out (box.w x box.h words, rows top first) with the copy's pixels over box: clear where
/// a pixel's centre is outside the turned rectangle, else sampled bilinearly from the picture
/// with src's border texels repeated; colours are interpolated as they are stored (not
/// premultiplied). Where all four texels are clear the result is 0: only for draws to which a
/// clear pixel is no change (blending by alpha, adding).
void paint_turned_copy(const TurnedPicture& picture, const TurnedCopy& c, RectI box, std::uint32_t* out);

}  // namespace dd::sdl
