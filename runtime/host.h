#pragma once
// The host backend under a Game: where pixels go, where input comes from, and the few system
// services the runtime needs (clipboard, audio output, the program's folder).
//
// Drawing goes through the RenderDevice the host provides: a window with a renderer on the
// desktop, a software renderer over an in-memory picture when headless (tests, CI, --headless;
// no display and no audio device needed), a canvas in the browser. The SDL hosts live in
// runtime/sdl/, the browser host in runtime/web/; a build links exactly one of them, which also
// defines the functions at the end of this header.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/render_device.h"

namespace dd {

class Input;
class DesktopNotifier;  // runtime/platform/desktop_notifier.h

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
};

/// A host with no window: a software renderer over a w x h picture.
std::unique_ptr<Host> make_headless_host(int w, int h);
/// A desktop window of w x h pixels (resizable) with a renderer; nullptr when no display can be
/// opened (the caller may fall back to headless).
std::unique_ptr<Host> make_window_host(const std::string& title, int w, int h);

/// The system clipboard's text; nullopt when no system clipboard is reachable (no window system).
std::optional<std::string> system_clipboard_text();
/// Replaces the system clipboard's text; false when no system clipboard is reachable.
bool set_system_clipboard_text(const std::string& text);
/// The folder the program was started from, ending in '/'; "" when unknown.
std::string program_folder();
/// Keeps the screen from dimming or locking while the game runs.
void keep_screen_on();
/// Opens an address in the system's browser (a new tab in the browser build) without a shell;
/// false when that could not be started.
bool open_in_browser(const std::string& url);
/// Collects programs open_in_browser started that have finished (nothing where none are started).
void reap_started_programs();
/// The desktop's notification service for this program; nullptr where the host has none.
std::unique_ptr<DesktopNotifier> make_desktop_notifier(const std::string& app_name);

/// Asks the player to allow this program's desktop notifications where the system asks first (the
/// browser, once per site, only from a player's press); nothing elsewhere.
void ask_desktop_notification_permission();

/// How the host handed a picture to the player.
enum class PictureOffer {
  none,         ///< the host has no way of its own (a desktop keeps it in the pictures folder)
  share_sheet,  ///< the system's share sheet was opened with the picture
  download,     ///< the picture was downloaded under the offered name
  failed,       ///< the host's way failed (the file could not be read)
};
/// Hands the picture file at `path` to the player the host's own way, as a file named `name`
/// (the browser: its share sheet where it shares files, else a download).
PictureOffer offer_picture(const std::string& path, const std::string& name);

/// Paths of files the player dropped on the window, collected from its construction on.
class DroppedFiles {
 public:
  DroppedFiles();
  ~DroppedFiles();
  DroppedFiles(const DroppedFiles&) = delete;
  DroppedFiles& operator=(const DroppedFiles&) = delete;
  /// The paths dropped since the last call, oldest first.
  std::vector<std::string> take();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dd
