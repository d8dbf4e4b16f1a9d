#pragma once
// Drawing: the one interface every draw event uses, through `game.draw()`.
//
// Coordinates depend on the layer being drawn: during draw events they are room units seen
// through the camera of view 0; during draw-GUI events they are GUI units (the screen layer,
// gui_width x gui_height stretched over the window); while a surface is the target they are
// that surface's pixels. State (colour, alpha, font, alignment, blend mode, circle precision)
// persists across calls and frames, as a drawing state does.
//
// Every frame also records what reached the screen (texts and sprites; see DrawnFrame), so
// tests can ask what the screen says without reading pixels.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/color.h"
#include "runtime/sprite.h"

namespace dd {

enum class HAlign { left, center, right };
enum class VAlign { top, middle, bottom };

/// How drawn pixels combine with the target.
enum class BlendMode {
  normal,    ///< source over destination by source alpha
  add,       ///< source colour x alpha added to the destination
  multiply,  ///< destination colour multiplied by source colour
  /// Source weighted by the destination's alpha, destination weighted by the source colour:
  /// the picture survives only where the destination already had coverage. Drawing a photo
  /// stretched over a surface that holds an opaque disc leaves the photo cut to that disc.
  mask_by_dest_alpha,
  /// The source's pixels as they are, alpha included: for an opaque layer drawn first, which
  /// costs the least to copy.
  replace,
};

/// Where a recorded draw happened.
enum class Layer { world, gui, surface };

/// A text that was drawn (position as given, in the layer's coordinates).
struct DrawnText {
  std::string text;
  double x = 0, y = 0;
  FontId font = kNoFont;
  std::string font_name;
  Color color;
  double alpha = 1;
  HAlign halign = HAlign::left;
  VAlign valign = VAlign::top;
  Layer layer = Layer::world;
};

/// A sprite that was drawn.
struct DrawnSprite {
  std::string name;
  SpriteId sprite = kNoSprite;
  int frame = 0;
  double x = 0, y = 0;
  double xscale = 1, yscale = 1, angle = 0, alpha = 1;
  Layer layer = Layer::world;
};

/// What one frame drew.
struct DrawnFrame {
  long long frame = -1;
  std::vector<DrawnText> texts;
  std::vector<DrawnSprite> sprites;

  /// First text whose string contains `part`, or nullptr.
  const DrawnText* find_text(std::string_view part) const;
  /// True when some text equals `text` exactly.
  bool has_text(std::string_view text) const;
  /// All texts joined with newlines (for failure messages).
  std::string all_text() const;
  /// Number of draws of the named sprite.
  int sprite_count(std::string_view name) const;
};

/// Kinds of primitive for primitive_begin.
enum class Primitive { point_list, line_list, line_strip, triangle_list, triangle_strip, triangle_fan };

class Draw {
 public:
  explicit Draw(detail::Renderer& renderer) : r_(renderer) {}

  // ---- state ----
  void set_color(Color c) { color_ = c; }
  Color color() const { return color_; }
  /// Opacity 0..1 for everything drawn without its own alpha.
  void set_alpha(double a) { alpha_ = a; }
  double alpha() const { return alpha_; }
  /// kNoFont selects the default font.
  void set_font(FontId f) { font_ = f; }
  FontId font() const { return font_; }
  void set_halign(HAlign h) { halign_ = h; }
  void set_valign(VAlign v) { valign_ = v; }
  HAlign halign() const { return halign_; }
  VAlign valign() const { return valign_; }
  void set_blend(BlendMode m) { blend_ = m; }
  BlendMode blend() const { return blend_; }
  /// Segments used for circles (at least 4; 24 unless set).
  void set_circle_precision(int segments) { circle_precision_ = segments < 4 ? 4 : segments; }
  int circle_precision() const { return circle_precision_; }

  // ---- sprites (blend colour and alpha multiply the picture) ----
  /// Draws a frame (taken modulo the frame count) with its origin at (x, y), at the current alpha.
  void sprite(SpriteId s, double frame, double x, double y);
  /// Scaled (negative flips), rotated counter-clockwise in degrees about the origin, tinted.
  void sprite_ext(SpriteId s, double frame, double x, double y, double xscale, double yscale, double angle,
                  Color blend, double alpha);
  /// Stretched so its top-left corner is at (x, y) and its size is w x h (origin ignored).
  void sprite_stretched(SpriteId s, double frame, double x, double y, double w, double h, Color blend = kWhite,
                        double alpha = 1);
  /// Part (left, top, w, h in sprite pixels) of a frame with its top-left at (x, y).
  void sprite_part(SpriteId s, double frame, double left, double top, double w, double h, double x, double y,
                   double xscale = 1, double yscale = 1, Color blend = kWhite, double alpha = 1);

