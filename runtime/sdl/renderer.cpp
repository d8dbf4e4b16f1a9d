// The drawing device: application pictures, surfaces, textures and the blend paths.
#include "runtime/sdl/renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/game.h"
#include "runtime/host.h"
#include "runtime/log.h"

namespace dd::detail {
namespace {

// Draws frames, off-screen surfaces and shapes through one SDL renderer. Two frame pictures take
// turns: one receives the drawing while the other keeps the last finished frame for reading back.
// A stack of surfaces can divert drawing; its top, or the frame picture when the stack is empty,
// is the current target. Shapes and pictures hand blended() a covering box and a callback that
// draws, and it either runs the callback with an SDL blend mode or combines the pixels on the CPU.
constexpr Uint32 kTargetFormat = SDL_PIXELFORMAT_ARGB8888;

SDL_BlendMode sdl_mode(BlendMode m) {
  switch (m) {
    case BlendMode::add:
      return SDL_BLENDMODE_ADD;
    case BlendMode::multiply:
      return SDL_BLENDMODE_MOD;
    // Only fills out the switch: blended() handles this mode on its own path and does not ask for
    // an SDL mode.
    case BlendMode::mask_by_dest_alpha:
      return SDL_BLENDMODE_NONE;
    case BlendMode::normal:
    default:
      return SDL_BLENDMODE_BLEND;
  }
}

// Reads pts[0] before the loop, so the list must not be empty; each caller checks its count first.
PixelBox bounds(const std::vector<SDL_FPoint>& pts) {
  PixelBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) {
    b.x1 = std::min<double>(b.x1, p.x);
    b.y1 = std::min<double>(b.y1, p.y);
    b.x2 = std::max<double>(b.x2, p.x);
    b.y2 = std::max<double>(b.y2, p.y);
  }
  return b;
}

// Rounds to nearest and clamps: 0.5 gives 128 and 1.2 gives 255. The limits are long because
// std::lround returns long.
Uint8 to_byte(double a) { return static_cast<Uint8>(std::clamp(std::lround(a * 255.0), 0L, 255L)); }

}  // namespace

Renderer::Renderer(Game& game, Host& host) : game_(game), host_(host), sdl_(host.renderer()) {
  resize(host.width(), host.height());
}

// The textures belong to the SDL renderer taken from the host, so this must run while that
// renderer still exists.
Renderer::~Renderer() {
  for (auto& s : surfaces_)
    if (s.tex) SDL_DestroyTexture(s.tex);
  for (auto* t : app_)
    if (t) SDL_DestroyTexture(t);
  if (scratch_) SDL_DestroyTexture(scratch_);
}

void Renderer::resize(int w, int h) {
  // SDL refuses textures with a zero side, so each side is at least 1.
  w_ = std::max(1, w);
  h_ = std::max(1, h);
  for (auto*& t : app_) {
    if (t) SDL_DestroyTexture(t);
    t = SDL_CreateTexture(sdl_, kTargetFormat, SDL_TEXTUREACCESS_TARGET, w_, h_);
    if (!t) log_line(std::string("GFX: cannot make the frame picture: ") + SDL_GetError());
    SDL_SetRenderTarget(sdl_, t);
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
    SDL_RenderClear(sdl_);
  }
  drawing_ = 0;
  // Matches begin_frame(), which draws into 1 - last_, here picture 0. Clearing have_last_ keeps
  // the fresh pictures from passing as a finished frame.
  last_ = 1;
  have_last_ = false;
  SDL_SetRenderTarget(sdl_, app_[drawing_]);
}

void Renderer::begin_frame(Color bg, bool clear) {
  // end_frame() empties the stack itself, so anything found here was pushed outside a frame.
  if (!surface_stack_.empty()) {
    log_line("GFX: a surface was left as the drawing target; the frame resets it");
    surface_stack_.clear();
  }
  drawing_ = 1 - last_;
  SDL_SetRenderTarget(sdl_, app_[drawing_]);
  if (clear) {
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl_, bg.r, bg.g, bg.b, 255);
    SDL_RenderClear(sdl_);
  }
  layer_ = Layer::world;
}

