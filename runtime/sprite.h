#pragma once
// Pictures (sprites) and fonts, registered by name in the game that owns them.
//
// A sprite has one or more frames of equal size, an origin (the point drawn at the instance's
// position) and a box mask (bbox, in sprite pixels) used for presses. Built-in sprites are
// registered at start-up by the art code ("Sprite_Droplane_board"); sprites made at run time
// (from a surface, a file or an address) get a generated name and can be freed. Identities are
// never reused within one game: a freed sprite's id stays "does not exist".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/color.h"

namespace dd {

using SpriteId = int;
inline constexpr SpriteId kNoSprite = -1;
using FontId = int;
inline constexpr FontId kNoFont = -1;
using SurfaceId = int;
inline constexpr SurfaceId kNoSurface = -1;

/// A sprite's mask box in sprite pixels, inclusive of left/top, exclusive of right/bottom.
struct BBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};

/// One frame of pixels, row-major, 0xRRGGBBAA per pixel (non-premultiplied).
struct PixelFrame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgba;
};

namespace detail {
class Renderer;
}
class HttpClient;
struct HttpResult;
struct ImageLoaded;

class Sprites {
 public:
  /// Draws through `renderer`; pictures from addresses are loaded with `http`.
  Sprites(detail::Renderer& renderer, HttpClient& http);
  ~Sprites();
  Sprites(const Sprites&) = delete;
  Sprites& operator=(const Sprites&) = delete;

  /// Registers a built-in sprite from pixel frames (all the same size); replaces an earlier
  /// sprite of that name. The mask is the whole frame. Returns its id.
  SpriteId add_pixels(const std::string& name, const std::vector<PixelFrame>& frames, double xorigin,
                      double yorigin);
  /// Loads a picture file (PNG/JPEG/...) now; frames > 1 cuts a horizontal strip into equal frames.
  /// Returns kNoSprite (and logs "FILE: ...") when it cannot be read. Not built-in.
  SpriteId add_from_file(const std::string& path, int frames, double xorigin, double yorigin);
  /// Makes a sprite from the rectangle (x, y, w, h) of a surface. Not built-in.
  SpriteId add_from_surface(SurfaceId surface, int x, int y, int w, int h, double xorigin, double yorigin);
  /// Starts loading a picture from an http(s) address and returns its id at once; until the
  /// image-loaded event announces it the sprite exists with a 1x1 transparent frame. A failed
  /// load is announced with a negative status and the sprite is freed. Not built-in.
  SpriteId add_from_url(const std::string& url, double xorigin, double yorigin);
  /// Frees a sprite made at run time (built-ins too, when asked); drawing it afterwards draws nothing.
  void remove(SpriteId id);

  /// True when the id names a live sprite.
  bool exists(SpriteId id) const;
  /// True when a live sprite has that name ("is there a built-in picture named X").
  bool exists(std::string_view name) const { return find(name) != kNoSprite; }
  /// Id for a name, or kNoSprite.
  SpriteId find(std::string_view name) const;
  /// The sprite's name ("" for an unknown id).
  std::string name(SpriteId id) const;
  /// True for sprites registered with add_pixels.
  bool is_builtin(SpriteId id) const;
  /// False while an address load is still running.
  bool loaded(SpriteId id) const;

  int width(SpriteId id) const;
  int height(SpriteId id) const;
  /// Number of frames (0 for an unknown id).
  int frames(SpriteId id) const;
  double xorigin(SpriteId id) const;
  double yorigin(SpriteId id) const;
  /// Moves the origin.
  void set_origin(SpriteId id, double xorigin, double yorigin);
  /// The mask box (the whole frame unless set).
  BBox bbox(SpriteId id) const;
  void set_bbox(SpriteId id, BBox box);
  /// Pixels of one frame (empty frame for an unknown id).
  PixelFrame pixels(SpriteId id, int frame) const;
  /// Writes one frame as a PNG file; false on failure.
  bool save_png(SpriteId id, int frame, const std::string& path) const;

  /// Number of live sprites (built-in and run-time).
  int count() const;

 private:
  friend class Game;
  friend class Draw;
  friend class detail::Renderer;
  /// Game's asynchronous phase: true when the result belongs to a picture load (then `out`
  /// is filled when the load finished).
  bool take_http_result(const HttpResult& result, ImageLoaded& out);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The bundled TrueType faces.
enum class FontFace { regular, bold };

class Fonts {
 public:
  explicit Fonts(detail::Renderer& renderer);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  /// Registers (or replaces) a font: a bundled face at a pixel size (the height of one line is
  /// about 1.17 x size). Glyphs are baked once, on first use. Returns its id.
  FontId add(const std::string& name, double size_px, FontFace face = FontFace::regular);
  /// Id for a name, or kNoFont.
  FontId find(std::string_view name) const;
  bool exists(FontId id) const;
  std::string name(FontId id) const;
  double size(FontId id) const;
  // Past the budget a text is drawn from the font's nearest size already baked, a little
  // softer, and its own size is baked in a later frame.
  /// Milliseconds a frame may spend baking sizes other than a font's own (0, the default: no limit).
  void set_bake_budget(double ms);
  /// Starts a frame's bake budget (the game calls it as each frame begins).
  void begin_frame();
  /// How many times this frame drew a text from a stand-in size (0: every text at its own).
  int bakes_waiting() const;

 private:
  friend class Draw;
  friend class detail::Renderer;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Folder holding the bundled TTF files (DejaVuSans.ttf, DejaVuSans-Bold.ttf).
std::string bundled_font_folder();

}  // namespace dd
