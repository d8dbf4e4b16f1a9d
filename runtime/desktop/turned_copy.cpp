#include "runtime/desktop/turned_copy.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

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

// p towards q by w/256, two channels at a time (each product stays within its 16 bits)
std::uint32_t lerp(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((p & 0xFF00FFu) * v + (q & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  const std::uint32_t ag = ((((p >> 8) & 0xFF00FFu) * v + ((q >> 8) & 0xFF00FFu) * w + 0x800080u)) & 0xFF00FF00u;
  return rb | ag;
}

// The steps i (0 <= i < n) at which lo <= a + i * b < hi, widened by one step each way (the
// caller tests the ends exactly).
void span(double a, double b, double lo, double hi, int n, int& first, int& end) {
  if (b == 0) {
    if (a < lo || a >= hi) end = first;
    return;
  }
  double i1 = (lo - a) / b, i2 = (hi - a) / b;
  if (i1 > i2) std::swap(i1, i2);
  first = std::max(first, int(std::clamp(std::floor(i1), -1.0, double(n))));
  end = std::min(end, int(std::clamp(std::ceil(i2) + 1, 0.0, double(n))));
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
  const double tw = std::max(0, target_w), th = std::max(0, target_h);
  const int bx1 = int(std::clamp(std::floor(x1), 0.0, tw)), by1 = int(std::clamp(std::floor(y1), 0.0, th));
  const int bx2 = int(std::clamp(std::ceil(x2), 0.0, tw)), by2 = int(std::clamp(std::ceil(y2), 0.0, th));
  if (bx2 <= bx1 || by2 <= by1) return RectI{};
  return RectI{bx1, by1, bx2 - bx1, by2 - by1};
}

TurnedPicture turned_picture(std::vector<std::uint32_t> pixels, int w, int h) {
  TurnedPicture p;
  p.w = w;
  p.h = h;
  p.first.assign(std::size_t(std::max(0, h)), 0);
  p.end.assign(std::size_t(std::max(0, h)), 0);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = pixels.data() + std::size_t(y) * w;
    int first = 0, end = w;
    while (first < w && (row[first] >> 24) == 0) ++first;
    while (end > first && (row[end - 1] >> 24) == 0) --end;
    p.first[y] = first;
    p.end[y] = end;
  }
  p.pixels = std::move(pixels);
  return p;
}

void paint_turned_copy(const TurnedPicture& picture, const TurnedCopy& c, RectI box, std::uint32_t* out) {
  const std::uint32_t* pixels = picture.pixels.data();
  const int picture_w = picture.w, picture_h = picture.h;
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
  constexpr double kOne = 65536;  // picture coordinates are stepped in 1/65536ths
  const std::int64_t lo_x = std::int64_t(sx1) << 16, hi_x = std::int64_t(sx2) << 16;
  const std::int64_t lo_y = std::int64_t(sy1) << 16, hi_y = std::int64_t(sy2) << 16;
  const std::int64_t step_x = std::llround(m.xx * kOne), step_y = std::llround(m.xy * kOne);
  // One row of the box, from column c0 to c1.
  auto paint_run = [&](int j, int c0, int c1) {
    std::uint32_t* row = out + std::size_t(j) * box.w;
    const double ty = box.y + j + 0.5, tx = box.x + 0.5;  // the row's first pixel centre
    const double rx = m.ox + tx * m.xx + ty * m.yx, ry = m.oy + tx * m.xy + ty * m.yy;
    int first = c0, end = c1;
    span(rx, m.xx, sx1, sx2, box.w, first, end);
    span(ry, m.xy, sy1, sy2, box.w, first, end);
    first = std::clamp(first, c0, c1);
    end = std::max(end, first);
    std::fill(row + c0, row + first, 0u);
    std::fill(row + end, row + c1, 0u);
    std::int64_t qx = std::llround((rx + first * m.xx) * kOne), qy = std::llround((ry + first * m.xy) * kOne);
    for (int i = first; i < end; ++i, qx += step_x, qy += step_y) {
      if (qx < lo_x || qx >= hi_x || qy < lo_y || qy >= hi_y) {
        row[i] = 0;
        continue;
      }
      // between the centres of the four nearest texels
      const std::int64_t cx = qx - kOne / 2, cy = qy - kOne / 2;
      const int x0 = int(cx >> 16), y0 = int(cy >> 16);
      const auto wx = std::uint32_t((cx >> 8) & 0xFF), wy = std::uint32_t((cy >> 8) & 0xFF);
      std::uint32_t p00, p10, p01, p11;
      if (x0 >= sx1 && x0 + 1 < sx2 && y0 >= sy1 && y0 + 1 < sy2) {
        if ((x0 + 1 < picture.first[y0] || x0 >= picture.end[y0]) &&
            (x0 + 1 < picture.first[y0 + 1] || x0 >= picture.end[y0 + 1])) {
          row[i] = 0;  // all four texels are clear
          continue;
        }
        const std::uint32_t* p = pixels + std::size_t(y0) * picture_w + x0;
        p00 = p[0];
        p10 = p[1];
        p01 = p[picture_w];
        p11 = p[picture_w + 1];
      } else {
        p00 = texel(x0, y0);
        p10 = texel(x0 + 1, y0);
        p01 = texel(x0, y0 + 1);
        p11 = texel(x0 + 1, y0 + 1);
      }
      row[i] = lerp(lerp(p00, p10, wx), lerp(p01, p11, wx), wy);
    }
  };
  // Narrow columns, each top to bottom, so that the texels one row reads are still in the
  // cache for the next however the picture is turned.
  constexpr int kColumn = 64;
  for (int c0 = 0; c0 < box.w; c0 += kColumn) {
    const int c1 = std::min(box.w, c0 + kColumn);
    for (int j = 0; j < box.h; ++j) paint_run(j, c0, c1);
  }
}

}  // namespace dd::sdl
