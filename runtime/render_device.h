#pragma once
// The drawing device a host hands to the runtime: pictures (static or drawable), the draw calls
// the draw API is built from, and pixel read-back. The SDL hosts implement it over an
// SDL renderer, a browser host over its canvas, tests over a recorder. Coordinates are target
// pixels; colours are 8-bit RGBA; pixels in and out are 0xRRGGBBAA.

#include <cstdint>
#include <vector>

namespace dd {

/// A picture owned by the device; kNoTexture stands for the window's own output.
using TextureId = std::uint32_t;
inline constexpr TextureId kNoTexture = 0;

struct PointF {
  float x = 0, y = 0;
};
struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
};
struct RectI {
  int x = 0, y = 0, w = 0, h = 0;
};
struct Rgba8 {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  constexpr bool operator==(const Rgba8&) const = default;
};
/// A triangle corner: position, colour, texture coordinate (0..1).
struct Vertex {
  PointF position;
  Rgba8 color;
  PointF tex_coord;
};

/// How the device combines what it draws with the target.
enum class DeviceBlend {
  none,      ///< replace
  blend,     ///< source over destination by source alpha (destination alpha accumulates)
  add,       ///< source colour x source alpha added
  modulate,  ///< destination colour x source colour, destination alpha kept
};

/// Mirroring for copy().
enum Flip : int { kFlipNone = 0, kFlipHorizontal = 1, kFlipVertical = 2 };

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;
  /// A static picture of w x h pixels from rgba (w * h values); kNoTexture on failure.
  virtual TextureId make_texture(int w, int h, const std::uint32_t* rgba) = 0;
  /// A drawable picture of w x h pixels (contents undefined until cleared); kNoTexture on failure.
  virtual TextureId make_target(int w, int h) = 0;
  /// Frees a picture; kNoTexture and unknown ids are ignored.
  virtual void destroy(TextureId t) = 0;
  /// Size of a picture (0 x 0 for unknown ids).
  virtual void size_of(TextureId t, int& w, int& h) const = 0;
  /// Where the following draws go (kNoTexture: the window's output).
  virtual void set_target(TextureId t) = 0;
  virtual TextureId target() const = 0;
  /// Fills the whole target with a colour (no blending).
  virtual void clear(Rgba8 c) = 0;
  /// Triangles (3 vertices each), untextured or textured by tex.
  virtual void geometry(TextureId tex, const Vertex* v, int count, DeviceBlend mode) = 0;
  /// A rectangle of tex (src, its pixels) into dst, rotated clockwise by angle_cw degrees about
  /// centre (relative to dst's corner), mirrored as flip says, colour and alpha multiplied by tint.
  virtual void copy(TextureId tex, RectI src, RectF dst, double angle_cw, PointF centre, int flip, Rgba8 tint,
                    DeviceBlend mode) = 0;
  /// One-pixel lines through the points (strip) or between pairs of them.
  virtual void lines(const PointF* pts, int count, bool strip, Rgba8 c, DeviceBlend mode) = 0;
  virtual void points(const PointF* pts, int count, Rgba8 c, DeviceBlend mode) = 0;
  /// Pixels of a rectangle of the current target into out (r.w * r.h values); false on failure.
  virtual bool read_pixels(RectI r, std::uint32_t* out) = 0;
  /// Shows a finished picture in the window and presents it (window hosts; others ignore it).
  virtual void show(TextureId picture) = 0;
};

}  // namespace dd