void Renderer::end_frame() {
  surface_stack_.clear();
  if (!host_.headless()) {
    SDL_SetRenderTarget(sdl_, nullptr);
    // The frame replaces the window's contents whatever alpha the drawing left in it.
    SDL_SetTextureBlendMode(app_[drawing_], SDL_BLENDMODE_NONE);
    SDL_RenderCopy(sdl_, app_[drawing_], nullptr, nullptr);
    host_.present();
  }
  last_ = drawing_;
  have_last_ = true;
  // Draws between frames (into surfaces, from a step) return to the other picture, which the
  // next frame clears anyway; the finished one stays untouched for screenshots.
  drawing_ = 1 - last_;
  SDL_SetRenderTarget(sdl_, app_[drawing_]);
}

void Renderer::set_layer(Layer layer) { layer_ = layer; }

// Surfaces are addressed in their own pixels, hence the default transform. Otherwise the scale is
// output pixels per unit: a 1280 pixel frame over a GUI 640 wide gives 2. The 1e-9 stands in for a
// zero size to avoid dividing by it.
Xform Renderer::xform() const {
  if (!surface_stack_.empty()) return Xform{};
  if (layer_ == Layer::gui)
    return Xform{0, 0, w_ / std::max(1e-9, game_.gui_width()), h_ / std::max(1e-9, game_.gui_height())};
  const Camera& c = game_.camera();
  return Xform{c.x, c.y, w_ / (c.w != 0 ? c.w : 1e-9), h_ / (c.h != 0 ? c.h : 1e-9)};
}

PixelFrame Renderer::last_frame_pixels() {
  if (!have_last_) {
    PixelFrame f;
    f.width = w_;
    f.height = h_;
    // Before any frame is finished the result is opaque black; alpha is the lowest byte in this
    // layout.
    f.rgba.assign(std::size_t(w_) * h_, 0x000000FFu);
    return f;
  }
  return read_texture(app_[last_], w_, h_);
}

SDL_Texture* Renderer::make_texture(const PixelFrame& p) {
  // The pixel count must match the size exactly, since SDL_UpdateTexture reads width x height
  // pixels without knowing where the vector ends.
  if (p.width <= 0 || p.height <= 0 || p.rgba.size() != std::size_t(p.width) * p.height) return nullptr;
  SDL_Texture* t = SDL_CreateTexture(sdl_, kTargetFormat, SDL_TEXTUREACCESS_STATIC, p.width, p.height);
  if (!t) {
    log_line(std::string("GFX: cannot make a texture: ") + SDL_GetError());
    return nullptr;
  }
  std::vector<Uint32> argb(p.rgba.size());
  for (std::size_t i = 0; i < p.rgba.size(); ++i) {
    const Uint32 v = p.rgba[i];
    // Moves alpha from the lowest byte to the highest: 0x11223344 in RGBA order becomes 0x44112233
    // in ARGB order.
    argb[i] = (v >> 8) | (v << 24);
  }
  SDL_UpdateTexture(t, nullptr, argb.data(), p.width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);  // pictures scaled by the view stay smooth
  return t;
}

// A surface on the stack cannot be freed, so the texture found here is still alive.
SDL_Texture* Renderer::current_target() const {
  if (!surface_stack_.empty()) return surfaces_[surface_stack_.back()].tex;
  return app_[drawing_];
}

// SDL reads pixels only from the current render target, so the texture is made the target for the
// read and the former one is put back. A null texture or empty size gives an empty frame; a failed
// read gives one of full size filled with zeros.
PixelFrame Renderer::read_texture(SDL_Texture* tex, int w, int h) {
  PixelFrame f;
  if (!tex || w <= 0 || h <= 0) return f;
  SDL_Texture* prev = SDL_GetRenderTarget(sdl_);
  SDL_SetRenderTarget(sdl_, tex);
  f.width = w;
  f.height = h;
  f.rgba.resize(std::size_t(w) * h);
  if (SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA8888, f.rgba.data(), w * 4) != 0) {
    log_line(std::string("GFX: cannot read pixels: ") + SDL_GetError());
    f.rgba.assign(f.rgba.size(), 0);
  }
  SDL_SetRenderTarget(sdl_, prev);
  return f;
}

