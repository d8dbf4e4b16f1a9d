#pragma once
// Internal to the SDL hosts: the RenderDevice over an SDL_Renderer.

#include <SDL.h>

#include <vector>

#include "runtime/render_device.h"

namespace dd::sdl {

class Device final : public RenderDevice {
 public:
  /// Draws with `renderer` (not owned; it must outlive the device's pictures).
  explicit Device(SDL_Renderer* renderer) : sdl_(renderer) {}
  ~Device() override;
  /// Frees every picture (before the renderer goes).
  void destroy_all();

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
  SDL_Texture* tex(TextureId t) const { return t > 0 && t <= textures_.size() ? textures_[t - 1] : nullptr; }
  TextureId keep(SDL_Texture* t);
  SDL_Renderer* sdl_;
  std::vector<SDL_Texture*> textures_;  // by id - 1; freed slots are nullptr
  std::vector<TextureId> free_;
  TextureId target_ = kNoTexture;
};

}  // namespace dd::sdl
