/*
 * Turns distance functions and colour functions into pixels. Shape builders return closures that
 * capture their arguments by value, so they can be nested freely; fill, glow and cut evaluate them
 * at pixel centres and turn distance into coverage. Text takes the same route, with distances that
 * come from the font's glyphs. Everything accumulates in one premultiplied buffer, in call order,
 * until frame converts it to straight 8-bit colour.
 */
#include "art/paint/canvas.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace dd::paint {

namespace {

float length(float x, float y) { return std::sqrt(x * x + y * y); }
float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The bold font, read whole into memory. The font info keeps pointers into data, so the object
// must not be copied and data must not change after loading. If the file is absent or unusable, ok
// stays false, and text then draws nothing and measures 0.
struct BoldFace {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  bool ok = false;
  BoldFace() {
    std::ifstream in(bundled_font_folder() + "/DejaVuSans-Bold.ttf", std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
    ok = !data.empty() && stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)) != 0;
  }
};

// Loaded on first use and kept until the process ends, so the file is read only once.
const BoldFace& bold_face() {
  static const BoldFace face;
  return face;
}

}  // namespace

Sdf circle(float cx, float cy, float r) {
  return [=](float x, float y) { return length(x - cx, y - cy) - r; };
}

Sdf rounded_box(float x1, float y1, float x2, float y2, float radius) {
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // The half extents are shrunk by the radius, which is subtracted again at the end to round the
  // corners. For a box 0, 0, 20, 10 with radius 2, hx = 8 and hy = 3; at (20, 5) qx = 2 and qy =
  // -3, so the distance is 2 + 0 - 2 = 0, on the edge.
  const float hx = (x2 - x1) / 2 - radius, hy = (y2 - y1) / 2 - radius;
  return [=](float x, float y) {
    const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
    return length(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - radius;
  };
}

Sdf capsule(float ax, float ay, float bx, float by, float r) {
  return [=](float x, float y) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // t is the nearest point along the segment, held to its ends, which makes the caps round. When
    // both ends coincide t is 0 and the capsule becomes a circle.
    const float t = len2 > 0 ? clamp01((px * dx + py * dy) / len2) : 0;
    return length(px - dx * t, py - dy * t) - r;
  };
}

// The size comes from the nearest edge and the sign from counting edge crossings to the right of
// the point: an odd count means inside. Either winding direction works. An empty list yields a
// huge distance, so nothing is painted.
Sdf polygon(std::vector<float> xy) {
  return [xy = std::move(xy)](float x, float y) {
    const std::size_t n = xy.size() / 2;
    float d = 1e9f;
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the outline closes without repeating the
    // first point.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
      const float ex = xj - xi, ey = yj - yi, wx = x - xi, wy = y - yi;
      const float len2 = ex * ex + ey * ey;
      const float t = len2 > 0 ? clamp01((wx * ex + wy * ey) / len2) : 0;
      d = std::min(d, length(wx - ex * t, wy - ey * t));
      // The first test holds only when the edge's ends lie on different sides of y, so yj - yi
      // cannot be zero in the division.
      if (((yi > y) != (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi)) inside = !inside;
    }
    return inside ? -d : d;
  };
}

Sdf star(float cx, float cy, float ro, float ri, int points) {
  std::vector<float> xy;
  for (int i = 0; i < points * 2; ++i) {
    // The start angle of minus a quarter turn points up because y grows downwards. Vertices
    // alternate between ro and ri; five tips give ten vertices 36 degrees apart.
    const float a = -1.5707963f + 3.14159265f * i / points;
    const float r = (i % 2 == 0) ? ro : ri;
    xy.push_back(cx + r * std::cos(a));
    xy.push_back(cy + r * std::sin(a));
  }
  return polygon(std::move(xy));
}

Sdf ring(Sdf shape, float half_width) {
  return [=](float x, float y) { return std::abs(shape(x, y)) - half_width; };
}
Sdf unite(Sdf a, Sdf b) {
  return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}
// Near corners the larger of two distances can be less than the true one, which is allowed. A
// shape must not report too much distance, or the block test in fill would skip pixels it should
// paint.
Sdf subtract(Sdf a, Sdf b) {
  return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}
Sdf intersect(Sdf a, Sdf b) {
  return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}
Sdf grow(Sdf a, float by) {
  return [=](float x, float y) { return a(x, y) - by; };
}

