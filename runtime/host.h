#pragma once
// The host backend under a Game: where pixels go and where input comes from.
//
// Drawing goes through an SDL_Renderer that the host provides: a window with a renderer on the
// desktop, a software renderer over an in-memory picture when headless (tests, CI, --headless;
// no display and no audio device needed). A browser host (a later build) implements the same
// interface over its canvas.

#include <memory>
#include <string>

struct SDL_Renderer;

namespace dd {

class Input;

class Host {
 public:
  virtual ~Host() = default;
  /// The renderer every draw goes through (valid for the host's life).
  virtual SDL_Renderer* renderer() = 0;
  /// Output size in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  /// Resizes the output (window or picture); the renderer stays valid.
  virtual void set_size(int w, int h) = 0;
  /// Moves pending window and input events into `input`; false once the player closed the window.
  /// Sets resized when the output size changed.
  virtual bool pump(Input& input, bool& resized) = 0;
  /// Shows the frame just drawn.
  virtual void present() = 0;
  /// Waits so that frames run at fps (no wait when headless).
  virtual void pace(int fps) = 0;
  /// True when there is no window.
  virtual bool headless() const = 0;
  /// Shows / hides the system's text input (on-screen keyboard on phones).
  virtual void set_text_input(bool on) = 0;
  /// True once after the renderer lost the contents of its target textures (a device reset):
  /// every surface is then gone and surface_exists answers false, so the game redraws them.
  virtual bool take_targets_lost() { return false; }
  /// Moves the window on the screen (hosts without a window ignore it).
  virtual void set_position(int x, int y) {}
  /// True while the window has the keyboard focus (always true without a window).
  virtual bool has_focus() const { return true; }
  /// Brings the window to the front and gives it the focus (hosts without a window ignore it).
  virtual void raise() {}
};

/// A host with no window: a software renderer over a w x h picture.
std::unique_ptr<Host> make_headless_host(int w, int h);
/// A desktop window of w x h pixels (resizable) with a renderer; nullptr when no display can be
/// opened (the caller may fall back to headless).
std::unique_ptr<Host> make_window_host(const std::string& title, int w, int h);

}  // namespace dd
