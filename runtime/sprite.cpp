// Sprites and fonts: registration, run-time pictures, glyph baking.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic pop
#include "runtime/resources.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/utf8.h"
#include "runtime/game.h"
#include "runtime/host.h"
#include "runtime/log/log.h"
#include "runtime/net/http.h"

namespace dd {

// ---------------------------------------------------------------- sprites

void Sprites::Impl::release(SpriteData& s) {
  // Emptying the lists makes a second call harmless: the destructor also visits sprites that were
  // already removed or replaced. Name, size and origin are left alone.
  for (auto t : s.tex) r.destroy_texture(t);
  s.tex.clear();
  s.px.clear();
}

// Either all frames are taken or the sprite stays as it was: new textures are made before the old
// ones are freed.
bool Sprites::Impl::set_frames(SpriteData& s, const std::vector<PixelFrame>& frames) {
  if (frames.empty() || frames[0].width <= 0 || frames[0].height <= 0) return false;
  // Frames must match the first one in size and hold exactly width * height pixels, so a 16 x 16
  // frame needs 256.
  for (const auto& f : frames)
    if (f.width != frames[0].width || f.height != frames[0].height ||
        f.rgba.size() != std::size_t(f.width) * f.height)
      return false;
  std::vector<TextureId> tex;
  for (const auto& f : frames) {
    const TextureId t = r.make_texture(f);
    if (t == kNoTexture) {
      // One texture failed, so those already made for this call are given back; nothing else holds
      // their ids.
      for (auto made : tex) r.destroy_texture(made);
      return false;
    }
    tex.push_back(t);
  }
  release(s);
  s.tex = std::move(tex);
  s.px = frames;
  s.w = frames[0].width;
  s.h = frames[0].height;
  // The box returns to the full frame, so a box set earlier is lost when the picture changes. The
  // origin is kept.
  s.box = BBox{0, 0, double(s.w), double(s.h)};
  return true;
}

SpriteId Sprites::Impl::make(std::string name, const std::vector<PixelFrame>& frames, double xo, double yo,
                             bool builtin) {
  SpriteData s;
  if (!set_frames(s, frames)) return kNoSprite;
  // The id is the index the sprite will have in the list. Removed sprites keep their slot, so an
  // old id is not handed to a new sprite.
  const SpriteId id = static_cast<SpriteId>(list.size());
  // The sixth slot, for example, gets the name "added:5".
  if (name.empty()) name = "added:" + std::to_string(id);
  // Reached only after the new frames were accepted, so a failed replacement leaves the old sprite
  // in use.
  if (auto it = by_name.find(name); it != by_name.end()) {
    // A new sprite of an existing name replaces the old one (its id stops existing).
    release(list[it->second]);
    list[it->second].alive = false;
  }
  s.name = name;
  s.xo = xo;
  s.yo = yo;
  s.builtin = builtin;
  s.alive = true;
  list.push_back(std::move(s));
  by_name[name] = id;
  return id;
}

Sprites::Sprites(detail::Renderer& renderer, HttpClient& http) : impl_(std::make_unique<Impl>(renderer, http)) {}
Sprites::~Sprites() {
  for (auto& s : impl_->list) impl_->release(s);
}

SpriteId Sprites::add_pixels(const std::string& name, const std::vector<PixelFrame>& frames, double xorigin,
                             double yorigin) {
  // Sprites made here are marked builtin; those from files, surfaces and addresses are not.
  const SpriteId id = impl_->make(name, frames, xorigin, yorigin, true);
  if (id == kNoSprite) log_line("GFX: sprite " + name + " has no usable frames");
  return id;
}

namespace {
std::vector<PixelFrame> cut_strip(const PixelFrame& strip, int frames) {
  std::vector<PixelFrame> out;
  // A strip with fewer pixel columns than frames cannot be cut, so it is kept whole as a single
  // frame.
  if (frames <= 1 || strip.width < frames) {
    out.push_back(strip);
    return out;
  }
  // Columns left over by the division are dropped: a strip 100 wide cut into 3 gives frames of 33,
  // and the last column is unused.
  const int fw = strip.width / frames;
  for (int f = 0; f < frames; ++f) {
    PixelFrame p;
    p.width = fw;
    p.height = strip.height;
    p.rgba.resize(std::size_t(fw) * strip.height);
    // Frames lie side by side, so a frame's rows are not contiguous and are copied one at a time.
    // With a strip 96 wide and frames of 32, row 2 of frame 1 starts at 2 * 96 + 32 = 224.
    for (int y = 0; y < strip.height; ++y)
      std::copy_n(strip.rgba.begin() + std::size_t(y) * strip.width + std::size_t(f) * fw, fw,
                  p.rgba.begin() + std::size_t(y) * fw);
    out.push_back(std::move(p));
  }
  return out;
}

// A missing file and an empty one both give an empty result, and the font loader treats both as
// unreadable.
std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

SpriteId Sprites::add_from_file(const std::string& path, int frames, double xorigin, double yorigin) {
  const auto bytes = read_bytes(path);
  PixelFrame p = detail::decode_image(bytes.data(), bytes.size());
  if (p.width == 0) {
    log_line("FILE: cannot load picture " + path);
    return kNoSprite;
  }
  return impl_->make("", cut_strip(p, frames), xorigin, yorigin, false);
}

SpriteId Sprites::add_from_surface(SurfaceId surface, int x, int y, int w, int h, double xorigin, double yorigin) {
  if (!impl_->r.surface_exists(surface) || w <= 0 || h <= 0) return kNoSprite;
  // The whole surface is read back even for a small part, so the cost follows the surface's size.
  PixelFrame all = impl_->r.read_texture(impl_->r.surface_texture(surface), impl_->r.surface_w(surface),
                                         impl_->r.surface_h(surface));
  PixelFrame part;
  part.width = w;
  part.height = h;
  // Pixels start fully transparent and stay so where the rectangle reaches outside the surface:
  // with x = -2 the first two columns are blank.
  part.rgba.assign(std::size_t(w) * h, 0);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      const int sx = x + xx, sy = y + yy;
      if (sx >= 0 && sy >= 0 && sx < all.width && sy < all.height)
        part.rgba[std::size_t(yy) * w + xx] = all.rgba[std::size_t(sy) * all.width + sx];
    }
  return impl_->make("", {part}, xorigin, yorigin, false);
}

SpriteId Sprites::add_from_url(const std::string& url, double xorigin, double yorigin) {
  // A transparent 1 x 1 picture stands in, so the caller gets a usable id at once.
  // take_http_result() swaps in the real picture under the same id.
  PixelFrame blank;
  blank.width = blank.height = 1;
  blank.rgba = {0};
  const SpriteId id = impl_->make("", {blank}, xorigin, yorigin, false);
  if (id == kNoSprite) return id;
  impl_->list[id].loaded = false;
  impl_->list[id].url = url;
  HttpRequest req;
  req.method = "GET";
  req.url = url;
  req.timeout_s = 60;
  const HttpHandle h = impl_->http.send(std::move(req));
  // Ties the request to its sprite; take_http_result() recognises its own results by this entry.
  impl_->pending[h] = id;
  return id;
}

// The return value says whether the result belonged to a picture request, not whether the picture
// loaded. Success is told by out.status being 0.
bool Sprites::take_http_result(const HttpResult& res, ImageLoaded& out) {
  auto it = impl_->pending.find(res.handle);
  if (it == impl_->pending.end()) return false;
  if (res.transfer == HttpTransfer::progress) {
    out.sprite = kNoSprite;  // nothing to announce yet
    return true;
  }
  const SpriteId id = it->second;
  // Progress results return above and keep the entry; the final one removes it, so a request is
  // settled once.
  impl_->pending.erase(it);
  // Starts out as a failure with status -1; only a decoded and accepted picture turns it into 0.
  out = ImageLoaded{id, res.url, -1, res.http_status};
  SpriteData* s = impl_->get(id);
  if (!s) return true;  // freed while loading: announce the failure only
  out.url = s->url;
  // A transfer can complete and still carry an error page, so the HTTP status must be in the 200s
  // as well; a 404 takes the failure path.
  if (res.transfer == HttpTransfer::complete && res.http_status >= 200 && res.http_status < 300) {
    PixelFrame p = detail::decode_image(reinterpret_cast<const unsigned char*>(res.body.data()), res.body.size());
    if (p.width > 0 && impl_->set_frames(*s, {p})) {
      s->loaded = true;
      out.status = 0;
      return true;
    }
  }
  log_line("NET: picture " + http_loggable_url(s->url) + " did not load (status " + std::to_string(res.http_status) +
           ")");
  remove(id);
  return true;
}

void Sprites::remove(SpriteId id) {
  SpriteData* s = impl_->get(id);
  if (!s) return;
  impl_->release(*s);
  s->alive = false;
  // The name is erased only while it still points to this sprite, so a newer sprite that took the
  // name stays findable.
  if (auto it = impl_->by_name.find(s->name); it != impl_->by_name.end() && it->second == id)
    impl_->by_name.erase(it);
}

bool Sprites::exists(SpriteId id) const { return impl_->get(id) != nullptr; }
SpriteId Sprites::find(std::string_view name) const {
  auto it = impl_->by_name.find(std::string(name));
  return it == impl_->by_name.end() ? kNoSprite : it->second;
}
std::string Sprites::name(SpriteId id) const { return impl_->get(id) ? impl_->get(id)->name : std::string(); }
bool Sprites::is_builtin(SpriteId id) const { return impl_->get(id) && impl_->get(id)->builtin; }
bool Sprites::loaded(SpriteId id) const { return impl_->get(id) && impl_->get(id)->loaded; }
int Sprites::width(SpriteId id) const { return impl_->get(id) ? impl_->get(id)->w : 0; }
int Sprites::height(SpriteId id) const { return impl_->get(id) ? impl_->get(id)->h : 0; }
int Sprites::frames(SpriteId id) const { return impl_->get(id) ? static_cast<int>(impl_->get(id)->tex.size()) : 0; }
double Sprites::xorigin(SpriteId id) const { return impl_->get(id) ? impl_->get(id)->xo : 0; }
double Sprites::yorigin(SpriteId id) const { return impl_->get(id) ? impl_->get(id)->yo : 0; }
void Sprites::set_origin(SpriteId id, double xorigin, double yorigin) {
  if (SpriteData* s = impl_->get(id)) {
    s->xo = xorigin;
    s->yo = yorigin;
  }
}
BBox Sprites::bbox(SpriteId id) const { return impl_->get(id) ? impl_->get(id)->box : BBox{}; }
void Sprites::set_bbox(SpriteId id, BBox box) {
  if (SpriteData* s = impl_->get(id)) s->box = box;
}
PixelFrame Sprites::pixels(SpriteId id, int frame) const {
  const SpriteData* s = impl_->get(id);
  if (!s || s->px.empty()) return {};
  const int n = static_cast<int>(s->px.size());
  // Wraps in both directions: with 4 frames, 5 gives frame 1, and -1 gives (-1 + 4) % 4 = 3, the
  // last one.
  return s->px[((frame % n) + n) % n];
}
bool Sprites::save_png(SpriteId id, int frame, const std::string& path) const {
  // Uses the pixels kept in memory, so nothing is read back from the texture.
  const PixelFrame p = pixels(id, frame);
  if (p.width == 0) return false;
  const bool ok = detail::write_png(path, p);
  if (!ok) log_line("FILE: cannot write picture " + path);
  return ok;
}
int Sprites::count() const {
  // Removed sprites still occupy slots in the list, so its size would count too many.
  return static_cast<int>(std::count_if(impl_->list.begin(), impl_->list.end(), [](auto& s) { return s.alive; }));
}

// ---------------------------------------------------------------- fonts

std::string bundled_font_folder() {
  namespace fs = std::filesystem;
  // Searched in this order, and the first folder that holds DejaVuSans.ttf wins; the environment
  // variable therefore overrides the rest.
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("DROPLANE_FONT_DIR")) candidates.emplace_back(env);
  candidates.emplace_back(DD_BUNDLED_FONT_DIR);
  if (const std::string base = program_folder(); !base.empty()) {
    // The relative path is appended directly, so program_folder() has to end with a separator.
    candidates.emplace_back(base + "../../art/fonts");
    candidates.emplace_back(base + "../share/droplane-didizu/fonts");
  }
  candidates.emplace_back("/usr/share/fonts/truetype/dejavu");
  for (const auto& c : candidates) {
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be examined is merely skipped.
    if (fs::exists(fs::path(c) / "DejaVuSans.ttf", ec)) return c;
  }
  // Nothing was found; the build-time folder is returned anyway, and the failure shows up when a
  // font file is read from it.
  return DD_BUNDLED_FONT_DIR;
}

