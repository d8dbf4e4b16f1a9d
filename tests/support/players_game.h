#pragma once
// Two (or more) headless games against one real droplane-server, each signed in on the menu
// with a profile of its own, stepped in turn. Room_Game_online is a bare stand-in unless the
// program registers the real screen; the tests here only need to see the change to it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/backend.h"
#include "shell/menu/social.h"
#include "store/profile.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"

namespace dd::test {

struct Player {
  test::TempDir save;
  std::unique_ptr<Game> game;
  std::string uid;
  Game& g() { return *game; }
};

class PlayersOnServer : public ::testing::Test {
 public:
  /// A player on the menu, signed in and told so (login_done), with name and age.
  Player& add_player(const std::string& name, int age) {
    players_.push_back(std::make_unique<Player>());
    Player& p = *players_.back();
    p.game = test::make_game(p.save.path(), server_.base_url());
    Game& g = p.g();
    if (!g.room_exists("Room_Game_online")) g.add_room({.name = "Room_Game_online", .setup = nullptr});
    EXPECT_TRUE(save_profile(g, {{"name", name}, {"age", age}, {"chat", age >= 18 ? 1 : 0}, {"sound", 0}, {"notifications", 0}}));
    g.start("Room_start");
    EXPECT_TRUE(run_all_until([&] {
      return g.room() == kRoomMenu && !g.exists<Obj_Login_waiting>() && !signed_in_uid(g).empty();
    }, 1200));
    p.uid = signed_in_uid(g);
    return p;
  }
  /// Steps every game one frame at a time until done() holds; false after max_frames rounds.
  bool run_all_until(const std::function<bool()>& done, int max_frames = 900) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      step_all();
    }
    return done();
  }
  void run_all(int frames) {
    for (int i = 0; i < frames; ++i) step_all();
  }
  void step_all() {
    bool waiting = false;
    for (auto& p : players_) {
      p->g().tick();
      waiting |= p->g().http().in_flight() > 0;
    }
    if (waiting)
      for (auto& p : players_)
        if (p->g().http().in_flight() > 0) p->g().http().wait(0.01);
  }
  /// The database value at path, read with the admin secret ("null" when absent).
  nlohmann::json db(const std::string& path) {
    const auto r = http_request("GET", server_.db_url(path, server_.admin_query()));
    return nlohmann::json::parse(r.body, nullptr, false);
  }
  void db_put(const std::string& path, const nlohmann::json& value) {
    ASSERT_EQ(http_request("PUT", server_.db_url(path, server_.admin_query()), value.dump()).status, 200);
  }
  void tap(Player& p, const Instance& i) { test::tap_room(p.g(), i.x, i.y); }

  ServerProcess server_;
  std::vector<std::unique_ptr<Player>> players_;
};

}  // namespace dd::test
