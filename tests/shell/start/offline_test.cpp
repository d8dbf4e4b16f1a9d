// Start-up without a working online service, played as a player would: the game still reaches
// the menu with the online modes faded, says once on screen why, and signs in in the background
// when the service appears. And no request of a screen that was left keeps polling.

#include <algorithm>
#include <memory>
#include <string>

#include "backend/backend.h"
#include "runtime/log/log.h"
#include "runtime/message_box.h"
#include "runtime/platform/platform.h"
#include "store/profile.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"

namespace dd::test {
namespace {

using test::FaultProxy;
using test::ServerProcess;

// The start-up game with message boxes shown on screen, as the player sees them.
std::unique_ptr<Game> make_visible_game(const std::string& data_dir, const std::string& server_url,
                                        const std::string& api_key = "test-api-key") {
  GameOptions options = test::headless_options(720, 1280);
  options.data_dir = data_dir;
  options.auto_acknowledge_messages = false;
  auto game = std::make_unique<Game>(options);
  Settings settings = Settings::defaults();
  settings.point_at_server(server_url);
  settings.api_key = api_key;
  game->set_settings(settings);
  register_game_rooms(*game);
  game->make_current();
  return game;
}

Obj_ButtonsSection_vsFriends* vs_friends(Game& game) { return game.first<Obj_ButtonsSection_vsFriends>(); }

// The first run without sign-in: the Welcome screen shows once the wait is over, its message
// box about the service is answered, and its OK leads to the menu at once. The box's text.
std::string pass_the_welcome(Game& g) {
  EXPECT_TRUE(run_until(g, [&] { return g.room() == kRoomFirstTimeOpen; }, kOfflineWaitFrames + 60));
  run_frames(g, 3);
  const std::string shown = g.drawn().all_text();
  EXPECT_NE(shown.find("Welcome!"), std::string::npos) << shown;
  // The player closes the box with Enter (it takes every press while it is open).
  for (int i = 0; i < 4 && g.message_box().open(); ++i) test::tap_key(g, kKeyEnter);
  EXPECT_FALSE(g.message_box().open());
  run_frames(g, 2);
  auto* ok = g.first<Obj_init_OK>();
  EXPECT_NE(ok, nullptr);
  if (ok) test::tap_room(g, ok->x, ok->y);
  EXPECT_TRUE(run_until(g, [&] { return g.room() == kRoomMenu; }, 30));
  return shown;
}

class Offline : public ::testing::Test {
 protected:
  void SetUp() override { previous_sink = set_log_sink([](std::string_view) {}); }
  void TearDown() override { set_log_sink(previous_sink); }
  LogSink previous_sink;
  TempDir save;
};

TEST_F(Offline, AFirstStartWithoutTheServerPassesTheWelcomeReachesTheMenuAndSignsInWhenTheServerAppears) {
  ServerProcess server;
  FaultProxy proxy(server.base_url());
  proxy.set_down(true);
  auto game = make_visible_game(save.path().string(), proxy.base_url());
  Game& g = *game;
  g.start(kRoomStart);
  // A new player chooses a name and a photo first, offline too; its OK goes on at once.
  EXPECT_NE(pass_the_welcome(g).find(kUnreachableText), std::string::npos);
  ASSERT_EQ(g.room(), kRoomMenu);
  run_frames(g, 2);
  ASSERT_NE(vs_friends(g), nullptr);
  EXPECT_EQ(vs_friends(g)->login_done, 0);
  EXPECT_DOUBLE_EQ(vs_friends(g)->image_alpha, 0.5);  // the online modes stay faded
  EXPECT_TRUE(profile_exists(g));                     // CPU and local matches can be played
  const int attempts = proxy.count("signupNewUser");
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 4);  // 0, 1, 3 s within the five-second wait

