#pragma once
// The antialiased painter every code-drawn picture is made with: shapes are signed distance
// functions (negative inside, in pixels), so every edge gets one pixel of smooth coverage at
// any size; colours are composited premultiplied.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "runtime/color.h"
#include "runtime/sprite.h"

namespace dd::paint {

/// A colour with opacity, components 0..1, not premultiplied.
struct Rgba {
  float r = 1, g = 1, b = 1, a = 1;
};

inline Rgba rgba(Color c, float a = 1) { return {c.r / 255.f, c.g / 255.f, c.b / 255.f, a}; }
/// A colour given as 0xRRGGBB.
inline Rgba rgb(std::uint32_t hex, float a = 1) {
  return {((hex >> 16) & 0xFF) / 255.f, ((hex >> 8) & 0xFF) / 255.f, (hex & 0xFF) / 255.f, a};
}
inline Rgba mix(Rgba p, Rgba q, float t) {
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}
inline Rgba shade(Rgba p, float k) {  // k > 0 towards white, k < 0 towards black
  return k >= 0 ? mix(p, {1, 1, 1, p.a}, k) : mix(p, {0, 0, 0, p.a}, -k);
}

using Sdf = std::function<float(float x, float y)>;
using Paint = std::function<Rgba(float x, float y)>;

// ---- shapes (x, y are pixel centres) ----
Sdf circle(float cx, float cy, float r);
Sdf rounded_box(float x1, float y1, float x2, float y2, float radius);
Sdf capsule(float ax, float ay, float bx, float by, float r);
/// A closed polygon given as x0, y0, x1, y1, ...
Sdf polygon(std::vector<float> xy);
/// A star with `points` tips, outer radius ro, inner radius ri, first tip straight up.
Sdf star(float cx, float cy, float ro, float ri, int points = 5);
Sdf ring(Sdf shape, float half_width);
Sdf unite(Sdf a, Sdf b);
Sdf subtract(Sdf a, Sdf b);
Sdf intersect(Sdf a, Sdf b);
Sdf grow(Sdf a, float by);

// ---- paints ----
Paint solid(Rgba c);
/// From c1 at y1 to c2 at y2 (clamped).
Paint vertical(float y1, Rgba c1, float y2, Rgba c2);
/// From c1 at the centre to c2 at radius r.
Paint radial(float cx, float cy, float r, Rgba c1, Rgba c2);

class Canvas {
 public:
  Canvas(int width, int height);
  int width() const { return w_; }
  int height() const { return h_; }

  /// Paints the shape over what is there (source-over), with an extra opacity.
  void fill(const Sdf& shape, const Paint& paint, float opacity = 1);
  void fill(const Sdf& shape, Rgba colour, float opacity = 1) { fill(shape, solid(colour), opacity); }
  /// A soft shadow or glow: the shape blurred by `softness` pixels, offset by (dx, dy).
  void glow(const Sdf& shape, Rgba c, float softness, float dx = 0, float dy = 0);
  /// Makes the pixels inside the shape see-through (antialiased like a fill).
  void cut(const Sdf& shape);
  /// Text in the bundled bold face, centred on (cx, cy), height about `size` pixels;
  /// an outline of `outline` pixels in `edge` is drawn under the fill.
  void text(std::string_view s, float cx, float cy, float size, const Paint& fill, float outline, Rgba edge);
  /// Width in pixels of the text at that size.
  float text_width(std::string_view s, float size) const;

  /// The picture as a sprite frame.
  PixelFrame frame() const;

 private:
  void blend(int x, int y, Rgba c, float coverage);
  int w_, h_;
  std::vector<Rgba> px_;  // premultiplied
};

}  // namespace dd::paint
