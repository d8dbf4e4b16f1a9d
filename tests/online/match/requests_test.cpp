// What the online screens ask of the server, counted by a proxy in front of player a: the match
// screen's polls and heartbeats against their periods, heartbeats through an outage, writes that
// meet server errors, a stale move, the joiner's listener, the code owner after a local match.
#include <algorithm>

#include "backend/backend.h"
#include "match/screen/match_screen.h"
#include "match/screen/rooms.h"
#include "online/match/online_match.h"
#include "online/matchmaking/matchmaking.h"
#include "online/visible/visible.h"
#include "shell/menu/menu.h"
#include "shell/menu/vs_friends.h"
#include "tests/online/match/two_games.h"

namespace dd::test {
namespace {

using nlohmann::json;
using test::Fault;

int pieces(const Board& b) { return __builtin_popcountll(b.occupied()); }

// A number stored at a path, 0 when there is none.
double number_at(const test::ServerProcess& server, const std::string& path) {
  const json v = json::parse(admin_get(server, path), nullptr, false);
  return v.is_number() ? v.get<double>() : 0;
}

class Requests : public TwoGames {
 protected:
  Requests() { a_through_proxy = true; }
  /// Requests of a that the proxy saw as exactly "METHOD /db/<path>.json".
  int seen(const std::string& method, const std::string& path) const {
    const std::string want = method + " /db/" + path + ".json";
    const auto all = proxy->requests();
    return static_cast<int>(std::count(all.begin(), all.end(), want));
  }
  /// Plays a move on `mover` and waits until the other board holds it.
  void move_and_cross(Player& mover, Player& other, int column) {
    const int before = pieces(droplane_controller(other.g())->Droplane_Matriz);
    tap_column(mover, column);
    ASSERT_TRUE(run_both(mover, other, [&] {
      return !other.g().exists<Obj_Droplane_animation_fall>() &&
             pieces(droplane_controller(other.g())->Droplane_Matriz) == before + 1;
    }, 600)) << "column " << column;
  }
};

constexpr int kMinute = 60 * 30;

void frames_one(Player& p, int n) { run_one(p, [] { return false; }, n); }

TEST_F(Requests, AMinuteOnTheMatchScreenCostsWhatItsPeriodsAllowAndAnOutageOnlyAFewHeartbeats) {
  const std::string key = "MATCHBUD", match = "Matchmaking/Games/MATCHBUD";
  enter_match(key);
  close_popups(*a);
  close_popups(*b);
  proxy->reset_counts();
  const long long start = a->g().frame();
  // A minute of play: a few moves, then both screens simply follow.
  move_and_cross(*a, *b, 0);
  move_and_cross(*b, *a, 1);
  move_and_cross(*a, *b, 0);
  frames_both(*a, *b, static_cast<int>(kMinute - (a->g().frame() - start)));
  const int last_update = seen("GET", match + "/match/lastUpdate");
  const int heartbeats = seen("PUT", match + "/interaction/P1");
  const int interaction = seen("GET", match + "/interaction");
  // At most one per period (plus the first), and none of them starved either.
  EXPECT_LE(last_update, kMinute / kLastUpdatePollFrames + 1);
  EXPECT_GE(last_update, kMinute / kLastUpdatePollFrames - 3);
  EXPECT_LE(heartbeats, kMinute / kHeartbeatFrames + 1);
  EXPECT_GE(heartbeats, kMinute / kHeartbeatFrames - 2);
  EXPECT_LE(interaction, kMinute / kInteractionPollFrames + 1);
  EXPECT_GE(interaction, kMinute / kInteractionPollFrames - 3);

  // A minute without the server: the heartbeat backs off (3, 6, 12, 24, 30 s between single
  // attempts) instead of piling up attempts every second.
  proxy->set_down(true);
  proxy->reset_counts();
  frames_both(*a, *b, kMinute);
  const int outage_beats = seen("PUT", match + "/interaction/P1");
  EXPECT_GE(outage_beats, 3);
  EXPECT_LE(outage_beats, 6);
  // Back: within the longest pause a heartbeat lands, and then they come every 3 s again.
  proxy->set_down(false);
  const std::string before = admin_get(*server, match + "/interaction/P1");
  ASSERT_TRUE(run_both(*a, *b, [&] { return admin_get(*server, match + "/interaction/P1") != before; },
                       kMaxRetryFrames + 60));
  proxy->reset_counts();
  frames_both(*a, *b, 10 * kHeartbeatFrames);
  EXPECT_GE(seen("PUT", match + "/interaction/P1"), 9);
}

TEST_F(Requests, OnTheMenuThePresenceHeartbeatBacksOffThroughAnOutage) {
  // Only a's game runs: b's presence is not counted.
  const std::string presence = "Matchmaking/visiblePlayers/" + a->uid();
  proxy->reset_counts();
  frames_one(*a, 20 * kPresenceFrames);
  EXPECT_GE(seen("PUT", presence), 18);
  EXPECT_LE(seen("PUT", presence), 21);
  proxy->set_down(true);
  proxy->reset_counts();
  frames_one(*a, kMinute);
  EXPECT_GE(seen("PUT", presence), 3);
  EXPECT_LE(seen("PUT", presence), 6) << "single attempts with growing pauses";
  proxy->set_down(false);
  const std::string before = admin_get(*server, presence);
  ASSERT_TRUE(run_one(*a, [&] { return admin_get(*server, presence) != before; }, kPresenceLongestFrames + 60));
  proxy->reset_counts();
  frames_one(*a, 10 * kPresenceFrames);
  EXPECT_GE(seen("PUT", presence), 9);
}

TEST_F(Requests, AWinningMoveAndItsReportThatMeet503Then500AreStoredOnceAndCountedOnce) {
  const std::string key = "MATCH5XX", match = "Matchmaking/Games/MATCH5XX";
  // a has three in the bottom row and b has just moved into column 2 (the record's board is
  // the position before that move); a's move into column 3 wins.
  Board board = Script_Droplane_clear();
  for (int col = 0; col < 3; ++col) board = *Script_Droplane_AddPiece(board, col, 1);
  for (int col = 0; col < 2; ++col) board = *Script_Droplane_AddPiece(board, col, 2);
  enter_match(key, json{{"playerStarter", a->uid()}, {"playerTurn", a->uid()}, {"lastUpdate", 1},
                        {"board", encode_board(board)}, {"lastMove", {{"row", 2}, {"player", b->uid()}}}});
  close_popups(*a);
  close_popups(*b);
  const double wins_before = number_at(*server, "Users/" + a->uid() + "/wins");
  // 503 as at the connection cap (the server never sees it), then 500 after the server stored it.
  for (const char* path : {"/Games/MATCH5XX/match.json", "/functions/matchResultsUpdate"}) {
    const std::string method = std::string(path).find("functions") != std::string::npos ? "POST" : "PUT";
    proxy->add_rule({.path_contains = path, .status = 503, .body = R"({"error":"busy"})", .method = method, .times = 1});
    proxy->add_rule({.path_contains = path, .fault = Fault::forward_then_reply, .status = 500,
                     .body = R"({"error":"internal"})", .method = method, .times = 1});
  }
  tap_column(*a, 3);
  frames_both(*a, *b, 5);
  EXPECT_EQ(droplane_controller(a->g())->status_text(), "Updating");
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return !pending_match_write(a->g(), key) && !a->g().exists<Obj_online_resultReport>() &&
           b->g().exists<Obj_Popup_loss_vsOnline>();
  }, 900));
  frames_both(*a, *b, 200);  // time for any further attempt
  const json stored = json::parse(admin_get(*server, match + "/match"));
  EXPECT_EQ(stored["lastMove"], json({{"row", 3}, {"player", a->uid()}}));
  const auto record = read_record(json{{"P1", a->uid()}, {"P2", b->uid()}, {"match", stored}});
  ASSERT_TRUE(record);
  EXPECT_EQ(pieces(position_after_last_move(*record)), 7) << "the move is on the board once";
  EXPECT_EQ(number_at(*server, "Users/" + a->uid() + "/wins"), wins_before + 1);
  EXPECT_EQ(number_at(*server, match + "/P1_wins"), 1);
  EXPECT_GE(proxy->count("/functions/matchResultsUpdate"), 3);
}

