// Text the baked glyphs do not cover, in the browser build. Characters of the bundled faces are
// read with stb_truetype (the page links neither HarfBuzz nor FreeType) and placed one after
// another by their advance widths. Characters no bundled face has (CJK, emoji, other scripts) go
// to the browser's own text rendering, which has the system's fonts, colour emoji and full
// shaping: each run of such characters is one "glyph" of a face that stands for the browser,
// measured and drawn on a 2D canvas into a picture for the game's text cache.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic pop

#include <emscripten.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "runtime/resources.h"
#include "runtime/text_shaper.h"

namespace dd {
namespace {

// clang-format off
EM_JS(double, js_text_width, (const char* text, int px), {
  return Module.dd.textWidth(UTF8ToString(text), px);
});
// Draws the text; its pixels (RGBA bytes, malloc'd, the caller frees them) are returned and its
// width, height, left and top are written to box. 0 when nothing is drawn.
EM_JS(unsigned char*, js_text_picture, (const char* text, int px, int* box), {
  var p = Module.dd.textPicture(UTF8ToString(text), px);
  if (!p) return 0;
  var out = _malloc(p.pixels.length);
  HEAPU8.set(p.pixels, out);
  HEAP32[box >> 2] = p.width;
  HEAP32[(box >> 2) + 1] = p.height;
  HEAP32[(box >> 2) + 2] = p.left;
  HEAP32[(box >> 2) + 3] = p.top;
  return out;
});
// clang-format on

// Characters that belong to the one before them: joiners, variation selectors, skin tones,
// keycaps, tags, combining marks. They stay in the browser's run, so it shapes them together.
bool joins_previous(std::uint32_t cp) {
  return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) || cp == 0x20E3 ||
         (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF);
}

// Scripts whose letters change with their neighbours or run right to left, and emoji: the
// browser draws them even where a bundled face has them (shaped, in colour).
bool needs_browser(std::uint32_t cp) {
  return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0x0900 && cp <= 0x0DFF) || (cp >= 0x0E00 && cp <= 0x0EFF) ||
         (cp >= 0x1000 && cp <= 0x109F) || (cp >= 0x1780 && cp <= 0x17FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF);
}

// A picture that is grey all over is text to tint (coverage); one with colours is an emoji.
GlyphBitmap from_rgba(const unsigned char* bytes, int w, int h) {
  GlyphBitmap out;
  out.width = w;
  out.height = h;
  const std::size_t n = std::size_t(w) * h;
  bool coloured = false;
  for (std::size_t i = 0; i < n && !coloured; ++i) {
    const unsigned char* p = bytes + 4 * i;
    if (p[3] < 16) continue;
    coloured = std::abs(p[0] - p[1]) > 24 || std::abs(p[1] - p[2]) > 24 || std::abs(p[0] - p[2]) > 24 || p[0] < 160;
  }
  if (coloured) {
    out.colour.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* p = bytes + 4 * i;
      out.colour[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }
  } else {
    out.coverage.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.coverage[i] = bytes[4 * i + 3];
  }
  return out;
}

}  // namespace

// The browser shaper: bundled faces through stb_truetype, the rest drawn by the browser as whole runs.
class BrowserTextShaper final : public TextShaper {
 public:
  BrowserTextShaper(std::shared_ptr<const std::vector<unsigned char>> own_face, std::vector<std::string> fallback_files);
  ~BrowserTextShaper() override;
  ShapedLine shape(std::string_view line, int px) override;
  GlyphBitmap render(int face, std::uint32_t glyph, int px) override;
  int face_for(std::uint32_t codepoint) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct BrowserTextShaper::Impl {
  struct Face {
    std::shared_ptr<const std::vector<unsigned char>> data;
    std::string file;  // loaded on first need when data is empty
    stbtt_fontinfo info{};
    bool tried = false, ok = false;
  };
  std::vector<Face> faces;
  // The browser's runs, by the number that stands for each as its glyph.
  std::vector<std::string> runs;
  std::map<std::string, std::uint32_t> run_ids;

  int browser_face() const { return static_cast<int>(faces.size()); }
  /// The first bundled face that has the character, or -1.
  int bundled_face(std::uint32_t codepoint) {
    for (int i = 0; i < static_cast<int>(faces.size()); ++i)
      if (Face* f = face(i); f && stbtt_FindGlyphIndex(&f->info, static_cast<int>(codepoint)) > 0) return i;
    return -1;
  }
  std::uint32_t run_id(const std::string& run) {
    auto [it, added] = run_ids.emplace(run, static_cast<std::uint32_t>(runs.size()));
    if (added) runs.push_back(run);
    return it->second;
  }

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

BrowserTextShaper::BrowserTextShaper(std::shared_ptr<const std::vector<unsigned char>> own_face, std::vector<std::string> fallback_files)
    : impl_(std::make_unique<Impl>()) {
  impl_->faces.push_back({std::move(own_face), {}});
  for (auto& file : fallback_files) impl_->faces.push_back({nullptr, std::move(file)});
}

BrowserTextShaper::~BrowserTextShaper() = default;

// The browser draws what no bundled face has.
int BrowserTextShaper::face_for(std::uint32_t codepoint) {
  const int face = impl_->bundled_face(codepoint);
  return face >= 0 ? face : impl_->browser_face();
}

ShapedLine BrowserTextShaper::shape(std::string_view line, int px) {
  ShapedLine out;
  std::string run;
  auto end_run = [&] {
    if (run.empty()) return;
    out.glyphs.push_back({impl_->browser_face(), impl_->run_id(run), out.width, 0});
    out.width += static_cast<float>(js_text_width(run.c_str(), px));
    run.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t start = i;
    const std::uint32_t cp = next_codepoint(line, i);
    std::size_t after = i;
    const bool emoji_form = after < line.size() && next_codepoint(line, after) == 0xFE0F;
    const bool browser = needs_browser(cp) || emoji_form || (!run.empty() && joins_previous(cp));
    const int face = browser ? -1 : impl_->bundled_face(cp);
    if (face < 0) {
      run.append(line.substr(start, i - start));
      continue;
    }
    end_run();
    Impl::Face* f = impl_->face(face);
    if (!f) continue;
    const int glyph = stbtt_FindGlyphIndex(&f->info, static_cast<int>(cp));
    const float scale = stbtt_ScaleForMappingEmToPixels(&f->info, static_cast<float>(px));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&f->info, glyph, &advance, &bearing);
    out.glyphs.push_back({face, static_cast<std::uint32_t>(glyph), out.width, 0});
    out.width += advance * scale;
  }
  end_run();
  return out;
}

GlyphBitmap BrowserTextShaper::render(int face, std::uint32_t glyph, int px) {
  GlyphBitmap out;
  if (face == impl_->browser_face()) {
    if (glyph >= impl_->runs.size()) return out;
    int box[4] = {};
    unsigned char* bytes = js_text_picture(impl_->runs[glyph].c_str(), px, box);
    if (!bytes) return out;
    out = from_rgba(bytes, box[0], box[1]);
    out.left = box[2];
    out.top = box[3];
    std::free(bytes);
    return out;
  }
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

std::unique_ptr<TextShaper> make_text_shaper(std::shared_ptr<const std::vector<unsigned char>> own_face,
                                             std::vector<std::string> fallback_files) {
  return std::make_unique<BrowserTextShaper>(std::move(own_face), std::move(fallback_files));
}

}  // namespace dd
