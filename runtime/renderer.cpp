// The drawing layer: application pictures, surfaces, textures and the blend paths.
#include "runtime/renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/view.h"
#include "runtime/host.h"
#include "runtime/log/log.h"

namespace dd::detail {
namespace {

// blended() handles mask_by_dest_alpha before it asks here; any value not listed falls back to
// normal blending.
DeviceBlend device_mode(BlendMode m) {
  switch (m) {
    case BlendMode::add:
      return DeviceBlend::add;
    case BlendMode::multiply:
      return DeviceBlend::modulate;
    case BlendMode::mask_by_dest_alpha:
    case BlendMode::replace:
      return DeviceBlend::none;
    case BlendMode::normal:
    default:
      return DeviceBlend::blend;
  }
}

// Needs at least one point, since the box starts from pts[0]; the draw calls check their counts
// first.
PixelBox bounds(const std::vector<PointF>& pts) {
  PixelBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) {
    b.x1 = std::min<double>(b.x1, p.x);
    b.y1 = std::min<double>(b.y1, p.y);
    b.x2 = std::max<double>(b.x2, p.x);
    b.y2 = std::max<double>(b.y2, p.y);
  }
  return b;
}

// Rounds to nearest and clamps, so 0.5 gives 128 and an alpha above 1 gives 255 instead of
// wrapping round.
std::uint8_t to_byte(double a) { return static_cast<std::uint8_t>(std::clamp(std::lround(a * 255.0), 0L, 255L)); }

Rgba8 rgba(Color c, double alpha) { return Rgba8{c.r, c.g, c.b, to_byte(alpha)}; }

}  // namespace

Renderer::Renderer(const View& view, DrawnFrame& record, Host& host)
    : view_(view), record_(record), host_(host), dev_(host.device()) {
  resize(host.width(), host.height());
}

Renderer::~Renderer() {
  // Freed slots hold kNoTexture, which the device ignores, so they need no check here.
  for (auto& s : surfaces_) dev_.destroy(s.tex);
  for (auto t : app_) dev_.destroy(t);
  dev_.destroy(scratch_);
}

void Renderer::resize(int w, int h) {
  // A zero-sized output still gets a 1 x 1 picture, which keeps the sizes passed to make_target
  // positive.
  w_ = std::max(1, w);
  h_ = std::max(1, h);
  for (auto& t : app_) {
    dev_.destroy(t);
    t = dev_.make_target(w_, h_);
    if (t == kNoTexture) log_line("GFX: cannot make the frame picture");
    dev_.set_target(t);
    dev_.clear(Rgba8{0, 0, 0, 255});
  }
  drawing_ = 0;
  last_ = 1;
  // The remade pictures hold no completed frame, so last_frame_pixels() answers with black until
  // the next end_frame().
  have_last_ = false;
  dev_.set_target(app_[drawing_]);
}

void Renderer::begin_frame(Color bg, bool clear) {
  if (!surface_stack_.empty()) {
    log_line("GFX: a surface was left as the drawing target; the frame resets it");
    surface_stack_.clear();
  }
  // Takes the picture that is not the last completed one. Without `clear` it keeps its own older
  // contents, not the image of the frame just shown.
  drawing_ = 1 - last_;
  dev_.set_target(app_[drawing_]);
  if (clear) dev_.clear(Rgba8{bg.r, bg.g, bg.b, 255});
  layer_ = Layer::world;
}

void Renderer::end_frame() {
  surface_stack_.clear();
  if (!host_.headless()) dev_.show(app_[drawing_]);
  last_ = drawing_;
  have_last_ = true;
  // Draws between frames (into surfaces, from a step) return to the other picture, which the
  // next frame clears anyway; the finished one stays untouched for screenshots.
  drawing_ = 1 - last_;
  dev_.set_target(app_[drawing_]);
}

void Renderer::set_layer(Layer layer) { layer_ = layer; }