TEST_F(Requests, TheJoinersListenerEndsWithItsScreen) {
  a->g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(*a, [&] { return a->g().exists<Obj_vsFriendSection_putCode>(); }));
  ASSERT_TRUE(join_friend_code(a->g(), "ZZZZ"));  // nobody owns it: the joiner waits for P2
  auto* joiner = a->g().first<Obj_MatchMaking_searchCode>();
  ASSERT_NE(joiner, nullptr);
  ASSERT_TRUE(run_one(*a, [&] { return joiner->listener_waiting_P2 != kNoone; }, 300));
  const std::string p2 = "Matchmaking/Games/" + joiner->GameNum + "/P2";
  ASSERT_TRUE(run_one(*a, [&] { return seen("GET", p2) >= 2; }, 300));
  a->g().room_goto(kRoomMenu);  // the screen ends
  frames_one(*a, 5);
  const int at_end = seen("GET", p2);
  frames_one(*a, 150);
  EXPECT_EQ(seen("GET", p2), at_end) << "no poll after the screen has ended";
}

TEST_F(Requests, TheCodeOwnerStillAnswersAFriendAfterALocalMatchAndBack) {
  a->g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(*a, [&] { return code_owner(a->g()) && code_owner(a->g())->MyCodeListener != kNoone; }));
  const std::string code = code_owner(a->g())->code;
  // A match on this device, then back to the menu through the home button's path.
  a->g().first<Obj_ButtonsSection_vsFriendsLocal>()->press();
  ASSERT_TRUE(run_one(*a, [&] { return a->g().room() == kRoomGame && droplane_controller(a->g()); }, 120));
  frames_one(*a, 120);
  leave_for_menu(a->g());
  ASSERT_TRUE(run_one(*a, [&] { return in_menu_signed_in(*a); }, 300));
  ASSERT_NE(code_owner(a->g()), nullptr);
  EXPECT_EQ(code_owner(a->g())->code, code) << "the same code: the friend may have it already";

  b->g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(*b, [&] { return b->g().exists<Obj_vsFriendSection_putCode>(); }));
  ASSERT_TRUE(join_friend_code(b->g(), code));
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return online_controller(a->g()) && online_controller(b->g()) && droplane_controller(a->g()) &&
           droplane_controller(b->g());
  }, 1500));
  EXPECT_EQ(online_controller(a->g())->context, online_controller(b->g())->context);
}

