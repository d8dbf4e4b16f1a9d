#include "runtime/text_shaper.h"

#include <filesystem>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "base/grapheme.h"
#include "base/utf8.h"
#include "runtime/log/log.h"

namespace dd {

std::vector<std::string> system_fallback_fonts() {
  // Coverage, in order: Latin, Greek, Cyrillic and many symbols (DejaVu), Chinese, Japanese
  // and Korean (WenQuanYi Micro Hei), emoji and other symbols (Symbola).
  static const char* const kCandidates[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
      "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
  };
  std::vector<std::string> out;
  for (const char* path : kCandidates) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) out.emplace_back(path);
  }
  return out;
}

// The desktop shaper: HarfBuzz runs, FreeType glyphs.
class HarfBuzzTextShaper final : public TextShaper {
 public:
  HarfBuzzTextShaper(std::shared_ptr<const std::vector<unsigned char>> own_face, std::vector<std::string> fallback_files);
  ~HarfBuzzTextShaper() override;
  ShapedLine shape(std::string_view line, int px) override;
  GlyphBitmap render(int face, std::uint32_t glyph, int px) override;
  int face_for(std::uint32_t codepoint) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct HarfBuzzTextShaper::Impl {
  struct Face {
    std::string file;  // empty for the font's own face
    bool tried = false;
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    int px = 0;  // the size ft and hb are set to
  };
  FT_Library library = nullptr;
  std::shared_ptr<const std::vector<unsigned char>> own;
  std::vector<Face> faces;

  ~Impl() {
    for (Face& f : faces) {
      if (f.hb) hb_font_destroy(f.hb);
      if (f.ft) FT_Done_Face(f.ft);
    }
    if (library) FT_Done_FreeType(library);
  }

  // The face, opened on first need; nullptr when it cannot be used.
  Face* open(int index) {
    if (index < 0 || index >= static_cast<int>(faces.size()) || !library) return nullptr;
    Face& f = faces[index];
    if (!f.tried) {
      f.tried = true;
      const FT_Error e = f.file.empty()
                             ? FT_New_Memory_Face(library, own->data(), static_cast<FT_Long>(own->size()), 0, &f.ft)
                             : FT_New_Face(library, f.file.c_str(), 0, &f.ft);
      if (e) {
        f.ft = nullptr;
        log_line("FILE: font " + (f.file.empty() ? std::string("(own face)") : f.file) + " cannot be used for text");
      } else {
        f.hb = hb_ft_font_create_referenced(f.ft);
      }
    }
    return f.ft ? &f : nullptr;
  }

  Face* at_size(int index, int px) {
    Face* f = open(index);
    if (!f) return nullptr;
    if (f->px != px) {
      if (FT_Set_Pixel_Sizes(f->ft, 0, static_cast<FT_UInt>(px))) return nullptr;
      hb_ft_font_changed(f->hb);
      f->px = px;
    }
    return f;
  }
};

HarfBuzzTextShaper::HarfBuzzTextShaper(std::shared_ptr<const std::vector<unsigned char>> own_face, std::vector<std::string> fallback_files)
    : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library)) {
    impl_->library = nullptr;
    log_line("FILE: FreeType cannot start; text the bundled faces lack shows as '?'");
  }
  impl_->own = std::move(own_face);
  impl_->faces.push_back({});
  for (std::string& file : fallback_files) impl_->faces.push_back({std::move(file)});
}

HarfBuzzTextShaper::~HarfBuzzTextShaper() = default;

int HarfBuzzTextShaper::face_for(std::uint32_t cp) {
  for (int i = 0; i < static_cast<int>(impl_->faces.size()); ++i)
    if (Impl::Face* f = impl_->open(i); f && FT_Get_Char_Index(f->ft, cp) != 0) return i;
  return -1;
}

namespace {

// Characters a face need not have for a cluster to be drawn by it (joiners, selectors).
bool ignorable(std::uint32_t cp) { return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F); }

}  // namespace

