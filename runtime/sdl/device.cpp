// The drawing device over SDL's renderer (accelerated in a window, software when headless).
#include "runtime/sdl/device.h"

#include <cstddef>
#include <string>

#include "runtime/log.h"

namespace dd::sdl {
namespace {

// Pictures are kept as ARGB words, the software renderer's native order.
constexpr Uint32 kFormat = SDL_PIXELFORMAT_ARGB8888;

// A value outside the listed modes falls back to ordinary alpha blending.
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
// lines() and points() cast PointF arrays to SDL_FPoint on the strength of this.
static_assert(sizeof(PointF) == sizeof(SDL_FPoint));

}  // namespace

// Textures are freed through SDL here, so the renderer must still exist at this point.
Device::~Device() { destroy_all(); }

void Device::destroy_all() {
  for (auto*& t : textures_)
    if (t) SDL_DestroyTexture(t);
  textures_.clear();
  // With both lists empty, ids start again at 1, so an id kept from before would name a new
  // picture.
  free_.clear();
  target_ = kNoTexture;
}

// Stores a texture and returns its id, which is its slot index plus one: the first texture goes in
// slot 0 and gets id 1. The most recently freed id is reused before the list grows.
TextureId Device::keep(SDL_Texture* t) {
  if (!free_.empty()) {
    const TextureId id = free_.back();
    free_.pop_back();
    textures_[id - 1] = t;
    return id;
  }
  textures_.push_back(t);
  return static_cast<TextureId>(textures_.size());
}

TextureId Device::make_texture(int w, int h, const std::uint32_t* rgba) {
  SDL_Texture* t = SDL_CreateTexture(sdl_, kFormat, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) {
    log_line(std::string("GFX: SDL: ") + SDL_GetError());
    return kNoTexture;
  }
  std::vector<Uint32> argb(std::size_t(w) * h);
  // Moves alpha from the low byte to the high one: 0x112233FF becomes 0xFF112233.
  for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = (rgba[i] >> 8) | (rgba[i] << 24);
  SDL_UpdateTexture(t, nullptr, argb.data(), w * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);  // pictures scaled by the view stay smooth
  return keep(t);
}

TextureId Device::make_target(int w, int h) {
  SDL_Texture* t = SDL_CreateTexture(sdl_, kFormat, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!t) {
    log_line(std::string("GFX: SDL: ") + SDL_GetError());
    return kNoTexture;
  }
  // Lets a finished target be drawn over other content with its own alpha; geometry() and copy()
  // choose the mode again for each draw.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return keep(t);
}

void Device::destroy(TextureId id) {
  SDL_Texture* t = tex(id);
  // A second destroy of the same id stops here. Otherwise the id would enter free_ twice and two
  // later pictures would share it.
  if (!t) return;
  // Drawing goes back to the default target before the texture it was using disappears.
  if (target_ == id) set_target(kNoTexture);
  SDL_DestroyTexture(t);
  textures_[id - 1] = nullptr;
  free_.push_back(id);
}

void Device::size_of(TextureId id, int& w, int& h) const {
  // An unknown or freed id reports 0 x 0.
  w = h = 0;
  if (SDL_Texture* t = tex(id)) SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
}

void Device::set_target(TextureId id) {
  // An id without a texture selects the renderer's default target, and target_ records that
  // instead of the stale id.
  target_ = tex(id) ? id : kNoTexture;
  SDL_SetRenderTarget(sdl_, tex(target_));
}

void Device::clear(Rgba8 c) {
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
  SDL_RenderClear(sdl_);
}

void Device::geometry(TextureId id, const Vertex* v, int count, DeviceBlend mode) {
  SDL_Texture* t = tex(id);
  const SDL_BlendMode m = sdl_mode(mode);
  const auto* sv = reinterpret_cast<const SDL_Vertex*>(v);
  if (t) {
    // copy() leaves its tint and alpha on the texture, so they are reset here to keep them out of
    // this draw.
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
    SDL_SetTextureBlendMode(t, m);
  } else {
    SDL_SetRenderDrawBlendMode(sdl_, m);
  }
  // Textured draws, and untextured ones that blend or overwrite, go out in a single call at the
  // end; only the other modes need splitting. A count of 7 gives two triangles here and the last
  // vertex is ignored.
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
  // Tint and blend mode are texture state in SDL, so they are set before every copy and not
  // restored afterwards.
  SDL_SetTextureColorMod(t, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(t, tint.a);
  SDL_SetTextureBlendMode(t, sdl_mode(mode));
  const SDL_Rect s{src.x, src.y, src.w, src.h};
  const SDL_FRect d{dst.x, dst.y, dst.w, dst.h};
  // The centre matters only for a turn, so an upright, unmirrored copy takes the simpler call
  // without it.
  if (angle_cw == 0 && flip == kFlipNone) {
    SDL_RenderCopyF(sdl_, t, &s, &d);
  } else {
    const SDL_FPoint c{centre.x, centre.y};
    SDL_RenderCopyExF(sdl_, t, &s, &d, angle_cw, &c, static_cast<SDL_RendererFlip>(flip));
  }
}

void Device::lines(const PointF* pts, int count, bool strip, Rgba8 c, DeviceBlend mode) {
  SDL_SetRenderDrawBlendMode(sdl_, sdl_mode(mode));
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
  if (strip) {
    SDL_RenderDrawLinesF(sdl_, reinterpret_cast<const SDL_FPoint*>(pts), count);
  } else {
    // Without strip, points are taken in separate pairs: 5 points draw two segments and skip the
    // last point, while a strip of 5 draws four joined segments.
    for (int i = 0; i + 1 < count; i += 2) SDL_RenderDrawLineF(sdl_, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
  }
}

void Device::points(const PointF* pts, int count, Rgba8 c, DeviceBlend mode) {
  SDL_SetRenderDrawBlendMode(sdl_, sdl_mode(mode));
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
  SDL_RenderDrawPointsF(sdl_, reinterpret_cast<const SDL_FPoint*>(pts), count);
}

bool Device::read_pixels(RectI r, std::uint32_t* out) {
  const SDL_Rect rect{r.x, r.y, r.w, r.h};
  // Reads from the current target into tightly packed rows, so out needs room for r.w * r.h words.
  // The format puts red in the high byte, matching the words make_texture() takes.
  if (SDL_RenderReadPixels(sdl_, &rect, SDL_PIXELFORMAT_RGBA8888, out, r.w * 4) != 0) {
    log_line(std::string("GFX: SDL: ") + SDL_GetError());
    return false;
  }
  return true;
}

void Device::show(TextureId picture) {
  SDL_Texture* t = tex(picture);
  if (!t) return;
  SDL_SetRenderTarget(sdl_, nullptr);
  // The picture replaces what the window held, without blending by its alpha, and is stretched to
  // fill it.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_RenderCopy(sdl_, t, nullptr, nullptr);
  SDL_RenderPresent(sdl_);
  // Drawing resumes on the target chosen before, so showing a picture does not disturb the
  // caller's target.
  SDL_SetRenderTarget(sdl_, tex(target_));
}

}  // namespace dd::sdl