std::uint32_t next_codepoint(std::string_view s, std::size_t& i) { return utf8_next(s, i); }

// The result is null only when neither the character nor '?' was baked.
const Glyph* glyph_for(const BakedFont& f, std::uint32_t cp) {
  if (auto it = f.glyphs.find(cp); it != f.glyphs.end()) return &it->second;
  if (auto it = f.glyphs.find('?'); it != f.glyphs.end()) return &it->second;
  return nullptr;
}

Fonts::Impl::~Impl() {
  // Replacing a font only marks it dead, so this also frees the textures of replaced fonts.
  for (auto& f : list) {
    for (auto& [px, b] : f.bakes) r.destroy_texture(b.tex);
    for (auto& [key, img] : f.shaped_images)
      if (img.tex != kNoTexture) r.destroy_texture(img.tex);
  }
}

bool baked_covers(const BakedFont& f, std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    const std::uint32_t cp = next_codepoint(line, i);
    // Looks in the map directly, because glyph_for() would hide a missing character behind '?'. An
    // empty line counts as covered.
    if (f.glyphs.find(cp) == f.glyphs.end()) return false;
  }
  return true;
}

TextShaper& font_shaper(FontData& f) {
  // The shaper is built on first use, since it means looking up the system's fallback fonts. The
  // font's own file comes first, then the bundled DejaVuSans, then the system's fonts.
  if (!f.shaper) {
    std::vector<std::string> chain = {bundled_font_folder() + "/DejaVuSans.ttf"};
    for (std::string& file : system_fallback_fonts()) chain.push_back(std::move(file));
    f.shaper = make_text_shaper(f.ttf, std::move(chain));
  }
  return *f.shaper;
}

