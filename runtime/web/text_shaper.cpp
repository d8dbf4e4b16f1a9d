// Text the baked glyphs do not cover, in the browser build: the same fallback chain as on the
// desktop, read with stb_truetype (the page links neither HarfBuzz nor FreeType). Characters are
// placed one after another by their advance widths: no shaping, so scripts that need it (joined
// Arabic, combining marks) come out unjoined, but every face of the chain is tried for each one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic pop

#include <fstream>
#include <iterator>

#include "runtime/resources.h"
#include "runtime/text_shaper.h"

namespace dd {

struct TextShaper::Impl {
  struct Face {
    std::shared_ptr<const std::vector<unsigned char>> data;
    std::string file;  // loaded on first need when data is empty
    stbtt_fontinfo info{};
    bool tried = false, ok = false;
  };
  std::vector<Face> faces;

  Face* face(int i) {
    if (i < 0 || i >= static_cast<int>(faces.size())) return nullptr;
    Face& f = faces[i];
    if (!f.tried) {
      f.tried = true;
      if (!f.data) {
        std::ifstream in(f.file, std::ios::binary);
        if (in) f.data = std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      f.ok = f.data && !f.data->empty() && stbtt_InitFont(&f.info, f.data->data(), stbtt_GetFontOffsetForIndex(f.data->data(), 0)) != 0;
    }
    return f.ok ? &f : nullptr;
  }
};

TextShaper::TextShaper(std::shared_ptr<const std::vector<unsigned char>> own_face, std::vector<std::string> fallback_files)
    : impl_(std::make_unique<Impl>()) {
  impl_->faces.push_back({std::move(own_face), {}});
  for (auto& file : fallback_files) impl_->faces.push_back({nullptr, std::move(file)});
}

TextShaper::~TextShaper() = default;

int TextShaper::face_for(std::uint32_t codepoint) {
  for (int i = 0; i < static_cast<int>(impl_->faces.size()); ++i)
    if (Impl::Face* f = impl_->face(i); f && stbtt_FindGlyphIndex(&f->info, static_cast<int>(codepoint)) > 0) return i;
  return -1;
}

ShapedLine TextShaper::shape(std::string_view line, int px) {
  ShapedLine out;
  for (std::size_t i = 0; i < line.size();) {
    const std::uint32_t cp = next_codepoint(line, i);
    const int face = std::max(0, face_for(cp));  // none has it: the own face's missing-glyph box
    Impl::Face* f = impl_->face(face);
    if (!f) continue;
    const int glyph = stbtt_FindGlyphIndex(&f->info, static_cast<int>(cp));
    const float scale = stbtt_ScaleForMappingEmToPixels(&f->info, static_cast<float>(px));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&f->info, glyph, &advance, &bearing);
    out.glyphs.push_back({face, static_cast<std::uint32_t>(glyph), out.width, 0});
    out.width += advance * scale;
  }
  return out;
}

GlyphBitmap TextShaper::render(int face, std::uint32_t glyph, int px) {
  GlyphBitmap out;
  Impl::Face* f = impl_->face(face);
  if (!f) return out;
  const float scale = stbtt_ScaleForMappingEmToPixels(&f->info, static_cast<float>(px));
  int w = 0, h = 0, xoff = 0, yoff = 0;
  unsigned char* bits = stbtt_GetGlyphBitmap(&f->info, scale, scale, static_cast<int>(glyph), &w, &h, &xoff, &yoff);
  if (bits && w > 0 && h > 0) {
    out.width = w;
    out.height = h;
    out.left = xoff;
    out.top = -yoff;
    out.coverage.assign(bits, bits + std::size_t(w) * h);
  }
  stbtt_FreeBitmap(bits, nullptr);
  return out;
}

// The page has no system fonts to fall back on beyond the bundled ones.
std::vector<std::string> system_fallback_fonts() { return {}; }

}  // namespace dd