// ---- surfaces ----

SurfaceId Renderer::surface_create(int w, int h) {
  w = std::clamp(w, 1, 8192);
  h = std::clamp(h, 1, 8192);
  SDL_Texture* t = SDL_CreateTexture(sdl_, kTargetFormat, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!t) {
    log_line(std::string("GFX: cannot make a surface: ") + SDL_GetError());
    return kNoSurface;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_Texture* prev = SDL_GetRenderTarget(sdl_);
  SDL_SetRenderTarget(sdl_, t);
  // A new target texture has undefined contents, so it is cleared to fully transparent before
  // anyone sees it.
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 0);
  SDL_RenderClear(sdl_);
  SDL_SetRenderTarget(sdl_, prev);
  surfaces_.push_back({t, w, h});
  // The id is the index in surfaces_. Slots are emptied but never reused, so an old id cannot come
  // to mean a newer surface.
  return static_cast<SurfaceId>(surfaces_.size() - 1);
}

bool Renderer::surface_exists(SurfaceId s) const {
  return s >= 0 && s < static_cast<int>(surfaces_.size()) && surfaces_[s].tex != nullptr;
}

void Renderer::surface_free(SurfaceId s) {
  if (!surface_exists(s)) return;
  // Freeing a surface anywhere on the stack would leave pop_target() or current_target() with a
  // destroyed texture.
  if (std::find(surface_stack_.begin(), surface_stack_.end(), s) != surface_stack_.end()) {
    log_line("GFX: a surface that is the drawing target cannot be freed");
    return;
  }
  SDL_DestroyTexture(surfaces_[s].tex);
  surfaces_[s] = {};
}

int Renderer::surface_w(SurfaceId s) const { return surface_exists(s) ? surfaces_[s].w : 0; }
int Renderer::surface_h(SurfaceId s) const { return surface_exists(s) ? surfaces_[s].h : 0; }
SDL_Texture* Renderer::surface_texture(SurfaceId s) const { return surface_exists(s) ? surfaces_[s].tex : nullptr; }

void Renderer::lose_surfaces() {
  // The stack goes first, so that current_target() below falls back to the frame picture. All ids
  // handed out so far stop existing.
  surface_stack_.clear();
  for (auto& s : surfaces_) {
    if (s.tex) SDL_DestroyTexture(s.tex);
    s = {};
  }
  SDL_SetRenderTarget(sdl_, current_target());
}

// On false nothing was pushed, so the caller must not pop; doing so would remove an outer target.
bool Renderer::push_target(SurfaceId s) {
  if (!surface_exists(s)) return false;
  surface_stack_.push_back(s);
  SDL_SetRenderTarget(sdl_, surfaces_[s].tex);
  return true;
}

void Renderer::pop_target() {
  if (surface_stack_.empty()) return;
  surface_stack_.pop_back();
  SDL_SetRenderTarget(sdl_, current_target());
}

// ---- drawing ----

