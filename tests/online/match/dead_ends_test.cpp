// The online screen never ends in a crash or a dead end: records of the wrong shape are
// ignored, a match that is gone sends the player back to the menu, a read that finds no
// connection is tried again, and a server that goes away shows as a lost connection.
#include <algorithm>

#include "backend/backend.h"
#include "online/contacts/contacts_file.h"
#include "online/match/online_match.h"
#include "runtime/platform/platform.h"
#include "shell/menu/menu.h"
#include "shell/menu/social.h"
#include "tests/online/match/two_games.h"
#include "tests/support/fault_proxy.h"
#include "online/match/match_context.h"

namespace dd::test {
namespace {

using nlohmann::json;

int pieces(const Board& b) { return __builtin_popcountll(b.occupied()); }

// Steps both games and keeps the debug lines of one of them.
struct DebugLines {
  std::vector<std::string> lines;
  void take(Game& g) { lines.insert(lines.end(), g.frame_log().begin(), g.frame_log().end()); }
  int count(const std::string& part) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

// The message boxes a game shows (headless games answer them at once).
struct Messages {
  std::vector<std::string> shown;
  Platform& platform;
  explicit Messages(Player& p) : platform(p.g().platform()) {
    platform.set_log_sink([this](const std::string& line) {
      if (const auto at = line.find(": ", 6); line.rfind("PLAT: message", 0) == 0 && at != std::string::npos)
        shown.push_back(line.substr(at + 2));
    });
  }
  ~Messages() { platform.set_log_sink({}); }
  int count(const std::string& text) const { return static_cast<int>(std::count(shown.begin(), shown.end(), text)); }
};

class OnlineDeadEnds : public TwoGames {};

TEST_F(OnlineDeadEnds, ARecordOfTheWrongShapeIsIgnoredWithOneDebugLineAndTheScreenKeepsItsBoard) {
  enter_match("MATCHBAD");
  close_popups(*a);
  close_popups(*b);
  tap_column(*a, 3);
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return !b->g().exists<Obj_Droplane_animation_fall>() && pieces(droplane_controller(b->g())->Droplane_Matriz) == 1;
  }, 600));
  const json good = json::parse(admin_get(*server, "Matchmaking/Games/MATCHBAD/match"));
  struct Case {
    const char* name;
    const char* member;
    json value;
  };
  const Case cases[] = {
      {"lastMove.player a number", "lastMove", {{"row", 2}, {"player", 7}}},
      {"lastMove a text", "lastMove", "3"},
      {"lastMove.row a text", "lastMove", {{"row", "x"}, {"player", a->uid()}}},
      {"playerTurn a number", "playerTurn", 12},
      {"playerStarter an object", "playerStarter", {{"a", 1}}},
      {"board a number", "board", 5},
  };
  double stamp = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json broken = good;
    broken[c.member] = c.value;
    broken["lastUpdate"] = ++stamp;  // b's 3 s listener sees the change and reads the record
    ASSERT_EQ(admin_put(*server, "Matchmaking/Games/MATCHBAD/match", broken.dump()), 200);
    DebugLines log;
    const Board before = droplane_controller(b->g())->Droplane_Matriz;
    const std::string turn = droplane_controller(b->g())->playerTurn;
    run_both(*a, *b, [&] {
      log.take(b->g());
      return log.count("recv: record ignored") > 0;
    }, 300);
    frames_both(*a, *b, 20);
    EXPECT_EQ(log.count("recv: record ignored"), 1);
    ASSERT_NE(droplane_controller(b->g()), nullptr) << "the screen is still there";
    EXPECT_EQ(droplane_controller(b->g())->Droplane_Matriz, before);
    EXPECT_EQ(droplane_controller(b->g())->playerTurn, turn);
  }
  // The good record again: b takes it in and answers, and the move crosses.
  json again = good;
  again["lastUpdate"] = ++stamp;
  ASSERT_EQ(admin_put(*server, "Matchmaking/Games/MATCHBAD/match", again.dump()), 200);
  frames_both(*a, *b, 150);
  tap_column(*b, 4);
  EXPECT_TRUE(run_both(*a, *b, [&] {
    return !a->g().exists<Obj_Droplane_animation_fall>() && pieces(droplane_controller(a->g())->Droplane_Matriz) == 2;
  }, 600));
}

bool has_contact_tile(Player& p, const std::string& uid) {
  bool found = false;
  p.g().for_each<Obj_ContactsSection_Contact>([&](Obj_ContactsSection_Contact& t) { found = found || t.uid == uid; });
  return found;
}

