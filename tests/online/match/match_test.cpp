// Two games playing one online match against a real server: moves both ways, a win reported
// once, the restart, a draw, the presence bars.
#include <regex>

#include "backend/backend.h"
#include "online/match/online_match.h"
#include "profile/panel/panel.h"
#include "shell/menu/menu.h"
#include "store/profile.h"
#include "shell/autoplay/autoplay.h"
#include "tests/online/match/two_games.h"

namespace dd::test {
namespace {

using nlohmann::json;

int count_in_log(const std::string& log, const std::string& what) {
  int n = 0;
  for (std::size_t pos = log.find(what); pos != std::string::npos; pos = log.find(what, pos + 1)) ++n;
  return n;
}

double number_at(const test::ServerProcess& server, const std::string& path) {
  const json v = json::parse(admin_get(server, path), nullptr, false);
  return v.is_number() ? v.get<double>() : -1;
}

class OnlineMatch : public TwoGames {
 protected:
  // Plays a move on `mover` and waits until the other board holds it; the frames it took.
  int move_and_cross(Player& mover, Player& other, int column) {
    auto* c = droplane_controller(mover.g());
    const int before = Script_Droplane_RowDeep(droplane_controller(other.g())->Droplane_Matriz, column);
    const std::string turn = c->playerTurn;
    tap_column(mover, column);
    EXPECT_EQ(c->status_text(), "Updating") << "the write is pending";
    int frames = 0;
    const bool crossed = run_both(mover, other, [&] {
      ++frames;
      const auto* o = droplane_controller(other.g());
      return o && !other.g().exists<Obj_Droplane_animation_fall>() &&
             Script_Droplane_RowDeep(o->Droplane_Matriz, column) != before;
    }, 600);
    EXPECT_TRUE(crossed) << "column " << column;
    EXPECT_NE(c->playerTurn, turn);
    return frames;
  }
};

TEST_F(OnlineMatch, MovesCrossBothWaysAWinIsReportedOnceAndTheLoserRestartsWithTheOtherStarter) {
  enter_match("MATCHWIN");
  close_popups(*a);
  close_popups(*b);
  const double ranking_a = number_at(*server, "Users/" + a->uid() + "/ranking");
  // a: column 0 four times, b: column 1 three times; a wins upward.
  for (int round = 0; round < 3; ++round) {
    EXPECT_LE(move_and_cross(*a, *b, 0), kLastUpdatePollFrames + 45) << "a's move " << round;
    EXPECT_LE(move_and_cross(*b, *a, 1), kLastUpdatePollFrames + 45) << "b's move " << round;
  }
  EXPECT_EQ(droplane_controller(a->g())->status_text(), "Your Turn");
  EXPECT_EQ(droplane_controller(b->g())->status_text(), "Waiting Move");
  move_and_cross(*a, *b, 0);
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return a->g().exists<Obj_Popup_winner_vsOnline>() && b->g().exists<Obj_Popup_loss_vsOnline>();
  }, 300));
  ASSERT_TRUE(run_both(*a, *b, [&] { return number_at(*server, "Users/" + a->uid() + "/wins") == 1; }, 600));
  frames_both(*a, *b, 200);  // long enough for any second report
  EXPECT_EQ(count_in_log(server->output(), "POST /functions/matchResultsUpdate"), 1);
  EXPECT_EQ(number_at(*server, "Users/" + a->uid() + "/wins"), 1);
  EXPECT_EQ(number_at(*server, "Users/" + b->uid() + "/losses"), 1);
  EXPECT_EQ(number_at(*server, "Matchmaking/Games/MATCHWIN/P1_wins"), 1);
  EXPECT_GT(number_at(*server, "Users/" + a->uid() + "/ranking"), ranking_a);

  // The winner's OK writes nothing.
  const std::string before = admin_get(*server, "Matchmaking/Games/MATCHWIN/match");
  a->g().first<Obj_Popup_winner_vsOnline>()->leave(0);
  frames_both(*a, *b, 60);
  EXPECT_EQ(admin_get(*server, "Matchmaking/Games/MATCHWIN/match"), before);
  EXPECT_EQ(droplane_controller(a->g())->finished, 1);

  // The loser's OK starts the next game with the other starter; the winner's board empties.
  b->g().first<Obj_Popup_loss_vsOnline>()->leave(0);
  ASSERT_TRUE(run_both(*a, *b, [&] {
    const auto* c = droplane_controller(a->g());
    return c->finished == 0 && c->Droplane_Matriz == Script_Droplane_clear();
  }, 600));
  for (Player* p : {a.get(), b.get()}) {
    const auto* c = droplane_controller(p->g());
    EXPECT_EQ(c->playerStarter, b->uid());
    EXPECT_EQ(c->playerTurn, b->uid());
  }
  const json stored = json::parse(admin_get(*server, "Matchmaking/Games/MATCHWIN/match"));
  EXPECT_EQ(stored["lastMove"], json({{"row", -4}, {"player", b->uid()}}));
  EXPECT_EQ(stored["board"], encode_board(Script_Droplane_clear()));
  // The new pair score shows on the winner's tile once it has been read.
  double a_wins = 0;
  a->g().for_each<Obj_Player_online>([&](Obj_Player_online& t) {
    if (t.uid == a->uid()) a_wins = t.context_wins;
  });
  EXPECT_EQ(a_wins, 1);
}

