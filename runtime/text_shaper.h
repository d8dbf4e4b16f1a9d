#pragma once
// Text the bundled faces cannot draw alone (CJK, emoji, combining accents, scripts that need
// shaping): each line is split into runs by the first face of a fallback chain that has the
// character (the font's own face first, then the bundled DejaVu faces, then the system's CJK and
// symbol fonts), every run is shaped and its glyphs rasterised by the platform: HarfBuzz and
// FreeType on the desktop (runtime/desktop/), stb_truetype and the browser's own text drawing in
// the browser build (runtime/web/). Sizes are pixels. Internal to the runtime: Draw reaches it
// through Fonts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dd {

/// One glyph of a shaped line, in pixels at the size it was shaped at.
struct ShapedGlyph {
  int face = 0;                  ///< index in the chain
  std::uint32_t glyph = 0;       ///< glyph index in that face
  float x = 0, y = 0;            ///< pen position of the glyph's origin (y grows down)
};

/// A shaped line: its glyphs and its advance width.
struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;
  float width = 0;
};

/// A rasterised glyph: 8-bit coverage (or colour pixels), placed at (left, -top) from its origin.
struct GlyphBitmap {
  int width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint8_t> coverage;  ///< width x height, rows top to bottom
  std::vector<std::uint32_t> colour;   ///< 0xRRGGBBAA pixels of a colour glyph (emoji) instead; drawn untinted
};

class TextShaper {
 public:
  virtual ~TextShaper() = default;
  /// Shapes one line (no line breaks) at `px` pixels per em.
  virtual ShapedLine shape(std::string_view line, int px) = 0;
  /// Rasterises one glyph of a face at `px` pixels per em; empty for a blank glyph.
  virtual GlyphBitmap render(int face, std::uint32_t glyph, int px) = 0;
  /// Index of the first face in the chain that has the character, or -1.
  virtual int face_for(std::uint32_t codepoint) = 0;
};

/// The platform's shaper over a chain of faces; the platform library a build links defines it.
/// `own_face` is the font's TrueType data (kept alive by the caller's shared pointer);
/// `fallback_files` are tried in order after it, each loaded on first need.
std::unique_ptr<TextShaper> make_text_shaper(std::shared_ptr<const std::vector<unsigned char>> own_face,
                                             std::vector<std::string> fallback_files);

/// The system's font files that follow the bundled faces in every chain, where installed.
std::vector<std::string> system_fallback_fonts();

}  // namespace dd
