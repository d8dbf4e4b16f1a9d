// The drawing device over WebGL: pictures are textures (drawable ones with a framebuffer),
// triangles of one texture and blend are batched into one draw call.
#include "runtime/web/device.h"

#include <GLES2/gl2.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "runtime/log/log.h"

namespace dd::web {
namespace {

// Positions arrive in pixels of the current target, and bind_target sets the scale and offset that
// map them to -1..1: on an 800 wide target x = 400 gives 400 * 2 / 800 - 1 = 0. The point size has
// to be written for points() to cover one pixel each.
constexpr const char* kVertexShader = R"(
attribute vec2 a_pos;
attribute vec4 a_color;
attribute vec2 a_uv;
uniform vec2 u_scale;
uniform vec2 u_offset;
varying vec4 v_color;
varying vec2 v_uv;
void main() {
  gl_Position = vec4(a_pos * u_scale + u_offset, 0.0, 1.0);
  gl_PointSize = 1.0;
  v_color = a_color;
  v_uv = a_uv;
})";

constexpr const char* kFragmentShader = R"(
precision mediump float;
uniform sampler2D u_texture;
varying vec4 v_color;
varying vec2 v_uv;
void main() { gl_FragColor = v_color * texture2D(u_texture, v_uv); })";

// A shader that fails to compile is logged and still returned, so set_up carries on to the link
// step.
unsigned compile(GLenum kind, const char* text) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char why[512] = {};
    glGetShaderInfoLog(s, sizeof why - 1, nullptr, why);
    log_line(std::string("GFX: WebGL shader: ") + why);
  }
  return s;
}

