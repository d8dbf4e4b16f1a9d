// The visibility eye over the "Online Players" button, and the five player tiles across
// readings of the visible players, against one real droplane-server.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "online/layout/layout.h"
#include "tests/support/players_game.h"
#include "online/match/match_context.h"

namespace dd::test {
namespace {

using nlohmann::json;

std::string path_of(const std::string& ref) {
  std::string out;
  for (const std::string& s : reference_segments(ref).value_or(std::vector<std::string>{}))
    out += (out.empty() ? "" : "/") + s;
  return out;
}

class PlayerTiles : public PlayersOnServer {
 public:
  /// A player who exists only in the database, shown as present now.
  void present(const std::string& uid) {
    db_put("Users/" + uid, json{{"uid", uid}, {"name", uid}, {"ranking", 1000}});
    db_put(path_of(layout::visible_player(uid)), json{{".sv", "timestamp"}});
  }
  void gone(const std::string& uid) {
    ASSERT_EQ(http_request("DELETE", server_.db_url(path_of(layout::visible_player(uid)), server_.admin_query())).status, 200);
  }
  /// The uid of each of the five places ("" for an empty one).
  static std::vector<std::string> places(Player& p) {
    std::vector<std::string> out;
    auto* c = p.g().first<Obj_OnlinePlayers_Controller>();
    for (InstanceId id : c->user) {
      auto* t = p.g().find<Obj_Section_user>(id);
      out.push_back(t ? t->uid : "?");
    }
    return out;
  }
  static std::vector<InstanceId> tile_ids(Player& p) {
    auto* c = p.g().first<Obj_OnlinePlayers_Controller>();
    return {std::begin(c->user), std::end(c->user)};
  }
  /// Lets the section read the list again now and waits until the reply has been shown.
  void read_again(Player& p) {
    auto* c = p.g().first<Obj_OnlinePlayers_Controller>();
    c->alarm[0] = 1;
    run_all(2);
    ASSERT_TRUE(run_all_until([&] { return c->request == -1; }, 300));
  }
  Player& open_section(const std::string& name) {
    Player& p = add_player(name, 30);
    run_all(40);  // the mode buttons have slid in
    tap(p, *p.g().first<Obj_ButtonsSection_onlinePlayers>());
    EXPECT_TRUE(p.g().exists<Obj_OnlinePlayers_Controller>());
    return p;
  }
};

TEST_F(PlayerTiles, TheEyeOverTheButtonAsksItsQuestionAndDoesNotOpenTheSection) {
  Player& a = add_player("Ana", 30);
  run_all(40);
  auto* eye = a.g().first<Obj_playersOnline_button>();
  ASSERT_NE(eye, nullptr);
  auto* button = a.g().first<Obj_ButtonsSection_onlinePlayers>();
  // The eye's left half lies over the big button's right end.
  const double px = eye->x - 25, py = eye->y;
  ASSERT_TRUE(button->point_in_mask(px, py) && eye->point_in_mask(px, py));
  test::tap_room(a.g(), px, py);
  run_all(20);
  EXPECT_TRUE(a.g().exists<Obj_OnlinePlayers_Popup_wantsBeOnline>());
  EXPECT_FALSE(a.g().exists<Obj_OnlinePlayers_Controller>()) << "the button under the eye got the press too";
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) a.g().save_screenshot(std::string(dir) + "/eye_question.png");
}

TEST_F(PlayerTiles, StayersKeepTheirTileNewPlayersFillEmptyPlacesAndNoTileBlanks) {
  for (const char* u : {"u-one", "u-two", "u-three"}) present(u);
  Player& a = open_section("Ana");
  ASSERT_TRUE(run_all_until([&] {
    int named = 0;
    for (auto* t : a.g().all<Obj_Section_user>()) named += !t->uid.empty() && t->name == t->uid && t->ranking == "1000";
    return named == 3;
  }, 600));
  run_all(40);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) a.g().save_screenshot(std::string(dir) + "/tiles_first_reading.png");
  const std::vector<std::string> before = places(a);
  const std::vector<InstanceId> ids_before = tile_ids(a);

  // u-two leaves, u-four arrives (the newest, first in the list): the others stay where they were.
  gone("u-two");
  for (const char* u : {"u-one", "u-three"}) present(u);
  present("u-four");
  read_again(a);
  const std::vector<std::string> after = places(a);
  for (std::size_t i = 0; i < 5; ++i) {
    if (before[i] == "u-one" || before[i] == "u-three") {
      EXPECT_EQ(after[i], before[i]) << "place " << i;
      EXPECT_EQ(tile_ids(a)[i], ids_before[i]) << "the tile of a stayer was made again (blank until read)";
      auto* t = a.g().find<Obj_Section_user>(tile_ids(a)[i]);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->name, before[i]);
      EXPECT_EQ(t->ranking, "1000");
    } else if (before[i] == "u-two") {
      EXPECT_EQ(after[i], "u-four") << "the newcomer takes the empty place";
    } else {
      EXPECT_EQ(after[i], "") << "place " << i;
    }
  }
  run_all(60);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) a.g().save_screenshot(std::string(dir) + "/tiles_second_reading.png");
}

TEST_F(PlayerTiles, AReadingWhileAMatchIsBeingCreatedLeavesThePressedTileAndChallengesThatPlayer) {
  present("u-one");
  Player& a = open_section("Ana");
  Obj_Section_user* tile = nullptr;
  ASSERT_TRUE(run_all_until([&] {
    for (auto* t : a.g().all<Obj_Section_user>())
      if (t->uid == "u-one" && t->spr_profile != kNoSprite) tile = t;
    return tile != nullptr;
  }, 600));
  run_all(40);
  const InstanceId pressed = tile->id();
  tap(a, *tile);
  ASSERT_EQ(tile->selected, 1);
  // The chosen player's presence lapses and a new player arrives while "Creating Match" shows.
  gone("u-one");
  present("u-new");
  read_again(a);
  ASSERT_NE(a.g().find<Obj_Section_user>(pressed), nullptr) << "the pressed tile was replaced";
  const std::string key = layout::challenge_context(a.uid, "u-one");
  ASSERT_TRUE(run_all_until([&] { return a.g().room() == "Room_Game_online"; }, 600));
  EXPECT_EQ(online_match_choice(a.g()).context, key);
  EXPECT_EQ(db("Matchmaking/Games/" + key)["P2"], "u-one");
}

}  // namespace
}  // namespace dd::test
