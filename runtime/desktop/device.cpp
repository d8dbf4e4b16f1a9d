// The drawing device over SDL's renderer (accelerated in a window, software when headless).
#include "runtime/desktop/device.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "runtime/log/log.h"

namespace dd::sdl {
namespace {

// Pictures are kept as ARGB words, the software renderer's native order.
constexpr Uint32 kFormat = SDL_PIXELFORMAT_ARGB8888;

SDL_BlendMode sdl_mode(DeviceBlend m) {
  switch (m) {
    case DeviceBlend::none:
      return SDL_BLENDMODE_NONE;
    case DeviceBlend::add:
      return SDL_BLENDMODE_ADD;
    case DeviceBlend::modulate:
      return SDL_BLENDMODE_MOD;
    case DeviceBlend::blend:
    default:
      return SDL_BLENDMODE_BLEND;
  }
}

// Our geometry types share SDL's layout, so vertex and point arrays pass through unconverted.
static_assert(sizeof(Vertex) == sizeof(SDL_Vertex) && offsetof(Vertex, color) == offsetof(SDL_Vertex, color) &&
              offsetof(Vertex, tex_coord) == offsetof(SDL_Vertex, tex_coord));
// lines and points cast PointF arrays to SDL_FPoint arrays on the strength of this.
static_assert(sizeof(PointF) == sizeof(SDL_FPoint));

}  // namespace

// Borrows the renderer without destroying it. software_ switches on the cached tints and turned
// copies; if the query fails it stays false and SDL's own drawing is used.
Device::Device(SDL_Renderer* renderer) : sdl_(renderer) {
  SDL_RendererInfo info{};
  software_ = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

Device::~Device() { destroy_all(); }

// Resetting the slot also drops its cached pixels and tint counters, so a picture that later takes
// this slot starts fresh.
void Device::free_slot(Slot& s) {
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.tinted) SDL_DestroyTexture(s.tinted);
  s = Slot{};
}

// Earlier ids mean nothing after this, as the slots and the list of free ids are emptied together.
void Device::destroy_all() {
  for (auto& s : textures_) free_slot(s);
  textures_.clear();
  free_.clear();
  target_ = kNoTexture;
  if (turned_) SDL_DestroyTexture(turned_);
  turned_ = nullptr;
  turned_w_ = turned_h_ = 0;
}

// Ids are slot index plus 1: the first picture gets 1 and lives in textures_[0]. Freed ids are
// handed out again, the latest first, so an id must not be used after destroy.
TextureId Device::keep(SDL_Texture* t, bool drawable) {
  Slot slot;
  slot.texture = t;
  slot.drawable = drawable;
  if (!free_.empty()) {
    const TextureId id = free_.back();
    free_.pop_back();
    textures_[id - 1] = std::move(slot);
    return id;
  }
  textures_.push_back(std::move(slot));
  return static_cast<TextureId>(textures_.size());
}

TextureId Device::make_texture(int w, int h, const std::uint32_t* rgba) {
  SDL_Texture* t = SDL_CreateTexture(sdl_, kFormat, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) {
    log_line(std::string("GFX: SDL: ") + SDL_GetError());
    return kNoTexture;
  }
  std::vector<Uint32> argb(std::size_t(w) * h);
  // Moves alpha from the lowest byte to the highest: 0x11223380 becomes 0x80112233.
  for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = (rgba[i] >> 8) | (rgba[i] << 24);
  SDL_UpdateTexture(t, nullptr, argb.data(), w * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);  // pictures scaled by the view stay smooth
  return keep(t, false);
}

// Its content is undefined until drawn, so clear it first. Marked drawable, which keeps it out of
// the pixel and tint caches.
TextureId Device::make_target(int w, int h) {
  SDL_Texture* t = SDL_CreateTexture(sdl_, kFormat, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!t) {
    log_line(std::string("GFX: SDL: ") + SDL_GetError());
    return kNoTexture;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return keep(t, true);
}

void Device::destroy(TextureId id) {
  SDL_Texture* t = tex(id);
  if (!t) return;
  // Leaves the texture as a target before it goes, so that drawing falls back to the renderer's
  // own output.
  if (target_ == id) set_target(kNoTexture);
  free_slot(textures_[id - 1]);
  free_.push_back(id);
}

// An unknown id gives 0 by 0.
void Device::size_of(TextureId id, int& w, int& h) const {
  w = h = 0;
  if (SDL_Texture* t = tex(id)) SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
}

void Device::set_target(TextureId id) {
  // An unknown id selects the renderer's own output.
  target_ = tex(id) ? id : kNoTexture;
  SDL_SetRenderTarget(sdl_, tex(target_));
}

void Device::clear(Rgba8 c) {
  // The colour, alpha included, replaces what was there.
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
  SDL_RenderClear(sdl_);
}

// Draws a triangle list, three vertices each, in the vertices' own colours. Without a texture the
// blend mode comes from the renderer's draw state instead.
void Device::geometry(TextureId id, const Vertex* v, int count, DeviceBlend mode) {
  SDL_Texture* t = tex(id);
  const SDL_BlendMode m = sdl_mode(mode);
  const auto* sv = reinterpret_cast<const SDL_Vertex*>(v);
  if (t) {
    // Tints stay set on a texture between draws, so one left by copy would colour these triangles
    // too.
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
    SDL_SetTextureBlendMode(t, m);
  } else {
    SDL_SetRenderDrawBlendMode(sdl_, m);
  }
  if (!t && m != SDL_BLENDMODE_BLEND && m != SDL_BLENDMODE_NONE) {
    // SDL's software path turns triangle pairs that form a rectangle into a rectangle fill
    // that overwrites instead of adding or multiplying; one triangle per call avoids it.
    for (int i = 0; i + 2 < count; i += 3) SDL_RenderGeometry(sdl_, nullptr, sv + i, 3, nullptr, 0);
    return;
  }
  SDL_RenderGeometry(sdl_, t, sv, count, nullptr, 0);
}

void Device::copy(TextureId id, RectI src, RectF dst, double angle_cw, PointF centre, int flip, Rgba8 tint,
                  DeviceBlend mode) {
  SDL_Texture* t = tex(id);
  if (!t) return;
  // The turned path takes over only if it returns true; otherwise SDL turns the picture below.
  if (angle_cw != 0 && copy_turned(id, TurnedCopy{src, dst, angle_cw, centre, flip}, tint, mode)) return;
  // whole pictures only: glyphs share one picture, each drawn in the colour of its text
  if (software_ && angle_cw == 0 && mode == DeviceBlend::blend && is_whole(id, src))
    if (SDL_Texture* baked = tinted(id, tint)) {
      // The baked copy already holds the tint, so the default Rgba8 takes its place; applying it
      // again would darken the picture twice.
      t = baked;
      tint = Rgba8{};
    }
  SDL_SetTextureColorMod(t, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(t, tint.a);
  SDL_SetTextureBlendMode(t, sdl_mode(mode));
  const SDL_Rect s{src.x, src.y, src.w, src.h};
  const SDL_FRect d{dst.x, dst.y, dst.w, dst.h};
  if (angle_cw == 0 && flip == kFlipNone) {
    SDL_RenderCopyF(sdl_, t, &s, &d);
  } else {
    const SDL_FPoint c{centre.x, centre.y};
    SDL_RenderCopyExF(sdl_, t, &s, &d, angle_cw, &c, static_cast<SDL_RendererFlip>(flip));
  }
}

// Reads a picture's pixels back once and keeps them in its slot for copy_turned and tinted. The
// pointer is into that slot, so use it before pictures are added or destroyed.
const TurnedPicture* Device::picture_pixels(TextureId id) {
  SDL_Texture* t = tex(id);
  if (!t || textures_[id - 1].drawable) return nullptr;  // drawable pictures change
  TurnedPicture& kept = textures_[id - 1].pixels;
  if (!kept.pixels.empty()) return &kept;
  int w = 0, h = 0;
  SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
  // SDL reads pixels from the current target, not from a texture, so the picture is first drawn to
  // a temporary target.
  SDL_Texture* copy = SDL_CreateTexture(sdl_, kFormat, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!copy) return nullptr;
  std::vector<Uint32> px(std::size_t(w) * h);
  SDL_SetRenderTarget(sdl_, copy);
  SDL_SetTextureColorMod(t, 255, 255, 255);
  SDL_SetTextureAlphaMod(t, 255);
  // Without blending, the copy receives the picture's exact colours and alpha. Each draw sets the
  // mode again, so this needs no undoing.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  const bool read = SDL_RenderCopy(sdl_, t, nullptr, nullptr) == 0 &&
                    SDL_RenderReadPixels(sdl_, nullptr, kFormat, px.data(), w * 4) == 0;
  // Restored before the result is checked, so a failed read also leaves the caller's target in
  // place.
  SDL_SetRenderTarget(sdl_, tex(target_));
  SDL_DestroyTexture(copy);
  if (!read) {
    log_line(std::string("GFX: SDL: ") + SDL_GetError());
    return nullptr;
  }
  kept = turned_picture(std::move(px), w, h);
  return &kept;
}

// True only if src covers the full picture; an unknown id has size 0 by 0.
bool Device::is_whole(TextureId id, RectI src) const {
  int w = 0, h = 0;
  size_of(id, w, h);
  return src.x == 0 && src.y == 0 && src.w == w && src.h == h;
}

// Returns a ready-coloured copy for a tint that stays the same, or null when the caller should
// tint while drawing. Each slot keeps one copy.
SDL_Texture* Device::tinted(TextureId id, Rgba8 tint) {
  constexpr int kSteadyDraws = 30;  // a fade changes its tint every frame: no copy for it
  if (!software_ || tint == Rgba8{} || !tex(id) || textures_[id - 1].drawable) return nullptr;
  Slot& s = textures_[id - 1];
  // The count restarts at 1 when the tint changes, so 29 equal draws go the normal way and the
  // 30th makes the copy.
  s.same_tint_draws = tint == s.last_tint ? s.same_tint_draws + 1 : 1;
  s.last_tint = tint;
  // An existing copy is reused at once, even if other tints were drawn in between.
  if (s.tinted && tint == s.tinted_as) return s.tinted;
  if (s.same_tint_draws < kSteadyDraws) return nullptr;
  const TurnedPicture* picture = picture_pixels(id);
  if (!picture) return nullptr;
  // colour and alpha multiplied as SDL multiplies them when it draws with a tint
  std::vector<Uint32> px(picture->pixels.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    const Uint32 p = picture->pixels[i];
    // Integer division rounds down: alpha 128 with tint alpha 128 gives 16384 / 255 = 64.
    const Uint32 a = (p >> 24) * tint.a / 255, r = ((p >> 16) & 0xFF) * tint.r / 255;
    const Uint32 g = ((p >> 8) & 0xFF) * tint.g / 255, b = (p & 0xFF) * tint.b / 255;
    px[i] = a << 24 | r << 16 | g << 8 | b;
  }
  if (s.tinted) SDL_DestroyTexture(s.tinted);
  s.tinted = SDL_CreateTexture(sdl_, kFormat, SDL_TEXTUREACCESS_STATIC, picture->w, picture->h);
  if (!s.tinted) return nullptr;
  SDL_UpdateTexture(s.tinted, nullptr, px.data(), picture->w * 4);
  SDL_SetTextureScaleMode(s.tinted, SDL_ScaleModeLinear);
  s.tinted_as = tint;
  return s.tinted;
}

// Software path for turned pictures: paints the turned result into a scratch texture, then copies
// it upright. False means nothing was drawn and the caller must draw it; true means it is done.
bool Device::copy_turned(TextureId id, const TurnedCopy& c, Rgba8 tint, DeviceBlend mode) {
  if (!software_) return false;  // a GPU turns pictures for nothing
  // Clear pixels around the turned picture must change nothing where they are drawn.
  if (mode != DeviceBlend::blend && mode != DeviceBlend::add) return false;
  const TurnedPicture* picture = picture_pixels(id);
  if (!picture) return false;
  int tw = 0, th = 0;
  if (target_ != kNoTexture)
    size_of(target_, tw, th);
  else
    SDL_GetRendererOutputSize(sdl_, &tw, &th);
  // Limited by the target's size, so only the part that can show is painted.
  const RectI box = turned_copy_box(c, tw, th);
  if (box.w <= 0 || box.h <= 0) return true;  // nothing of it lands on the target
  if (!turned_ || turned_w_ < box.w || turned_h_ < box.h) {
    if (turned_) SDL_DestroyTexture(turned_);
    // The scratch texture only grows: after boxes of 100 by 40 and 60 by 90 it is 100 by 90, and
    // either fits without a new one.
    turned_w_ = std::max(turned_w_, box.w);
    turned_h_ = std::max(turned_h_, box.h);
    turned_ = SDL_CreateTexture(sdl_, kFormat, SDL_TEXTUREACCESS_STREAMING, turned_w_, turned_h_);
    if (!turned_) {
      // Forgetting the size lets a later call start again with just what it needs.
      turned_w_ = turned_h_ = 0;
      return false;
    }
  }
  turned_pixels_.resize(std::size_t(box.w) * box.h);
  paint_turned_copy(*picture, c, box, turned_pixels_.data());
  // Only the box's corner of the scratch texture is filled and drawn; the rest may hold older
  // pictures.
  const SDL_Rect part{0, 0, box.w, box.h}, onto{box.x, box.y, box.w, box.h};
  SDL_UpdateTexture(turned_, &part, turned_pixels_.data(), box.w * 4);
  SDL_SetTextureColorMod(turned_, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(turned_, tint.a);
  SDL_SetTextureBlendMode(turned_, sdl_mode(mode));
  SDL_RenderCopy(sdl_, turned_, &part, &onto);
  return true;
}

void Device::lines(const PointF* pts, int count, bool strip, Rgba8 c, DeviceBlend mode) {
  SDL_SetRenderDrawBlendMode(sdl_, sdl_mode(mode));
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
  if (strip) {
    SDL_RenderDrawLinesF(sdl_, reinterpret_cast<const SDL_FPoint*>(pts), count);
  } else {
    // Without strip, points go in pairs: five points give two lines and the last is ignored.
    for (int i = 0; i + 1 < count; i += 2) SDL_RenderDrawLineF(sdl_, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
  }
}

void Device::points(const PointF* pts, int count, Rgba8 c, DeviceBlend mode) {
  SDL_SetRenderDrawBlendMode(sdl_, sdl_mode(mode));
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
  SDL_RenderDrawPointsF(sdl_, reinterpret_cast<const SDL_FPoint*>(pts), count);
}

// Reads from the current target into out, which must hold r.w * r.h words without gaps between
// rows. The words are RGBA, the order make_texture takes.
bool Device::read_pixels(RectI r, std::uint32_t* out) {
  const SDL_Rect rect{r.x, r.y, r.w, r.h};
  if (SDL_RenderReadPixels(sdl_, &rect, SDL_PIXELFORMAT_RGBA8888, out, r.w * 4) != 0) {
    log_line(std::string("GFX: SDL: ") + SDL_GetError());
    return false;
  }
  return true;
}

// Stretches the picture over the whole output and presents it. An unknown id presents nothing, so
// the last frame stays.
void Device::show(TextureId picture) {
  SDL_Texture* t = tex(picture);
  if (!t) return;
  SDL_SetRenderTarget(sdl_, nullptr);
  // The picture replaces the old frame, so its alpha does not let earlier content through.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_RenderCopy(sdl_, t, nullptr, nullptr);
  SDL_RenderPresent(sdl_);
  // Puts the caller's target back, so drawing goes on where it was before the frame was shown.
  SDL_SetRenderTarget(sdl_, tex(target_));
}

}  // namespace dd::sdl