Paint solid(Rgba c) {
  return [=](float, float) { return c; };
}
// y1 and y2 must differ, because the position is divided by their difference. Outside the span mix
// holds the nearer colour.
Paint vertical(float y1, Rgba c1, float y2, Rgba c2) {
  return [=](float, float y) { return mix(c1, c2, (y - y1) / (y2 - y1)); };
}
Paint radial(float cx, float cy, float r, Rgba c1, Rgba c2) {
  return [=](float x, float y) { return mix(c1, c2, length(x - cx, y - cy) / r); };
}

Canvas::Canvas(int width, int height) : w_(width), h_(height), px_(std::size_t(width) * height, Rgba{0, 0, 0, 0}) {}

// Takes a straight colour and premultiplies it here. There is no bounds check, so callers must
// pass a pixel on the canvas. White at coverage 0.5 over an empty pixel stores 0.5 in all four
// components.
void Canvas::blend(int x, int y, Rgba c, float coverage) {
  const float a = clamp01(c.a * coverage);
  if (a <= 0) return;
  Rgba& d = px_[std::size_t(y) * w_ + x];
  d.r = c.r * a + d.r * (1 - a);
  d.g = c.g * a + d.g * (1 - a);
  d.b = c.b * a + d.b * (1 - a);
  d.a = a + d.a * (1 - a);
}

// Shapes are distances (or lower bounds of them), so a block of pixels whose centre lies
// farther from the shape than the block's half diagonal plus the reach of the edge is skipped.
template <class PixelFn>
void for_each_block_near(int w, int h, const Sdf& shape, float reach, PixelFn&& pixel) {
  constexpr int kBlock = 8;
  // The factor is half the square root of two, rounded up so that the test never drops a corner
  // pixel. It gives 5.66, so fill, with a reach of 1, skips a block when its centre is more than
  // 6.66 pixels away.
  const float half_diagonal = kBlock * 0.7072f;
  for (int by = 0; by < h; by += kBlock)
    for (int bx = 0; bx < w; bx += kBlock) {
      const int ex = std::min(bx + kBlock, w), ey = std::min(by + kBlock, h);
      if (shape((bx + ex) / 2.f, (by + ey) / 2.f) > half_diagonal + reach) continue;
      for (int y = by; y < ey; ++y)
        for (int x = bx; x < ex; ++x) pixel(x, y);
    }
}

void Canvas::fill(const Sdf& shape, const Paint& paint, float opacity) {
  for_each_block_near(w_, h_, shape, 1, [&](int x, int y) {
    const float fx = x + 0.5f, fy = y + 0.5f;
    // Coverage falls from 1 at half a pixel inside the edge to 0 at half a pixel outside, with 0.5
    // on the edge itself.
    const float cov = clamp01(0.5f - shape(fx, fy));
    if (cov > 0) blend(x, y, paint(fx, fy), cov * opacity);
  });
}

void Canvas::glow(const Sdf& shape, Rgba c, float softness, float dx, float dy) {
  // Shifting the sample point by the negative offset moves the shape by the positive one. The
  // closure refers to this call's arguments and must not be kept beyond it.
  const Sdf moved = [&](float x, float y) { return shape(x - dx, y - dy); };
  for_each_block_near(w_, h_, moved, softness + 1, [&](int x, int y) {
    const float d = moved(x + 0.5f, y + 0.5f);
    // No blur pass runs: the distance alone sets the strength, and squaring softens the tail. With
    // softness 5, a point 2.5 pixels outside gets 0.5 * 0.5 = 0.25.
    const float cov = d <= 0 ? 1 : clamp01(1 - d / softness);
    if (cov > 0) blend(x, y, c, cov * cov);
  });
}

void Canvas::cut(const Sdf& shape) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      const float keep = clamp01(shape(x + 0.5f, y + 0.5f) + 0.5f);
      if (keep >= 1) continue;
      Rgba& p = px_[std::size_t(y) * w_ + x];
      // Colour and alpha shrink together because the buffer is premultiplied; the remaining colour
      // keeps its hue and only loses opacity.
      p.r *= keep;
      p.g *= keep;
      p.b *= keep;
      p.a *= keep;
    }
}

