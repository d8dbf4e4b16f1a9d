/*
 * Passes push, storage and screen-name calls on to the current game's native layer, shows
 * messages, and starts the native services on iOS. A message goes to the native display on a phone
 * and otherwise becomes an Obj_DebugText, which draws and removes itself. Start-up reads the
 * configuration file, turns it into a NativeAppConfig and hands that over, stopping with a message
 * box if either step fails.
 */
#include "backend/native_facade.h"

#include <cctype>

#include "backend/backend_game.h"
#include "backend/reference.h"
#include "runtime/game.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/platform.h"

namespace dd {

using nlohmann::json;

namespace {
// Looked up anew on each call, so the wrappers follow the current game; they need one to exist.
NativeLayer& native() { return backend_game().native(); }
}  // namespace

void Firebase_FCM_getToken() { native().fcm_get_token(); }
void Firebase_FCM_subscribeToTopic(const std::string& topic) { native().fcm_subscribe_to_topic(topic); }
void Firebase_FCM_unsubscribeFromTopic(const std::string& topic) {
  native().fcm_unsubscribe_from_topic(topic);
}
bool Firebase_FCM_isAutoInitEnabled() { return native().fcm_is_auto_init_enabled(); }
void Firebase_FCM_setAutoInitEnabled(bool on) { native().fcm_set_auto_init_enabled(on); }
double Firebase_FCM_iOS_permission_10orHigher() { return native().fcm_ios_permission_10_or_higher(); }
double Firebase_FCM_iOS_permission_check() { return native().fcm_ios_permission_check(); }
void Firebase_FCM_iOS_permission_get() { native().fcm_ios_permission_get(); }

void Firebase_Storage_Upload(const std::string& local_path, const std::string& storage_path) {
  native().storage_upload(local_path, storage_path);
}
void Firebase_Storage_getURL(const std::string& storage_path) { native().storage_get_url(storage_path); }
void Firebase_Storage_Download(const std::string& first, const std::string& second) {
  native().storage_download(first, second);
}
void Firebase_Storage_Delete(const std::string& storage_path) { native().storage_delete(storage_path); }

void Firebase_Analytics_setCurrentScreen(const std::string& screen) {
  native().analytics_set_current_screen(screen);
}
// This call and the five below do not touch the native layer, so they work without a current game.
// The nullopt results tell the caller that there is no remote value.
double Firebase_Analytics_Enabled(bool) { return 0; }
void Firebase_Analytics_setUserProperty() {}
void Firebase_Analytics_logEvent(const std::string&, const std::string&) {}
std::optional<std::string> Firebase_RemoteConfig_fetch() { return std::nullopt; }
std::optional<std::string> Firebase_RemoteConfig_getString(const std::string&) { return std::nullopt; }
std::optional<double> Firebase_RemoteConfig_getDouble(const std::string&) { return std::nullopt; }

// ---- messages -----------------------------------------------------------------------------------

void Firebase_UserMessage(const std::string& text) {
  Game& game = backend_game();
  if (game.platform().is_phone()) {
    game.native().user_message(text);
    return;
  }
  game.create<Obj_DebugText>(10, 10)->Text = text;
}

void Firebase_UserMessage_static(const std::string& text) {
  Game& game = backend_game();
  // Counted before the new text exists, moving texts included: with two present, the new one is
  // placed at 10 + 30 * 2 = 70.
  const int shown = game.count<Obj_DebugText>();
  auto* debug = game.create<Obj_DebugText>(10, 10 + 30.0 * shown);
  debug->Text = text;
  debug->static_ = 1;
}

// Runs inside create, before the creator has set Text and static_. The one-step alarm puts off the
// decision between moving and static until both are filled in.
void Obj_DebugText::on_create() {
  persistent = true;
  alarm[0] = 1;
}

// A static text gets 10 * 30 = 300 steps, 10 seconds at 30 steps a second, and alarm 1 then
// removes it. A moving text never starts alarm 1; on_draw_gui ends it.
void Obj_DebugText::on_alarm(int n) {
  if (n == 0 && static_ == 1) alarm[1] = 10 * 30;
  if (n == 1) destroy();
}

void Obj_DebugText::on_draw_gui() {
  Draw& draw = game().draw();
  draw.set_color(kWhite);
  draw.set_alpha(1);
  FontId font = game().fonts().find("Font_numbers");
  if (font == kNoFont) font = game().fonts().find("Font_Numbers");
  draw.set_font(font);
  draw.set_halign(HAlign::left);
  draw.set_valign(VAlign::top);
  // The line breaks go into a copy, so Text keeps its "#" characters from frame to frame.
  std::string shown = Text;
  for (char& c : shown)
    if (c == '#') c = '\n';
  draw.text(x, y, shown);
  // Movement is tied to drawing: from y = 10 in a room 100 high, the 46th draw brings y to 102 and
  // destroys the text.
  if (static_ == 0) {
    y += 2;
    if (y > game().room_height()) destroy();
  }
}

// ---- iOS start-up -------------------------------------------------------------------------------

std::optional<NativeAppConfig> ios_config_from_plist(std::string_view plist) {
  const json config = ios_config_json(plist);
  if (!config.is_object()) return std::nullopt;
  // A missing key gives an empty text, not a failure, so the result can be partly filled. Values
  // of other types become their JSON text: <true/> was read as 1 and ends up as "1".
  auto member = [&](const char* name) {
    auto it = config.find(name);
    if (it == config.end()) return std::string();
    if (it->is_string()) return it->get<std::string>();
    return dump_json(*it);
  };
  NativeAppConfig out;
  out.client_id = member("CLIENT_ID");
  out.android_client_id = member("ANDROID_CLIENT_ID");
  out.api_key = member("API_KEY");
  out.gcm_sender_id = member("GCM_SENDER_ID");
  out.bundle_id = member("BUNDLE_ID");
  out.project_id = member("PROJECT_ID");
  out.storage_bucket = member("STORAGE_BUCKET");
  out.google_app_id = member("GOOGLE_APP_ID");
  out.database_url = member("DATABASE_URL");
  return out;
}

// Works on the game passed in, so no current game is needed. The native services start only once
// the file has been both found and decoded.
void Firebase_initializeApp_ios(Game& game, const std::string& data_dir) {
  const std::string path = data_dir + "/" + std::string(kIosConfigFile);
  auto text = read_whole_file(path, 1u << 20);
  if (!text) {
    game.platform().show_message("FILE '" + path + "' NOT FOUND!");
    return;
  }
  auto config = ios_config_from_plist(*text);
  if (!config) {
    game.platform().show_message("FILE '" + path + "' cannot be read as a service configuration");
    return;
  }
  game.native().initialize_app_ios(*config);
}

}  // namespace dd