void Renderer::blended(BlendMode mode, PixelBox box, const std::function<void(SDL_BlendMode)>& emit) {
  // The callback draws into whatever target is current and must apply the blend mode it is given,
  // because the path below runs it against the scratch picture.
  if (mode != BlendMode::mask_by_dest_alpha) {
    emit(sdl_mode(mode));
    return;
  }
  // Source x destination alpha + destination x source colour, per channel, over the box the
  // draw covers. No SDL renderer offers this factor pair everywhere (the software one has none),
  // so the source is drawn alone into a scratch picture and the two are combined here.
  SDL_Texture* target = current_target();
  int tw = 0, th = 0;
  SDL_QueryTexture(target, nullptr, nullptr, &tw, &th);
  // Rounds outward to whole pixels and clips to the target: a span from 10.3 to 20.2 covers 10 up
  // to, but not including, 21.
  const int x1 = std::clamp(static_cast<int>(std::floor(std::min(box.x1, box.x2))), 0, tw);
  const int y1 = std::clamp(static_cast<int>(std::floor(std::min(box.y1, box.y2))), 0, th);
  const int x2 = std::clamp(static_cast<int>(std::ceil(std::max(box.x1, box.x2))), 0, tw);
  const int y2 = std::clamp(static_cast<int>(std::ceil(std::max(box.y1, box.y2))), 0, th);
  if (x2 <= x1 || y2 <= y1) return;
  // Has the size of the target so the callback can use the same coordinates in both. It is kept
  // between calls and remade when a target of another size comes along.
  if (!scratch_ || scratch_w_ != tw || scratch_h_ != th) {
    if (scratch_) SDL_DestroyTexture(scratch_);
    scratch_ = SDL_CreateTexture(sdl_, kTargetFormat, SDL_TEXTUREACCESS_TARGET, tw, th);
    scratch_w_ = tw;
    scratch_h_ = th;
    if (!scratch_) return;
  }
  const SDL_Rect r{x1, y1, x2 - x1, y2 - y1};
  const std::size_t n = std::size_t(r.w) * r.h;
  std::vector<Uint32> src(n), dst(n);
  SDL_SetRenderTarget(sdl_, scratch_);
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 0);
  SDL_RenderClear(sdl_);
  // Without blending, the scratch picture receives the source's own colour and alpha, which the
  // formula needs unmixed.
  emit(SDL_BLENDMODE_NONE);
  SDL_RenderReadPixels(sdl_, &r, kTargetFormat, src.data(), r.w * 4);
  // The real target must be current again before its pixels are read and the result is drawn.
  SDL_SetRenderTarget(sdl_, target);
  SDL_RenderReadPixels(sdl_, &r, kTargetFormat, dst.data(), r.w * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const Uint32 s = src[i], d = dst[i];
    const Uint32 sa = s >> 24, da = d >> 24;
    Uint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const Uint32 sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
      // With source 200, destination alpha 128 and destination colour 100 this is (25600 + 20000)
      // / 255 = 178. The sum can reach 510, hence the limit of 255 below.
      const Uint32 v = (sc * da + dc * sc) / 255;
      out |= std::min<Uint32>(v, 255) << shift;
    }
    (void)sa;
    dst[i] = out;
  }
  SDL_Texture* patch = SDL_CreateTexture(sdl_, kTargetFormat, SDL_TEXTUREACCESS_STATIC, r.w, r.h);
  if (!patch) return;
  SDL_UpdateTexture(patch, nullptr, dst.data(), r.w * 4);
  // The destination is already part of the result, so it is written as it stands; blending would
  // count it twice.
  SDL_SetTextureBlendMode(patch, SDL_BLENDMODE_NONE);
  SDL_RenderCopy(sdl_, patch, nullptr, &r);
  SDL_DestroyTexture(patch);
}

// Takes a plain list of triangles, three vertices each, without indices. Too short a list is
// dropped before bounds() needs its first point.
void Renderer::geometry(SDL_Texture* tex, const std::vector<SDL_Vertex>& v, BlendMode mode) {
  if (v.size() < 3) return;
  std::vector<SDL_FPoint> pts;
  pts.reserve(v.size());
  for (const auto& p : v) pts.push_back(p.position);
  blended(mode, bounds(pts), [&](SDL_BlendMode m) {
    if (tex) {
      // These settings stay on a texture between draws, so the tint and alpha left by an earlier
      // copy() are reset here.
      SDL_SetTextureColorMod(tex, 255, 255, 255);
      SDL_SetTextureAlphaMod(tex, 255);
      SDL_SetTextureBlendMode(tex, m);
    } else {
      SDL_SetRenderDrawBlendMode(sdl_, m);
    }
    if (!tex && m != SDL_BLENDMODE_BLEND && m != SDL_BLENDMODE_NONE) {
      // SDL's software path turns triangle pairs that form a rectangle into a rectangle fill
      // that overwrites instead of adding or multiplying; one triangle per call avoids it.
      for (std::size_t i = 0; i + 2 < v.size(); i += 3) SDL_RenderGeometry(sdl_, nullptr, &v[i], 3, nullptr, 0);
      return;
    }
    SDL_RenderGeometry(sdl_, tex, v.data(), static_cast<int>(v.size()), nullptr, 0);
  });
}

