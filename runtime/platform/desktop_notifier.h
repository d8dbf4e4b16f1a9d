#pragma once
// The notifier a platform gives the runtime: the freedesktop notification service over D-Bus on
// the desktop (runtime/desktop/), the page's notifications in the browser build (runtime/web/).
// The platform hands it out as make_desktop_notifier (runtime/platform/system.h).
//
// Everything runs on the game thread without blocking: show() sends the call and returns;
// poll() hands out the tags of the notifications the player clicked (the "default" action).

#include <string>
#include <vector>

namespace dd {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  /// Shows a notification (title as the summary, text as the body, both plain text); false
  /// when no notification service can be reached.
  virtual bool show(const std::string& title, const std::string& text, const std::string& tag) = 0;
  /// Tags of the notifications clicked since the last call, in order.
  virtual std::vector<std::string> poll() = 0;
};

}  // namespace dd
