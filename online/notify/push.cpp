// Push registration and payloads (phones), the polling fallback (everywhere) and clicks on
// desktop notifications.
#include "backend/backoff.h"
#include "backend/database.h"
#include "backend/replies.h"
#include "backend/event_stream.h"
#include "backend/native_facade.h"
#include "backend/rest.h"
#include "online/layout/layout.h"
#include "online/notify/notify.h"
#include "store/profile.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"

#include <algorithm>

namespace dd {

namespace {

constexpr int kFrames = 30;  // per second
constexpr int kPollFrames = 8 * kFrames;
// While the stream carries the notices the poll only backs it up; a stream that cannot be had
// is tried again after a pause that doubles from a second up to a minute.
constexpr int kBackupPollFrames = 60 * kFrames;
constexpr int kStreamRetryMost = 60 * kFrames;

bool is_start_screen(const std::string& room) { return room == "Room_start"; }

// The text of a native result's "value" (a number is written as text).
std::string native_value_text(const nlohmann::json& native) {
  auto it = native.find("value");
  if (it == native.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// A text member of a native map ("" when absent or not a text).
std::string member_text(const nlohmann::json& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The location of one notice: the single place that knows where a player's notices live.
std::string notice_ref(const std::string& updates_ref, const std::string& key) {
  return Firebase_ref_addChildren(updates_ref, key);
}

}  // namespace

// ---- Obj_FCM ----

void Obj_FCM::on_create() {
  if (!game().platform().is_phone()) {
    destroy();
    return;
  }
  persistent = true;
  alarm[2] = 2 * kFrames;
}

void Obj_FCM::on_user(int n) {
  if (n == 15) {
    alarm[0] = 1;
  } else if (n == 0) {
    if (is_start_screen(game().room())) {
      alarm[1] = kFrames;
      return;
    }
    Script_Notifications_inGame(game(), last_data);
  }
}

void Obj_FCM::on_alarm(int n) {
  Game& g = game();
  if (n == 0) {
    if (const std::optional<ProtectedMap> profile = load_profile(g)) {
      auto it = profile->find("notifications");
      if (it != profile->end() && it->is_number()) on = it->get<double>() != 0 ? 1 : 0;
    }
    if (on != 1) return;
    if (signed_in_uid(g).empty()) {
      alarm[0] = kFrames;
      return;
    }
    Firebase_FCM_getToken();
  } else if (n == 1) {
    user_event(0);
  } else if (n == 2) {
    SaveFolder& folder = g.save_folder();
    if (!folder.exists(kBackgroundPayloadFile)) return;
    const std::optional<std::string> text = folder.read_text(kBackgroundPayloadFile);
    folder.remove(kBackgroundPayloadFile);
    if (!text) return;
    last_data = text->substr(0, text->find('\n'));
    user_event(0);
  }
}

void Obj_FCM::on_backend_result() {
  Game& g = game();
  const nlohmann::json& native = g.native_data();
  if (!native.is_object() || member_text(native, "type") != "Firebase") return;
  const std::string event = member_text(native, "event");
  if (event == "FCM_getToken" || event == "FCM_onNewToken") {
    // A token renewed while the player has switched notifications off is not registered.
    if (on != 1) return;
    const std::string uid = signed_in_uid(g);
    const std::string token = native_value_text(native);
    if (uid.empty() || token.empty()) return;
    nlohmann::json record{{"token", token}, {"os", g.platform().name() == PlatformName::ios ? "iOS" : "Android"}};
    Firebase_RealTime_Node_set(layout::user_fcm(uid), record.dump());
    return;
  }
  if (event == "FCM_onMessageReceived") g.debug_log("HERE: " + native.dump());
  if (event == "FCM_onMessageReceived" || event == "FCM_notification") {
    const std::string value = native_value_text(native);
    if (value == last_data) return;
    last_data = value;
    user_event(0);
  }
}

// ---- Obj_FCM_fake ----

void Obj_FCM_fake::on_create() {
  persistent = true;
  on_reply(*this, "RealTime_Reference_delete", [this](const Envelope& e) {
    for (auto it = deleting_.begin(); it != deleting_.end(); ++it) {
      if (e.id == it->second) {
        deleting_.erase(it);
        break;
      }
    }
  });
  on_reply(*this, "RealTime_Node_read", [this](const Envelope& e) { take_read(e); });
}

void Obj_FCM_fake::on_user(int n) {
  if (n != 15 || request != kNoone) return;
  const std::string uid = signed_in_uid(game());
  Firebase_ref_updates = layout::user_updates(uid);
  if (Firebase_ref_updates.empty()) {
    log_line("NET: no notices to poll before sign-in");
    return;
  }
  request = Firebase_RealTime_Node_read(Firebase_ref_updates);
  FirebaseREST_Listener_setRefreshSteps(request, kPollFrames);
  // Phones hear of notices through push; the desktop and the browser listen to a stream.
  if (!game().platform().is_phone()) open_stream();
}

void Obj_FCM_fake::on_alarm(int n) {
  if (n == 3) open_stream();
}

void Obj_FCM_fake::on_clean_up() {
  if (stream_) game().http().cancel(stream_);
  stream_ = 0;
}

void Obj_FCM_fake::open_stream() {
  Game& g = game();
  if (stream_ || Firebase_ref_updates.empty()) return;
  const std::string url = FirebaseREST_getDatabaseURL(g, Firebase_ref_updates);
  if (url.empty()) return;
  HttpRequest req;
  req.method = "GET";
  req.url = url;
  req.headers = {{"Accept", "text/event-stream"}};
  req.stream = true;
  stream_pending_.clear();
  stream_node_ = nullptr;
  stream_ = g.http_send(std::move(req));
}

// Back to the poll at its usual pace (at once, to catch up), and the stream is tried again later.
void Obj_FCM_fake::stream_failed() {
  if (stream_) game().http().cancel(stream_);
  stream_ = 0;
  if (stream_live_) {
    log_line("NET: the stream of notices ended; polling until it is back");
    FirebaseREST_Listener_setRefreshSteps(request, kPollFrames);
    FirebaseREST_Listener_refresh(request);
  }
  stream_live_ = false;
  alarm[3] = backoff_frames(++stream_failures_, kStreamRetryMost);
}

void Obj_FCM_fake::on_http(const HttpResult& result) {
  if (stream_ == 0 || result.handle != stream_) return;
  if (result.transfer != HttpTransfer::progress || result.http_status != 200) {
    stream_failed();
    return;
  }
  stream_pending_ += result.body;
  bool changed = false;
  for (const StreamEvent& e : take_stream_events(stream_pending_)) {
    if (e.name == "auth_revoked") {
      // The token ran out: listen again with the one the sign-in layer holds by now.
      game().http().cancel(stream_);
      stream_ = 0;
      alarm[3] = kFrames;
      return;
    }
    if (e.name == "cancel") {
      stream_failed();
      return;
    }
    if (!apply_stream_event(stream_node_, e)) continue;
    changed = true;
    if (!stream_live_) {
      stream_live_ = true;
      stream_failures_ = 0;
      FirebaseREST_Listener_setRefreshSteps(request, kBackupPollFrames);
    }
  }
  if (!changed) return;
  if (stream_node_.is_null()) take(nlohmann::json::object());
  else if (stream_node_.is_object()) take(stream_node_);
}

void Obj_FCM_fake::on_backend_result() {
  Game& g = game();
  const nlohmann::json& native = g.native_data();
  if (native.is_object()) {
    // A click on a desktop notification: back to the window, on that match.
    if (member_text(native, "type") == "DesktopNotification" && member_text(native, "event") == "clicked") {
      const auto tag = native.find("tag");
      if (tag == native.end() || !tag->is_string()) return;
      if (tag->get_ref<const std::string&>().rfind("reminder:", 0) == 0) return;  // Obj_LocalNotifications takes those
      g.native().window_raise();
      Script_Notifications_inGame(g, nlohmann::json{{"context", *tag}, {"pressed", 1}}.dump());
    }
  }
}

void Obj_FCM_fake::take_read(const Envelope& e) {
  Game& g = game();
  if (e.id != request || e.exists != 1) return;
  const nlohmann::json notices = parse_json(e.value_text());
  if (!notices.is_object()) {
    g.debug_log("NOTICE: the notices read are not an object; ignored");
    return;
  }
  take(notices);
}

// Each notice is deleted by its own key, so one the server writes while this read is on its
// way stays for the next read; a notice still there from an earlier read (its delete has not
// gone through yet) is not handed on again.
void Obj_FCM_fake::take(const nlohmann::json& notices) {
  for (auto it = handled_.begin(); it != handled_.end();) {
    if (notices.contains(*it)) ++it;
    else it = handled_.erase(it);
  }
  std::vector<std::string> fresh;
  for (auto it = notices.begin(); it != notices.end(); ++it) {
    const std::string& key = it.key();
    if (!deleting_.count(key)) deleting_[key] = Firebase_RealTime_Reference_delete(notice_ref(Firebase_ref_updates, key));
    if (handled_.insert(key).second) fresh.push_back(key);
  }
  for (const std::string& key : fresh) Script_Notifications_inGame(game(), notices[key].dump());
}

}  // namespace dd
