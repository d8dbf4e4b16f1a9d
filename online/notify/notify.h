#pragma once
// Notices: push registration and payloads, the polling fallback, the iOS permission
// controller, local reminders and the in-game banner.
//
// Every payload that reaches the running game (a push received or tapped, one the native
// layer left in FCM_background.json, one read from the player's updates in the database) goes
// to Script_Notifications_inGame, which opens the match (a tapped push), starts a CPU match (the
// CPU reminder) or shows a banner that slides in from the left.
//
// Index
//   payload                 NoticePayload, parse_notice_payload, is_match_key, is_safe_uid
//   handler                 Script_Notifications_inGame, start_cpu_reminder_match
//   banner                  Obj_inAppNotifications
//   push                    Obj_FCM, Obj_FCM_fake
//   iOS permission          Obj_FCM_iOS_permission_controller, the off button, two popups
//   local reminders         Script_LocalNotification_create, Obj_LocalNotifications
//   placement               place_notice_objects

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/game.h"
#include "runtime/net/http.h"
#include "ui/popup/popup.h"

namespace dd {

struct Envelope;

inline constexpr const char* kRoomGameOnline = "Room_Game_online";
/// The file the native layer may leave with one payload on its first line.
inline constexpr std::string_view kBackgroundPayloadFile = "FCM_background.json";
/// Its existence means that the iOS first-time permission prompt has been shown.
inline constexpr std::string_view kFirstTimeFile = "FCM_first_time.dat";
/// Reminders waiting to be shown on a desktop, kept across runs (a protected map).
inline constexpr std::string_view kDesktopRemindersFile = "local_reminders.dat";

// ---- payload ----

/// A notification payload as the handler reads it.
struct NoticePayload {
  std::string context;            ///< a match key, or "CPU" for the CPU reminder
  std::optional<double> pressed;  ///< present when the player tapped the notification
  std::string player;             ///< the opponent's name ("" when absent)
  std::string uid;                ///< the opponent's uid ("" when absent)
  bool is_message = false;        ///< a chat message ("New message") rather than a move
};

/// True for a match key: 1 to 256 letters, digits, '-' or '_' (code keys and joined uids).
bool is_match_key(std::string_view key);
/// True for a uid that may name a file or a path segment: 1 to 128 letters, digits, '-' or '_'.
bool is_safe_uid(std::string_view uid);
/// Reads a payload; nullopt when it is to be ignored (not a JSON object, no text "context", a
/// context that is neither "CPU" nor a match key, a "uid" that is not a safe uid), with the
/// reason in *why.
std::optional<NoticePayload> parse_notice_payload(std::string_view text, std::string* why = nullptr);

// ---- handler ----

/// Implemented by objects that show a match and want to hear of its notices (the contact tiles
/// read their match again); the handler tells every live one, before the banner.
struct MatchNoticeListener {
  virtual ~MatchNoticeListener() = default;
  /// A notice arrived for the match with this key.
  virtual void on_match_notice(const std::string& context) = 0;
};

/// Handles one payload (JSON text) in the current game: ignored with one debug line when it
/// does not read; otherwise as the header comment says.
void Script_Notifications_inGame(const std::string& payload);
void Script_Notifications_inGame(Game& game, const std::string& payload);
/// The CPU level of the reminder from the profile's "vsCPU_progress": absent or 0 gives 1, else
/// ceil((p + 1) / 5), at most 4.
int cpu_reminder_level(Game& game);
/// Starts a CPU match at the reminder's level (vsIA 1, dif the level; stage left as it is).
void start_cpu_reminder_match(Game& game);

// ---- banner ----

/// The in-game banner: slides in from the left with the opponent's photo, name and message;
/// compresses to its photo after 2 seconds; a press opens the match, folded or not, except
/// on its close picture, which only closes it.
class Obj_inAppNotifications : public Instance {
 public:
  std::string context, nickname, uid, message;
  std::string state = "appear";  ///< "appear", "compress", "re-appear" or "closing"
  double goto_x = 0, goto_y = 0;
  SpriteId sprite = kNoSprite;
  int sprite_ok = 0;
  InstanceId photo_listener = kNoone;

  void on_create() override;
  void on_alarm(int n) override;
  void on_step() override;
  void on_pressed() override;
  void on_draw() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_inAppNotifications"; }

  /// Width and height of the banner's body picture.
  double banner_width() const;
  double banner_height() const;
  /// Brings the banner back to the left edge for 5 seconds.
  void reappear();

 private:
  bool photo_from_file_ = false;
  void take_photo(const Envelope& e);
};

// ---- push ----

/// Push on phones: registers the token while notifications are on and hands received payloads
/// on (once each in a row); destroys itself elsewhere. Persistent.
class Obj_FCM : public Instance {
 public:
  std::string last_data = "{}";
  int on = 1;
  int login_done = 0;

