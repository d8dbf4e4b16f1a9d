#include <string>
#include <vector>

#include "backend/backend.h"
#include "profile/panel/panel.h"
#include "runtime/platform/platform.h"
#include "shell/background/background.h"
#include "store/profile.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"
#include "ui/popup/popup.h"

namespace dd::test {
namespace {

using test::http_request;
using test::ServerProcess;

std::string uid_of(Game& game) { return signed_in_uid(game); }

Obj_ButtonsSection_vsFriends* vs_friends(Game& game) { return game.first<Obj_ButtonsSection_vsFriends>(); }

TEST(StartUp, FirstRunWaitsForSignInAndTheUserNodeThenASecondStartGoesStraightToTheMenu) {
  ServerProcess server;
  TempDir save;
  std::string uid;
  {
    auto game = make_game(save.path(), server.base_url());
    Game& g = *game;
    g.start(kRoomStart);
    ASSERT_TRUE(g.exists<Obj_Start_controller>());
    ASSERT_TRUE(g.exists<Obj_Firebase>());  // sign-in runs while the start screen shows
    g.tick();
    EXPECT_TRUE(g.exists<Obj_Lettering>());               // the start screen's title
    EXPECT_EQ(g.room(), kRoomStartWait);                 // no profile file: the first-run path
    EXPECT_FALSE(profile_exists(g));

    // The wait holds until the player is signed in, then shows the first-run screen.
    std::vector<std::string> rooms_while_signed_out;
    ASSERT_TRUE(run_until(g, [&] {
      if (Firebase_Auth_getUserInfo(g) == "{}") rooms_while_signed_out.push_back(g.room());
      return g.room() == kRoomFirstTimeOpen;
    }));
    for (const std::string& r : rooms_while_signed_out) EXPECT_EQ(r, kRoomStartWait);
    uid = uid_of(g);
    ASSERT_FALSE(uid.empty());
    run_frames(g, 3);
    EXPECT_TRUE(profile_exists(g));  // the profile set-up creates the file
    auto* ok = g.first<Obj_init_OK>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->uid, uid);

    // Take the user node away so the check has to repeat until it is back.
    const std::string node = server.db_url("Users/" + uid, server.admin_query());
    const auto saved = http_request("GET", node);
    ASSERT_EQ(saved.status, 200);
    ASSERT_NE(saved.body, "null");
    ASSERT_EQ(http_request("DELETE", node).status, 200);

    test::tap_room(g, ok->x, ok->y);
    EXPECT_TRUE(g.exists<Obj_Popup_wait>());
    ASSERT_TRUE(run_until(g, [&] { return ok->checks >= 3; }, 600));
    // ...1, 2, 4 … seconds apart, not back to back.
    run_frames(g, 150);
    EXPECT_LE(ok->checks, 5);
    EXPECT_EQ(g.room(), kRoomFirstTimeOpen);
    EXPECT_TRUE(g.exists<Obj_Popup_wait>());  // the waiting indicator stays open meanwhile
    ASSERT_EQ(http_request("PUT", node, saved.body).status, 200);
    ASSERT_TRUE(run_until(g, [&] { return g.room() == kRoomMenu; }, 600));
    EXPECT_FALSE(g.exists<Obj_Popup_wait>());

    // Already signed in as the menu opens: the indicator acts once its one-frame timer has run
    // out and goes at once, telling the online buttons, which become opaque.
    ASSERT_TRUE(g.exists<Obj_Login_waiting>());
    EXPECT_EQ(vs_friends(g)->login_done, 0);
    g.tick();
    EXPECT_FALSE(g.exists<Obj_Login_waiting>());
    run_frames(g, 1);
    ASSERT_NE(vs_friends(g), nullptr);
    EXPECT_EQ(vs_friends(g)->login_done, 1);
    EXPECT_DOUBLE_EQ(vs_friends(g)->image_alpha, 1);
    EXPECT_EQ(g.first<Obj_ButtonsSection_onlinePlayers>()->login_done, 1);
    EXPECT_EQ(g.first<Obj_ProfileSection_myPic>()->login_done, 1);
    // ...and the name is sent again once the menu knows of the sign-in.
    ASSERT_TRUE(run_until(g, [&] {
      return http_request("GET", server.db_url("Users/" + uid + "/name", server.admin_query())).body == "\"Anonymous\"";
    }, 300));
  }