const ShapedGlyphImage& shaped_glyph_image(detail::Renderer& r, FontData& f, const ShapedGlyph& g, int px) {
  const auto key = std::make_tuple(g.face, g.glyph, px);
  if (auto it = f.shaped_images.find(key); it != f.shaped_images.end()) return it->second;
  // The entry is stored before rendering, so a glyph with nothing to draw is remembered as an
  // empty image and not rendered again.
  ShapedGlyphImage& img = f.shaped_images[key];
  GlyphBitmap bitmap = font_shaper(f).render(g.face, g.glyph, px);
  const bool colour = !bitmap.colour.empty();
  if (bitmap.coverage.empty() && !colour) return img;
  PixelFrame frame;
  frame.width = bitmap.width;
  frame.height = bitmap.height;
  if (colour) {
    frame.rgba = std::move(bitmap.colour);
  } else {
    frame.rgba.resize(bitmap.coverage.size());
    // The pixel is white with the coverage as its alpha: 0x80 becomes 0xFFFFFF80. Colour glyphs
    // bring their own pixels and skip this step.
    for (std::size_t i = 0; i < bitmap.coverage.size(); ++i) frame.rgba[i] = 0xFFFFFF00u | bitmap.coverage[i];
  }
  img = {r.make_texture(frame), bitmap.width, bitmap.height, bitmap.left, bitmap.top, colour};
  return img;
}

