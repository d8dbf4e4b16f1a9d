// Local reminders: the scheduling operation, the reminder object and the desktop's own
// reminders kept across runs.
#include <cmath>

#include "backend/reference.h"
#include "online/notify/notify.h"
#include "runtime/files/protected_map.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"

namespace dd {

namespace {

// 86400 seconds, the unit of wall_time_s().
constexpr double kDay = 24 * 60 * 60;
constexpr const char* kTitle = "Droplane Didizu";
// local_notification_data writes the identifier under this key and data_identifier reads it back,
// so replacing and recognising reminders both depend on it.
constexpr const char* kDataKey = "localPushID_Key";

// The identifier carried in a notification's data, "" when there is none.
std::string data_identifier(const nlohmann::json& data) {
  // The data may come as JSON text or as an object already parsed; both end up as one object here.
  nlohmann::json object = data.is_string() ? parse_json(data.get<std::string>()) : data;
  if (!object.is_object()) return "";
  auto it = object.find(kDataKey);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A desktop reminder as kept in the file: the map's value for its identifier.
nlohmann::json desktop_entry(double fire_time, const std::string& title, const std::string& message,
                             const std::string& data) {
  // "due" is a calendar time and not a delay, so a later run can compare it with its own clock.
  return {{"due", fire_time}, {"title", title}, {"text", message}, {"data", data}};
}

}  // namespace

std::string local_notification_data(const std::string& data, const std::string& id) {
  nlohmann::json object = parse_json(data);
  // Other members of the data are kept and an identifier already there is overwritten: {"a":1}
  // with "CPU" becomes {"a":1,"localPushID_Key":"CPU"}.
  if (!object.is_object()) object = nlohmann::json::object();
  object[kDataKey] = id;
  return object.dump();
}

void Script_LocalNotification_create(Game& game, const std::string& id, double fire_time, const std::string& title,
                                     const std::string& message, const std::string& data) {
  Platform& platform = game.platform();
  // The phones are given a delay, so a fire time one day ahead becomes 86400; the desktop branch
  // stores fire_time itself.
  const double seconds = fire_time - platform.wall_time_s();
  switch (platform.name()) {
    case PlatformName::ios:
      game.native().local_notification_create_ios(id, seconds, title, message, data);
      return;
    case PlatformName::android: {
      // Earlier reminders are recognised by the identifier inside their data and cancelled by the
      // platform's own id. Without this, each start would add another copy.
      for (const LocalNotification& n : platform.scheduled_notifications())
        if (data_identifier(parse_json(n.data)) == id) platform.cancel_notification(n.id);
      platform.schedule_notification(id, title, message, local_notification_data(data, id), seconds);
      return;
    }
    case PlatformName::desktop: {
      // Kept in a file: a desktop game is not running when the reminder is due, so it is
      // shown at the next start (show_due_desktop_reminders). Values of the map are texts.
      SaveFolder& folder = game.save_folder();
      // The whole map is written back below, so the other reminders must be loaded first. A file
      // that is absent or does not load starts an empty map.
      ProtectedMap map = load_protected_map(folder, kDesktopRemindersFile).value_or(nlohmann::json::object());
      map[id] = desktop_entry(fire_time, title, message, local_notification_data(data, id)).dump();
      if (!save_protected_map(folder, kDesktopRemindersFile, map))
        log_line("FILE: cannot keep the reminder " + id);
      return;
    }
    case PlatformName::browser:
      return;
  }
}

// Walks the kept reminders once: those still ahead stay, due ones are shown and erased, and
// unreadable ones are erased without being counted. With now at 1000, entries due at 900 and 1000
// are shown and one due at 1500 stays.
int show_due_desktop_reminders(Game& game) {
  SaveFolder& folder = game.save_folder();
  if (!folder.exists(kDesktopRemindersFile)) return 0;
  std::optional<ProtectedMap> map = load_protected_map(folder, kDesktopRemindersFile);
  if (!map) {
    log_line("FILE: the kept reminders do not load; they are dropped");
    // Removing the file keeps the same failure from returning at the next start.
    folder.remove(kDesktopRemindersFile);
    return 0;
  }
  const double now = game.platform().wall_time_s();
  int shown = 0;
  for (auto it = map->begin(); it != map->end();) {
    // A value that is not text becomes null, which fails the readable test below and is dropped.
    const nlohmann::json entry = it->is_string() ? parse_json(it->get<std::string>()) : nlohmann::json();
    const bool readable = entry.is_object() && entry.value("due", nlohmann::json()).is_number();
    if (readable && entry["due"].get<double>() > now) {
      ++it;
      continue;
    }
    if (readable) {
      const std::string title = entry.value("title", nlohmann::json(kTitle)).is_string() ? entry["title"].get<std::string>() : kTitle;
      const std::string text = entry.contains("text") && entry["text"].is_string() ? entry["text"].get<std::string>() : "";
      // A click on it comes back as the local notification event with the reminder's data.
      if (!game.native().desktop_notification_show(title, text, "reminder:" + it.key()))
        game.platform().show_message(title + "\n" + text);
      ++shown;
    }
    // erase returns the next entry, which is why the loop header has no step of its own and the
    // branch for future reminders advances by itself.
    it = map->erase(it);
  }
  // Saved after the walk, so that reminders already shown do not appear again at the next start.
  save_protected_map(folder, kDesktopRemindersFile, *map);
  return shown;
}

// ---- Obj_LocalNotifications ----

void Obj_LocalNotifications::on_create() {
  Game& g = game();
  if (g.platform().name() == PlatformName::browser) {
    destroy();
    return;
  }
  persistent = true;
  // Must come before the scheduling below: it reuses the same identifiers, so it would overwrite a
  // reminder that came due with a new time before it was shown.
  if (g.platform().name() == PlatformName::desktop) show_due_desktop_reminders(g);
  user_event(0);
}

void Obj_LocalNotifications::on_user(int n) {
  // Each call replaces both reminders and counts again from now, so they come due only after a day
  // and two days without another start. The permission controller also calls this once permission
  // is granted.
  if (n != 0) return;
  Game& g = game();
  const double now = g.platform().wall_time_s();
  Script_LocalNotification_create(g, "HOME", now + kDay, kTitle, "Hey! Come back to play vs your Friends", "");
  Script_LocalNotification_create(g, "CPU", now + 2 * kDay, kTitle, "Try beat the CPU", "");
}

void Obj_LocalNotifications::on_local_notification(const nlohmann::json& event) {
  if (!event.is_object()) return;
  if (auto status = event.find("status"); status != event.end() && status->is_number() && status->get<double>() == 0)
    return;  // an error report
  if (auto type = event.find("type"); type != event.end() && *type == "register") return;
  auto data = event.find("data");
  if (data == event.end()) return;
  // Only the "CPU" reminder has an action; any other identifier, "HOME" included, does nothing
  // further here.
  if (data_identifier(*data) == "CPU") start_cpu_reminder_match(game());
}

void Obj_LocalNotifications::on_backend_result() {
  // A click on a desktop reminder shown at start.
  Game& g = game();
  const nlohmann::json& native = g.native_data();
  // The null default makes a result without a type compare as different, so it is ignored.
  if (!native.is_object() || native.value("type", nlohmann::json()) != "DesktopNotification") return;
  auto tag = native.find("tag");
  if (tag == native.end() || !tag->is_string()) return;
  const std::string& t = tag->get_ref<const std::string&>();
  // rfind from position 0 tests the start of the tag only. Clicks with other tags are handled by
  // Obj_FCM_fake, which in turn skips this prefix.
  if (t.rfind("reminder:", 0) != 0) return;
  g.native().window_raise();
  // The prefix "reminder:" is 9 characters long, so "reminder:CPU" gives "CPU". Wrapped in data
  // like a phone's reminder, it goes through on_local_notification and starts the match there.
  g.post_local_notification({{"id", t.substr(9)}, {"data", local_notification_data("", t.substr(9))}});
}

}  // namespace dd