  void on_create() override;
  void on_alarm(int n) override;
  void on_user(int n) override;
  void on_backend_result() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_FCM"; }
};

/// The polling fallback on every platform: reads the player's updates every 8 seconds, deletes
/// each notice it read by its key and hands each on once. It also takes clicks on desktop
/// notifications (back to the window, on that match). Persistent.
class Obj_FCM_fake : public Instance {
 public:
  InstanceId request = kNoone;
  std::string Firebase_ref_updates;
  int login_done = 0;

  void on_create() override;
  void on_user(int n) override;
  /// Timer 3 opens the stream of notices again.
  void on_alarm(int n) override;
  /// Clicks on desktop notifications (native results).
  void on_backend_result() override;
  /// The stream of notices (desktop and browser): every change of the notices, as it is stored.
  void on_http(const HttpResult& result) override;
  void on_clean_up() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_FCM_fake"; }

  /// Keys handed on and still present at the last read (so none is handed on twice).
  const std::set<std::string>& handled_keys() const { return handled_; }
  /// True while the notices arrive over a stream (the poll then only backs it up, rarely).
  bool streaming() const { return stream_live_; }

 private:
  void take_read(const Envelope& e);
  void take(const nlohmann::json& notices);
  void open_stream();
  void stream_failed();
  std::set<std::string> handled_;
  std::map<std::string, InstanceId> deleting_;  // key -> its delete request
  HttpHandle stream_ = 0;          // the stream's request, 0 when none
  bool stream_live_ = false;       // its first put has arrived
  std::string stream_pending_;     // the stream's body not yet cut into events
  nlohmann::json stream_node_;     // the notices as the stream has told them
  int stream_failures_ = 0;        // tries of the stream that failed in a row (the pause grows with them)
};

// ---- iOS permission ----

/// Asks for notification permission on iOS and keeps the off button shown while it is missing;
/// destroys itself on other platforms. Persistent.
class Obj_FCM_iOS_permission_controller : public Instance {
 public:
  void on_create() override;
  void on_room_start() override;
  void on_backend_result() override;
  void on_destroy() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_FCM_iOS_permission_controller"; }
};

/// The notifications-off button: a press (no popup open) opens the how-to popup.
class Obj_FCM_iOS_permission_denied : public Instance {
 public:
  void on_create() override;
  void on_pressed() override;
  std::string object_name() const override { return "Obj_FCM_iOS_permission_denied"; }
};

/// "Notifications", the bell, "Turn on?" and the body text; yes asks the system (option 2).
class Obj_Popup_FCM_iOS_permissions : public Obj_Popup_ask {
 public:
  std::string body = "Notifications will\nappear after your\nopponent moved";

  void on_create() override;
  void on_end_step() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_FCM_iOS_permissions"; }
};

/// "Enable from system" with the four steps; OK asks the system (option 2).
class Obj_Popup_FCM_iOS_permissions_how : public Obj_Popup_ok {
 public:
  void on_create() override;
  void on_end_step() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_FCM_iOS_permissions_how"; }
};

// ---- local reminders ----

/// Schedules one local notification at fire_time (seconds since 1970, the platform's calendar
/// clock), replacing an earlier one with the same identifier. Android: the local-notification
/// service; iOS: the native function; desktop: kept by the game in a file and shown at its next
/// start once due; browser: nothing.
void Script_LocalNotification_create(Game& game, const std::string& id, double fire_time, const std::string& title,
                                     const std::string& message, const std::string& data);
/// The data text with "localPushID_Key" set to id (a text that is no JSON object starts empty).
std::string local_notification_data(const std::string& data, const std::string& id);

/// The two reminders, a day and two days after the last start. Persistent; on a desktop it first
/// shows the reminders that came due while the game was closed.
class Obj_LocalNotifications : public Instance {
 public:
  void on_create() override;
  void on_user(int n) override;
  void on_local_notification(const nlohmann::json& data) override;
  void on_backend_result() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_LocalNotifications"; }
};

/// Shows the desktop reminders that are due (a desktop notification, or the message box when
/// the desktop has none) and removes them from the file; returns how many were shown.
int show_due_desktop_reminders(Game& game);

// ---- placement ----

/// Creates the objects that live across screens, each once: Obj_FCM, Obj_FCM_fake,
/// Obj_LocalNotifications and (from the menu on) the iOS permission controller.
void place_notice_objects(Game& game);
/// What placement remembers across screens, per game.
struct NoticePlacement {
  bool notice_objects_placed = false;     ///< the push and reminder objects were created
  bool notice_permission_placed = false;  ///< the permission controller was created
};
/// The placement record of a game.
NoticePlacement& notice_placement(Game& game);

}  // namespace dd