Xform Renderer::xform() const {
  if (!surface_stack_.empty()) return Xform{};
  if (layer_ == Layer::gui)
    return Xform{0, 0, w_ / std::max(1e-9, view_.gui_width()), h_ / std::max(1e-9, view_.gui_height())};
  const Camera& c = view_.camera();
  return Xform{c.x, c.y, w_ / (c.w != 0 ? c.w : 1e-9), h_ / (c.h != 0 ? c.h : 1e-9)};
}

PixelFrame Renderer::last_frame_pixels() {
  if (!have_last_) {
    PixelFrame f;
    f.width = w_;
    f.height = h_;
    // Opaque black: the low byte of a pixel is its alpha.
    f.rgba.assign(std::size_t(w_) * h_, 0x000000FFu);
    return f;
  }
  return read_texture(app_[last_], w_, h_);
}

TextureId Renderer::make_texture(const PixelFrame& p) {
  // The device reads width * height values through a bare pointer, so a buffer of any other size
  // is refused here.
  if (p.width <= 0 || p.height <= 0 || p.rgba.size() != std::size_t(p.width) * p.height) return kNoTexture;
  const TextureId t = dev_.make_texture(p.width, p.height, p.rgba.data());
  if (t == kNoTexture) log_line("GFX: cannot make a texture");
  return t;
}

TextureId Renderer::current_target() const {
  if (!surface_stack_.empty()) return surfaces_[surface_stack_.back()].tex;
  return app_[drawing_];
}

// The device reads only from its current target, so the picture becomes the target for the read
// and the previous one is put back afterwards. A failed read still returns a frame of the
// requested size, filled with zeros.
PixelFrame Renderer::read_texture(TextureId tex, int w, int h) {
  PixelFrame f;
  if (tex == kNoTexture || w <= 0 || h <= 0) return f;
  const TextureId prev = dev_.target();
  dev_.set_target(tex);
  f.width = w;
  f.height = h;
  f.rgba.resize(std::size_t(w) * h);
  if (!dev_.read_pixels(RectI{0, 0, w, h}, f.rgba.data())) {
    log_line("GFX: cannot read pixels");
    f.rgba.assign(f.rgba.size(), 0);
  }
  dev_.set_target(prev);
  return f;
}

// ---- surfaces ----

SurfaceId Renderer::surface_create(int w, int h) {
  w = std::clamp(w, 1, 8192);
  h = std::clamp(h, 1, 8192);
  const TextureId t = dev_.make_target(w, h);
  if (t == kNoTexture) {
    log_line("GFX: cannot make a surface");
    return kNoSurface;
  }
  const TextureId prev = dev_.target();
  dev_.set_target(t);
  // A new target's contents are undefined, so the surface is made fully transparent before anyone
  // draws on it or reads it.
  dev_.clear(Rgba8{0, 0, 0, 0});
  dev_.set_target(prev);
  surfaces_.push_back({t, w, h});
  // The id is the index in surfaces_. Slots are never erased or reused, so an old id cannot come
  // to mean a newer surface.
  return static_cast<SurfaceId>(surfaces_.size() - 1);
}

bool Renderer::surface_exists(SurfaceId s) const {
  return s >= 0 && s < static_cast<int>(surfaces_.size()) && surfaces_[s].tex != kNoTexture;
}

void Renderer::surface_free(SurfaceId s) {
  if (!surface_exists(s)) return;
  // The whole stack is searched, not just its top, because pop_target() returns to the surfaces
  // below and would otherwise select a destroyed picture.
  if (std::find(surface_stack_.begin(), surface_stack_.end(), s) != surface_stack_.end()) {
    log_line("GFX: a surface that is the drawing target cannot be freed");
    return;
  }
  dev_.destroy(surfaces_[s].tex);
  surfaces_[s] = {};
}