  // A second start with the profile file goes to the menu at once, before sign-in finished.
  auto game = make_game(save.path(), server.base_url());
  Game& g = *game;
  g.start(kRoomStart);
  g.tick();
  EXPECT_EQ(g.room(), kRoomMenu);
  g.tick();
  EXPECT_EQ(Firebase_Auth_getUserInfo(g), "{}");
  ASSERT_NE(vs_friends(g), nullptr);
  EXPECT_EQ(vs_friends(g)->login_done, 0);
  auto* online_players = g.first<Obj_ButtonsSection_onlinePlayers>();
  ASSERT_NE(online_players, nullptr);
  EXPECT_DOUBLE_EQ(vs_friends(g)->image_alpha, 0.5);  // both online buttons faded until signed in
  EXPECT_DOUBLE_EQ(online_players->image_alpha, 0.5);
  ASSERT_TRUE(run_until(g, [&] { return vs_friends(g)->login_done == 1; }));
  g.tick();
  EXPECT_DOUBLE_EQ(vs_friends(g)->image_alpha, 1);
  EXPECT_DOUBLE_EQ(online_players->image_alpha, 1);
  EXPECT_EQ(uid_of(g), uid);  // the saved sign-in is the same player
}

TEST(StartUp, FirstRunOkWithTheServerDownWaitsLongerEachTimeThenGoesOnOffline) {
  ServerProcess server;
  TempDir save;
  auto game = make_game(save.path(), server.base_url());
  Game& g = *game;
  g.start(kRoomStart);
  ASSERT_TRUE(run_until(g, [&] { return g.room() == kRoomFirstTimeOpen; }));
  run_frames(g, 3);
  auto* ok = g.first<Obj_init_OK>();
  ASSERT_NE(ok, nullptr);
  server.stop();

  ASSERT_TRUE(g.drawn().has_text(kFirstRunInstructions));
  test::tap_room(g, ok->x, ok->y);
  const long long pressed = g.frame();
  run_frames(g, 1);
  EXPECT_TRUE(g.exists<Obj_Popup_wait>());
  EXPECT_FALSE(g.drawn().has_text(kFirstRunInstructions)) << "the waiting box covers the instructions";
  std::vector<long long> check_frames;
  int seen = 0;
  ASSERT_TRUE(run_until(g, [&] {
    if (g.room() == kRoomMenu) return true;
    if (ok->checks != seen) {
      seen = ok->checks;
      check_frames.push_back(g.frame());
    }
    return false;
  }, kFirstRunGiveUpFrames + 600));
  // It went on to the menu on its own, not much later than the limit, without the wait box.
  EXPECT_LE(g.frame() - pressed, kFirstRunGiveUpFrames + 300);
  EXPECT_FALSE(g.exists<Obj_Popup_wait>());
  // A few checks, each gap at least as long as the one before (no tight loop).
  ASSERT_GE(check_frames.size(), 2u);
  EXPECT_LE(check_frames.size(), 12u);
  for (std::size_t i = 2; i < check_frames.size(); ++i)
    EXPECT_GE(check_frames[i] - check_frames[i - 1], check_frames[i - 1] - check_frames[i - 2]);
}

TEST(StartUp, AReturningPlayerWhoseSavedSignInIsLostIsToldOnceOfTheNewAccount) {
  struct Case {
    const char* name;
    bool profile;
    const char* sign_in_file;  // nullptr: none
    bool told;
  };
  const Case cases[] = {
      {"saved sign-in missing", true, nullptr, true},
      {"saved sign-in damaged", true, "DDMAP1 not a map file", true},
      {"a first start", false, nullptr, false},
  };
  for (const Case& c : cases) {
    ServerProcess server;
    TempDir save;
    auto game = make_game(save.path(), server.base_url());
    Game& g = *game;
    int told = 0;
    g.platform().set_log_sink([&](const std::string& line) {
      if (line.find(kNewAccountText) != std::string::npos) ++told;
    });
    if (c.profile) {
      ASSERT_TRUE(save_profile(g, ProtectedMap{{"name", "Back"}}));
    }
    if (c.sign_in_file) {
      ASSERT_TRUE(g.save_folder().write_text(kSavedSignInFile, c.sign_in_file));
    }
    g.start(kRoomStart);
    ASSERT_TRUE(run_until(g, [&] { return !signed_in_uid(g).empty(); })) << c.name;
    run_frames(g, 30);
    EXPECT_EQ(told, c.told ? 1 : 0) << c.name;
    if (c.sign_in_file) {
      EXPECT_EQ(g.save_folder().read_text(kDamagedSignInFile).value_or(""), c.sign_in_file) << c.name;
    }
  }
}

TEST(StartUp, HomeButtonGoesToTheMenuUnlessAPopupIsOpen) {
  TempDir save;
  auto game = make_game(save.path(), "");
  Game& g = *game;
  g.add_room({.name = "Room_home", .setup = [](Game& r) { r.create<Obj_Home_goto>(100, 100); }});
  g.start("Room_home");
  g.create<Obj_Popup_ok>(0, 0);
  test::tap_room(g, 110, 110);
  EXPECT_EQ(g.room(), "Room_home");
  g.destroy_all<Obj_Popup>();
  test::tap_room(g, 100 + 70, 100);  // outside its 64 units
  EXPECT_EQ(g.room(), "Room_home");
  test::tap_room(g, 100 + 60, 100);
  EXPECT_EQ(g.room(), kRoomMenu);
}

class VersionGate : public ::testing::TestWithParam<const char*> {};

TEST_P(VersionGate, ShowsTheUpdateMessageOnlyForANumberAtOrAboveThisVersion) {
  ServerProcess server;
  TempDir save;
  const std::string stored = GetParam();
  if (stored != "absent") {
    ASSERT_EQ(http_request("PUT", server.db_url("versions/depressed", server.admin_query()), stored).status, 200);
  }
  auto game = make_game(save.path(), server.base_url());
  Game& g = *game;
  std::vector<std::string> messages;
  g.platform().set_log_sink([&](const std::string& line) {
    if (line.find(kNeedUpdateText) != std::string::npos) messages.push_back(line);
  });
  ASSERT_TRUE(save_profile(g, ProtectedMap{{"name", "Gate"}}));  // straight to the menu
  g.start(kRoomStart);
  ASSERT_TRUE(run_until(g, [&] { return g.room() == kRoomMenu && !g.exists<Obj_Login_waiting>(); }));
  EXPECT_TRUE(g.exists<Obj_needUpdate>());
  ASSERT_TRUE(run_until(g, [&] { return !g.exists<Obj_needUpdate>(); }, 600));  // one answer, then it goes
  EXPECT_EQ(messages.size(), stored == "0" || stored == "3" ? 1u : 0u) << stored;
}

INSTANTIATE_TEST_SUITE_P(Values, VersionGate, ::testing::Values("0", "3", "-1", "absent"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n == "-1" ? std::string("minus1") : n == "absent" ? n : "v" + n;
                         });

}  // namespace
}  // namespace dd::test