FontId Fonts::Impl::add(const std::string& name, const std::string& path, double size) {
  // File contents are shared by path, so several sizes of one face hold the bytes once.
  auto& bytes = files[path];
  if (!bytes) {
    auto data = read_bytes(path);
    if (data.empty()) {
      // The lookup above created an empty entry; erasing it lets a later add() try the file again.
      // The reference `bytes` is dead after this.
      files.erase(path);
      log_line("FILE: cannot read font " + path);
      return kNoFont;
    }
    bytes = std::make_shared<std::vector<unsigned char>>(std::move(data));
  }
  FontData f;
  f.name = name;
  f.size = size > 1 ? size : 1;
  // The font holds a share of the bytes because stb_truetype's info points into them and does not
  // copy them.
  f.ttf = bytes;
  if (!stbtt_InitFont(&f.info, f.ttf->data(), stbtt_GetFontOffsetForIndex(f.ttf->data(), 0))) {
    log_line("FILE: not a usable font " + path);
    return kNoFont;
  }
  f.alive = true;
  const FontId id = static_cast<FontId>(list.size());
  // The old font keeps its slot but exists() rejects its id from now on. This comes after the new
  // file was accepted, so a bad file does not cost the old font.
  if (auto it = by_name.find(name); it != by_name.end()) list[it->second].alive = false;
  list.push_back(std::move(f));
  by_name[name] = id;
  return id;
}

