#include "runtime/sdl/turned_copy.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace dd::sdl {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A point of dst's own (unturned) space as the picture's pixel coordinates, and the inverse
// turn of a target point into dst's space: one affine map from target pixels to picture pixels.
struct Map {
  double ox, oy;    // picture coordinates of target point (0, 0)
  double xx, xy;    // change per target pixel to the right
  double yx, yy;    // change per target pixel down
};

Map target_to_picture(const TurnedCopy& c) {
  const double a = c.angle_cw * kPi / 180.0, ca = std::cos(a), sa = std::sin(a);
  const double cx = c.dst.x + c.centre.x, cy = c.dst.y + c.centre.y;
  const double kx = c.dst.w != 0 ? c.src.w / double(c.dst.w) : 0, ky = c.dst.h != 0 ? c.src.h / double(c.dst.h) : 0;
  // target (tx, ty) -> dst space: u = (tx - cx) ca + (ty - cy) sa + centre.x, v = -(tx - cx) sa + (ty - cy) ca + centre.y
  double uxx = ca, uxy = -sa, uyx = sa, uyy = ca;  // du/dtx, dv/dtx, du/dty, dv/dty
  double u0 = -cx * ca - cy * sa + c.centre.x, v0 = cx * sa - cy * ca + c.centre.y;
  if (c.flip & kFlipHorizontal) {
    u0 = c.dst.w - u0;
    uxx = -uxx;
    uyx = -uyx;
  }
  if (c.flip & kFlipVertical) {
    v0 = c.dst.h - v0;
    uxy = -uxy;
    uyy = -uyy;
  }
  return Map{c.src.x + u0 * kx, c.src.y + v0 * ky, uxx * kx, uxy * ky, uyx * kx, uyy * ky};
}

std::uint32_t lerp(std::uint32_t p, std::uint32_t q, std::uint32_t w) {  // w in 0..256 towards q
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t a = (p >> shift) & 0xFF, b = (q >> shift) & 0xFF;
    out |= ((a * (256 - w) + b * w + 128) >> 8) << shift;
  }
  return out;
}

}  // namespace

RectI turned_copy_box(const TurnedCopy& c, int target_w, int target_h) {
  const double a = c.angle_cw * kPi / 180.0, ca = std::cos(a), sa = std::sin(a);
  const double cx = c.dst.x + c.centre.x, cy = c.dst.y + c.centre.y;
  double x1 = 1e30, y1 = 1e30, x2 = -1e30, y2 = -1e30;
  for (int k = 0; k < 4; ++k) {
    const double px = c.dst.x + ((k & 1) ? c.dst.w : 0) - cx, py = c.dst.y + ((k & 2) ? c.dst.h : 0) - cy;
    const double qx = cx + px * ca - py * sa, qy = cy + px * sa + py * ca;
    x1 = std::min(x1, qx);
    y1 = std::min(y1, qy);
    x2 = std::max(x2, qx);
    y2 = std::max(y2, qy);
  }
  const int bx1 = std::clamp(int(std::floor(x1)), 0, std::max(0, target_w));
  const int by1 = std::clamp(int(std::floor(y1)), 0, std::max(0, target_h));
  const int bx2 = std::clamp(int(std::ceil(x2)), 0, std::max(0, target_w));
  const int by2 = std::clamp(int(std::ceil(y2)), 0, std::max(0, target_h));
  if (bx2 <= bx1 || by2 <= by1) return RectI{};
  return RectI{bx1, by1, bx2 - bx1, by2 - by1};
}

void paint_turned_copy(const std::uint32_t* pixels, int picture_w, int picture_h, const TurnedCopy& c, RectI box,
                       std::uint32_t* out) {
  const Map m = target_to_picture(c);
  // the texels that may be read: the source rectangle, inside the picture
  const int sx1 = std::max(0, c.src.x), sy1 = std::max(0, c.src.y);
  const int sx2 = std::min(picture_w, c.src.x + c.src.w), sy2 = std::min(picture_h, c.src.y + c.src.h);
  if (sx2 <= sx1 || sy2 <= sy1) {
    std::fill(out, out + std::size_t(box.w) * box.h, 0u);
    return;
  }
  // As a GPU draws a textured quad: a pixel whose centre falls inside the turned rectangle
  // takes the bilinear sample there, with the texels at the border repeated beyond it.
  auto texel = [&](int x, int y) {
    return pixels[std::size_t(std::clamp(y, sy1, sy2 - 1)) * picture_w + std::clamp(x, sx1, sx2 - 1)];
  };
  for (int j = 0; j < box.h; ++j) {
    std::uint32_t* row = out + std::size_t(j) * box.w;
    const double ty = box.y + j + 0.5, tx = box.x + 0.5;  // the row's first pixel centre
    const double rx = m.ox + tx * m.xx + ty * m.yx, ry = m.oy + tx * m.xy + ty * m.yy;
    for (int i = 0; i < box.w; ++i) {
      const double px = rx + i * m.xx, py = ry + i * m.xy;
      if (px < sx1 || px >= sx2 || py < sy1 || py >= sy2) {
        row[i] = 0;
        continue;
      }
      // between the centres of the four nearest texels
      const double fx = std::floor(px - 0.5), fy = std::floor(py - 0.5);
      const int x0 = int(fx), y0 = int(fy);
      const auto wx = static_cast<std::uint32_t>((px - 0.5 - fx) * 256);
      const auto wy = static_cast<std::uint32_t>((py - 0.5 - fy) * 256);
      const std::uint32_t top = lerp(texel(x0, y0), texel(x0 + 1, y0), wx);
      const std::uint32_t bottom = lerp(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), wx);
      row[i] = lerp(top, bottom, wy);
    }
  }
}

}  // namespace dd::sdl
