#pragma once
// Internal to the browser host: the RenderDevice over WebGL on the page's canvas.

#include <cstdint>
#include <vector>

#include "runtime/render_device.h"

namespace dd::web {

class Device final : public RenderDevice {
 public:
  /// Makes the WebGL context on the canvas named by selector ("#canvas"); ok() tells whether it worked.
  explicit Device(const char* selector);
  ~Device() override;
  bool ok() const { return context_ > 0; }
  /// The canvas's drawing-buffer size (what show() fills).
  void set_output_size(int w, int h);
  /// Draws nothing from now on (a hidden page, a lost context); pictures are still made and kept.
  void pause();
  /// The browser gave the context back: every picture is made again (pictures drawn into start
  /// empty) and drawing goes on.
  void restore();
  /// Drawing goes on after pause() on a context that was not lost.
  void resume() { paused_ = false; }
  bool paused() const { return paused_; }

  TextureId make_texture(int w, int h, const std::uint32_t* rgba) override;
  TextureId make_target(int w, int h) override;
  void destroy(TextureId t) override;
  void size_of(TextureId t, int& w, int& h) const override;
  void set_target(TextureId t) override;
  TextureId target() const override { return target_; }
  void clear(Rgba8 c) override;
  void geometry(TextureId tex, const Vertex* v, int count, DeviceBlend mode) override;
  void copy(TextureId tex, RectI src, RectF dst, double angle_cw, PointF centre, int flip, Rgba8 tint,
            DeviceBlend mode) override;
  void lines(const PointF* pts, int count, bool strip, Rgba8 c, DeviceBlend mode) override;
  void points(const PointF* pts, int count, Rgba8 c, DeviceBlend mode) override;
  bool read_pixels(RectI r, std::uint32_t* out) override;
  void show(TextureId picture) override;

 private:
  struct Picture {
    unsigned texture = 0, framebuffer = 0;
    int w = 0, h = 0;
    bool alive = false;
    std::vector<std::uint32_t> bytes;  // an uploaded picture's pixels, kept to make it again
  };
  const Picture* get(TextureId t) const {
    return t > 0 && t <= pictures_.size() && pictures_[t - 1].alive ? &pictures_[t - 1] : nullptr;
  }
  TextureId keep(Picture p);
  /// The program, the vertex buffer and the fixed state, on a new or restored context.
  void set_up();
  /// Makes the picture's texture (and framebuffer, for pictures drawn into); false when WebGL cannot.
  bool make_gl(Picture& p);
  /// Draws what is batched; every state change calls it first.
  void flush();
  /// Starts or continues a batch of triangles (GL_TRIANGLES) with this texture and blend.
  void batch(TextureId tex, DeviceBlend mode);
  void bind_target();
  void apply_blend(DeviceBlend mode);
  void draw_now(unsigned primitive, const Vertex* v, int count, TextureId tex, DeviceBlend mode);

  int context_ = 0;
  bool paused_ = false;
  unsigned program_ = 0, buffer_ = 0, white_ = 0;
  int u_scale_ = -1, u_offset_ = -1;
  int max_size_ = 0;  // the largest picture side WebGL takes (0 before the context is set up)
  std::vector<Picture> pictures_;
  std::vector<TextureId> free_;
  TextureId target_ = kNoTexture;
  int out_w_ = 1, out_h_ = 1;
  std::vector<Vertex> pending_;
  TextureId pending_tex_ = kNoTexture;
  DeviceBlend pending_mode_ = DeviceBlend::blend;
};

}  // namespace dd::web
