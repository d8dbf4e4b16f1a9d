/*
 * Supplies the platform at link time: the factory functions near the end return the answering HTTP
 * client, the recording shaper and the null host, or report a service as absent. The device turns
 * drawing calls into lines of text and keeps a size, one colour and a live flag per picture, so
 * tests can check order and read-back without real pixels. Requests and shaping are written to a
 * second log, shared by the whole process. A request's answer is complete as soon as it is sent,
 * but waits in a queue until the next poll.
 */
#include "tests/runtime/null_host.h"

#include <algorithm>
#include <deque>

#include "runtime/platform/desktop_notifier.h"
#include "runtime/sound/audio_output.h"
#include "runtime/text_shaper.h"
#include "base/utf8.h"

namespace dd {
namespace test {

// The id is the list's size after the push, so the first picture gets 1 and sits at index 0.
// Entries are never removed from the list, so an id is not given out twice.
TextureId RecordingDevice::make_texture(int w, int h, const std::uint32_t* rgba) {
  // Only the first pixel is kept, as the picture's single colour. The size check comes first so
  // that rgba is not read for an empty picture.
  pictures_.push_back({w, h, w > 0 && h > 0 ? rgba[0] : 0, true});
  calls.push_back("texture " + std::to_string(pictures_.size()));
  return static_cast<TextureId>(pictures_.size());
}

TextureId RecordingDevice::make_target(int w, int h) {
  pictures_.push_back({w, h, 0, true});
  calls.push_back("picture " + std::to_string(pictures_.size()));
  return static_cast<TextureId>(pictures_.size());
}

void RecordingDevice::destroy(TextureId t) {
  // The range check must come before the index. Destroying a picture twice does nothing and logs
  // nothing, so "destroy" lines count real releases.
  if (t == kNoTexture || t > pictures_.size() || !pictures_[t - 1].alive) return;
  pictures_[t - 1].alive = false;
  // Dropping a destroyed target means a later clear changes no picture and read_pixels returns
  // false until another target is set.
  if (target_ == t) target_ = kNoTexture;
  calls.push_back("destroy " + std::to_string(t));
}

void RecordingDevice::size_of(TextureId t, int& w, int& h) const {
  // An unknown or destroyed id reports 0 x 0 instead of its old size.
  const bool ok = t != kNoTexture && t <= pictures_.size() && pictures_[t - 1].alive;
  w = ok ? pictures_[t - 1].w : 0;
  h = ok ? pictures_[t - 1].h : 0;
}

void RecordingDevice::set_target(TextureId t) {
  target_ = t;
  calls.push_back("target " + std::to_string(t));
}

void RecordingDevice::clear(Rgba8 c) {
  // The colour is packed with red in the top byte and alpha in the lowest: r 0x11, g 0x22, b 0x33,
  // a 0x44 become 0x11223344. Without a target the call is still logged but no fill changes.
  if (target_ != kNoTexture && target_ <= pictures_.size())
    pictures_[target_ - 1].fill = (std::uint32_t(c.r) << 24) | (std::uint32_t(c.g) << 16) | (c.b << 8) | c.a;
  calls.push_back("clear");
}

void RecordingDevice::geometry(TextureId tex, const Vertex*, int count, DeviceBlend) {
  calls.push_back("geometry " + std::to_string(count) + (tex != kNoTexture ? " textured" : ""));
}

void RecordingDevice::copy(TextureId tex, RectI, RectF, double, PointF, int, Rgba8, DeviceBlend) {
  calls.push_back("copy " + std::to_string(tex));
}

void RecordingDevice::lines(const PointF*, int count, bool, Rgba8, DeviceBlend) {
  calls.push_back("lines " + std::to_string(count));
}

void RecordingDevice::points(const PointF*, int count, Rgba8, DeviceBlend) {
  calls.push_back("points " + std::to_string(count));
}

bool RecordingDevice::read_pixels(RectI r, std::uint32_t* out) {
  // A failed read leaves out untouched and adds no line to the log.
  if (target_ == kNoTexture || target_ > pictures_.size()) return false;
  // The position of r plays no part, since the picture has one colour. The caller must provide
  // room for w * h values; the cast makes the multiplication happen in std::size_t.
  std::fill(out, out + std::size_t(r.w) * r.h, pictures_[target_ - 1].fill);
  calls.push_back("read " + std::to_string(target_));
  return true;
}

void RecordingDevice::show(TextureId picture) { calls.push_back("show " + std::to_string(picture)); }

std::size_t RecordingDevice::live() const {
  // Destroyed pictures stay in the list to keep ids stable, so the list's size would count too
  // many.
  return std::count_if(pictures_.begin(), pictures_.end(), [](const Picture& p) { return p.alive; });
}

std::vector<std::string>& platform_calls() {
  // Created at the first call and kept for the whole process, so lines from earlier tests remain
  // until a test clears them.
  static std::vector<std::string> calls;
  return calls;
}

std::string null_reply_body(const std::string& url) { return "reply to " + url; }

namespace {

class AnsweringHttpClient final : public HttpClient {
 public:
  // The reply is built here with the handle that is returned, which lets the caller match the two
  // after a later poll.
  HttpHandle send(HttpRequest request) override {
    const HttpHandle handle = next_http_handle();
    platform_calls().push_back("send " + request.method + " " + request.url);
    HttpResult r;
    r.handle = handle;
    r.transfer = HttpTransfer::complete;
    r.http_status = 200;
    r.url = request.url;
    r.body = null_reply_body(request.url);
    waiting_.push_back(std::move(r));
    return handle;
  }
  std::vector<HttpResult> poll() override {
    // The results are copied out before the queue is emptied, so each reply is handed out once.
    std::vector<HttpResult> out(waiting_.begin(), waiting_.end());
    waiting_.clear();
    return out;
  }
  void cancel(HttpHandle handle) override {
    // A cancelled request's reply is dropped before it can be polled. A handle that is not waiting
    // matches nothing, and the erase then removes an empty range.
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [&](const HttpResult& r) { return r.handle == handle; }),
                   waiting_.end());
  }
  std::size_t in_flight() const override { return waiting_.size(); }
  void wait(double) override {}
  void set_log_sink(HttpLogSink) override {}