  proxy.set_down(false);
  ASSERT_TRUE(run_until(g, [&] { return vs_friends(g) && vs_friends(g)->login_done == 1; }, 3000));
  EXPECT_FALSE(signed_in_uid(g).empty());
  EXPECT_EQ(g.room(), kRoomMenu);
}

TEST_F(Offline, AWrongApiKeyOrServerAddressEndsInAClearMessageAndTheOfflineMenu) {
  ServerProcess server;
  struct Case {
    const char* name;
    std::string url;
    std::string key;
    const char* text;
  };
  // Port 9 on loopback has no listener: the connection is refused.
  const Case cases[] = {
      {"wrong API key", server.base_url(), "not-the-key", kKeyRefusedText},
      {"wrong server address", "http://127.0.0.1:9", "test-api-key", kUnreachableText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto game = make_visible_game(dir.path().string(), c.url, c.key);
    Game& g = *game;
    g.start(kRoomStart);
    // The box closes with OK and is not shown again while sign-in keeps failing.
    EXPECT_NE(pass_the_welcome(g).find(c.text), std::string::npos);
    ASSERT_EQ(g.room(), kRoomMenu);
    run_frames(g, 2);
    EXPECT_FALSE(g.drawn().has_text("Connecting..."));
    EXPECT_EQ(vs_friends(g)->login_done, 0);
    run_frames(g, 240);  // three more failed attempts (1, 2, 4 s)
    EXPECT_TRUE(g.platform().take_pending_messages().empty());
  }
}

TEST_F(Offline, NoRequestOfALeftScreenKeepsPolling) {
  ServerProcess server;
  FaultProxy proxy(server.base_url());
  // The version gate's listener meets failures only, so it never gets its first answer.
  proxy.add_rule({.path_contains = "/db/versions", .status = 500, .body = "{}"});
  auto game = make_game(save.path().string(), proxy.base_url());
  Game& g = *game;
  ASSERT_TRUE(save_profile(g, ProtectedMap{{"name", "Leaver"}}));  // straight to the menu
  g.start(kRoomStart);
  ASSERT_TRUE(run_until(g, [&] { return g.room() == kRoomMenu && !g.exists<Obj_Login_waiting>(); }, 900));
  ASSERT_TRUE(run_until(g, [&] { return proxy.count("/db/versions") >= 2; }, 300));  // the gate polls

  g.add_room({.name = "Room_elsewhere", .setup = {}});
  g.room_goto("Room_elsewhere");
  run_frames(g, 2);
  proxy.reset_counts();
  run_frames(g, 300);  // ten seconds on another screen
  // The polling fallback of notices lives across screens by design; nothing else may still listen.
  int screen_listeners = 0;
  for (auto* listener : g.all<Obj_FirebaseREST_Call_On>())
    if (listener->url.find("/Private/") == std::string::npos) ++screen_listeners;
  EXPECT_EQ(screen_listeners, 0);
  // Neither may write: only the notices' poll and the presence heartbeat of a visible player
  // (every screen after the menu) go on.
  EXPECT_EQ(proxy.count("/db/") - proxy.count("/db/Private/") - proxy.count("/db/Matchmaking/visiblePlayers/"), 0);
}

// A text drawn this frame that is the service's own wording, never meant for players.
bool debug_text_drawn(Game& g) {
  const std::string all = g.drawn().all_text();
  return all.find("401") != std::string::npos || all.find("Expired") != std::string::npos ||
         all.find("404") != std::string::npos || all.find("500") != std::string::npos;
}

TEST_F(Offline, EveryAnswerThatKeepsTheGameOfflineSaysWhyOnceInWords) {
  ServerProcess server;
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* text;
  };
  const Case cases[] = {
      {"401", 401, R"({"error":{"code":401,"message":"Expired"}})", kSignInRefusedText},
      {"404", 404, "Not Found", kSignInRefusedText},
      {"500", 500, R"({"error":"internal"})", kServiceErrorText},
      {"malformed", 200, "<html>oops</html>", kBrokenReplyText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FaultProxy proxy(server.base_url());
    proxy.add_rule({.path_contains = "signupNewUser", .status = c.status, .body = c.body});
    std::vector<std::string> boxes;  // outlives the game, which logs into it
    auto game = make_visible_game(dir.path().string(), proxy.base_url());
    Game& g = *game;
    g.platform().set_log_sink([&](const std::string& line) {
      if (line.rfind("PLAT: message ", 0) == 0) boxes.push_back(line.substr(line.find(": ", 6) + 2));
    });
    ASSERT_TRUE(save_profile(g, ProtectedMap{{"name", "Off"}, {"age", 20}}));
    g.start(kRoomStart);
    bool debug_seen = false;
    ASSERT_TRUE(run_until(g, [&] {
      debug_seen = debug_seen || debug_text_drawn(g);
      return g.room() == kRoomMenu && g.drawn().has_text(c.text);
    }, kOfflineWaitFrames + 300)) << g.drawn().all_text();
    EXPECT_EQ(vs_friends(g)->login_done, 0);
    // Told once: no other box comes while sign-in keeps failing.
    for (int i = 0; i < 300; ++i) {
      run_frames(g, 1);
      debug_seen = debug_seen || debug_text_drawn(g);
    }
    EXPECT_GE(proxy.count("signupNewUser"), 3) << "sign-in is still being tried";
    EXPECT_EQ(boxes, std::vector<std::string>{c.text});
    EXPECT_FALSE(debug_seen) << "the service's own text was drawn";
  }
}

TEST_F(Offline, AnExpiredTokenAnswerStaysInTheLogAndIsNeverDrawn) {
  ServerProcess server;
  FaultProxy proxy(server.base_url());
  auto game = make_visible_game(save.path().string(), proxy.base_url());
  Game& g = *game;
  ASSERT_TRUE(save_profile(g, ProtectedMap{{"name", "Exp"}, {"age", 20}}));
  g.start(kRoomStart);
  ASSERT_TRUE(run_until(g, [&] { return vs_friends(g) && vs_friends(g)->login_done == 1; }, 900));
  proxy.add_rule({.path_contains = "/db/", .status = 401, .body = R"({"error":"Auth token is expired"})"});
  int logged = 0;
  bool drawn = false;
  for (int i = 0; i < 300; ++i) {
    run_frames(g, 1);
    for (const std::string& line : g.frame_log()) logged += line.find("401 Expired") != std::string::npos ? 1 : 0;
    drawn = drawn || debug_text_drawn(g);
  }
  EXPECT_GT(logged, 0) << "the debug line is kept in the log";
  EXPECT_FALSE(drawn) << g.drawn().all_text();
}

TEST_F(Offline, ARefusedSignInMakesOneNewAccountPerStartThenBacksOffAndSaysSo) {
  ServerProcess server;
  FaultProxy proxy(server.base_url());
  std::vector<std::string> shown;  // outlives the game, which logs into it
  auto game = make_visible_game(save.path().string(), proxy.base_url());
  Game& g = *game;
  ASSERT_TRUE(save_profile(g, ProtectedMap{{"name", "Ref"}, {"age", 20}}));
  // A saved sign-in the token service does not know: it is refused for good.
  ASSERT_TRUE(save_protected_map(g.save_folder(), std::string(kSavedSignInFile),
                                 ProtectedMap{{"refreshToken", "not-a-token"}}));
  g.start(kRoomStart);
  ASSERT_TRUE(run_until(g, [&] { return vs_friends(g) && vs_friends(g)->login_done == 1; }, 1500));
  EXPECT_EQ(proxy.count("signupNewUser"), 1) << "one new account for the refused sign-in";
  // Now the service refuses every token it hands out (a wrong clock or key): the database
  // calls every token expired and the token service refuses every refresh.
  proxy.add_rule({.path_contains = "/v1/token", .status = 400, .body = R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})"});
  proxy.add_rule({.path_contains = "/db/", .status = 401, .body = R"({"error":"Auth token is expired"})"});
  proxy.reset_counts();
  g.platform().set_log_sink([&](const std::string& line) {
    if (line.rfind("PLAT: message ", 0) == 0) shown.push_back(line.substr(line.find(": ", 6) + 2));
  });
  run_frames(g, 30 * 30);
  EXPECT_EQ(proxy.count("signupNewUser"), 0) << "no second new account in this run";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string(kSignInRefusedText)), 1);
  // The saved sign-in is tried again, later each time: 1, 2, 4, 8, 16 s in half a minute.
  EXPECT_GE(proxy.count("/v1/token"), 2);
  EXPECT_LE(proxy.count("/v1/token"), 8);
}

}  // namespace
}  // namespace dd::test
