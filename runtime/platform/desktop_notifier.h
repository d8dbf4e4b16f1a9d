#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications over D-Bus). Without a session bus or without a service on it,
// nothing is shown and show() answers false.
//
// Everything runs on the game thread without blocking: show() sends the call and returns;
// poll() reads what the bus has sent and hands out the tags of the notifications the player
// clicked (the "default" action).

#include <memory>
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

/// The freedesktop service on the bus at `bus_address` ("" = the session bus of the desktop,
/// from DBUS_SESSION_BUS_ADDRESS). The bus is opened on the first show(); a bus that cannot be
/// opened is logged once and not tried again. Part of the desktop hosts (runtime/sdl/), which
/// hand it out as make_desktop_notifier (runtime/platform/system.h).
std::unique_ptr<DesktopNotifier> make_freedesktop_notifier(std::string app_name, std::string bus_address = "");

}  // namespace dd
