#pragma once
// A platform without SDL, libcurl, FreeType or D-Bus for tests: a device that draws nothing and
// writes down every call, a headless host around it, an HTTP client that answers every request
// itself and a text shaper that writes down what it shapes. Linking null_host.cpp instead of the
// desktop platform gives the runtime this platform (and a silent system: no clipboard, no audio,
// no notifier).

#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/net/http.h"

namespace dd::test {

class RecordingDevice final : public RenderDevice {
 public:
  /// One line per call since the last clear_calls(): "target 3", "clear", "geometry 6", ...
  std::vector<std::string> calls;
  void clear_calls() { calls.clear(); }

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
  /// Each picture holds one colour: the last clear's (what tests read back).
  bool read_pixels(RectI r, std::uint32_t* out) override;
  void show(TextureId picture) override;
  /// Pictures alive now.
  std::size_t live() const;

 private:
  struct Picture {
    int w = 0, h = 0;
    std::uint32_t fill = 0;
    bool alive = false;
  };
  std::vector<Picture> pictures_;  // by id - 1
  TextureId target_ = kNoTexture;
};

/// The host that make_headless_host() makes when null_host.cpp is linked.
class NullHost final : public Host {
 public:
  NullHost(int w, int h) : w_(w), h_(h) {}
  RecordingDevice& recorder() { return device_; }
  RenderDevice& device() override { return device_; }
  int width() const override { return w_; }
  int height() const override { return h_; }
  void set_size(int w, int h) override {
    w_ = w;
    h_ = h;
  }
  bool pump(Input&, bool& resized) override {
    resized = false;
    return true;
  }
  void pace(int) override {}
  bool headless() const override { return true; }
  void set_text_input(bool) override {}

 private:
  RecordingDevice device_;
  int w_, h_;
};

/// What the platform's HTTP clients and shapers of this process were asked, one line each:
/// "send GET http://…", "shape 日本" (text as given), "render 26085" (a glyph, here numbered by
/// its character's code point); cleared by the test.
std::vector<std::string>& platform_calls();

/// The answer every request gets from make_http_client() here, at the next poll: complete,
/// status 200, body "reply to " + the URL.
std::string null_reply_body(const std::string& url);

}  // namespace dd::test
