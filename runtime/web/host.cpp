// The browser host: the page's canvas (drawn with WebGL), its input events, its text field,
// the clipboard text it last saw pasted, Web Audio, the page's focus, the live region a screen
// reader reads, and pictures handed to the player through the browser's share sheet or as a
// download.
#include <emscripten.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/host.h"
#include "runtime/input.h"
#include "runtime/log/log.h"
#include "runtime/sound/audio_output.h"
#include "runtime/sound/sound.h"
#include "runtime/web/device.h"

namespace dd {
namespace {

// clang-format off
EM_JS(void, js_install, (), { Module.dd.install(); });
EM_JS(int, js_fit_canvas, (), { return Module.dd.fitCanvas() ? 1 : 0; });
EM_JS(int, js_canvas_width, (), { return Module.dd.canvas().width; });
EM_JS(int, js_canvas_height, (), { return Module.dd.canvas().height; });
// Events wait while a press reads the clipboard first.
EM_JS(int, js_event_count, (), { return Module.dd.holding ? 0 : Module.dd.events.length; });
// Takes the oldest event: kind returned; x, y, key written; its text into text (cap bytes).
EM_JS(int, js_take_event, (double* x, double* y, int* key, char* text, int cap), {
  var e = Module.dd.events.shift();
  HEAPF64[x >> 3] = e[1];
  HEAPF64[y >> 3] = e[2];
  HEAP32[key >> 2] = e[3];
  stringToUTF8(e[4], text, cap);
  return e[0];
});
EM_JS(void, js_set_text_input, (int on), { Module.dd.setTextInput(on); });
// 1 while the WebGL context is lost, 2 once it is back (then cleared), 0 otherwise.
EM_JS(int, js_take_context_state, (), {
  var d = Module.dd;
  if (d.contextRestored) {
    d.contextRestored = false;
    d.contextLost = false;
    return 2;
  }
  return d.contextLost ? 1 : 0;
});
EM_JS(int, js_page_hidden, (), { return document.hidden ? 1 : 0; });
EM_JS(void, js_persist, (), { Module.dd.persist(); });
EM_JS(char*, js_clipboard, (), {
  var s = Module.dd.clipboard || "";
  var n = lengthBytesUTF8(s) + 1, p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});
EM_JS(void, js_set_clipboard, (const char* text), {
  var s = UTF8ToString(text);
  Module.dd.clipboard = s;
  if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(s).catch(function () {});
});
EM_JS(void, js_keep_screen_on, (), {
  if (navigator.wakeLock && navigator.wakeLock.request) navigator.wakeLock.request('screen').catch(function () {});
});
EM_JS(int, js_open, (const char* url), {
  window.open(UTF8ToString(url), "_blank", "noopener");
  return 1;
});
EM_JS(int, js_has_focus, (), { return document.hasFocus() && document.visibilityState === 'visible' ? 1 : 0; });
EM_JS(void, js_raise, (), { window.focus(); });
EM_JS(void, js_ask_notification_permission, (), {
  if (typeof Notification === 'function' && Notification.permission === 'default' && Notification.requestPermission)
    Promise.resolve(Notification.requestPermission()).catch(function () {});
});
// 1: the share sheet was opened with the picture; 2: it was downloaded; 0: the file is unreadable.
EM_JS(int, js_offer_picture, (const char* path, const char* name), {
  var bytes;
  try { bytes = FS.readFile(UTF8ToString(path)); } catch (e) { return 0; }
  var fileName = UTF8ToString(name);
  var download = function () {
    var url = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
    var a = document.createElement('a');
    a.href = url;
    a.download = fileName;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  };
  var file = typeof File === 'function' ? new File([bytes], fileName, {type: 'image/png'}) : null;
  if (file && navigator.share && navigator.canShare && navigator.canShare({files: [file]})) {
    navigator.share({files: [file]}).catch(function (e) {
      // Closing the sheet is the player's answer; a refusal of the browser's falls back to a download.
      if (!e || e.name !== 'AbortError') download();
    });
    return 1;
  }
  download();
  return 2;
});
EM_JS(void, js_prepare_clip, (int id, int rate, const std::int16_t* samples, int count), {
  Module.dd.prepareClip(id, rate, samples, count);
});
EM_JS(void, js_release_clip, (int id), { delete Module.dd.clips[id]; });
EM_JS(void, js_play, (int channel, int id, int loop), { Module.dd.play(channel, id, loop); });
EM_JS(void, js_halt, (int channel), { Module.dd.halt(channel); });
// Into the page's live region, for the player's screen reader.
EM_JS(void, js_announce, (const char* text), { Module.dd.announce(UTF8ToString(text)); });
EM_JS(int, js_playing, (int channel), { return Module.dd.playing(channel) ? 1 : 0; });
// clang-format on

// The save folder is written through files; the browser keeps it once it is copied to
// IndexedDB, which happens about once a second and when the page is hidden or closed.
constexpr int kPersistEveryFrames = 30;

class WebHost final : public Host {
 public:
  WebHost() : device_("#canvas") {
    js_install();
    js_fit_canvas();
    w_ = js_canvas_width();
    h_ = js_canvas_height();
    device_.set_output_size(w_, h_);
  }
  RenderDevice& device() override { return device_; }
  int width() const override { return w_; }
  int height() const override { return h_; }
  // The page decides the canvas's size (it fills the window); the game follows it.
  void set_size(int, int) override {}
  bool pump(Input& input, bool& resized) override {
    resized = false;
    follow_page();
    if (js_fit_canvas()) {
      w_ = js_canvas_width();
      h_ = js_canvas_height();
      device_.set_output_size(w_, h_);
      resized = true;
    }
    char text[256];
    while (js_event_count() > 0) {
      double x = 0, y = 0;
      int key = 0;
      switch (js_take_event(&x, &y, &key, text, sizeof text)) {
        case 1: input.push_press(x, y); break;
        case 2: input.push_release(x, y); break;
        case 3: input.push_move(x, y); break;
        case 4: input.push_key_down(key); break;
        case 5: input.push_key_up(key); break;
        case 6: input.push_text(text); break;
        default: break;
      }
    }
    if (++frames_ % kPersistEveryFrames == 0) js_persist();
    return true;
  }
  void pace(int) override {}  // the page's animation frames set the pace
  bool headless() const override { return false; }
  bool take_targets_lost() override { return std::exchange(targets_lost_, false); }
  void set_text_input(bool on) override { js_set_text_input(on ? 1 : 0); }
  bool has_focus() const override { return js_has_focus() != 0; }
  // Browsers bring a page forward only on a click of the player's (a notification's click).
  void raise() override { js_raise(); }
  void announce(const std::string& text) override { js_announce(text.c_str()); }

