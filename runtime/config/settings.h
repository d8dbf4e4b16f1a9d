#pragma once
// The game's settings: the backend's base addresses, the web API key and the texts and addresses
// the screens show. Sources, later ones winning: built-in defaults (a local droplane-server at
// http://127.0.0.1:8765), the settings file, environment variables, command-line flags.
//
// Environment: DROPLANE_SERVER (a base address; sets every backend address by the fixed layout),
// then the single addresses DROPLANE_DATABASE_URL, DROPLANE_IDENTITY_URL, DROPLANE_TOKEN_URL,
// DROPLANE_FUNCTIONS_URL, DROPLANE_STORAGE_URL, and DROPLANE_STORAGE_BUCKET, DROPLANE_API_KEY,
// DROPLANE_SOCIAL_PAGE_URL, DROPLANE_CONTACT_EMAIL, DROPLANE_TUTORIAL_VIDEO_URL,
// DROPLANE_DISPLAY_NAME, and DROPLANE_REDUCED_MOTION ("1": the system asks for less motion;
// environment only). The settings file has the same keys in lower case without the prefix
// (database_url, …, server); runtime/config/settings.example.json documents each.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dd {

/// Base address of the local server the defaults point at.
inline constexpr std::string_view kDefaultServerUrl = "http://127.0.0.1:8765";
inline constexpr std::string_view kDefaultStorageBucket = "droplane-didizu.appspot.com";

struct Settings {
  std::string database_url;        ///< realtime database base, ends in "/" (paths follow, + ".json")
  std::string identity_url;        ///< identity service base, ends in "/" ("signupNewUser?key=…" follows)
  std::string token_url;           ///< token service address ("?key=…" follows)
  std::string functions_url;       ///< cloud functions base, ends in "/" (function name follows)
  std::string storage_url;         ///< storage objects base: …/v0/b/<bucket>/o
  std::string storage_bucket;      ///< storage bucket name
  std::string api_key;             ///< web API key; empty unless configured (nothing is built in)
  std::string social_page_url;     ///< the game's social-network page
  std::string contact_email;       ///< contact e-mail address (without "mailto:")
  std::string tutorial_video_url;  ///< how-to-play video
  std::string display_name = "Droplane Didizu";  ///< the game's display name
  /// The system asks for less motion (DROPLANE_REDUCED_MOTION=1; the browser's
  /// prefers-reduced-motion): the default of the player's reduced-motion setting.
  bool system_reduced_motion = false;

  /// Defaults: every backend address at kDefaultServerUrl by the fixed layout.
  static Settings defaults();
  /// Points every backend address at one server base by the fixed layout: database <base>/db/,
  /// identity <base>/identitytoolkit/v3/relyingparty/, token <base>/v1/token, functions
  /// <base>/functions/, storage <base>/v0/b/<bucket>/o. A trailing "/" of base is ignored.
  void point_at_server(std::string_view base_url);
};

/// Outcome of loading: settings, or an error text naming the file and what is wrong.
struct SettingsLoad {
  std::optional<Settings> settings;
  std::string error;
};

/// Reads an environment variable (replaceable in tests); nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// Defaults, then the JSON settings file (empty path: defaults; missing, unreadable,
/// malformed, unknown key or a value of the wrong type: error), then the environment.
/// `server` in the file or DROPLANE_SERVER is applied before the single addresses of the same
/// source, so a single address can still override one service.
SettingsLoad load_settings(const std::string& config_file_path, const EnvLookup& env = {});

/// Command-line overrides, applied after load_settings: --server URL (empty: none), --api-key.
void apply_command_line(Settings& settings, std::string_view server_url,
                        std::optional<std::string> api_key);

}  // namespace dd