 private:
  std::deque<HttpResult> waiting_;
};

// Every character is a glyph of face 0 numbered by its code point, 8 pixels wide, drawn as a
// 2 x 2 block.
class RecordingShaper final : public TextShaper {
 public:
  ShapedLine shape(std::string_view line, int) override {
    platform_calls().push_back("shape " + std::string(line));
    ShapedLine out;
    // The loop has no step of its own: utf8_next moves i past the character it reads, which may
    // take several bytes.
    for (std::size_t i = 0; i < line.size();) {
      // The width so far is this glyph's offset, so it must be read before it grows. "Hi" gives
      // offsets 0 and 8 and a final width of 16.
      out.glyphs.push_back({0, static_cast<std::uint32_t>(utf8_next(line, i)), out.width, 0});
      out.width += 8;
    }
    return out;
  }
  GlyphBitmap render(int, std::uint32_t glyph, int) override {
    platform_calls().push_back("render " + std::to_string(glyph));
    GlyphBitmap g;
    g.width = g.height = 2;
    // One byte per pixel, so the count has to match the 2 x 2 size set above.
    g.coverage.assign(4, 255);
    return g;
  }
  int face_for(std::uint32_t) override { return 0; }
};

}  // namespace
}  // namespace test

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions) { return std::make_unique<test::AnsweringHttpClient>(); }
std::unique_ptr<TextShaper> make_text_shaper(std::shared_ptr<const std::vector<unsigned char>>, std::vector<std::string>) {
  return std::make_unique<test::RecordingShaper>();
}
std::vector<std::string> system_fallback_fonts() { return {}; }

std::unique_ptr<Host> make_headless_host(int w, int h) { return std::make_unique<test::NullHost>(w, h); }
std::unique_ptr<Host> make_window_host(const std::string&, int, int) { return nullptr; }
std::optional<std::string> system_clipboard_text() { return std::nullopt; }
bool set_system_clipboard_text(const std::string&) { return false; }
std::string program_folder() { return {}; }
void keep_screen_on() {}
bool open_in_browser(const std::string&) { return false; }
void reap_started_programs() {}
std::unique_ptr<DesktopNotifier> make_desktop_notifier(const std::string&) { return nullptr; }
PictureOffer offer_picture(const std::string&, const std::string&) { return PictureOffer::none; }
void ask_desktop_notification_permission() {}

struct DroppedFiles::Impl {};
DroppedFiles::DroppedFiles() = default;
DroppedFiles::~DroppedFiles() = default;
std::vector<std::string> DroppedFiles::take() { return {}; }

std::unique_ptr<AudioOutput> open_audio_output(int, std::string& why) {
  // The null result comes with its reason, which the caller receives through why.
  why = "the test host has no audio";
  return nullptr;
}

}  // namespace dd
