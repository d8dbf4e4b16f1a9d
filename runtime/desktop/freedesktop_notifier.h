#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications over D-Bus). Without a session bus or without a service on it,
// nothing is shown and show() answers false; poll() reads what the bus has sent.

#include <memory>
#include <string>

#include "runtime/platform/desktop_notifier.h"

namespace dd {

/// The freedesktop service on the bus at `bus_address` ("" = the session bus of the desktop,
/// from DBUS_SESSION_BUS_ADDRESS). The bus is opened on the first show(); a bus that cannot be
/// opened is logged once and not tried again.
std::unique_ptr<DesktopNotifier> make_freedesktop_notifier(std::string app_name, std::string bus_address = "");

}  // namespace dd