TEST_F(OnlineMatch, AfterAWinBothScreensAndTheMenuShowTheCountedRankingWinsAndLosses) {
  enter_match("MATCHNUM");
  close_popups(*a);
  close_popups(*b);
  for (int round = 0; round < 3; ++round) {
    move_and_cross(*a, *b, 0);
    move_and_cross(*b, *a, 1);
  }
  move_and_cross(*a, *b, 0);
  ASSERT_TRUE(run_both(*a, *b, [&] { return number_at(*server, "Users/" + a->uid() + "/wins") == 1; }, 600));
  const double ranking_a = number_at(*server, "Users/" + a->uid() + "/ranking");
  const double ranking_b = number_at(*server, "Users/" + b->uid() + "/ranking");
  ASSERT_GT(ranking_a, 1000);
  // Every tile on both screens shows the counted numbers soon, without a restart of the game.
  auto tile = [](Player& p, const std::string& uid) -> Obj_Player_online* {
    for (auto* t : p.g().all<Obj_Player_online>())
      if (t->uid == uid) return t;
    return nullptr;
  };
  for (Player* p : {a.get(), b.get()}) {
    SCOPED_TRACE(p == a.get() ? "winner's screen" : "loser's screen");
    EXPECT_TRUE(run_both(*a, *b, [&] {
      auto* ta = tile(*p, a->uid());
      auto* tb = tile(*p, b->uid());
      return ta && tb && ta->wins == 1 && ta->ranking == ranking_a && tb->losses == 1 && tb->ranking == ranking_b;
    }, 150));
  }
  // Back on the menu, the badge and the statistics show them too.
  for (Player* p : {a.get(), b.get()}) {
    SCOPED_TRACE(p == a.get() ? "winner's menu" : "loser's menu");
    p->g().room_goto(kRoomMenu);
    const double expected = p == a.get() ? ranking_a : ranking_b;
    EXPECT_TRUE(run_one(*p, [&] {
      auto* pic = p->g().first<Obj_ProfileSection_myPic>();
      return pic && pic->ranking == expected;
    }, 300));
    const auto map = load_profile(p->g());
    ASSERT_TRUE(map.has_value());
    // The statistics popup counts an absent number as 0.
    EXPECT_EQ(map->value("wins", 0.0), p == a.get() ? 1 : 0);
    EXPECT_EQ(map->value("losses", 0.0), p == a.get() ? 0 : 1);
  }
}

TEST_F(OnlineMatch, ADrawReportsNothingAndThePlayerWhoDidNotFillTheBoardRestarts) {
  // 40 pieces, then a's move into column 1; b's move into column 0 fills the board.
  const json board = {"121110", "211210", "212122", "212221", "121112", "221212", "112212"};
  enter_match("MATCHDRW", {{"playerStarter", a->uid()},
                           {"playerTurn", b->uid()},
                           {"lastUpdate", 5},
                           {"board", board},
                           {"lastMove", {{"row", 1}, {"player", a->uid()}}}});
  close_popups(*a);
  close_popups(*b);
  run_both(*a, *b, [&] { return !a->g().exists<Obj_Droplane_animation_fall>() && !b->g().exists<Obj_Droplane_animation_fall>(); }, 100);
  tap_column(*b, 0);
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return a->g().exists<Obj_Popup_draw_vsOnline>() && b->g().exists<Obj_Popup_draw_vsOnline>();
  }, 600));
  frames_both(*a, *b, 100);
  EXPECT_EQ(count_in_log(server->output(), "matchResultsUpdate"), 0);
  EXPECT_EQ(admin_get(*server, "Matchmaking/Games/MATCHDRW/P1_wins"), "null");
  // b filled the board: b's OK only closes; a's OK restarts with b starting.
  b->g().first<Obj_Popup_draw_vsOnline>()->leave(0);
  frames_both(*a, *b, 40);
  EXPECT_EQ(droplane_controller(b->g())->finished, 1);
  a->g().first<Obj_Popup_draw_vsOnline>()->leave(0);
  ASSERT_TRUE(run_both(*a, *b, [&] {
    const auto* c = droplane_controller(b->g());
    return c->finished == 0 && c->Droplane_Matriz == Script_Droplane_clear();
  }, 600));
  EXPECT_EQ(droplane_controller(b->g())->playerStarter, b->uid());
}

