#pragma once
// A headless game with the notices' pictures, the popup art, the match screen and two plain
// rooms standing in for the menu and the online match screen; a recording native layer.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "art/match/match_art.h"
#include "art/notify/notify_art.h"
#include "backend/backend.h"
#include "match/screen/match_screen.h"
#include "online/notify/notify.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "tests/support/headless_game.h"
#include "tests/support/frames.h"
#include "tests/support/temp_dir.h"
#include "tests/support/recording_native.h"

namespace dd::test {

/// The game and its recording native layer (owned by the game).
struct NoticeGame {
  std::unique_ptr<Game> game;
  test::RecordingNativeLayer* native = nullptr;
  Game& operator*() { return *game; }
  Game* operator->() { return game.get(); }
};

/// A game acting as `platform`, with its save folder in data_dir and the backend at server_url
/// (none: a closed local port, so reads fail at once). It starts in `room`.
inline NoticeGame make_notice_game(const std::string& data_dir, PlatformName platform = PlatformName::desktop,
                                   const std::string& room = "Room_Menu_test", const std::string& server_url = "") {
  GameOptions options = test::headless_options();
  options.data_dir = data_dir;
  NoticeGame out;
  out.game = std::make_unique<Game>(options);
  Game& g = *out.game;
  Settings settings = Settings::defaults();
  settings.point_at_server(server_url.empty() ? "http://127.0.0.1:9" : server_url);
  settings.api_key = "test-api-key";
  g.set_settings(settings);
  g.platform().set_name(platform);
  auto native = std::make_unique<test::RecordingNativeLayer>();
  out.native = native.get();
  g.set_native(std::move(native));
  register_match_art(g);
  register_match_screen(g);
  register_notify_art(g);
  g.add_room({.name = "Room_Menu_test", .setup = {}});
  g.add_room({.name = "Room_Menu", .setup = {}});
  g.add_room({.name = "Room_start", .setup = {}});
  g.add_room({.name = kRoomGameOnline, .setup = {}});
  g.make_current();
  g.start(room);
  return out;
}

/// The live banners, oldest first.
inline std::vector<Obj_inAppNotifications*> banners(Game& game) { return game.all<Obj_inAppNotifications>(); }

/// A move notice (or a chat message) as the server writes it.
inline std::string notice(const std::string& context, const std::string& player, const std::string& uid,
                          bool message = false) {
  nlohmann::json j{{"context", context}, {"player", player}, {"uid", uid}};
  if (message) j["isMessage"] = true;
  return j.dump();
}

}  // namespace dd::test
