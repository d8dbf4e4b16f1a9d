/*
 * Sends desktop notifications over a private D-Bus connection and reports the tags of those the
 * user clicked. show() opens the bus on first use and sends Notify without waiting for the answer,
 * filing the tag under the serial of the call. poll() later meets the reply with that serial,
 * files the tag under the id the service chose, and turns an ActionInvoked signal for that id back
 * into the tag. Clicks therefore surface only while poll() keeps being called.
 */
#include "runtime/desktop/freedesktop_notifier.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>

#include "runtime/host.h"
#include "runtime/log/log.h"

namespace dd {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Notifications still open after this many are forgotten oldest first, so a long session
// cannot grow the table without end.
constexpr std::size_t kRemembered = 64;

// Between calls bus_ is either null or a registered connection on which a notification service was
// found. Once failed_ is set it stays set, so later show() calls return false without touching the
// bus.
class FreedesktopNotifier final : public DesktopNotifier {
 public:
  FreedesktopNotifier(std::string app_name, std::string address)
      : app_name_(std::move(app_name)), address_(std::move(address)) {}

  ~FreedesktopNotifier() override {
    // libdbus requires a private connection to be closed before its last reference is dropped;
    // unref alone is not enough.
    if (bus_) {
      dbus_connection_close(bus_);
      dbus_connection_unref(bus_);
    }
  }

