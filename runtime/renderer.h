#pragma once
// Internal: the drawing layer behind Draw, Sprites and Fonts, over the host's RenderDevice.
// Not for game code.
//
// Every frame draws into one of two application pictures (drawable pictures of the host's
// device), alternating, so the last completed frame can always be read back (screenshots)
// even while the next one is being drawn. A window host then shows the picture in the window.

#include <functional>
#include <memory>
#include <vector>

#include "runtime/draw.h"
#include "runtime/render_device.h"
#include "runtime/sprite.h"

namespace dd {
class View;
class Host;
}  // namespace dd

namespace dd::detail {

/// Maps layer coordinates to target pixels: px = (x - ox) * sx.
struct Xform {
  double ox = 0, oy = 0, sx = 1, sy = 1;
  double px(double x) const { return (x - ox) * sx; }
  double py(double y) const { return (y - oy) * sy; }
};

/// Pixel box on the current target, for the destination-alpha blend.
struct PixelBox {
  double x1, y1, x2, y2;
};

class Renderer {
 public:
  /// Maps the layers through `view`; what it draws is written down in `record`.
  Renderer(const View& view, DrawnFrame& record, Host& host);
  ~Renderer();

  RenderDevice& device() { return dev_; }

  /// Starts a frame: the fresh application picture becomes the target, cleared to `bg`.
  void begin_frame(Color bg, bool clear);
  /// Ends a frame: the picture becomes "last completed"; a window host shows it.
  void end_frame();
  /// Makes a layer's coordinate mapping current (ignored while a surface is the target).
  void set_layer(Layer layer);
  Layer layer() const { return surface_stack_.empty() ? layer_ : Layer::surface; }
  /// The mapping for the current target and layer (computed from the camera / GUI size now).
  Xform xform() const;
  /// Output size changed: the application pictures are remade.
  void resize(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }

  /// Pixels of the last completed frame (0xRRGGBBAA).
  PixelFrame last_frame_pixels();

  // ---- textures ----
  /// A static texture from pixels (0xRRGGBBAA); kNoTexture on failure.
  TextureId make_texture(const PixelFrame& pixels);
  void destroy_texture(TextureId t) { dev_.destroy(t); }
  /// Pixels of a drawable picture.
  PixelFrame read_texture(TextureId tex, int w, int h);

  // ---- surfaces ----
  SurfaceId surface_create(int w, int h);
  bool surface_exists(SurfaceId s) const;
  void surface_free(SurfaceId s);
  int surface_w(SurfaceId s) const;
  int surface_h(SurfaceId s) const;
  TextureId surface_texture(SurfaceId s) const;
  /// The picture draws go to now.
  TextureId current_target() const;
  /// Every surface is gone (their pictures were lost with the device); ids stay unused.
  void lose_surfaces();
  bool push_target(SurfaceId s);
  void pop_target();

  // ---- drawing, in target pixels; `box` bounds what is drawn (for mask_by_dest_alpha) ----
  /// Runs `emit` with the device blend for `mode` (or through the read-back path).
  void blended(BlendMode mode, PixelBox box, const std::function<void(DeviceBlend)>& emit);
  /// Triangles, untextured or textured (tex may be kNoTexture).
  void geometry(TextureId tex, const std::vector<Vertex>& v, BlendMode mode);
  /// A textured rectangle (src in texture pixels, dst in target pixels), rotated about
  /// centre relative to dst's corner, flipped as asked (Flip bits).
  void copy(TextureId tex, const RectI& src, const RectF& dst, double angle_cw, PointF centre, int flip, Color tint,
            double alpha, BlendMode mode);
  void lines(const std::vector<PointF>& pts, bool strip, Color c, double alpha, BlendMode mode);
  void points(const std::vector<PointF>& pts, Color c, double alpha, BlendMode mode);
  /// Fills the whole target (no blending).
  void clear(Color c, double alpha);

  /// Record of the frame being drawn.
  DrawnFrame& record();
  /// Whether draws should be recorded (drawing into a surface records as Layer::surface).
  Sprites* sprites = nullptr;
  Fonts* fonts = nullptr;

 private:
  const View& view_;
  DrawnFrame& record_;
  Host& host_;
  RenderDevice& dev_;
  int w_ = 0, h_ = 0;
  TextureId app_[2] = {kNoTexture, kNoTexture};
  int drawing_ = 0;       // index of the picture being drawn
  int last_ = 1;          // index of the last completed picture
  bool have_last_ = false;
  Layer layer_ = Layer::world;
  struct Surface {
    TextureId tex = kNoTexture;
    int w = 0, h = 0;
  };
  std::vector<Surface> surfaces_;
  std::vector<SurfaceId> surface_stack_;
  TextureId scratch_ = kNoTexture;
  int scratch_w_ = 0, scratch_h_ = 0;
};

/// Decodes a PNG/JPEG/BMP/... file's bytes into pixels; empty frame on failure.
PixelFrame decode_image(const unsigned char* data, std::size_t size);
/// Writes pixels as a PNG file; false on failure.
bool write_png(const std::string& path, const PixelFrame& pixels);

}  // namespace dd::detail
