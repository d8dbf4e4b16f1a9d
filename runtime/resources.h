#pragma once
// Internal: the data behind Sprites and Fonts, shared by the drawing code. Not for game code.

#include <cmath>
#include <stb_truetype.h>

#include <map>
#include <memory>
#include <tuple>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/renderer.h"
#include "runtime/sprite.h"
#include "runtime/text_shaper.h"

namespace dd {

struct SpriteData {
  std::string name;
  int w = 0, h = 0;
  std::vector<TextureId> tex;
  std::vector<PixelFrame> px;
  double xo = 0, yo = 0;
  BBox box;
  bool builtin = false, loaded = true, alive = false;
  std::string url;
};

struct Sprites::Impl {
  Impl(detail::Renderer& r, HttpClient& http) : r(r), http(http) {}
  detail::Renderer& r;
  HttpClient& http;  // loads the pictures of add_from_url
  std::vector<SpriteData> list;
  std::unordered_map<std::string, SpriteId> by_name;
  std::map<std::int64_t, SpriteId> pending;  // HTTP handle -> sprite being loaded
  const SpriteData* get(SpriteId id) const {
    return id >= 0 && id < static_cast<int>(list.size()) && list[id].alive ? &list[id] : nullptr;
  }
  SpriteData* get(SpriteId id) {
    return id >= 0 && id < static_cast<int>(list.size()) && list[id].alive ? &list[id] : nullptr;
  }
  /// Replaces a sprite's frames with new pixels (frames cut from a horizontal strip).
  bool set_frames(SpriteData& s, const std::vector<PixelFrame>& frames);
  SpriteId make(std::string name, const std::vector<PixelFrame>& frames, double xo, double yo, bool builtin);
  void release(SpriteData& s);
};

/// One glyph placed on a line: atlas rectangle and offsets in font pixels.
struct Glyph {
  float x0, y0, x1, y1;  // atlas
  float xoff, yoff, xoff2, yoff2, xadvance;
};

struct BakedFont {
  int px = 0;  // the em size the glyphs were rasterised at, in pixels
  TextureId tex = kNoTexture;
  std::unordered_map<std::uint32_t, Glyph> glyphs;
  float ascent = 0, line_h = 0;
};

/// A glyph of shaped text, rasterised into a texture of its own.
struct ShapedGlyphImage {
  TextureId tex = kNoTexture;  // kNoTexture for a blank glyph
  int w = 0, h = 0, left = 0, top = 0;
  bool colour = false;  // keeps its own colours: the text's colour does not tint it
};

struct FontData {
  std::string name;
  double size = 16;
  bool alive = false;
  std::shared_ptr<std::vector<unsigned char>> ttf;
  stbtt_fontinfo info{};
  std::map<int, BakedFont> bakes;  // by pixel size
  // Text the baked glyphs cannot draw goes through the shaper (made on first such text).
  std::unique_ptr<TextShaper> shaper;
  std::map<std::tuple<int, std::uint32_t, int>, ShapedGlyphImage> shaped_images;  // face, glyph, px
};

/// A baked font and the factor from its pixels to layer units (the font's size / baked size).
struct FontView {
  const BakedFont* f = nullptr;
  double k = 1;
};

struct Fonts::Impl {
  explicit Impl(detail::Renderer& r) : r(r) {}
  ~Impl();
  detail::Renderer& r;
  std::vector<FontData> list;
  std::unordered_map<std::string, FontId> by_name;
  std::map<std::string, std::shared_ptr<std::vector<unsigned char>>> files;
  FontId default_id = kNoFont;
  FontData* get(FontId id) {
    if (id < 0 || id >= static_cast<int>(list.size()) || !list[id].alive) id = default_id;
    return id >= 0 ? &list[id] : nullptr;
  }
  /// The font's glyphs rasterised at px pixels (baked on first use); nullptr when unusable.
  const BakedFont* bake(FontData& f, int px);
  /// The pixel size of the font's own glyphs: the metrics every layout uses.
  static int own_px(const FontData& f);
  /// The glyphs at the font's own size (never wait for the budget).
  const BakedFont* base(FontData& f) { return bake(f, own_px(f)); }
  /// The font baked at px pixels (0: its own size) with its scale to layer units; past the
  /// frame's bake budget, the nearest size baked stands in.
  FontView view(FontData* fd, int px);
  double bake_budget_ms = 0;  // 0: no limit
  double frame_bake_ms = 0;   // spent baking in this frame
  int bakes_waiting = 0;      // bakes of this frame that wait for a later one
  FontId add(const std::string& name, const std::string& path, double size);
};

/// The font's shaper: its own face, then the bundled regular face, then the system's fonts.
TextShaper& font_shaper(FontData& f);
/// A shaped glyph's picture at px pixels (rasterised into a texture on first use).
const ShapedGlyphImage& shaped_glyph_image(detail::Renderer& r, FontData& f, const ShapedGlyph& g, int px);

/// True when the baked glyphs draw every character of the line (no shaping needed).
bool baked_covers(const BakedFont& f, std::string_view line);

/// Decodes the next UTF-8 code point at s[i], advancing i; invalid bytes give U+FFFD.
std::uint32_t next_codepoint(std::string_view s, std::size_t& i);
/// The glyph for a code point, or for '?' when the font has none.
const Glyph* glyph_for(const BakedFont& f, std::uint32_t cp);

}  // namespace dd