 private:
  // A lost context draws nothing until the browser gives it back, and the page takes no input
  // meanwhile (a tap on a black screen is not the player's answer to anything); a hidden page
  // draws nothing. Pictures drawn into start empty after either: the game makes them again.
  void follow_page() {
    switch (js_take_context_state()) {
      case 1:
        if (!lost_) log_line("GFX: the WebGL context was lost; drawing and input wait until it comes back");
        lost_ = true;
        device_.pause();
        break;
      case 2:
        lost_ = false;
        device_.restore();
        targets_lost_ = true;
        break;
      default: break;
    }
    const bool hidden = js_page_hidden() != 0;
    if (hidden && !hidden_) device_.pause();
    if (!hidden && hidden_ && !lost_) {
      device_.resume();
      targets_lost_ = true;
    }
    hidden_ = hidden;
    if (!hidden_ && !lost_ && device_.paused()) device_.resume();
  }

  web::Device device_;
  bool lost_ = false, hidden_ = false, targets_lost_ = false;
  int w_ = 1, h_ = 1;
  long long frames_ = 0;
};

class WebAudio final : public AudioOutput {
 public:
  ClipId prepare(const PcmBuffer& pcm, std::string&) override {
    const ClipId id = next_++;
    js_prepare_clip(static_cast<int>(id), pcm.sample_rate, pcm.samples.data(), static_cast<int>(pcm.samples.size()));
    return id;
  }
  void release(ClipId clip) override { js_release_clip(static_cast<int>(clip)); }
  bool play(int channel, ClipId clip, bool loop, std::string&) override {
    js_play(channel, static_cast<int>(clip), loop ? 1 : 0);
    return true;
  }
  void halt(int channel) override { js_halt(channel); }
  bool playing(int channel) const override { return js_playing(channel) != 0; }

 private:
  ClipId next_ = 1;
};

}  // namespace

// The page has one canvas: headless or not, the game draws on it.
std::unique_ptr<Host> make_headless_host(int, int) { return std::make_unique<WebHost>(); }
std::unique_ptr<Host> make_window_host(const std::string&, int, int) { return std::make_unique<WebHost>(); }

std::optional<std::string> system_clipboard_text() {
  char* text = js_clipboard();
  std::string out = text;
  free(text);
  return out;
}

bool set_system_clipboard_text(const std::string& text) {
  js_set_clipboard(text.c_str());
  return true;
}

std::string program_folder() { return "/"; }
void keep_screen_on() { js_keep_screen_on(); }
bool open_in_browser(const std::string& url) { return js_open(url.c_str()) != 0; }

void ask_desktop_notification_permission() { js_ask_notification_permission(); }

PictureOffer offer_picture(const std::string& path, const std::string& name) {
  switch (js_offer_picture(path.c_str(), name.c_str())) {
    case 1: return PictureOffer::share_sheet;
    case 2: return PictureOffer::download;
    default: return PictureOffer::failed;
  }
}
void reap_started_programs() {}

struct DroppedFiles::Impl {};
DroppedFiles::DroppedFiles() = default;
DroppedFiles::~DroppedFiles() = default;
std::vector<std::string> DroppedFiles::take() { return {}; }

std::unique_ptr<AudioOutput> open_audio_output(int, std::string&) { return std::make_unique<WebAudio>(); }

}  // namespace dd
