#pragma once
// Platform services: which platform the game acts as, the clipboard, opening an address in the
// browser, a non-blocking message box and local notifications.
//
// Everything is polled from the game thread: show_message() and schedule_notification() return
// at once; answers and due notifications are handed out by poll_messages() / poll_notifications().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dd {

enum class PlatformName { desktop, android, ios, browser };

/// "desktop", "Android", "iOS", "browser".
std::string_view platform_label(PlatformName name);
/// Inverse of platform_label (case-insensitive); nullopt for anything else.
std::optional<PlatformName> parse_platform_name(std::string_view text);

/// Seconds on some clock (for notification due times); replaceable in tests.
using PlatformClock = std::function<double()>;
/// Starts a program with the given argv (argv[0] is looked up in PATH); true when it started.
using ProgramLauncher = std::function<bool(const std::vector<std::string>& argv)>;

/// One message box. Ids start at 1 and never repeat.
struct MessageBox {
  std::int64_t id = 0;
  std::string text;
};
/// The player's answer to a message box: acknowledged (OK pressed, or closed).
struct MessageAnswer {
  std::int64_t id = 0;
  bool acknowledged = true;
};

/// A local notification as scheduled.
struct LocalNotification {
  std::string id;       ///< the caller's identifier; scheduling the same id replaces the old one
  std::string title;
  std::string text;
  std::string data;     ///< free text handed back on delivery (the game puts JSON here)
  double due_s = 0;     ///< clock time at which it is delivered
};

struct PlatformOptions {
  PlatformName name = PlatformName::desktop;
  /// Use the system clipboard when the host reaches one (a window system); otherwise an in-memory one.
  bool system_clipboard = true;
  /// Starts the browser (given {"xdg-open", address}); default: the host's open_in_browser (on the
  /// desktop a posix_spawn of xdg-open with the address as one argument).
  ProgramLauncher launcher;
  /// Clock for notification due times; default: a steady clock in seconds.
  PlatformClock clock;
  /// Message boxes are acknowledged by the next poll_messages() unless a presenter (the Game's
  /// on-screen box, a test) takes them with take_pending_messages() and answers with
  /// answer_message(). A Game turns this off unless its GameOptions ask for it.
  bool auto_acknowledge_messages = true;
};

/// Log line sink for platform lines ("PLAT: ...").
using PlatformLogSink = std::function<void(const std::string& line)>;

class Platform {
 public:
  explicit Platform(PlatformOptions options = {});
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  /// The platform the game acts as; settable so tests can act as a phone or a browser.
  PlatformName name() const;
  void set_name(PlatformName name);
  /// True on Android and iOS.
  bool is_phone() const;

  /// Clipboard text ("" when empty or unavailable).
  std::string clipboard_text() const;
  /// Replaces the clipboard text.
  void set_clipboard_text(std::string text);

  /// True for an address the browser may open: http://, https:// or mailto: (any case), with
  /// something after the scheme and no control characters or spaces.
  static bool is_openable_url(std::string_view url);
  /// Opens the address in the browser; false (and a log line) for a refused address or when the
  /// browser could not be started. The address is passed as one argument, never through a shell.
  bool open_url(std::string_view url);

  /// Shows a message box without waiting; returns its id. The answer comes from poll_messages().
  std::int64_t show_message(std::string text);
  /// Message boxes shown and not yet taken by a presenter (auto-acknowledge off only).
  std::vector<MessageBox> take_pending_messages();
  /// Records the player's answer to a message box (from the presenter).
  void answer_message(std::int64_t id, bool acknowledged = true);
  /// Answers that arrived since the last call.
  std::vector<MessageAnswer> poll_messages();

  /// Schedules a notification delay_s seconds from now, replacing one with the same id.
  void schedule_notification(std::string id, std::string title, std::string text,
                             std::string data, double delay_s);
  /// Cancels a scheduled notification; unknown ids are ignored.
  void cancel_notification(std::string_view id);
  /// Notifications scheduled and not yet delivered, in due order.
  std::vector<LocalNotification> scheduled_notifications() const;
  /// Notifications that have come due since the last call (removed from the schedule), in due
  /// order. Desktop keeps them in memory: only those due while the game runs are delivered.
  std::vector<LocalNotification> poll_notifications();

  /// Clock time now, seconds (the options' clock).
  double now_s() const;
  /// Calendar time now: seconds since 1970-01-01 00:00 UTC (the system clock unless replaced).
  double wall_time_s() const;
  /// Replaces the calendar clock (tests); an empty function goes back to the system clock.
  void set_wall_clock(PlatformClock clock);
  /// Replaces the log sink (default: the runtime log, log_line).
  void set_log_sink(PlatformLogSink sink);
  /// Reaps finished browser launcher processes; called from poll_messages() too.
  void reap_children();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dd