TEST_F(OnlineMatch, PresenceBarsAreFullForTheFreshestHeartbeatAndGoneFifteenSecondsBehind) {
  enter_match("MATCHBAR");
  auto tile_of = [](Player& viewer, const std::string& uid) {
    Obj_Player_online* found = nullptr;
    viewer.g().for_each<Obj_Player_online>([&](Obj_Player_online& t) {
      if (t.uid == uid) found = &t;
    });
    return found;
  };
  // Both screens beat every 3 s and read both beats every 4 s.
  ASSERT_TRUE(run_both(*a, *b, [&] {
    const auto* mine = tile_of(*a, a->uid());
    const auto* theirs = tile_of(*a, b->uid());
    return mine && theirs && mine->timestamp_dif < kPresenceLimitMs && theirs->timestamp_dif < kPresenceLimitMs;
  }, 900));
  const json beats = json::parse(admin_get(*server, "Matchmaking/Games/MATCHBAR/interaction"));
  EXPECT_TRUE(beats["P1"].is_number());
  EXPECT_TRUE(beats["P2"].is_number());

  // b's screen stops beating and its last beat lies 20 s back: a shows no bar for b and a full
  // bar for itself, which shrinks frame by frame until the next reading.
  const double now = beats["P1"].get<double>();
  ASSERT_EQ(admin_put(*server, "Matchmaking/Games/MATCHBAR/interaction/P2", std::to_string(now - 20000)), 200);
  ASSERT_TRUE(run_one(*a, [&] { return tile_of(*a, b->uid())->timestamp_dif >= kPresenceLimitMs; }, 600));
  const Obj_Player_online* mine = tile_of(*a, a->uid());
  const double lag = mine->timestamp_dif;
  EXPECT_LT(lag, 200);
  run_one(*a, [] { return false; }, 3);
  EXPECT_NEAR(tile_of(*a, a->uid())->timestamp_dif - lag, 3 * 33.33, 34);
  EXPECT_EQ(presence_bar_width(200, kPresenceLimitMs, tile_of(*a, b->uid())->timestamp_dif), 0);
}

TEST(PresenceBar, WidthFollowsTheLagBehindTheFreshestHeartbeat) {
  struct Case {
    double lag, width;
  } cases[] = {{0, 200}, {7500, 100}, {14999, 200.0 / 15000}, {15000, 0}, {20000, 0}, {kNoHeartbeat, 0}};
  for (const Case& c : cases) EXPECT_NEAR(presence_bar_width(200, kPresenceLimitMs, c.lag), c.width, 1e-9) << c.lag;
}

TEST(RetryDelay, GrowsFromOneSecondToThirtySeconds) {
  const int expected[] = {30, 60, 120, 240, 480, 900, 900};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(retry_delay_frames(n), expected[n - 1]) << n;
}

}  // namespace
}  // namespace dd::test

namespace dd::test {
namespace {

TEST_F(OnlineMatch, TwoAutoplayersPlayToAResultAndStopThere) {
  enter_match("MATCHAUT");
  for (Player* p : {a.get(), b.get()}) p->g().create<Obj_autoplay>(0, 0)->level = p == a.get() ? 4 : 1;
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return a->g().exists<Obj_Popup_online_result>() && b->g().exists<Obj_Popup_online_result>();
  }, 6000));
  EXPECT_FALSE(a->g().exists<Obj_Popup_nudge>());
  EXPECT_FALSE(b->g().exists<Obj_Popup_nudge>());
  const std::string stored = admin_get(*server, "Matchmaking/Games/MATCHAUT/match");
  frames_both(*a, *b, 300);
  // Nobody presses a result: both popups stay and nothing more is written.
  EXPECT_TRUE(a->g().exists<Obj_Popup_online_result>());
  EXPECT_TRUE(b->g().exists<Obj_Popup_online_result>());
  EXPECT_EQ(admin_get(*server, "Matchmaking/Games/MATCHAUT/match"), stored);
  const auto* ca = droplane_controller(a->g());
  EXPECT_EQ(ca->Droplane_Matriz, droplane_controller(b->g())->Droplane_Matriz);
  const int moves = a->g().first<Obj_autoplay>()->moves + b->g().first<Obj_autoplay>()->moves;
  EXPECT_EQ(moves, __builtin_popcountll(ca->Droplane_Matriz.occupied()));
}

}  // namespace
}  // namespace dd::test