// Each byte counts as one code point, so strings should stay within ASCII or Latin-1. Must advance
// and kern exactly as text does, since text centres itself with this width.
float Canvas::text_width(std::string_view s, float size) const {
  const BoldFace& face = bold_face();
  if (!face.ok) return 0;
  const float scale = stbtt_ScaleForPixelHeight(&face.info, size);
  float w = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&face.info, static_cast<unsigned char>(s[i]), &adv, &lsb);
    w += adv * scale;
    if (i + 1 < s.size())
      w += scale * stbtt_GetCodepointKernAdvance(&face.info, static_cast<unsigned char>(s[i]),
                                                 static_cast<unsigned char>(s[i + 1]));
  }
  return w;
}

void Canvas::text(std::string_view s, float cx, float cy, float size, const Paint& paint, float outline,
                  Rgba edge) {
  const BoldFace& face = bold_face();
  if (!face.ok) return;
  const float scale = stbtt_ScaleForPixelHeight(&face.info, size);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
  // Each glyph comes as a distance field reaching a little past the outline; the text's
  // distance is the smallest over its glyphs, and both the fill and the outline are edges of it.
  const int padding = int(std::ceil(outline)) + 2;
  constexpr unsigned char kOnEdge = 128;
  // Field units per pixel of distance. An outline of 5 gives a padding of 7 and about 18.3 units
  // per pixel, so the field reaches 0 at 7 pixels outside the glyph.
  const float per_pixel = float(kOnEdge) / padding;
  // Glyph distances are merged here before any painting, so one letter's outline cannot cover its
  // neighbour's fill. Pixels no glyph reaches keep the huge value and are skipped below.
  std::vector<float> dist(std::size_t(w_) * h_, 1e9f);
  float pen = cx - text_width(s, size) / 2;
  // The descent is negative in this library, so half the sum of both puts the middle of the
  // ascent-to-descent span on cy.
  const float baseline = cy + (ascent + descent) * scale / 2;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int cp = static_cast<unsigned char>(s[i]);
    int gw = 0, gh = 0, xo = 0, yo = 0;
    unsigned char* field = stbtt_GetCodepointSDF(&face.info, scale, cp, padding, kOnEdge, per_pixel, &gw, &gh, &xo, &yo);
    // Glyphs land on whole pixels, but pen keeps its fraction, so rounding errors do not add up
    // along the line.
    const int ox = int(std::lround(pen)) + xo, oy = int(std::lround(baseline)) + yo;
    // A glyph without a shape, such as a space, has no field; the loop is skipped and the pen
    // still advances.
    for (int gy = 0; gy < gh && field; ++gy)
      for (int gx = 0; gx < gw; ++gx) {
        const int x = ox + gx, y = oy + gy;
        if (x < 0 || y < 0 || x >= w_ || y >= h_) continue;
        float& d = dist[std::size_t(y) * w_ + x];
        d = std::min(d, (float(kOnEdge) - field[gy * gw + gx]) / per_pixel);
      }
    if (field) stbtt_FreeSDF(field, nullptr);
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&face.info, cp, &adv, &lsb);
    pen += adv * scale;
    if (i + 1 < s.size()) pen += scale * stbtt_GetCodepointKernAdvance(&face.info, cp, static_cast<unsigned char>(s[i + 1]));
  }
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      const float d = dist[std::size_t(y) * w_ + x];
      if (d > outline + 1) continue;
      // The outline is painted under the whole letter, not just around it, so the fill's soft edge
      // blends into the outline colour instead of the background.
      if (outline > 0) blend(x, y, edge, clamp01(outline + 0.5f - d));
      blend(x, y, paint(x + 0.5f, y + 0.5f), clamp01(0.5f - d));
    }
}

PixelFrame Canvas::frame() const {
  PixelFrame f;
  f.width = w_;
  f.height = h_;
  f.rgba.resize(px_.size());
  for (std::size_t i = 0; i < px_.size(); ++i) {
    const Rgba& p = px_[i];
    const float a = clamp01(p.a);
    auto channel = [&](float premultiplied) {
      // Divides the alpha back out, with 0 for empty pixels to avoid a division by zero. A stored
      // 0.5, 0, 0, 0.5 becomes full red at half opacity, packed as 0xFF000080.
      const float straight = a > 0 ? premultiplied / a : 0;
      return std::uint32_t(std::lround(clamp01(straight) * 255));
    };
    f.rgba[i] = (channel(p.r) << 24) | (channel(p.g) << 16) | (channel(p.b) << 8) | std::uint32_t(std::lround(a * 255));
  }
  return f;
}

}  // namespace dd::paint