// Our pixels are 0xRRGGBBAA words; WebGL reads and writes the bytes R, G, B, A in order.
std::uint32_t swap_bytes(std::uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

// When no context can be made, context_ stays 0 and ok() is false, which turns the making and
// drawing calls into no-ops. The drawing buffer is not preserved between page frames, so show()
// covers the whole canvas each time.
Device::Device(const char* selector) {
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.alpha = false;
  attrs.depth = false;
  attrs.stencil = false;
  attrs.antialias = false;
  attrs.premultipliedAlpha = false;
  attrs.preserveDrawingBuffer = false;
  attrs.majorVersion = 1;
  context_ = emscripten_webgl_create_context(selector, &attrs);
  if (context_ <= 0) {
    log_line("GFX: no WebGL context on the page");
    context_ = 0;
    return;
  }
  // GL calls act on the current context, so this comes before set_up and the first texture.
  emscripten_webgl_make_context_current(context_);
  set_up();
  // Untextured draws sample one white pixel, so one program serves every draw.
  const std::uint32_t white = 0xFFFFFFFFu;
  white_ = make_texture(1, 1, &white);
  bind_target();
}

// Runs once per context, from the constructor and again from restore(). It leaves the program in
// use and the buffer bound, and draw_now relies on both without binding them again.
void Device::set_up() {
  program_ = glCreateProgram();
  glAttachShader(program_, compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(program_, compile(GL_FRAGMENT_SHADER, kFragmentShader));
  // Attribute locations take effect only at link time, so they are fixed before glLinkProgram; the
  // pointers below use the same numbers 0, 1 and 2.
  glBindAttribLocation(program_, 0, "a_pos");
  glBindAttribLocation(program_, 1, "a_color");
  glBindAttribLocation(program_, 2, "a_uv");
  glLinkProgram(program_);
  glUseProgram(program_);
  u_scale_ = glGetUniformLocation(program_, "u_scale");
  u_offset_ = glGetUniformLocation(program_, "u_offset");
  glUniform1i(glGetUniformLocation(program_, "u_texture"), 0);
  glGenBuffers(1, &buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  // Each pointer remembers the buffer bound at the time of the call, so buffer_ must already be
  // bound. Colour bytes are normalised, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, tex_coord)));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  // A picture drawn into must fit both as a texture and as a viewport, so the smallest limit
  // counts: textures up to 8192 with viewports up to 4096 x 4096 give 4096.
  max_size_ = std::min({int(most), int(dims[0]), int(dims[1])});
}

// Triangles still batched at the first call are dropped, not drawn. Later calls find nothing to
// drop, because geometry() and copy() add nothing while paused.
void Device::pause() {
  if (!paused_) pending_.clear();
  paused_ = true;
}

// Ids stay valid through a lost context: each live picture keeps its slot and only its GL names
// change. Uploaded pictures are filled again from their kept bytes, the white one among them. The
// program must exist before bind_target, which writes its uniforms.
void Device::restore() {
  if (!ok()) return;
  pending_.clear();
  // The lost context's objects are gone; their names are let go of.
  for (Picture& p : pictures_) {
    if (!p.alive) continue;
    if (p.framebuffer) glDeleteFramebuffers(1, &p.framebuffer);
    glDeleteTextures(1, &p.texture);
    p.texture = p.framebuffer = 0;
  }
  glDeleteBuffers(1, &buffer_);
  glDeleteProgram(program_);
  set_up();
  int remade = 0;
  for (Picture& p : pictures_)
    if (p.alive && make_gl(p)) ++remade;
  log_line("GFX: the WebGL context came back; " + std::to_string(remade) + " pictures made again");
  paused_ = false;
  bind_target();
}

Device::~Device() {
  if (context_ > 0) emscripten_webgl_destroy_context(context_);
}

// Sizes are held at 1 or more because bind_target divides by them. The new size reaches the
// viewport at the next bind_target for the canvas, which show() brings about.
void Device::set_output_size(int w, int h) {
  out_w_ = w > 0 ? w : 1;
  out_h_ = h > 0 ? h : 1;
}

// An id is the slot index plus one, so pictures_[0] has id 1 and get() can treat 0 as no picture.
// The slot freed last is reused first. Adding a slot can move the vector's storage, so a pointer
// from get() must not be held across this call.
TextureId Device::keep(Picture p) {
  p.alive = true;
  if (!free_.empty()) {
    const TextureId id = free_.back();
    free_.pop_back();
    pictures_[id - 1] = std::move(p);
    return id;
  }
  pictures_.push_back(std::move(p));
  return static_cast<TextureId>(pictures_.size());
}

// Empty bytes mark a picture that is drawn into; that alone decides the filter, the initial
// contents and whether a framebuffer is made. It holds on restore too, so bytes must be filled
// before the first call.
bool Device::make_gl(Picture& p) {
  const bool drawn_into = p.bytes.empty();
  glGenTextures(1, &p.texture);
  glBindTexture(GL_TEXTURE_2D, p.texture);
  // Pictures scaled by the view stay smooth; pictures drawn into are copied pixel for pixel.
  const GLint filter = drawn_into ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // With a null pointer WebGL fills the texture with zeros, so a new target starts fully
  // transparent.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.w, p.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, drawn_into ? nullptr : p.bytes.data());
  if (!drawn_into) return p.texture != 0;
  glGenFramebuffers(1, &p.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.texture, 0);
  // WebGL guarantees that an RGBA texture of an allowed size can be drawn into. Asking the
  // browser would wait for the GPU side to finish all the work sent before (tens of ms on a
  // software GPU), so only a size past the limit is asked about.
  const bool in_limits = p.w <= max_size_ && p.h <= max_size_;
  const bool complete = p.texture && p.framebuffer &&
                        (in_limits ? true : glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
  // Making the framebuffer replaced the binding, so the current target is bound again before
  // anything else is drawn.
  bind_target();
  return complete;
}

// The caller's array must hold w * h words. They are copied, so it can be freed afterwards.
TextureId Device::make_texture(int w, int h, const std::uint32_t* rgba) {
  if (!ok() || w <= 0 || h <= 0) return kNoTexture;
  flush();
  Picture p;
  p.w = w;
  p.h = h;
  p.bytes.resize(std::size_t(w) * h);
  // The word 0x11223344 lies in memory as 44 33 22 11; swapped, its bytes read 11 22 33 44, which
  // WebGL takes as R, G, B, A.
  for (std::size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = swap_bytes(rgba[i]);
  make_gl(p);  // on a lost context it is made when the context comes back
  return keep(std::move(p));
}

TextureId Device::make_target(int w, int h) {
  if (!ok() || w <= 0 || h <= 0) return kNoTexture;
  flush();
  Picture p;
  p.w = w;
  p.h = h;
  // Failure while paused is not final: the picture is kept with its size, and restore() makes it
  // once the context is back.
  if (!make_gl(p) && !paused_) {
    log_line("GFX: WebGL cannot draw into a " + std::to_string(w) + " x " + std::to_string(h) + " picture");
    if (p.framebuffer) glDeleteFramebuffers(1, &p.framebuffer);
    glDeleteTextures(1, &p.texture);
    return kNoTexture;
  }
  return keep(std::move(p));
}

// Batched triangles may still use this texture, so they are drawn before it is deleted. The GL
// names are read through p before the slot is reset. An id already freed fails get(), so it cannot
// enter free_ twice.
void Device::destroy(TextureId t) {
  const Picture* p = get(t);
  if (!p) return;
  flush();
  if (p->framebuffer) glDeleteFramebuffers(1, &p->framebuffer);
  glDeleteTextures(1, &p->texture);
  pictures_[t - 1] = {};
  free_.push_back(t);
  if (target_ == t) {
    target_ = kNoTexture;
    bind_target();
  }
}

void Device::size_of(TextureId t, int& w, int& h) const {
  const Picture* p = get(t);
  w = p ? p->w : 0;
  h = p ? p->h : 0;
}

// Sets framebuffer, viewport and uniforms together, so pixel coordinates fit whichever target is
// current. On a canvas 600 high, y = 0 maps to 1 (the top) and y = 600 to -1; in a picture, y = 0
// maps to -1, which is row 0.
void Device::bind_target() {
  const Picture* p = get(target_);
  if (p && p->framebuffer) {
    // Picture rows are kept top row first, as uploaded pictures are: y grows with the row.
    glBindFramebuffer(GL_FRAMEBUFFER, p->framebuffer);
    glViewport(0, 0, p->w, p->h);
    glUniform2f(u_scale_, 2.0f / p->w, 2.0f / p->h);
    glUniform2f(u_offset_, -1.0f, -1.0f);
  } else {
    // The canvas shows its bottom row last: y is turned over.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, out_w_, out_h_);
    glUniform2f(u_scale_, 2.0f / out_w_, -2.0f / out_h_);
    glUniform2f(u_offset_, -1.0f, 1.0f);
  }
}

// The batch belongs to the old target, so it is drawn before the switch. An unknown id selects the
// canvas.
void Device::set_target(TextureId t) {
  if (!ok()) return;
  flush();
  target_ = get(t) ? t : kNoTexture;
  bind_target();
}

// Colour and alpha have separate factors. Add and modulate leave the target's alpha as it was;
// blend accumulates it, so 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
void Device::apply_blend(DeviceBlend mode) {
  switch (mode) {
    case DeviceBlend::none:
      glDisable(GL_BLEND);
      return;
    case DeviceBlend::add:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      return;
    case DeviceBlend::modulate:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
      return;
    case DeviceBlend::blend:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      return;
  }
}

void Device::clear(Rgba8 c) {
  if (!ok() || paused_) return;
  // Without this, triangles batched before the clear would be drawn on top of it.
  flush();
  glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Draws at once, ahead of anything still batched, so callers empty the batch first to keep the
// drawing order. An id that is not alive falls back to the white picture. The buffer's contents
// are replaced on each call.
void Device::draw_now(unsigned primitive, const Vertex* v, int count, TextureId tex, DeviceBlend mode) {
  const Picture* p = get(tex);
  glBindTexture(GL_TEXTURE_2D, p ? p->texture : get(white_)->texture);
  apply_blend(mode);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)), v, GL_STREAM_DRAW);
  glDrawArrays(primitive, 0, count);
}

void Device::flush() {
  if (pending_.empty()) return;
  draw_now(GL_TRIANGLES, pending_.data(), static_cast<int>(pending_.size()), pending_tex_, pending_mode_);
  pending_.clear();
}

// One texture and one blend describe everything in pending_, so this must be called before new
// vertices are appended.
void Device::batch(TextureId tex, DeviceBlend mode) {
  if (!pending_.empty() && (tex != pending_tex_ || mode != pending_mode_)) flush();
  pending_tex_ = tex;
  pending_mode_ = mode;
}

void Device::geometry(TextureId tex, const Vertex* v, int count, DeviceBlend mode) {
  if (!ok() || paused_ || count < 3) return;
  if (tex != kNoTexture && !get(tex)) return;
  // Colours without a texture are drawn with the white picture: one batch for both.
  const TextureId used = tex != kNoTexture ? tex : white_;
  batch(used, mode);
  // Only whole triangles are added: 8 vertices become 6. A leftover vertex would shift all the
  // triangles batched after it.
  pending_.insert(pending_.end(), v, v + (count / 3) * 3);
}

// Turns the rectangle around centre, which is measured from its top-left corner. As y grows
// downwards, positive angles turn clockwise on a target shown upright: at 90 degrees around (0,
// 0), the corner (10, 0) moves to (0, 10).
void Device::copy(TextureId tex, RectI src, RectF dst, double angle_cw, PointF centre, int flip, Rgba8 tint,
                  DeviceBlend mode) {
  const Picture* p = get(tex);
  if (!ok() || paused_ || !p) return;
  // Source pixels become fractions of the picture: x = 16 and width 16 in a 64 wide picture give
  // 0.25 to 0.5.
  float u0 = float(src.x) / p->w, u1 = float(src.x + src.w) / p->w;
  float v0 = float(src.y) / p->h, v1 = float(src.y + src.h) / p->h;
  // Swapping texture coordinates mirrors the image inside its rectangle, so a flip does not move
  // the corners or change the rotation.
  if (flip & kFlipHorizontal) std::swap(u0, u1);
  if (flip & kFlipVertical) std::swap(v0, v1);
  const double a = angle_cw * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
  const double cx = dst.x + centre.x, cy = dst.y + centre.y;
  auto corner = [&](float dx, float dy, float u, float v) {
    const double px = dst.x + dx - cx, py = dst.y + dy - cy;
    return Vertex{{float(cx + px * ca - py * sa), float(cy + px * sa + py * ca)}, tint, {u, v}};
  };
  const Vertex tl = corner(0, 0, u0, v0), tr = corner(dst.w, 0, u1, v0), br = corner(dst.w, dst.h, u1, v1),
               bl = corner(0, dst.h, u0, v1);
  batch(tex, mode);
  pending_.insert(pending_.end(), {tl, tr, br, tl, br, bl});
}

// The batch holds triangles only, so lines are drawn at once after a flush. As a strip, 4 points
// give 3 segments; otherwise they are taken in pairs and give 2, and an odd last point is left
// out.
void Device::lines(const PointF* pts, int count, bool strip, Rgba8 c, DeviceBlend mode) {
  if (!ok() || paused_ || count < 2) return;
  flush();
  std::vector<Vertex> v;
  // Half a pixel is added to reach the pixel's centre, so whole coordinates do not fall on the
  // edge between two pixels.
  auto at = [&](int i) { return Vertex{{pts[i].x + 0.5f, pts[i].y + 0.5f}, c, {0, 0}}; };
  for (int i = 0; i + 1 < count; i += strip ? 1 : 2) {
    v.push_back(at(i));
    v.push_back(at(i + 1));
  }
  draw_now(GL_LINES, v.data(), static_cast<int>(v.size()), white_, mode);
}

void Device::points(const PointF* pts, int count, Rgba8 c, DeviceBlend mode) {
  if (!ok() || paused_ || count < 1) return;
  flush();
  std::vector<Vertex> v;
  for (int i = 0; i < count; ++i) v.push_back(Vertex{{pts[i].x + 0.5f, pts[i].y + 0.5f}, c, {0, 0}});
  draw_now(GL_POINTS, v.data(), count, white_, mode);
}

// Reads from a picture only: with the canvas as target it returns false and leaves out untouched.
// Row 0 of a picture is its top, so rows arrive in order without turning. out must have room for
// r.w * r.h words.
bool Device::read_pixels(RectI r, std::uint32_t* out) {
  const Picture* p = get(target_);
  if (!ok() || paused_ || !p || r.w <= 0 || r.h <= 0) return false;
  flush();
  glReadPixels(r.x, r.y, r.w, r.h, GL_RGBA, GL_UNSIGNED_BYTE, out);
  for (std::size_t i = 0; i < std::size_t(r.w) * r.h; ++i) out[i] = swap_bytes(out[i]);
  return true;
}

void Device::show(TextureId picture) {
  const Picture* p = get(picture);
  if (!ok() || paused_ || !p) return;
  const TextureId keep_target = target_;
  // This also flushes the batch into the old target, which may be the very picture about to be
  // shown. The old target is put back at the end, so callers can go on drawing.
  set_target(kNoTexture);
  const Rgba8 white{};
  // Picture rows run top first, so the picture's first row (v = 0) goes to the canvas's top.
  const float w = float(out_w_), h = float(out_h_);
  const Vertex quad[6] = {{{0, 0}, white, {0, 0}}, {{w, 0}, white, {1, 0}}, {{w, h}, white, {1, 1}},
                          {{0, 0}, white, {0, 0}}, {{w, h}, white, {1, 1}}, {{0, h}, white, {0, 1}}};
  // Blending is off, so the picture replaces what the canvas held, even where it is transparent.
  draw_now(GL_TRIANGLES, quad, 6, picture, DeviceBlend::none);
  set_target(keep_target);
}

}  // namespace dd::web
