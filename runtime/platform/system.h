#pragma once
// The system services a host gives the runtime: clipboard, the program's folder, the screen saver,
// the browser, desktop notifications, handing a picture to the player and dropped files. The
// platform a build links (runtime/desktop/ or runtime/web/) defines them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dd {

class DesktopNotifier;  // runtime/platform/desktop_notifier.h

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