TEST_F(OnlineDeadEnds, AMatchDeletedByTheOtherPlayerSaysSoReturnsToTheMenuAndItsContactGoes) {
  enter_match("MATCHDEL");
  close_popups(*a);
  ASSERT_TRUE(run_both(*a, *b, [&] { return load_contacts(a->g().save_folder()) == std::vector<std::string>{b->uid()}; }, 300));
  // b deletes the contact, which deletes the match node for both.
  b->g().room_goto(kRoomMenu);
  test::http_request("DELETE", server->db_url("Matchmaking/Games/MATCHDEL", server->admin_query()));
  Messages messages(*a);
  ASSERT_TRUE(run_both(*a, *b, [&] { return a->g().room() == kRoomMenu; }, 10 * 30)) << "still on " << a->g().room();
  EXPECT_EQ(messages.count(kMatchGoneText), 1);
  // The next reading of the contact tiles (after sign-in on the menu) removes this one.
  EXPECT_TRUE(run_both(*a, *b, [&] { return in_menu_signed_in(*a) && load_contacts(a->g().save_folder()).empty(); }, 600));
  frames_both(*a, *b, 10);
  EXPECT_FALSE(has_contact_tile(*a, b->uid()));
  EXPECT_FALSE(a->g().save_folder().exists(b->uid() + ".dat"));
}

TEST_F(OnlineDeadEnds, EnteringAMatchThatIsGoneSaysSoAndReturnsToTheMenu) {
  online_match_choice(a->g()).context = "MATCHNONE";
  a->g().room_goto(kRoomGameOnlineName);
  Messages messages(*a);
  ASSERT_TRUE(run_one(*a, [&] { return a->g().room() == kRoomMenu; }, 5 * 30)) << "still on " << a->g().room();
  run_one(*a, [] { return false; }, 30);
  EXPECT_EQ(messages.count(kMatchGoneText), 1);
}

TEST_F(OnlineDeadEnds, AFirstReadThatFindsNoConnectionIsTriedAgainLaterEachTime) {
  nlohmann::json node = {{"P1", a->uid()}, {"P2", b->uid()},
                         {"match", {{"playerStarter", a->uid()}, {"playerTurn", a->uid()}, {"lastUpdate", 1}}}};
  ASSERT_EQ(admin_put(*server, "Matchmaking/Games/MATCHRTY", node.dump()), 200);
  test::FaultProxy proxy(server->base_url());
  // Two whole one-shot reads (five attempts each) meet a server error; the third gets through.
  proxy.add_rule({.path_contains = "/Matchmaking/Games/MATCHRTY.json", .status = 500, .body = "{}", .method = "GET", .times = 10});
  repoint(*a, proxy.base_url());
  online_match_choice(a->g()).context = "MATCHRTY";
  a->g().room_goto(kRoomGameOnlineName);
  // The frame at which the proxy had seen each request of the match node.
  std::vector<int> seen_at;
  int frames = 0;
  ASSERT_TRUE(run_one(*a, [&] {
    ++frames;
    while (static_cast<int>(seen_at.size()) < proxy.count("/Matchmaking/Games/MATCHRTY.json")) seen_at.push_back(frames);
    return droplane_controller(a->g()) != nullptr;
  }, 40 * 30)) << "the match never showed";
  ASSERT_EQ(seen_at.size(), 11u);
  // Five attempts a second apart make one read; the next read waits 1 s, the one after 2 s.
  const int first_wait = seen_at[5] - seen_at[4], second_wait = seen_at[10] - seen_at[9];
  EXPECT_GE(first_wait, 30) << "the first read again after one second";
  EXPECT_GE(second_wait, first_wait + 25) << "the wait grows (" << first_wait << " then " << second_wait << " frames)";
  EXPECT_EQ(a->g().room(), kRoomGameOnlineName);
}

TEST_F(OnlineDeadEnds, AServerThatGoesAwayShowsTheLostConnectionWithinSecondsAndItsReturnClearsIt) {
  enter_match("MATCHLOST");
  close_popups(*a);
  close_popups(*b);
  EXPECT_EQ(droplane_controller(b->g())->status_text(), "Waiting Move");
  const int port = server->port();
  ASSERT_EQ(server->stop(), 0);
  int frames = 0;
  // Both screens say so, whose turn it is or not.
  ASSERT_TRUE(run_both(*a, *b, [&] {
    ++frames;
    return droplane_controller(a->g())->status_text() == kConnectionLostText &&
           droplane_controller(b->g())->status_text() == kConnectionLostText;
  }, 20 * 30));
  EXPECT_LE(frames, 7 * 30) << "the connection is lost after more than a few seconds";
  frames_both(*a, *b, 2);
  EXPECT_TRUE(b->g().drawn().has_text(kConnectionLostText));

  test::ServerOptions again;
  again.data_dir = server->data_dir();
  again.extra_args = {"--port", std::to_string(port)};
  test::ServerProcess back(again);
  ASSERT_EQ(back.port(), port);
  EXPECT_TRUE(run_both(*a, *b, [&] {
    return droplane_controller(b->g())->status_text() == "Waiting Move" &&
           droplane_controller(a->g())->status_text() == "Your Turn";
  }, 15 * 30));
}

}  // namespace
}  // namespace dd::test
