#pragma once
// A headless game with the start-up rooms, the menu and the popup art, pointed at a real
// droplane-server, with frame stepping that waits briefly for HTTP replies between frames.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "art/match/match_art.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/net/http.h"
#include "runtime/testing.h"
#include "shell/menu/menu.h"
#include "shell/start/start.h"

namespace dd::startup_test {

/// A fresh temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dd-startup-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The game's rooms as the program registers them (without the match screen's rooms).
inline void register_game_rooms(Game& game) {
  register_match_art(game);
  register_menu_room(game);
  register_start_rooms(game);
}

/// A headless game of w x h pixels with its own save folder, the backend at `server_url`.
inline std::unique_ptr<Game> make_game(const std::string& data_dir, const std::string& server_url,
                                       int w = 720, int h = 1280) {
  GameOptions options = testing::headless_options(w, h);
  options.data_dir = data_dir;
  auto game = std::make_unique<Game>(options);
  Settings settings = Settings::defaults();
  if (!server_url.empty()) settings.point_at_server(server_url);
  settings.api_key = "test-api-key";
  game->set_settings(settings);
  register_game_rooms(*game);
  game->make_current();
  return game;
}

/// Steps frames until `done` holds (true) or max_frames have run (false), waiting up to 5 ms
/// for HTTP activity between frames.
inline bool run_until(Game& game, const std::function<bool()>& done, int max_frames = 3000) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    game.tick();
    if (game.http().in_flight() > 0) game.http().wait(0.005);
  }
  return done();
}

inline void run_frames(Game& game, int n) {
  for (int i = 0; i < n; ++i) {
    game.tick();
    if (game.http().in_flight() > 0) game.http().wait(0.005);
  }
}

}  // namespace dd::startup_test
