#pragma once
// A headless game with the start-up rooms, the menu and the popup art, pointed at a real
// droplane-server.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "art/match/match_art.h"
#include "art/menu/menu_art.h"
#include "art/profile/profile_art.h"
#include "art/social/social_art.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/net/http.h"
#include "tests/support/headless_game.h"
#include "shell/menu/menu.h"
#include "shell/start/start.h"
#include "tests/support/frames.h"
#include "tests/support/temp_dir.h"

namespace dd::test {

/// The game's rooms as the program registers them (without the match screen's rooms).
inline void register_game_rooms(Game& game) {
  register_match_art(game);
  register_menu_art(game.sprites());
  register_profile_art(game);
  register_social_art(game);
  register_menu_room(game);
  register_start_rooms(game);
}

/// A headless game of w x h pixels with its own save folder, the backend at `server_url`.
inline std::unique_ptr<Game> make_game(const std::string& data_dir, const std::string& server_url,
                                       int w = 720, int h = 1280) {
  GameOptions options = test::headless_options(w, h);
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

}  // namespace dd::test
