#pragma once
// Internal: the data behind Sprites and Fonts, shared by the drawing code. Not for game code.

#include <SDL.h>
#include <stb_truetype.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/sdl/renderer.h"
#include "runtime/sprite.h"

namespace dd {

struct SpriteData {
  std::string name;
  int w = 0, h = 0;
  std::vector<SDL_Texture*> tex;
  std::vector<PixelFrame> px;
  double xo = 0, yo = 0;
  BBox box;
  bool builtin = false, loaded = true, alive = false;
  std::string url;
};

struct Sprites::Impl {
  explicit Impl(detail::Renderer& r) : r(r) {}
  detail::Renderer& r;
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
  SDL_Texture* tex = nullptr;
  std::unordered_map<std::uint32_t, Glyph> glyphs;
  float ascent = 0, line_h = 0;
};

struct FontData {
  std::string name;
  double size = 16;
  bool alive = false;
  std::shared_ptr<std::vector<unsigned char>> ttf;
  stbtt_fontinfo info{};
  std::optional<BakedFont> baked;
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
  /// The baked glyphs of a font (baked on first use); nullptr when the font is unusable.
  const BakedFont* bake(FontData& f);
  FontId add(const std::string& name, const std::string& path, double size);
};

/// Decodes the next UTF-8 code point at s[i], advancing i; invalid bytes give U+FFFD.
std::uint32_t next_codepoint(std::string_view s, std::size_t& i);
/// The glyph for a code point, or for '?' when the font has none.
const Glyph* glyph_for(const BakedFont& f, std::uint32_t cp);

}  // namespace dd