ShapedLine HarfBuzzTextShaper::shape(std::string_view line, int px) {
  ShapedLine out;
  if (line.empty() || px <= 0) return out;
  // Runs: byte ranges of the line with the face that draws them. A cluster (a base with its
  // marks, an emoji with its skin tone, a flag) goes whole to the first face that has every
  // character of it, else to the face of its first character.
  struct Run {
    std::size_t begin, end;
    int face;
  };
  struct Cluster {
    std::size_t begin, end;
  };
  std::vector<Run> runs;
  std::vector<Cluster> emoji;  // emoji sequences: drawn as one glyph whatever the face makes of them
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i, end = grapheme_end(line, i);
    const std::string_view cluster = line.substr(at, end - at);
    i = end;
    int face = -1;
    for (int f = 0; f < static_cast<int>(impl_->faces.size()) && face < 0; ++f) {
      Impl::Face* candidate = impl_->open(f);
      if (!candidate) continue;
      bool all = true;
      for (std::size_t k = 0; k < cluster.size() && all;) {
        const std::uint32_t cp = utf8_next(cluster, k);
        all = ignorable(cp) || FT_Get_Char_Index(candidate->ft, cp) != 0;
      }
      if (all) face = f;
    }
    if (face < 0) {
      std::size_t k = 0;
      face = face_for(utf8_next(cluster, k));
    }
    if (face < 0) face = runs.empty() ? 0 : runs.back().face;  // no face has it: its missing-glyph box
    if (is_emoji_sequence(cluster)) emoji.push_back({at, end});
    if (!runs.empty() && runs.back().face == face) {
      runs.back().end = end;
    } else {
      runs.push_back({at, end, face});
    }
  }
  auto emoji_at = [&](std::size_t byte) -> const Cluster* {
    for (const Cluster& c : emoji)
      if (byte >= c.begin && byte < c.end) return &c;
    return nullptr;
  };
  hb_buffer_t* buffer = hb_buffer_create();
  float pen = 0;
  const Cluster* last_emoji = nullptr;
  for (const Run& run : runs) {
    Impl::Face* f = impl_->at_size(run.face, px);
    if (!f) continue;
    hb_buffer_clear_contents(buffer);
    // The whole line is the context, so that shaping at a run's edges sees its neighbours.
    hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), static_cast<unsigned>(run.begin),
                       static_cast<int>(run.end - run.begin));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(f->hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned k = 0; k < count; ++k) {
      // A face without the sequence's picture gives its parts one by one (a thumb, then a
      // colour swatch): only the first is drawn.
      const Cluster* in_emoji = emoji_at(info[k].cluster);
      if (in_emoji && in_emoji == last_emoji) continue;
      last_emoji = in_emoji;
      out.glyphs.push_back({run.face, info[k].codepoint, pen + pos[k].x_offset / 64.f, -pos[k].y_offset / 64.f});
      pen += pos[k].x_advance / 64.f;
    }
  }
  hb_buffer_destroy(buffer);
  out.width = pen;
  return out;
}

GlyphBitmap HarfBuzzTextShaper::render(int face, std::uint32_t glyph, int px) {
  GlyphBitmap out;
  Impl::Face* f = impl_->at_size(face, px);
  if (!f || FT_Load_Glyph(f->ft, glyph, FT_LOAD_DEFAULT) || FT_Render_Glyph(f->ft->glyph, FT_RENDER_MODE_NORMAL))
    return out;
  const FT_Bitmap& b = f->ft->glyph->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.width == 0 || b.rows == 0) return out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  out.left = f->ft->glyph->bitmap_left;
  out.top = f->ft->glyph->bitmap_top;
  out.coverage.resize(std::size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.coverage[std::size_t(y) * out.width + x] = b.buffer[y * b.pitch + x];
  return out;
}

std::unique_ptr<TextShaper> make_text_shaper(std::shared_ptr<const std::vector<unsigned char>> own_face,
                                             std::vector<std::string> fallback_files) {
  return std::make_unique<HarfBuzzTextShaper>(std::move(own_face), std::move(fallback_files));
}

}  // namespace dd