// Against a server without the referee, as a hosted database is: nothing but the game itself
// keeps a move made from an old copy of the match out of the database.
class StaleMoves : public Requests {
 protected:
  StaleMoves() { server_args = {"--no-referee"}; }
};

TEST_F(StaleMoves, AMoveFromAStaleCopyIsDroppedByTheGameBeforeAnyWrite) {
  const std::string key = "MATCHSTALE", match = "Matchmaking/Games/MATCHSTALE";
  enter_match(key);
  close_popups(*a);
  close_popups(*b);
  // a's screen stops looking for changes; meanwhile a's other device and b have moved.
  auto* follow = a->g().find<Obj_FirebaseREST_Call>(online_controller(a->g())->lastUpdate_request);
  ASSERT_NE(follow, nullptr);
  follow->alarm[0] = 100000;
  json newer = json::parse(admin_get(*server, match + "/match"));
  // The record's board is the position before its last move: a's piece in column 6, then b's
  // move into column 5.
  newer["board"] = encode_board(*Script_Droplane_AddPiece(Script_Droplane_clear(), 6, 1));
  newer["lastMove"] = {{"row", 5}, {"player", b->uid()}};
  newer["playerTurn"] = a->uid();
  newer["lastUpdate"] = json{{".sv", "timestamp"}};
  ASSERT_EQ(admin_put(*server, match + "/match", newer.dump()), 200);
  const json stored_before = json::parse(admin_get(*server, match + "/match"));

  proxy->reset_counts();
  tap_column(*a, 2);
  ASSERT_TRUE(run_one(*a, [&] {
    const auto* c = droplane_controller(a->g());
    return !pending_match_write(a->g(), key) && c->Droplane_Matriz.cell(6, 0) == 1 &&
           !a->g().exists<Obj_Droplane_animation_fall>();
  }, 600));
  EXPECT_EQ(seen("GET", match + "/match"), 1) << "the stored record was read for the condition";
  EXPECT_EQ(seen("PUT", match + "/match"), 0) << "and the stale move never written";
  EXPECT_EQ(json::parse(admin_get(*server, match + "/match")), stored_before);
  const auto* c = droplane_controller(a->g());
  EXPECT_EQ(c->Droplane_Matriz.cell(5, 0), 2);
  EXPECT_EQ(c->Droplane_Matriz.cell(2, 0), 0) << "the stale move is gone from the board too";
  EXPECT_EQ(c->playerTurn, a->uid());
}

}  // namespace
}  // namespace dd::test
