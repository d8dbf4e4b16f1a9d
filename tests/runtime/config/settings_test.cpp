/*
 * Checks how the settings are put together from layers: built-in defaults, then a JSON file, then
 * environment variables, then command line flags, a later layer winning over an earlier one.
 * load_settings handles the first three and returns either settings or an error text;
 * apply_command_line then changes the loaded settings in place. Test files are written to the
 * temporary folder and the environment is a map handed in as a lookup function, so the machine's
 * real variables play no part.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "runtime/config/settings.h"
#include "tests/support/paths.h"

namespace dd {
namespace {
namespace fs = std::filesystem;

// The random number in the name keeps tests running side by side apart, and the destructor deletes
// the file when the scope ends. The unnamed stream closes at the end of its statement, so the text
// is complete before the file is loaded.
struct ConfigFile {
  explicit ConfigFile(const std::string& text) {
    std::random_device rd;
    path = (fs::temp_directory_path() / ("dd-settings-" + std::to_string(rd()) + ".json")).string();
    std::ofstream(path) << text;
  }
  ~ConfigFile() { fs::remove(path); }
  std::string path;
};

// The lookup holds its own copy of the map, so it may outlive the argument. An absent name gives
// nullopt, which stays distinct from a variable set to empty text.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, DefaultsPointAtTheLocalServerAndHoldNoKey) {
  // An empty path means no file was asked for, which is not an error.
  auto load = load_settings("", env_of({}));
  ASSERT_TRUE(load.settings) << load.error;
  const Settings& s = *load.settings;
  EXPECT_EQ(s.database_url, "http://127.0.0.1:8765/db/");
  EXPECT_EQ(s.identity_url, "http://127.0.0.1:8765/identitytoolkit/v3/relyingparty/");
  EXPECT_EQ(s.token_url, "http://127.0.0.1:8765/v1/token");
  EXPECT_EQ(s.functions_url, "http://127.0.0.1:8765/functions/");
  EXPECT_EQ(s.storage_url, "http://127.0.0.1:8765/v0/b/droplane-didizu.appspot.com/o");
  EXPECT_EQ(s.api_key, "");
  EXPECT_EQ(s.display_name, "Droplane Didizu");

  // A file named on purpose must be there.
  auto missing = load_settings("/nonexistent/dir/settings.json", env_of({}));
  EXPECT_FALSE(missing.settings);
  EXPECT_EQ(missing.error, "settings file /nonexistent/dir/settings.json does not exist");
}

TEST(Settings, FileThenEnvironmentThenCommandLine) {
  ConfigFile file(R"({
    // comments are allowed
    "server": "http://10.0.0.5:9000/",
    "storage_bucket": "bucket-a",
    "token_url": "http://tokens.local/v1/token",
    "api_key": "file-key",
    "contact_email": "file@example.org"
  })");
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string server_flag;
    std::optional<std::string> key_flag;
    std::string database, token, storage, key, email;
  };
  // Addresses are built from a server base unless the same or a later layer names one outright.
  // The file's token_url beats the file's server, but DROPLANE_SERVER comes later and replaces the
  // token address too. The bucket is not part of the base, so bucket-a stays in the storage
  // address.
  const Case cases[] = {
      {"file only", {}, "", std::nullopt, "http://10.0.0.5:9000/db/", "http://tokens.local/v1/token",
       "http://10.0.0.5:9000/v0/b/bucket-a/o", "file-key", "file@example.org"},
      {"environment wins over the file",
       {{"DROPLANE_SERVER", "http://env.host"}, {"DROPLANE_API_KEY", "env-key"}},
       "", std::nullopt, "http://env.host/db/", "http://env.host/v1/token",
       "http://env.host/v0/b/bucket-a/o", "env-key", "file@example.org"},
      {"a single address beats the server base of the same source",
       {{"DROPLANE_SERVER", "http://env.host"}, {"DROPLANE_DATABASE_URL", "http://db.only/"}},
       "", std::nullopt, "http://db.only/", "http://env.host/v1/token",
       "http://env.host/v0/b/bucket-a/o", "file-key", "file@example.org"},
      {"command line wins over everything",
       {{"DROPLANE_SERVER", "http://env.host"}, {"DROPLANE_API_KEY", "env-key"}},
       "http://127.0.0.1:4321", std::string("flag-key"), "http://127.0.0.1:4321/db/",
       "http://127.0.0.1:4321/v1/token", "http://127.0.0.1:4321/v0/b/bucket-a/o", "flag-key",
       "file@example.org"},
      {"an empty variable counts as unset", {{"DROPLANE_API_KEY", ""}}, "", std::nullopt,
       "http://10.0.0.5:9000/db/", "http://tokens.local/v1/token",
       "http://10.0.0.5:9000/v0/b/bucket-a/o", "file-key", "file@example.org"},
  };
  for (const Case& c : cases) {
    auto load = load_settings(file.path, env_of(c.env));
    ASSERT_TRUE(load.settings) << c.what << ": " << load.error;
    Settings s = *load.settings;
    // An empty server flag and a missing key flag leave the loaded values alone.
    apply_command_line(s, c.server_flag, c.key_flag);
    EXPECT_EQ(s.database_url, c.database) << c.what;
    EXPECT_EQ(s.token_url, c.token) << c.what;
    EXPECT_EQ(s.storage_url, c.storage) << c.what;
    EXPECT_EQ(s.api_key, c.key) << c.what;
    EXPECT_EQ(s.contact_email, c.email) << c.what;
  }
}

// Text other than 1, such as yes, counts as no wish and is not an error.
TEST(Settings, TheSystemAsksForReducedMotionOnlyWithAOne) {
  const std::pair<std::map<std::string, std::string>, bool> cases[] = {
      {{}, false}, {{{"DROPLANE_REDUCED_MOTION", "1"}}, true}, {{{"DROPLANE_REDUCED_MOTION", "0"}}, false},
      {{{"DROPLANE_REDUCED_MOTION", "yes"}}, false}};
  for (const auto& [env, asks] : cases) {
    auto load = load_settings("", env_of(env));
    ASSERT_TRUE(load.settings);
    EXPECT_EQ(load.settings->system_reduced_motion, asks) << (env.empty() ? "unset" : env.begin()->second);
  }
}

TEST(Settings, MalformedFilesAreClearErrors) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  // A misspelt key is an error and not skipped, since the setting would otherwise stay at its
  // default unnoticed.
  const Case cases[] = {
      {"{ \"server\": ", "not valid JSON"},
      {"[1, 2]", "JSON object"},
      {R"({"databse_url": "http://x/"})", "unknown key \"databse_url\""},
      {R"({"api_key": 12})", "\"api_key\" must be a text"},
  };
  for (const Case& c : cases) {
    ConfigFile file(c.text);
    auto load = load_settings(file.path, env_of({}));
    EXPECT_FALSE(load.settings.has_value()) << c.text;
    EXPECT_NE(load.error.find(c.error_part), std::string::npos) << load.error;
    EXPECT_NE(load.error.find(file.path), std::string::npos) << "the error names the file";
  }
}

TEST(Settings, ExampleFileLoadsAndNamesEveryKey) {
  const std::string example = test::source_path("runtime/config/settings.example.json").string();
  auto load = load_settings(example, env_of({}));
  ASSERT_TRUE(load.settings) << load.error;
  EXPECT_EQ(load.settings->database_url, Settings::defaults().database_url);
  std::ifstream in(example);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  for (const char* key : {"server", "database_url", "identity_url", "token_url", "functions_url",
                          "storage_url", "storage_bucket", "api_key", "social_page_url",
                          "contact_email", "tutorial_video_url", "display_name"}) {
    // The quotes are part of the search, so a longer key containing the name does not count. The
    // raw text is searched, so a key inside a comment does count.
    EXPECT_NE(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace dd