int Renderer::surface_w(SurfaceId s) const { return surface_exists(s) ? surfaces_[s].w : 0; }
int Renderer::surface_h(SurfaceId s) const { return surface_exists(s) ? surfaces_[s].h : 0; }
TextureId Renderer::surface_texture(SurfaceId s) const { return surface_exists(s) ? surfaces_[s].tex : kNoTexture; }

void Renderer::lose_surfaces() {
  // Emptied first, so that current_target() below finds the application picture and not a surface
  // that is gone.
  surface_stack_.clear();
  for (auto& s : surfaces_) {
    dev_.destroy(s.tex);
    s = {};
  }
  dev_.set_target(current_target());
}

// On false nothing was pushed, so the caller must not pair it with pop_target(), which would
// remove someone else's entry.
bool Renderer::push_target(SurfaceId s) {
  if (!surface_exists(s)) return false;
  surface_stack_.push_back(s);
  dev_.set_target(surfaces_[s].tex);
  return true;
}

void Renderer::pop_target() {
  if (surface_stack_.empty()) return;
  surface_stack_.pop_back();
  dev_.set_target(current_target());
}

// ---- drawing ----

void Renderer::blended(BlendMode mode, PixelBox box, const std::function<void(DeviceBlend)>& emit) {
  // Other modes map straight to a device blend and ignore the box; only the path below depends on
  // it.
  if (mode != BlendMode::mask_by_dest_alpha) {
    emit(device_mode(mode));
    return;
  }
  // Source x destination alpha + destination x source colour, per channel, over the box the
  // draw covers. Not every device offers this factor pair (the software one has none), so the
  // source is drawn alone into a scratch picture and the two are combined here.
  const TextureId target = current_target();
  int tw = 0, th = 0;
  dev_.size_of(target, tw, th);
  // Rounds outwards to whole pixels and clips to the target: 10.4 to 20.2 becomes 10 to 21. The
  // min and max accept corners in either order.
  const int x1 = std::clamp(static_cast<int>(std::floor(std::min(box.x1, box.x2))), 0, tw);
  const int y1 = std::clamp(static_cast<int>(std::floor(std::min(box.y1, box.y2))), 0, th);
  const int x2 = std::clamp(static_cast<int>(std::ceil(std::max(box.x1, box.x2))), 0, tw);
  const int y2 = std::clamp(static_cast<int>(std::ceil(std::max(box.y1, box.y2))), 0, th);
  if (x2 <= x1 || y2 <= y1) return;
  // The scratch picture is kept between calls and remade only when the target's size differs,
  // since the source must be drawn at the same coordinates in both.
  if (scratch_ == kNoTexture || scratch_w_ != tw || scratch_h_ != th) {
    dev_.destroy(scratch_);
    scratch_ = dev_.make_target(tw, th);
    scratch_w_ = tw;
    scratch_h_ = th;
    if (scratch_ == kNoTexture) return;
  }
  const RectI r{x1, y1, x2 - x1, y2 - y1};
  const std::size_t n = std::size_t(r.w) * r.h;
  std::vector<std::uint32_t> src(n), dst(n);
  dev_.set_target(scratch_);
  dev_.clear(Rgba8{0, 0, 0, 0});
  // Drawn without blending, so the scratch picture holds the source's own colour and alpha, not a
  // mix with the cleared background.
  emit(DeviceBlend::none);
  dev_.read_pixels(r, src.data());
  dev_.set_target(target);
  dev_.read_pixels(r, dst.data());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t s = src[i], d = dst[i];
    const std::uint32_t da = d & 0xFF;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
      // With source 200, destination 100 and destination alpha 128 this is (25600 + 20000) / 255 =
      // 178. All three at 255 give 510, hence the clamp to 255 below, which keeps a channel from
      // spilling into its neighbour.
      const std::uint32_t v = (sc * da + dc * sc) / 255;
      out |= std::min<std::uint32_t>(v, 255) << shift;
    }
    dst[i] = out;
  }
  const TextureId patch = dev_.make_texture(r.w, r.h, dst.data());
  if (patch == kNoTexture) return;
  // The pixels are already combined, so they replace the box as they are; the default white tint
  // leaves them unchanged.
  dev_.copy(patch, RectI{0, 0, r.w, r.h}, RectF{float(r.x), float(r.y), float(r.w), float(r.h)}, 0, PointF{},
            kFlipNone, Rgba8{}, DeviceBlend::none);
  dev_.destroy(patch);
}