  bool show(const std::string& title, const std::string& text, const std::string& tag) override {
    if (!open()) return false;
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (!call) return false;
    const char* app = app_name_.c_str();
    const char* icon = "";
    const char* summary = title.c_str();
    const char* body = text.c_str();
    // Zero asks for a new notification rather than the replacement of an earlier one, and the
    // timeout of -1 leaves the expiry to the service.
    dbus_uint32_t replaces = 0;
    dbus_int32_t timeout = -1;
    DBusMessageIter args, actions, hints;
    dbus_message_iter_init_append(call, &args);
    // The arguments must go in the order of the Notify signature, susssasa{sv}i: name, replaced
    // id, icon, summary, body, actions, hints, timeout. Appending takes the address of each value,
    // hence the local pointers for strings. The first append that fails leaves ok false and the
    // message is not sent.
    bool ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
    // One action, "default": what a click on the notification itself invokes.
    const char* action_key = "default";
    const char* action_label = "Open";
    ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
         dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &action_key) &&
         dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &action_label) &&
         dbus_message_iter_close_container(&args, &actions) &&
         dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
         dbus_message_iter_close_container(&args, &hints) &&
         dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    dbus_uint32_t serial = 0;
    ok = ok && dbus_connection_send(bus_, call, &serial);
    // A queued message is held by the connection's own reference, so ours is dropped here whether
    // or not the send worked.
    dbus_message_unref(call);
    if (!ok) {
      log_line("PLAT: cannot send a desktop notification");
      return false;
    }
    dbus_connection_flush(bus_);
    // The reply names the service's id of the notification; it is read by poll().
    pending_[serial] = tag;
    while (pending_.size() > kRemembered) pending_.erase(pending_.begin());
    return true;
  }

  std::vector<std::string> poll() override {
    std::vector<std::string> clicked;
    if (!bus_) return clicked;
    // A timeout of 0 moves whatever the socket has ready and returns at once, so an idle bus does
    // not hold up the caller.
    dbus_connection_read_write(bus_, 0);
    while (DBusMessage* m = dbus_connection_pop_message(bus_)) {
      const int type = dbus_message_get_type(m);
      if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        // A reply to Notify gives the service's id of the notification shown.
        auto it = pending_.find(dbus_message_get_reply_serial(m));
        // Replies to other calls, or to a Notify already pushed out of pending_, have no entry and
        // are ignored.
        if (it != pending_.end()) {
          dbus_uint32_t id = 0;
          if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
              dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID))
            remember(id, it->second);
          else
            log_line("PLAT: the desktop notification service refused a notification");
          // The entry goes only after remember() has copied the tag, which it receives by
          // reference into this map. A refused notification is dropped here too.
          pending_.erase(it);
        }
      } else if (dbus_message_is_signal(m, kInterface, "ActionInvoked") && from_service(m)) {
        dbus_uint32_t id = 0;
        const char* key = nullptr;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) &&
            std::string_view(key) == "default") {
          // The tag stays in the table after a click; it goes when the service reports the
          // notification closed or when newer ones push it out.
          if (auto t = tags_.find(id); t != tags_.end()) clicked.push_back(t->second);
        }
      } else if (dbus_message_is_signal(m, kInterface, "NotificationClosed") && from_service(m)) {
        dbus_uint32_t id = 0;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) forget(id);
      }
      dbus_message_unref(m);
    }
    return clicked;
  }

 private:
  bool open() {
    if (bus_) return true;
    if (failed_) return false;
    DBusError err;
    dbus_error_init(&err);
    if (address_.empty()) {
      bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    } else {
      // Unlike dbus_bus_get_private, opening by address does not register with the bus, and a
      // connection must be registered before it can send other messages.
      bus_ = dbus_connection_open_private(address_.c_str(), &err);
      if (bus_ && !dbus_bus_register(bus_, &err)) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
        bus_ = nullptr;
      }
    }
    if (bus_) {
      // Connections from dbus_bus_get_private end the whole process when the bus goes away unless
      // this is turned off.
      dbus_connection_set_exit_on_disconnect(bus_, false);
      // Passing err makes this wait for the bus to answer, so a rejected rule is seen below and
      // handled like a failed connection.
      dbus_bus_add_match(bus_, "type='signal',interface='org.freedesktop.Notifications'", &err);
      if (!dbus_error_is_set(&err) && !has_service()) {
        log_line("PLAT: no desktop notification service on the session bus; desktop notifications are off");
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
        bus_ = nullptr;
        failed_ = true;
        return false;
      }
    }
    if (!bus_ || dbus_error_is_set(&err)) {
      log_line(std::string("PLAT: no session bus; desktop notifications are off (") +
               (dbus_error_is_set(&err) ? err.message : "unknown") + ")");
      dbus_error_free(&err);
      if (bus_) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
        bus_ = nullptr;
      }
      failed_ = true;
      return false;
    }
    return true;
  }

  // The bus name of the service now, so signals from other senders are ignored.
  bool has_service() {
    DBusError err;
    dbus_error_init(&err);
    // Asks only about a current owner: a service the bus could start on demand but has not started
    // counts as absent, and open() then gives up for good.
    const bool has = dbus_bus_name_has_owner(bus_, kService, &err);
    dbus_error_free(&err);
    if (has) owner_ = owner_of_service();
    return has;
  }

  std::string owner_of_service() {
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetNameOwner");
    if (!call) return {};
    const char* name = kService;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusError err;
    dbus_error_init(&err);
    // Waits up to 2000 ms for the bus. On a timeout or an error the result stays empty, which
    // matches no sender, so from_service() rejects the signal.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, call, 2000, &err);
    dbus_message_unref(call);
    std::string owner;
    const char* unique = nullptr;
    if (reply && dbus_message_get_args(reply, &err, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID)) owner = unique;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&err);
    return owner;
  }

  bool from_service(DBusMessage* m) {
    const char* sender = dbus_message_get_sender(m);
    if (!sender) return false;
    // The service may have been restarted since the bus was opened.
    if (owner_ != sender) owner_ = owner_of_service();
    return owner_ == sender;
  }

  void remember(dbus_uint32_t id, const std::string& tag) {
    tags_[id] = tag;
    order_.push_back(id);
    // When the 65th id arrives the first one leaves, together with its tag; a click on that
    // notification then reports nothing.
    while (order_.size() > kRemembered) {
      tags_.erase(order_.front());
      order_.pop_front();
    }
  }

  // The id stays in order_ and still counts towards kRemembered until it reaches the front, where
  // erasing an absent tag does nothing.
  void forget(dbus_uint32_t id) { tags_.erase(id); }

  std::string app_name_, address_;
  DBusConnection* bus_ = nullptr;
  bool failed_ = false;
  std::string owner_;
  std::map<dbus_uint32_t, std::string> pending_;  // serial of a Notify call -> its tag
  std::map<dbus_uint32_t, std::string> tags_;
  std::deque<dbus_uint32_t> order_;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_freedesktop_notifier(std::string app_name, std::string bus_address) {
  return std::make_unique<FreedesktopNotifier>(std::move(app_name), std::move(bus_address));
}

std::unique_ptr<DesktopNotifier> make_desktop_notifier(const std::string& app_name) {
  return make_freedesktop_notifier(app_name);
}

}  // namespace dd