void Renderer::copy(SDL_Texture* tex, const SDL_Rect& src, const SDL_FRect& dst, double angle_cw, SDL_FPoint centre,
                    SDL_RendererFlip flip, Color tint, double alpha, BlendMode mode) {
  if (!tex || dst.w <= 0 || dst.h <= 0) return;
  // Bounding box of the (possibly rotated) rectangle.
  const double a = angle_cw * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
  // Turns the four corners about the centre, which is relative to the top left of dst. Bit 0 of k
  // picks the right edge and bit 1 the bottom. A 40x20 picture at 0,0 turned 90 degrees about
  // 20,10 covers 10,-10 to 30,30. Flipping mirrors within the same rectangle, so it does not
  // change the box.
  double bx1 = 1e30, by1 = 1e30, bx2 = -1e30, by2 = -1e30;
  const double cx = dst.x + centre.x, cy = dst.y + centre.y;
  for (int k = 0; k < 4; ++k) {
    const double px = dst.x + ((k & 1) ? dst.w : 0) - cx, py = dst.y + ((k & 2) ? dst.h : 0) - cy;
    const double qx = cx + px * ca - py * sa, qy = cy + px * sa + py * ca;
    bx1 = std::min(bx1, qx);
    by1 = std::min(by1, qy);
    bx2 = std::max(bx2, qx);
    by2 = std::max(by2, qy);
  }
  blended(mode, {bx1, by1, bx2, by2}, [&](SDL_BlendMode m) {
    SDL_SetTextureColorMod(tex, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(tex, to_byte(alpha));
    SDL_SetTextureBlendMode(tex, m);
    if (angle_cw == 0 && flip == SDL_FLIP_NONE)
      SDL_RenderCopyF(sdl_, tex, &src, &dst);
    else
      SDL_RenderCopyExF(sdl_, tex, &src, &dst, angle_cw, &centre, flip);
  });
}

void Renderer::lines(const std::vector<SDL_FPoint>& pts, bool strip, Color c, double alpha, BlendMode mode) {
  if (pts.size() < 2) return;
  const PixelBox b = bounds(pts);
  // The extra pixel on each side keeps a level or upright line from having an empty box: at y = 5
  // the bounds run from 5 to 5, and blended() would draw nothing in the mask mode.
  blended(mode, {b.x1 - 1, b.y1 - 1, b.x2 + 1, b.y2 + 1}, [&](SDL_BlendMode m) {
    SDL_SetRenderDrawBlendMode(sdl_, m);
    SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, to_byte(alpha));
    if (strip) {
      SDL_RenderDrawLinesF(sdl_, pts.data(), static_cast<int>(pts.size()));
    } else {
      // Points are taken in pairs, one line per pair; an odd last point is ignored.
      for (std::size_t i = 0; i + 1 < pts.size(); i += 2)
        SDL_RenderDrawLineF(sdl_, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
    }
  });
}

void Renderer::points(const std::vector<SDL_FPoint>& pts, Color c, double alpha, BlendMode mode) {
  if (pts.empty()) return;
  const PixelBox b = bounds(pts);
  // A point fills the pixel to the right of and below its position, so a single point at 5,5 gets
  // a box from 5 to 6 instead of an empty one.
  blended(mode, {b.x1, b.y1, b.x2 + 1, b.y2 + 1}, [&](SDL_BlendMode m) {
    SDL_SetRenderDrawBlendMode(sdl_, m);
    SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, to_byte(alpha));
    SDL_RenderDrawPointsF(sdl_, pts.data(), static_cast<int>(pts.size()));
  });
}

// Overwrites the whole current target, surface or frame. The alpha is stored rather than blended,
// so 0.5 leaves pixels with alpha 128.
void Renderer::clear(Color c, double alpha) {
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, to_byte(alpha));
  SDL_RenderClear(sdl_);
}

DrawnFrame& Renderer::record() { return game_.drawing_; }

}  // namespace dd::detail
