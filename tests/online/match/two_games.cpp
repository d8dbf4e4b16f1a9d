/*
 * Builds two headless games in one process, points them at a real server and drives them by
 * stepping frames in turn. SetUp starts the server and signs both players in; enter_match then
 * writes the match node as admin and moves both games into it, which tap_column relies on. Waits
 * are bounded by frame counts, so a condition that never comes true ends as a false result rather
 * than a hang.
 */
#include "tests/online/match/two_games.h"

#include "art/match/match_art.h"
#include "art/menu/menu_art.h"
#include "art/online/online_art.h"
#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "online/match/online_match.h"
#include "store/profile.h"
#include "runtime/config/settings.h"
#include "tests/support/headless_game.h"
#include "shell/menu/menu.h"
#include "shell/start/start.h"
#include "online/match/match_context.h"

namespace dd::test {

std::string Player::uid() { return signed_in_uid(*game); }

std::unique_ptr<Player> make_player(const std::string& server_url, const std::string& name, int w, int h,
                                    bool show_messages) {
  auto p = std::make_unique<Player>();
  GameOptions options = test::headless_options(w, h);
  options.auto_acknowledge_messages = !show_messages;
  // Player declares save before game, so the game is destroyed first and its folder outlives it.
  options.data_dir = p->save.path().string();
  p->game = std::make_unique<Game>(options);
  Game& g = *p->game;
  g.make_current();
  // The server address has to be set before start() below, since the start-up rooms do the signing
  // in.
  repoint(*p, server_url);
  register_match_art(g);
  register_menu_art(g.sprites());
  register_profile_art(g);
  register_online_art(g);
  register_match_screen(g);
  register_online_match_screen(g);
  register_menu_room(g);
  register_start_rooms(g);
  // Settings complete, so the menu does not open the settings of a new player.
  EXPECT_TRUE(save_profile(g, ProtectedMap{{"name", name}, {"age", 20}, {"notifications", 1}, {"sound", 0}, {"chat", 1}}));
  g.start(kRoomStart);
  return p;
}

void repoint(Player& p, const std::string& server_url) {
  // Starts from the defaults, so any other setting changed on this game earlier is lost.
  Settings settings = Settings::defaults();
  settings.point_at_server(server_url);
  settings.api_key = "test-api-key";
  p.game->set_settings(settings);
}

namespace {
void step(Game& g) {
  g.tick();
  // Waits only while a request is in flight; frames with nothing pending run at full speed.
  if (g.http().in_flight() > 0) g.http().wait(0.004);
}
}  // namespace

// done() is tested before each frame and once more after the last, so a condition met by the final
// frame still counts. A done() that stays false runs exactly max_frames frames.
bool run_both(Player& a, Player& b, const std::function<bool()>& done, int max_frames) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    step(a.g());
    step(b.g());
  }
  return done();
}

void frames_both(Player& a, Player& b, int n) {
  for (int i = 0; i < n; ++i) {
    step(a.g());
    step(b.g());
  }
}

bool run_one(Player& p, const std::function<bool()>& done, int max_frames) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    step(p.g());
  }
  return done();
}

bool in_menu_signed_in(Player& p) {
  Game& g = p.g();
  if (g.room() != kRoomMenu) return false;
  // The button may not exist yet in the room's first frames; that counts as not signed in.
  const auto* button = g.first<Obj_ButtonsSection_vsFriends>();
  return button && button->login_done == 1;
}

std::string admin_get(const test::ServerProcess& server, const std::string& path) {
  return test::http_request("GET", server.db_url(path, server.admin_query())).body;
}

// The body must be JSON text, so a plain string needs its quotes, as json(name).dump() gives.
long admin_put(const test::ServerProcess& server, const std::string& path, const std::string& json) {
  return test::http_request("PUT", server.db_url(path, server.admin_query()), json).status;
}

void TwoGames::SetUp() {
  test::ServerOptions options;
  options.extra_args = server_args;
  server = std::make_unique<test::ServerProcess>(options);
  // Must exist before a is made, because a takes its address; b goes to the server directly.
  if (a_through_proxy) proxy = std::make_unique<test::FaultProxy>(server->base_url());
  a = make_player(proxy ? proxy->base_url() : server->base_url(), "Ana");
  b = make_player(server->base_url(), "Bo");
  ASSERT_TRUE(run_both(*a, *b, [&] { return in_menu_signed_in(*a) && in_menu_signed_in(*b); }));
}

void TwoGames::enter_match(const std::string& key, const nlohmann::json& match) {
  nlohmann::json node = {{"P1", a->uid()}, {"P2", b->uid()}};
  // A given match replaces this default whole, without merging, so it must bring its own turn and
  // starter.
  node["match"] = match.is_null() ? nlohmann::json{{"playerStarter", a->uid()}, {"playerTurn", a->uid()}, {"lastUpdate", 1}}
                                  : match;
  ASSERT_EQ(admin_put(*server, "Matchmaking/Games/" + key, node.dump()), 200);
  for (Player* p : {a.get(), b.get()}) {
    online_match_choice(p->g()).context = key;
    p->g().room_goto(kRoomGameOnlineName);
  }
  // Entered once both boards show and every tile has read its player's profile.
  auto profiles_read = [](Player& p) {
    int read = 0;
    // "{}" marks a tile whose profile has not been read; both tiles of a game must have moved past
    // it.
    p.g().for_each<Obj_Player_online>([&](Obj_Player_online& t) { read += t.myInfoJSON != "{}" ? 1 : 0; });
    return droplane_controller(p.g()) && read == 2;
  };
  ASSERT_TRUE(run_both(*a, *b, [&] { return profiles_read(*a) && profiles_read(*b); }));
  frames_both(*a, *b, 31);  // the column zones ignore releases in the board's first second
}

void TwoGames::close_popups(Player& p) {
  p.g().for_each<Obj_Popup_system>([](Obj_Popup_system& popup) {
    // Popups already closing are left alone, so none is answered twice.
    if (popup.exit_ == 0) popup.leave(dynamic_cast<Obj_Popup_ask*>(&popup) ? 1 : 0);
  });
  run_one(p, [&] { return !Script_Popup_isOn(p.g()); }, 200);
}

// A missing board stops here, but an open popup or wrong turn only records a failure and the tap
// still goes out.
void TwoGames::tap_column(Player& p, int column) {
  const auto* c = droplane_controller(p.g());
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(Script_Popup_isOn(p.g())) << "a popup is open";
  EXPECT_EQ(c->playerTurn, p.uid()) << "not this player's turn";
  test::tap_room(p.g(), Script_Droplane_getRowX(column, 360, 720), 1000);
}

}  // namespace dd::test
