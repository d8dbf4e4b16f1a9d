// Desktop window host and headless host over SDL2.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <utility>

#include "runtime/host.h"
#include "runtime/input.h"
#include "runtime/log/log.h"
#include "runtime/desktop/device.h"

namespace dd {
namespace {

// Both Enter keys become one key. Every other keycode is passed on by number, so Key has to keep
// SDL's keycode values.
Key key_from_sdl(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return kKeyEnter;
    default:
      return static_cast<Key>(k);
  }
}

// Draws with SDL's software renderer and no window. pump() never reports a quit or a resize and
// pace() never waits, so frames run as fast as the caller makes them.
class HeadlessHost final : public Host {
 public:
  HeadlessHost(int w, int h) { make(w, h); }
  ~HeadlessHost() override {
    // Textures belong to the renderer and the renderer draws into the surface without owning it,
    // so they must go in this order.
    device_->destroy_all();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
  }
  RenderDevice& device() override { return *device_; }
  int width() const override { return w_; }
  int height() const override { return h_; }
  void set_size(int w, int h) override {
    // The software renderer draws into one surface; a new size needs a new surface, but the
    // renderer (and every texture made with it) must stay, so we draw into target textures
    // and keep the small backing surface as it is: only the reported size changes.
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
  void make(int w, int h) {
    w_ = w;
    h_ = h;
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface_) log_line(std::string("GFX: cannot make the headless picture: ") + SDL_GetError());
    renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
    if (!renderer_) log_line(std::string("GFX: cannot make the software renderer: ") + SDL_GetError());
    DD_ASSERT(renderer_ != nullptr);
    device_ = std::make_unique<sdl::Device>(renderer_);
  }
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<sdl::Device> device_;
  int w_ = 0, h_ = 0;
};

// A window with its renderer and input. Use it only after open() has returned true: the other
// methods take window_ and renderer_ as present. The destructor copes with an open() that stopped
// halfway, by testing each part.
class WindowHost final : public Host {
 public:
  bool open(const std::string& title, int w, int h) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      log_line(std::string("GFX: no display: ") + SDL_GetError());
      return false;
    }
    // Set only once the subsystems are up, so the destructor gives back exactly what was taken.
    video_ = true;
    // A portrait design size is taller than most desktop screens: shrink to fit, same shape.
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      // One factor for both sides keeps the shape, and the 1.0 means a window is never enlarged.
      // For 720 x 1280 on a usable 1920 x 1040, the height gives 0.92 * 1040 / 1280 = 0.7475, so
      // the window becomes 538 x 956.
      const double k = std::min({1.0, 0.92 * usable.w / w, 0.92 * usable.h / h});
      w = std::max(16, static_cast<int>(w * k));
      h = std::max(16, static_cast<int>(h * k));
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      log_line(std::string("GFX: cannot open a window: ") + SDL_GetError());
      return false;
    }
    // The GPU renderer must support target textures; if none can be made, the software renderer is
    // tried before giving up.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      log_line(std::string("GFX: cannot make a renderer: ") + SDL_GetError());
      return false;
    }
    device_ = std::make_unique<sdl::Device>(renderer_);
    update_size();
    last_ = SDL_GetPerformanceCounter();
    return true;
  }
  ~WindowHost() override {
    if (device_) device_->destroy_all();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  RenderDevice& device() override { return *device_; }
  int width() const override { return w_; }
  int height() const override { return h_; }
  void set_size(int w, int h) override {
    SDL_SetWindowSize(window_, w, h);
    update_size();
  }
  // Empties the whole event queue on each call. A quit does not stop the loop, so input queued
  // behind it is still delivered before false is returned.
  bool pump(Input& input, bool& resized) override {
    resized = false;
    SDL_Event e;
    bool open = true;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          open = false;
          break;
        case SDL_WINDOWEVENT:
          // SDL sends this for sizes set by the program as well as by the user, so set_size() also
          // leads to a reported resize.
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            update_size();
            resized = true;
          }
          break;
        case SDL_MOUSEBUTTONDOWN:
          // SDL gives the mouse in window units, while width() and height() are in output pixels.
          // With an 800 wide window and 1600 pixels of output, kx_ is 2 and a press at x = 100
          // arrives as 200.
          if (e.button.button == SDL_BUTTON_LEFT) input.push_press(e.button.x * kx_, e.button.y * ky_);
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT) input.push_release(e.button.x * kx_, e.button.y * ky_);
          break;
        case SDL_MOUSEMOTION:
          input.push_move(e.motion.x * kx_, e.motion.y * ky_);
          break;
        case SDL_KEYDOWN:
          // Repeats of a held key are dropped, except for Backspace, so that holding it keeps
          // deleting.
          if (!e.key.repeat || e.key.keysym.sym == SDLK_BACKSPACE) input.push_key_down(key_from_sdl(e.key.keysym.sym));
          break;
        case SDL_KEYUP:
          input.push_key_up(key_from_sdl(e.key.keysym.sym));
          break;
        case SDL_TEXTINPUT:
          input.push_text(e.text.text);
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          // The flag outlives this call and stays set until take_targets_lost() reads and clears
          // it.
          targets_lost_ = true;
          break;
        default:
          break;
      }
    }
    return open;
  }
  void pace(int fps) override {
    const Uint64 freq = SDL_GetPerformanceFrequency();
    // The length of a frame in counter ticks; a rate of zero or less falls back to 30 frames a
    // second.
    const Uint64 period = freq / static_cast<Uint64>(fps > 0 ? fps : 30);
    Uint64 now = SDL_GetPerformanceCounter();
    if (now - last_ < period) {
      // Rounded down to whole milliseconds, with the loop below spinning through the rest. At 60
      // fps with 10 ms used, about 6.67 ms remain: 6 are slept and 0.67 spun.
      const Uint64 wait_ms = (period - (now - last_)) * 1000 / freq;
      if (wait_ms > 0) SDL_Delay(static_cast<Uint32>(wait_ms));
      while (SDL_GetPerformanceCounter() - last_ < period) {
      }
      // Advances by exactly one period instead of to the current time, so a sleep that ran long
      // shortens the next wait and the average rate holds.
      last_ += period;
    } else {
      last_ = now;  // a slow frame: start counting again rather than rushing to catch up
    }
  }
  bool headless() const override { return false; }
  bool take_targets_lost() override { return std::exchange(targets_lost_, false); }
  void set_position(int x, int y) override { SDL_SetWindowPosition(window_, x, y); }
  bool has_focus() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }
  void raise() override {
    // A minimised window has to be brought back before raising it can put it in front.
    SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
  }
  void set_text_input(bool on) override {
    // Typed text keeps arriving from a physical keyboard either way; only a screen keyboard
    // (touch devices) is shown and hidden.
    if (!SDL_HasScreenKeyboardSupport()) return;
    if (on)
      SDL_StartTextInput();
    else
      SDL_StopTextInput();
  }

 private:
  // Needs both the window and the renderer. It must run after every size change, or the mouse
  // scale no longer fits the picture; a window side of zero gives a scale of 1 instead of a
  // division by zero.
  void update_size() {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &w_, &h_);
    kx_ = ww > 0 ? double(w_) / ww : 1;
    ky_ = wh > 0 ? double(h_) / wh : 1;
  }
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<sdl::Device> device_;
  int w_ = 0, h_ = 0;
  double kx_ = 1, ky_ = 1;
  Uint64 last_ = 0;
  bool targets_lost_ = false;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(int w, int h) { return std::make_unique<HeadlessHost>(w, h); }

std::unique_ptr<Host> make_window_host(const std::string& title, int w, int h) {
  auto host = std::make_unique<WindowHost>();
  // A failed open() has already logged its reason; returning here destroys the half-made host,
  // which releases whatever it had acquired.
  if (!host->open(title, w, h)) return nullptr;
  return host;
}

}  // namespace dd
