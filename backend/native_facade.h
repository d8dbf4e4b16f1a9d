#pragma once
// The native service facade: thin wrappers over the phone's native layer (push, storage,
// analytics, messages), the iOS start-up with its configuration file, and the debug text that
// shows messages off phones. Native answers arrive as backend results whose native data carries
// "type" "Firebase"; storage answers are matched by their "Path", not by an identity.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/instance.h"
#include "runtime/platform/native.h"

namespace dd {

class Game;

// ---- push ----
void Firebase_FCM_getToken();
void Firebase_FCM_subscribeToTopic(const std::string& topic);
void Firebase_FCM_unsubscribeFromTopic(const std::string& topic);
bool Firebase_FCM_isAutoInitEnabled();
void Firebase_FCM_setAutoInitEnabled(bool on);
double Firebase_FCM_iOS_permission_10orHigher();
double Firebase_FCM_iOS_permission_check();
void Firebase_FCM_iOS_permission_get();

// ---- storage ----
/// Uploads a local file (a save-folder name) to a storage path ("/<uid>.png").
void Firebase_Storage_Upload(const std::string& local_path, const std::string& storage_path);
void Firebase_Storage_getURL(const std::string& storage_path);
void Firebase_Storage_Download(const std::string& first, const std::string& second);
void Firebase_Storage_Delete(const std::string& storage_path);

// ---- analytics and remote configuration (the game uses neither beyond screen names) ----
void Firebase_Analytics_setCurrentScreen(const std::string& screen);
/// Does nothing; 0.
double Firebase_Analytics_Enabled(bool on);
void Firebase_Analytics_setUserProperty();
void Firebase_Analytics_logEvent(const std::string& name, const std::string& parameters);
std::optional<std::string> Firebase_RemoteConfig_fetch();
std::optional<std::string> Firebase_RemoteConfig_getString(const std::string& key);
std::optional<double> Firebase_RemoteConfig_getDouble(const std::string& key);

// ---- messages ----
/// On phones: the native message display; elsewhere a scrolling debug text.
void Firebase_UserMessage(const std::string& text);
/// A debug text that stands still for 10 seconds, below the ones already shown.
void Firebase_UserMessage_static(const std::string& text);

/// A debug text drawn on the screen layer in white; "#" starts a new line. A moving text falls
/// 2 pixels a frame until it leaves the room; a static one stays 10 seconds.
class Obj_DebugText : public Instance {
 public:
  std::string Text;
  int static_ = 0;

  void on_create() override;
  void on_alarm(int n) override;
  void on_draw() override {}
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_DebugText"; }
};

// ---- iOS start-up ----
/// Where the iOS service configuration lives among the game's data files.
inline constexpr std::string_view kIosConfigFile = "FirebaseIOS/GoogleService-Info.plist";
/// The property list's top dictionary as JSON: strings as texts, <true/> and <false/> as 1
/// and 0, numbers as numbers, nested dictionaries and arrays alike; a discarded value when
/// the text is not a well-formed property list.
nlohmann::json ios_config_json(std::string_view plist);
/// The service configuration read from a property-list text; nullopt when it does not decode.
std::optional<NativeAppConfig> ios_config_from_plist(std::string_view plist);
/// Converts the configuration file under `data_dir` and starts the native services; a missing
/// file shows "FILE '<path>' NOT FOUND!" in a message box instead.
void Firebase_initializeApp_ios(Game& game, const std::string& data_dir = ".");

}  // namespace dd