namespace {

// The glyph ranges every font is baked with.
struct GlyphRange {
  int first, count;
};
// First code point and count: {32, 95} covers 32 to 126 and {160, 224} covers 160 to 383. Other
// characters never enter an atlas, and baked_covers() reports text that uses them.
constexpr GlyphRange kGlyphRanges[] = {{32, 95},    {160, 224},  {0x2010, 24}, {0x20AC, 1},
                                       {0x2190, 4}, {0x25CF, 1}, {0x2605, 2},  {0x2713, 2}};

double now_ms() {
  // A steady clock is not moved by changes to the system time. Only differences between two
  // readings mean anything.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Places the glyph boxes of the ranges in rows `width` pixels wide (the packer's order); the
// height they take, or -1 when the pack context cannot be made.
int packed_height(const stbtt_fontinfo& info, std::vector<stbtt_pack_range>& ranges, std::vector<stbrp_rect>& rects,
                  int width) {
  stbtt_pack_context pc;
  // Without a pixel buffer this only measures. The height of 1 << 30 is practically unlimited, so
  // the width alone decides the layout; the padding of 1 must match the one bake() uses.
  if (!stbtt_PackBegin(&pc, nullptr, width, 1 << 30, 0, 1, nullptr)) return -1;
  const int n = stbtt_PackFontRangesGatherRects(&pc, &info, ranges.data(), static_cast<int>(ranges.size()), rects.data());
  stbtt_PackFontRangesPackRects(&pc, rects.data(), n);
  stbtt_PackEnd(&pc);
  int height = 0;
  for (int i = 0; i < n; ++i) height = std::max(height, rects[i].y + rects[i].h);
  return height;
}

}  // namespace

const BakedFont* Fonts::Impl::bake(FontData& f, int px_size) {
  px_size = std::clamp(px_size, 2, 512);
  // An entry without a texture records a failed bake, so the same size is not tried again on later
  // calls.
  if (auto it = f.bakes.find(px_size); it != f.bakes.end()) return it->second.tex ? &it->second : nullptr;
  const double started = now_ms();
  BakedFont& b = f.bakes[px_size];
  b.px = px_size;
  const float px = static_cast<float>(px_size);
  const float scale = stbtt_ScaleForMappingEmToPixels(&f.info, px);
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(&f.info, &asc, &desc, &gap);
  b.ascent = asc * scale;
  // The descent is negative below the baseline, so subtracting it adds its depth: 1900 - (-500) +
  // 0 makes 2400 font units before scaling.
  b.line_h = (asc - desc + gap) * scale;
  int total = 0;
  for (auto r : kGlyphRanges) total += r.count;
  std::vector<std::vector<stbtt_packedchar>> packed(std::size(kGlyphRanges));
  std::vector<stbtt_pack_range> ranges;
  for (std::size_t k = 0; k < std::size(kGlyphRanges); ++k) {
    // The ranges keep raw pointers into these arrays, so they get their full size first and must
    // not be resized until packing is over.
    packed[k].resize(kGlyphRanges[k].count);
    stbtt_pack_range r{};
    // Asks the packer for the same em-based scale as the metrics above, so glyphs and line height
    // agree.
    r.font_size = STBTT_POINT_SIZE(px);
    r.first_unicode_codepoint_in_range = kGlyphRanges[k].first;
    r.num_chars = kGlyphRanges[k].count;
    r.chardata_for_range = packed[k].data();
    ranges.push_back(r);
  }
  // The smallest atlas the glyphs fit: the narrowest power-of-two width whose rows stay within
  // it, and the power-of-two height they fill. Every pixel is converted and uploaded, so an
  // atlas twice too big costs four times the time.
  std::vector<stbrp_rect> rects(total);
  // If the glyphs took 300 rows at width 64, 150 at 128 and 70 at 256, the loop would stop at 256
  // and the height would become 128.
  int width = 64, height = 0;
  for (;; width *= 2) {
    height = packed_height(f.info, ranges, rects, width);
    if (height < 0) return nullptr;
    if (height <= width || width >= 4096) break;
  }
  height = std::max(height, 1);
  int atlas_h = 64;
  while (atlas_h < height && atlas_h < 4096) atlas_h *= 2;
  std::vector<unsigned char> bitmap(std::size_t(width) * atlas_h, 0);
  stbtt_pack_context pc;
  if (!stbtt_PackBegin(&pc, bitmap.data(), width, atlas_h, 0, 1, nullptr)) return nullptr;
  // The measuring pass wrote positions into the rectangles, so they are gathered afresh before the
  // real packing, which uses the same width and padding.
  const int n = stbtt_PackFontRangesGatherRects(&pc, &f.info, ranges.data(), static_cast<int>(ranges.size()), rects.data());
  stbtt_PackFontRangesPackRects(&pc, rects.data(), n);
  stbtt_PackFontRangesRenderIntoRects(&pc, &f.info, ranges.data(), static_cast<int>(ranges.size()), rects.data());
  stbtt_PackEnd(&pc);
  PixelFrame atlas;
  atlas.width = width;
  atlas.height = atlas_h;
  atlas.rgba.resize(bitmap.size());
  for (std::size_t i = 0; i < bitmap.size(); ++i) atlas.rgba[i] = 0xFFFFFF00u | bitmap[i];
  b.tex = r.make_texture(atlas);
  for (std::size_t k = 0; k < std::size(kGlyphRanges); ++k)
    for (int c = 0; c < kGlyphRanges[k].count; ++c) {
      const stbtt_packedchar& ch = packed[k][c];
      const std::uint32_t cp = static_cast<std::uint32_t>(kGlyphRanges[k].first + c);
      // Characters the face lacks pack as empty boxes; keep them out so '?' stands in.
      if (cp != ' ' && cp != 0xA0 && stbtt_FindGlyphIndex(&f.info, static_cast<int>(cp)) == 0) continue;
      // The first four numbers are the glyph's rectangle in the atlas, the next four its corners
      // relative to the pen, and the last the step to the next character.
      b.glyphs[cp] = Glyph{float(ch.x0), float(ch.y0), float(ch.x1), float(ch.y1),
                           ch.xoff, ch.yoff, ch.xoff2, ch.yoff2, ch.xadvance};
    }
  // view() compares this sum with the budget to decide whether more sizes may be baked in the
  // frame.
  frame_bake_ms += now_ms() - started;
  return b.tex ? &b : nullptr;
}

// Rounds to a whole pixel size, so a font of 12.6 is baked at 13, within the same limits as
// bake().
int Fonts::Impl::own_px(const FontData& f) { return std::clamp(static_cast<int>(std::lround(f.size)), 2, 512); }

FontView Fonts::Impl::view(FontData* fd, int px) {
  if (!fd) return {};
  const BakedFont* b = nullptr;
  px = px > 0 ? std::clamp(px, 2, 512) : own_px(*fd);
  const bool baked = fd->bakes.count(px) > 0;
  // The font's own size is never put off, nor is one already baked, and a budget of 0 means no
  // limit. The check looks at time already spent, so the last bake of a frame can run past the
  // budget.
  if (!baked && px != own_px(*fd) && bake_budget_ms > 0 && frame_bake_ms >= bake_budget_ms) {
    // This frame has baked enough: the text is drawn from the nearest size ready, and the bake
    // waits for a later frame.
    ++bakes_waiting;
    const BakedFont* own = base(*fd);
    // Wanting 30 with 16 and 40 ready, the distances are 14 and 10, so 40 is used. On a tie the
    // size met first stays.
    for (const auto& [size, ready] : fd->bakes)
      if (ready.tex && (!b || std::abs(size - px) < std::abs(b->px - px))) b = &ready;
    if (!b) b = own;
  } else {
    b = bake(*fd, px);
  }
  // The factor turns atlas pixels into the font's nominal size: a 16-pixel font drawn from a bake
  // of 32 gets 0.5. Layout thus keeps its scale whichever bake is used.
  return b ? FontView{b, fd->size / b->px} : FontView{};
}

Fonts::Fonts(detail::Renderer& renderer) : impl_(std::make_unique<Impl>(renderer)) {
  impl_->default_id = add("default", 16, FontFace::regular);
}
Fonts::~Fonts() = default;

FontId Fonts::add(const std::string& name, double size_px, FontFace face) {
  const std::string file = face == FontFace::bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
  return impl_->add(name, bundled_font_folder() + "/" + file, size_px);
}
FontId Fonts::find(std::string_view name) const {
  auto it = impl_->by_name.find(std::string(name));
  // A name can still point to a font that is no longer alive, so the flag is checked as well as
  // the map.
  return it == impl_->by_name.end() || !impl_->list[it->second].alive ? kNoFont : it->second;
}
bool Fonts::exists(FontId id) const {
  return id >= 0 && id < static_cast<int>(impl_->list.size()) && impl_->list[id].alive;
}
std::string Fonts::name(FontId id) const { return exists(id) ? impl_->list[id].name : std::string(); }
double Fonts::size(FontId id) const { return exists(id) ? impl_->list[id].size : 0; }
void Fonts::set_bake_budget(double ms) { impl_->bake_budget_ms = std::max(0.0, ms); }
// Must run once per frame. Without it the time spent keeps adding up, and once the budget is used,
// sizes other than a font's own are no longer baked.
void Fonts::begin_frame() {
  impl_->frame_bake_ms = 0;
  impl_->bakes_waiting = 0;
}
// Above 0 when some text since begin_frame() was asked for in a size whose bake was put off. It
// counts requests, so one size asked for twice adds 2.
int Fonts::bakes_waiting() const { return impl_->bakes_waiting; }

}  // namespace dd
