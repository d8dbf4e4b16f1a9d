#pragma once
// The host backend under a Game: where pixels go, where input comes from, and the few system
// services the runtime needs (clipboard, audio output, the program's folder).
//
// Drawing goes through the RenderDevice the host provides: a window with a renderer on the
// desktop, a software renderer over an in-memory picture when headless (tests, CI, --headless;
// no display and no audio device needed), a canvas in the browser. The SDL hosts live in the
// desktop platform (runtime/desktop/), the browser host in runtime/web/; a build links exactly
// one platform, which also defines the system services of runtime/platform/system.h, the HTTP
// client and the text shaper.

#include <memory>
#include <string>

#include "runtime/platform/system.h"
#include "runtime/render_device.h"

namespace dd {

class Input;

class Host {
 public:
  virtual ~Host() = default;
  /// The device every draw goes through (valid for the host's life).
  virtual RenderDevice& device() = 0;
  /// Output size in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  /// Resizes the output (window or picture); the device stays valid.
  virtual void set_size(int w, int h) = 0;
  /// Moves pending window and input events into `input`; false once the player closed the window.
  /// Sets resized when the output size changed.
  virtual bool pump(Input& input, bool& resized) = 0;
  /// Waits so that frames run at fps (no wait when headless).
  virtual void pace(int fps) = 0;
  /// True when there is no window.
  virtual bool headless() const = 0;
  /// Shows / hides the system's text input (on-screen keyboard on phones).
  virtual void set_text_input(bool on) = 0;
  /// True once after the device lost the contents of its target pictures (a device reset):
  /// every surface is then gone and surface_exists answers false, so the game redraws them.
  virtual bool take_targets_lost() { return false; }
  /// Moves the window on the screen (hosts without a window ignore it).
  virtual void set_position(int x, int y) {}
  /// True while the window has the keyboard focus (always true without a window).
  virtual bool has_focus() const { return true; }
  /// Brings the window to the front and gives it the focus (hosts without a window ignore it).
  virtual void raise() {}
  /// Hands a line to the player's screen reader (the browser's live region; others ignore it).
  virtual void announce(const std::string& text) {}
};

/// A host with no window: a software renderer over a w x h picture.
std::unique_ptr<Host> make_headless_host(int w, int h);
/// A desktop window of w x h pixels (resizable) with a renderer; nullptr when no display can be
/// opened (the caller may fall back to headless).
std::unique_ptr<Host> make_window_host(const std::string& title, int w, int h);

}  // namespace dd