  // ---- text (current font, colour, alpha, alignment; "\n" breaks lines) ----
  /// Draws a string; a line height of the font's size x 1.17.
  void text(double x, double y, std::string_view s);
  /// With a line separation (-1 = the font's line height) and a wrap width in pixels (-1 = none).
  void text_ext(double x, double y, std::string_view s, double sep, double wrap_w);
  /// Scaled and rotated about (x, y).
  void text_transformed(double x, double y, std::string_view s, double xscale, double yscale, double angle);
  void text_ext_transformed(double x, double y, std::string_view s, double sep, double wrap_w, double xscale,
                            double yscale, double angle);
  /// In a given colour and alpha, ignoring the current colour (state is left unchanged).
  void text_color(double x, double y, std::string_view s, Color c, double alpha);
  /// Width of the widest line / total height of a string in the current font.
  double text_width(std::string_view s) const;
  double text_height(std::string_view s) const;
  double text_ext_width(std::string_view s, double sep, double wrap_w) const;
  double text_ext_height(std::string_view s, double sep, double wrap_w) const;

  // ---- shapes (current colour and alpha unless colours are given) ----
  void rectangle(double x1, double y1, double x2, double y2, bool outline);
  /// Corner colours: c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left.
  void rectangle_color(double x1, double y1, double x2, double y2, Color c1, Color c2, Color c3, Color c4,
                       bool outline);
  /// Rounded rectangle with corner radius r.
  void roundrect(double x1, double y1, double x2, double y2, double r, bool outline);
  void circle(double x, double y, double r, bool outline);
  /// Centre colour c1, rim colour c2.
  void circle_color(double x, double y, double r, Color c1, Color c2, bool outline);
  void line_width(double x1, double y1, double x2, double y2, double w);
  void triangle(double x1, double y1, double x2, double y2, double x3, double y3, bool outline);
  /// Fills the whole target with a colour and alpha (no blending): draw_clear_alpha.
  void clear(Color c, double alpha = 1);

  // ---- primitives: begin, vertices, end ----
  void primitive_begin(Primitive kind);
  /// Vertex in the current colour and alpha.
  void vertex(double x, double y);
  void vertex_color(double x, double y, Color c, double alpha);
  void primitive_end();

  // ---- surfaces: off-screen pictures with an alpha channel ----
  /// A new surface of w x h pixels, cleared to transparent black.
  SurfaceId surface_create(int w, int h);
  /// False for freed ids and surfaces lost with the renderer (recreate them then).
  bool surface_exists(SurfaceId s) const;
  void surface_free(SurfaceId s);
  int surface_width(SurfaceId s) const;
  int surface_height(SurfaceId s) const;
  /// Makes the surface the drawing target (coordinates become its pixels); targets nest.
  bool surface_set_target(SurfaceId s);
  /// Returns to the previous target.
  void surface_reset_target();
  void surface_draw(SurfaceId s, double x, double y);
  void surface_draw_ext(SurfaceId s, double x, double y, double xscale, double yscale, double angle, Color blend,
                        double alpha);
  void surface_draw_stretched(SurfaceId s, double x, double y, double w, double h);
  /// Pixels of a surface (0xRRGGBBAA).
  PixelFrame surface_pixels(SurfaceId s) const;

 private:
  friend class Game;
  friend class detail::Renderer;
  detail::Renderer& r_;
  Color color_ = kWhite;
  double alpha_ = 1;
  FontId font_ = kNoFont;
  HAlign halign_ = HAlign::left;
  VAlign valign_ = VAlign::top;
  BlendMode blend_ = BlendMode::normal;
  int circle_precision_ = 24;
  Primitive prim_kind_ = Primitive::triangle_list;
  SpriteId prim_sprite_ = kNoSprite;
  double prim_frame_ = 0;
  bool prim_open_ = false;
  struct PrimVertex {
    double x, y, u, v;
    Color c;
    double a;
  };
  std::vector<PrimVertex> prim_;
};

}  // namespace dd
