/*
 * Builds the program's settings in layers: built-in defaults, then an optional JSON file, then
 * environment variables, with later layers winning. The file and the environment both go through
 * apply_source, which is handed a different lookup for each. A faulty file ends loading with an
 * error text before the environment is read. Command line values are put on top by a separate
 * call, which has to come after load_settings to win.
 */
#include "runtime/config/settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace dd {
namespace {

// Base addresses are joined with paths that start with a slash, so a trailing one would double it.
std::string trim_trailing_slash(std::string_view base) {
  std::string out(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// One settings key: its name in the file, its environment variable and its field.
struct Key {
  const char* file_key;
  const char* env;
  std::string Settings::*field;
};

// A row here is enough for a setting to be accepted in the file and the environment; "server" has
// no field and is handled apart.
constexpr Key kKeys[] = {
    {"database_url", "DROPLANE_DATABASE_URL", &Settings::database_url},
    {"identity_url", "DROPLANE_IDENTITY_URL", &Settings::identity_url},
    {"token_url", "DROPLANE_TOKEN_URL", &Settings::token_url},
    {"functions_url", "DROPLANE_FUNCTIONS_URL", &Settings::functions_url},
    {"storage_url", "DROPLANE_STORAGE_URL", &Settings::storage_url},
    {"storage_bucket", "DROPLANE_STORAGE_BUCKET", &Settings::storage_bucket},
    {"api_key", "DROPLANE_API_KEY", &Settings::api_key},
    {"social_page_url", "DROPLANE_SOCIAL_PAGE_URL", &Settings::social_page_url},
    {"contact_email", "DROPLANE_CONTACT_EMAIL", &Settings::contact_email},
    {"tutorial_video_url", "DROPLANE_TUTORIAL_VIDEO_URL", &Settings::tutorial_video_url},
    {"display_name", "DROPLANE_DISPLAY_NAME", &Settings::display_name},
};

// Applies one source: first its server base (with its bucket, so storage_url follows a bucket
// given in the same source), then its single values.
template <class Get>
void apply_source(Settings& s, Get get, const char* server_key) {
  if (auto bucket = get("storage_bucket", "DROPLANE_STORAGE_BUCKET")) s.storage_bucket = *bucket;
  if (auto server = get(server_key, "DROPLANE_SERVER")) {
    s.point_at_server(*server);
  } else if (auto bucket = get("storage_bucket", "DROPLANE_STORAGE_BUCKET")) {
    // A new bucket without a new server keeps the storage base of the current layout.
    auto pos = s.storage_url.rfind("/v0/b/");
    // With bucket b2, a storage_url ending in /v0/b/b1/o comes to end in /v0/b/b2/o; one without
    // that part is left as it is.
    if (pos != std::string::npos) s.storage_url = s.storage_url.substr(0, pos) + "/v0/b/" + *bucket + "/o";
  }
  // Runs last so that a single address given beside a server wins over the one derived from it. A
  // server from the environment still replaces addresses the file set one by one.
  for (const Key& key : kKeys) {
    if (auto value = get(key.file_key, key.env)) s.*key.field = *value;
  }
}

}  // namespace

Settings Settings::defaults() {
  Settings s;
  s.storage_bucket = std::string(kDefaultStorageBucket);
  s.point_at_server(kDefaultServerUrl);
  s.social_page_url = "https://droplane-didizu.example/social";
  s.contact_email = "contact@droplane-didizu.example";
  s.tutorial_video_url = "https://droplane-didizu.example/how-to-play";
  return s;
}

void Settings::point_at_server(std::string_view base_url) {
  const std::string base = trim_trailing_slash(base_url);
  database_url = base + "/db/";
  identity_url = base + "/identitytoolkit/v3/relyingparty/";
  token_url = base + "/v1/token";
  functions_url = base + "/functions/";
  storage_url = base + "/v0/b/" + storage_bucket + "/o";
}

SettingsLoad load_settings(const std::string& config_file_path, const EnvLookup& env_lookup) {
  SettingsLoad out;
  Settings s = Settings::defaults();

  if (!config_file_path.empty()) {
    std::error_code ec;
    // A file named on purpose that is not there is a mistake (a typo, the wrong folder), not
    // a wish for the defaults.
    if (!std::filesystem::exists(config_file_path, ec)) {
      out.error = "settings file " + config_file_path + " does not exist";
      return out;
    }
    {
      std::ifstream in(config_file_path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // An empty file passes this test and is reported below as not valid JSON.
      if (!in) {
        out.error = "settings file " + config_file_path + " cannot be read";
        return out;
      }
      nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false, /*ignore_comments=*/true);
      if (doc.is_discarded()) {
        out.error = "settings file " + config_file_path + " is not valid JSON";
        return out;
      }
      if (!doc.is_object()) {
        out.error = "settings file " + config_file_path + " must hold a JSON object";
        return out;
      }
      // All entries are checked before any is applied, so the lookup below can read each value as
      // a string without a type error.
      for (const auto& [name, value] : doc.items()) {
        bool known = name == "server";
        for (const Key& key : kKeys) known = known || name == key.file_key;
        if (!known) {
          out.error = "settings file " + config_file_path + ": unknown key \"" + name + "\"";
          return out;
        }
        if (!value.is_string()) {
          out.error = "settings file " + config_file_path + ": \"" + name + "\" must be a text";
          return out;
        }
      }
      apply_source(
          s,
          [&](const char* file_key, const char*) -> std::optional<std::string> {
            auto it = doc.find(file_key);
            if (it == doc.end()) return std::nullopt;
            return it->get<std::string>();
          },
          "server");
    }
  }

  EnvLookup env = env_lookup ? env_lookup : [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  apply_source(
      s,
      [&](const char*, const char* env_name) -> std::optional<std::string> {
        auto v = env(env_name);
        // An empty variable counts as unset here, whereas an empty text in the file replaces the
        // value.
        if (!v || v->empty()) return std::nullopt;
        return v;
      },
      "server");
  // Just "1" turns it on; another value, even an empty one, turns it off, and an unset variable
  // leaves it as it was.
  if (const auto motion = env("DROPLANE_REDUCED_MOTION")) s.system_reduced_motion = *motion == "1";
  out.settings = std::move(s);
  return out;
}

void apply_command_line(Settings& settings, std::string_view server_url,
                        std::optional<std::string> api_key) {
  // Rebuilds the five server addresses, including ones set singly before, with the bucket already
  // chosen.
  if (!server_url.empty()) settings.point_at_server(server_url);
  if (api_key) settings.api_key = std::move(*api_key);
}

}  // namespace dd