void Renderer::geometry(TextureId tex, const std::vector<Vertex>& v, BlendMode mode) {
  if (v.size() < 3) return;
  std::vector<PointF> pts;
  pts.reserve(v.size());
  for (const auto& p : v) pts.push_back(p.position);
  // emit runs before blended() returns, so capturing the local arguments by reference is sound.
  blended(mode, bounds(pts), [&](DeviceBlend m) { dev_.geometry(tex, v.data(), static_cast<int>(v.size()), m); });
}

void Renderer::copy(TextureId tex, const RectI& src, const RectF& dst, double angle_cw, PointF centre, int flip,
                    Color tint, double alpha, BlendMode mode) {
  if (tex == kNoTexture || dst.w <= 0 || dst.h <= 0) return;
  // Bounding box of the (possibly rotated) rectangle.
  const double a = angle_cw * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
  double bx1 = 1e30, by1 = 1e30, bx2 = -1e30, by2 = -1e30;
  const double cx = dst.x + centre.x, cy = dst.y + centre.y;
  for (int k = 0; k < 4; ++k) {
    // Bit 0 of k picks the right edge and bit 1 the bottom one, taken relative to the pivot. With
    // y pointing down, this rotation turns clockwise: a 10 x 4 rectangle at the origin, turned 90
    // degrees about its corner, spans x from -4 to 0 and y from 0 to 10.
    const double px = dst.x + ((k & 1) ? dst.w : 0) - cx, py = dst.y + ((k & 2) ? dst.h : 0) - cy;
    const double qx = cx + px * ca - py * sa, qy = cy + px * sa + py * ca;
    bx1 = std::min(bx1, qx);
    by1 = std::min(by1, qy);
    bx2 = std::max(bx2, qx);
    by2 = std::max(by2, qy);
  }
  blended(mode, {bx1, by1, bx2, by2},
          [&](DeviceBlend m) { dev_.copy(tex, src, dst, angle_cw, centre, flip, rgba(tint, alpha), m); });
}

void Renderer::lines(const std::vector<PointF>& pts, bool strip, Color c, double alpha, BlendMode mode) {
  if (pts.size() < 2) return;
  const PixelBox b = bounds(pts);
  // A level or upright line has a box of no height or width, which blended() would skip when it
  // falls on whole pixels; one pixel of margin on each side prevents that.
  blended(mode, {b.x1 - 1, b.y1 - 1, b.x2 + 1, b.y2 + 1},
          [&](DeviceBlend m) { dev_.lines(pts.data(), static_cast<int>(pts.size()), strip, rgba(c, alpha), m); });
}

void Renderer::points(const std::vector<PointF>& pts, Color c, double alpha, BlendMode mode) {
  if (pts.empty()) return;
  const PixelBox b = bounds(pts);
  // A point covers the pixel to the right of and below its coordinate, so one at (5, 5) needs the
  // box 5 to 6.
  blended(mode, {b.x1, b.y1, b.x2 + 1, b.y2 + 1},
          [&](DeviceBlend m) { dev_.points(pts.data(), static_cast<int>(pts.size()), rgba(c, alpha), m); });
}

// Acts on whatever target the device has now, a pushed surface included, and writes the alpha as
// given.
void Renderer::clear(Color c, double alpha) { dev_.clear(rgba(c, alpha)); }

DrawnFrame& Renderer::record() { return record_; }

}  // namespace dd::detail
