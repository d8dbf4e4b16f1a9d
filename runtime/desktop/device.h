#pragma once
// Internal to the SDL hosts: the RenderDevice over an SDL_Renderer.

#include <SDL.h>

#include <vector>

#include "runtime/render_device.h"
#include "runtime/desktop/turned_copy.h"

namespace dd::sdl {

class Device final : public RenderDevice {
 public:
  /// Draws with `renderer` (not owned; it must outlive the device's pictures).
  explicit Device(SDL_Renderer* renderer);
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
  SDL_Texture* tex(TextureId t) const { return t > 0 && t <= textures_.size() ? textures_[t - 1].texture : nullptr; }
  TextureId keep(SDL_Texture* t, bool drawable);
  // Turns a static picture itself, sampling only where it lands; false to leave it to SDL.
  bool copy_turned(TextureId id, const TurnedCopy& c, Rgba8 tint, DeviceBlend mode);
  // The pixels of a static picture, read back once on first need.
  const TurnedPicture* picture_pixels(TextureId id);
  // A static picture drawn again and again with the same tint: a copy with the tint in its
  // pixels, which SDL's software renderer blends several times faster; nullptr until then.
  SDL_Texture* tinted(TextureId id, Rgba8 tint);
  // True when `src` is the whole picture.
  bool is_whole(TextureId id, RectI src) const;
  SDL_Renderer* sdl_;
  bool software_ = false;               // SDL turns pictures on the CPU, whole
  struct Slot {
    SDL_Texture* texture = nullptr;     // nullptr: a freed slot
    bool drawable = false;
    TurnedPicture pixels;               // static pictures that were turned or tinted: their pixels
    SDL_Texture* tinted = nullptr;      // the picture with tinted_as in its pixels
    Rgba8 tinted_as, last_tint;
    int same_tint_draws = 0;            // draws in a row with last_tint
  };
  void free_slot(Slot& s);
  std::vector<Slot> textures_;          // by id - 1
  std::vector<TextureId> free_;
  TextureId target_ = kNoTexture;
  SDL_Texture* turned_ = nullptr;       // where turned copies are painted before they are drawn
  int turned_w_ = 0, turned_h_ = 0;
  std::vector<Uint32> turned_pixels_;
};

}  // namespace dd::sdl
