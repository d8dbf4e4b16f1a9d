// Faults with two games and a real server: an outage in the middle of a match, a stale write,
// wrong and own codes, creations that keep failing.
#include <set>

#include "backend/backend.h"
#include "online/match/online_match.h"
#include "online/matchmaking/matchmaking.h"
#include "runtime/config/settings.h"
#include "runtime/log/log.h"
#include "shell/menu/vs_friends.h"
#include "tests/online/match/two_games.h"

namespace dd::test {
namespace {

using nlohmann::json;

// Collects log lines that contain a marker, from every game of the process.
class LogLines {
 public:
  // The sink captures this, so the object has to stay where it was built for as long as the sink
  // is installed. Matching lines are copied, and each line also goes on to the sink that was there
  // before.
  explicit LogLines(std::string marker) : marker_(std::move(marker)) {
    previous_ = set_log_sink([this](std::string_view line) {
      if (line.find(marker_) != std::string_view::npos) lines.emplace_back(line);
      if (previous_) previous_(line);
    });
  }
  // Puts the earlier sink back. Two collectors alive at once must end in reverse order, or a sink
  // that refers to a destroyed object would be installed again.
  ~LogLines() { set_log_sink(previous_); }
  std::vector<std::string> lines;

 private:
  std::string marker_;
  LogSink previous_;
};

// On desktop a user message shows as a line of text on the screen.
bool failed_shown(Game& g) {
  // One matching text among several is enough, so the result is carried over from text to text.
  bool shown = false;
  g.for_each<Obj_DebugText>([&](Obj_DebugText& t) { shown = shown || t.Text == "Matchmaking Failed"; });
  return shown;
}

// Counts the set bits of the occupied mask, so pieces of both players count together.
int pieces(const Board& b) { return __builtin_popcountll(b.occupied()); }

class OnlineFaults : public TwoGames {};

TEST_F(OnlineFaults, AMoveMadeWhileTheServerIsDownIsDeliveredOnceItIsBackAndNothingIsLostOrDoubled) {
  enter_match("MATCHOUT");
  close_popups(*a);
  close_popups(*b);
  // Waits until the other board holds the total number of pieces of both players and none is still
  // falling. The exact count matters: a move delivered twice would push it past the expected
  // number.
  auto wait_crossed = [&](Player& other, int expected_pieces) {
    return run_both(*a, *b, [&] {
      const auto* c = droplane_controller(other.g());
      return !other.g().exists<Obj_Droplane_animation_fall>() && pieces(c->Droplane_Matriz) == expected_pieces;
    }, 1500);
  };
  tap_column(*a, 3);
  ASSERT_TRUE(wait_crossed(*b, 1));
  tap_column(*b, 3);
  ASSERT_TRUE(wait_crossed(*a, 2));

  // The port is read while the first server still runs, because its successor must listen on the
  // same one: both games keep the address they were started with.
  const int port = server->port();
  ASSERT_EQ(server->stop(), 0);
  tap_column(*a, 4);
  frames_both(*a, *b, 150);  // several failed attempts
  EXPECT_EQ(droplane_controller(a->g())->status_text(), "Updating");
  EXPECT_TRUE(a->g().drawn().has_text("Updating"));
  EXPECT_TRUE(pending_match_write(a->g(), "MATCHOUT"));

  test::ServerOptions again;
  // The same data directory carries the match over to the new process, so a's pending move meets
  // the record it was made from.
  again.data_dir = server->data_dir();
  again.extra_args = {"--port", std::to_string(port)};
  test::ServerProcess back(again);
  ASSERT_EQ(back.port(), port);
  ASSERT_TRUE(wait_crossed(*b, 3));
  EXPECT_FALSE(pending_match_write(a->g(), "MATCHOUT"));
  EXPECT_EQ(droplane_controller(a->g())->status_text(), "Waiting Move");

  // The series goes on: b answers, and both boards and the database agree, piece for piece.
  tap_column(*b, 4);
  ASSERT_TRUE(wait_crossed(*a, 4));
  frames_both(*a, *b, 40);
  // Read from the new process, since the first one has stopped.
  const json stored = json::parse(admin_get(back, "Matchmaking/Games/MATCHOUT/match"));
  const auto record = read_record(json{{"P1", a->uid()}, {"P2", b->uid()}, {"match", stored}});
  ASSERT_TRUE(record);
  // The stored board is the position before the last move. It holds three pieces here, and b's
  // answer in column 4 exists only in lastMove until this call adds it, which makes four.
  const Board db_board = position_after_last_move(*record);
  EXPECT_EQ(pieces(db_board), 4);
  EXPECT_EQ(droplane_controller(a->g())->Droplane_Matriz, db_board);
  EXPECT_EQ(droplane_controller(b->g())->Droplane_Matriz, db_board);
  // Cells are addressed by column, then by height from the bottom. P1's pieces are 1 and P2's are
  // 2, so a's moves lie at the bottom of columns 3 and 4 with b's answers on top.
  EXPECT_EQ(db_board.cell(3, 0), 1);
  EXPECT_EQ(db_board.cell(3, 1), 2);
  EXPECT_EQ(db_board.cell(4, 0), 1);
  EXPECT_EQ(db_board.cell(4, 1), 2);
}

TEST_F(OnlineFaults, AMoveMadeFromAStaleRecordIsRefusedAndTheNewerRecordIsTakenIn) {
  enter_match("MATCHOLD");
  close_popups(*a);
  close_popups(*b);
  tap_column(*a, 2);
  ASSERT_TRUE(run_both(*a, *b, [&] {
    return pieces(droplane_controller(b->g())->Droplane_Matriz) == 1 && !b->g().exists<Obj_Droplane_animation_fall>();
  }, 1500));
  // Another device of b's player moves in column 6 while this screen has not yet looked again.
  auto* follow = b->g().find<Obj_FirebaseREST_Call>(online_controller(b->g())->lastUpdate_request);
  ASSERT_NE(follow, nullptr);
  // Puts off b's next poll of lastUpdate far beyond this test, so b's screen still shows the
  // position with one piece when it moves.
  follow->alarm[0] = 100000;
  const json stale_base = json::parse(admin_get(*server, "Matchmaking/Games/MATCHOLD/match"));
  json newer = stale_base;
  // The field named row holds a column index: 6 here ends up as cell (6, 0) on the board.
  newer["lastMove"] = {{"row", 6}, {"player", b->uid()}};
  // Only a's piece in column 2 goes into the board. The move into column 6 is left to lastMove,
  // since the record keeps the position before its last move.
  newer["board"] = encode_board(*Script_Droplane_AddPiece(Script_Droplane_clear(), 2, 1));
  newer["playerTurn"] = a->uid();
  // The database replaces this placeholder with its own time when it stores the record.
  newer["lastUpdate"] = json{{".sv", "timestamp"}};
  ASSERT_EQ(admin_put(*server, "Matchmaking/Games/MATCHOLD/match", newer.dump()), 200);

  LogLines stale("stale move dropped");
  tap_column(*b, 5);
  // Only b's game runs. The wait ends when the pending write is gone and the newer move has landed
  // in column 6, which shows that b took in the stored record without its usual poll.
  ASSERT_TRUE(run_one(*b, [&] {
    const auto* c = droplane_controller(b->g());
    return !pending_match_write(b->g(), "MATCHOLD") && c->Droplane_Matriz.cell(6, 0) == 2 &&
           !b->g().exists<Obj_Droplane_animation_fall>();
  }, 600));
  EXPECT_EQ(stale.lines.size(), 1u);
  const json after = json::parse(admin_get(*server, "Matchmaking/Games/MATCHOLD/match"));
  EXPECT_EQ(after["lastMove"], newer["lastMove"]);  // the newer move stands
  // The piece b had put into column 5 must leave the local board again, not just stay out of the
  // database.
  EXPECT_EQ(droplane_controller(b->g())->Droplane_Matriz.cell(5, 0), 0);
  EXPECT_EQ(droplane_controller(b->g())->playerTurn, a->uid());
}

TEST_F(OnlineFaults, APutWhoseConditionNoLongerHoldsIsRefusedByTheDatabase) {
  enter_match("MATCHTAG");
  Game& g = b->g();
  g.make_current();
  const json stored = json::parse(admin_get(*server, "Matchmaking/Games/MATCHTAG/match"));
  json mine = stored;
  mine["lastMove"] = {{"row", 0}, {"player", a->uid()}};
  mine["board"] = encode_board(Script_Droplane_clear());
  mine["playerTurn"] = b->uid();
  mine["lastUpdate"] = json{{".sv", "timestamp"}};
  // The base handed over equals the stored record, so comparing the two would find nothing stale.
  // What has to stop this write is the condition sent with the put.
  auto* write = Obj_online_matchWrite::start(a->g(), "MATCHTAG", stored, mine);
  // The write skips its read: it puts at once with an ETag that names no stored value.
  write->putting = true;
  write->etag = "bm90IHRoZSBzdG9yZWQgdmFsdWUgYXQgYWxsIQ==";
  // The write object goes away when it is done, so the wait looks it up by id and does not touch
  // the pointer again.
  const InstanceId id = write->id();
  LogLines stale("stale move dropped");
  ASSERT_TRUE(run_one(*a, [&] { return !a->g().exists(id); }, 300));
  EXPECT_EQ(stale.lines.size(), 1u);
  EXPECT_EQ(json::parse(admin_get(*server, "Matchmaking/Games/MATCHTAG/match")), stored);
}

class CodeFaults : public TwoGames {};

TEST_F(CodeFaults, OwnCodeOpensSelfCodeErrorAndBadEntriesStartNoSearch) {
  a->g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(*a, [&] { return code_owner(a->g()) != nullptr; }));
  const std::string own = code_owner(a->g())->code;
  // The call returns true for the player's own code and for the malformed entries below as well. A
  // refusal shows only in what does or does not exist afterwards.
  ASSERT_TRUE(join_friend_code(a->g(), own));
  EXPECT_TRUE(a->g().exists<Obj_Popup_vsFriend_sameCode>());
  EXPECT_FALSE(a->g().exists<Obj_MatchMaking_searchCode>());
  // A condition that is never true simply lets 40 frames pass, so the result is ignored.
  run_one(*a, [] { return false; }, 40);
  EXPECT_TRUE(a->g().drawn().has_text("Self Code Error"));
  for (const char* bad : {"", "AB C", "AB-1", "ÄBCD"}) {
    ASSERT_TRUE(join_friend_code(a->g(), bad));
    EXPECT_FALSE(a->g().exists<Obj_MatchMaking_searchCode>()) << bad;
  }
}

TEST_F(CodeFaults, AWrongCodeSaysNoFriendIsWaitingLongBeforeTheJoinersLifetimeAndClearsItsKey) {
  b->g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(*b, [&] { return b->g().exists<Obj_vsFriendSection_putCode>(); }));
  ASSERT_TRUE(join_friend_code(b->g(), "ZZZZ"));
  // Time is measured in game frames, so the limits below do not depend on how fast the machine
  // runs the test.
  const long long started = b->g().frame();
  ASSERT_TRUE(run_one(*b, [&] { return !b->g().exists<Obj_MatchMaking_searchCode>(); }, 2500));
  // The key stayed in the code entry for its whole wait: nobody with that code took it.
  EXPECT_NEAR(static_cast<double>(b->g().frame() - started), kNoFriendFrames, 30);
  EXPECT_LT(b->g().frame() - started, kJoinerLifetimeFrames / 2);
  bool told = false;
  b->g().for_each<Obj_DebugText>([&](Obj_DebugText& t) { told = told || t.Text == kNoFriendMessage; });
  EXPECT_TRUE(told);
  EXPECT_EQ(b->g().room(), "Room_Menu");
  run_one(*b, [] { return false; }, 2);
  EXPECT_TRUE(b->g().drawn().has_text("Error"));
  // Clearing the key takes a request of its own, so it may land some frames after the search
  // object has gone. The database answers null for a path that holds nothing.
  EXPECT_TRUE(run_one(*b, [&] { return admin_get(*server, "Matchmaking/Codes/ZZZZ") == "null"; }, 60))
      << "the key left in the entry is cleared";
  // At least 72 frames have passed since the search ended, 2 above and 70 here, which is more than
  // the 60 frames of two seconds at 30 frames a second.
  run_one(*b, [] { return false; }, 70);
  EXPECT_FALSE(b->g().drawn().has_text("Error"));  // two seconds, then the prompt again
  EXPECT_TRUE(b->g().drawn().has_text("Insert Friend Code"));
}

TEST_F(CodeFaults, AKeyTakenFromTheCodeEntryButNeverJoinedEndsAfterASecondWait) {
  b->g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(*b, [&] { return b->g().exists<Obj_vsFriendSection_putCode>(); }));
  ASSERT_TRUE(join_friend_code(b->g(), "ZZ8Z"));
  // The key must have been seen in the entry before it is deleted, otherwise this would not be the
  // case of a key that was there and then taken.
  ASSERT_TRUE(run_one(*b, [&] {
    auto* j = b->g().first<Obj_MatchMaking_searchCode>();
    return j && j->entry_holds_key == 1;
  }, 600));
  const long long watching = b->g().frame();
  // Someone takes the key from the entry (as an owner does) and never writes P2.
  ASSERT_EQ(test::http_request("DELETE", server->db_url("Matchmaking/Codes/ZZ8Z", server->admin_query())).status, 200);
  ASSERT_TRUE(run_one(*b, [&] { return !b->g().exists<Obj_MatchMaking_searchCode>(); }, 2500));
  const long long waited = b->g().frame() - watching;
  // Although the key disappears right at the start of the count, both waits are expected to run in
  // full, one after the other.
  EXPECT_NEAR(static_cast<double>(waited), 2.0 * kNoFriendFrames, 30) << "one wait for the entry, one for P2";
  bool told = false;
  b->g().for_each<Obj_DebugText>([&](Obj_DebugText& t) { told = told || t.Text == kNoFriendMessage; });
  EXPECT_TRUE(told);
}

TEST_F(CodeFaults, ACreationThatKeepsFailingTriesNewKeysAndEndsInMatchmakingFailed) {
  // The database address leads nowhere: every creation fails.
  Settings broken = b->g().settings();
  broken.database_url = "http://127.0.0.1:9/";
  // Only b's game gets the broken address; the server itself keeps running.
  b->g().set_settings(broken);
  b->g().first<Obj_ButtonsSection_vsFriends>()->press();
  ASSERT_TRUE(run_one(*b, [&] { return b->g().exists<Obj_vsFriendSection_putCode>(); }));
  LogLines tries("searchCode try_count: ");
  ASSERT_TRUE(join_friend_code(b->g(), "ZZZZ"));
  auto* joiner = b->g().first<Obj_MatchMaking_searchCode>();
  ASSERT_NE(joiner, nullptr);
  joiner->alarm[1] = 100000;  // outlive every attempt, so that the last one can fail
  std::set<std::string> keys;
  ASSERT_TRUE(run_one(*b, [&] {
    // The joiner is looked up anew in each check because it may be gone by then, and an empty
    // GameNum is not a key. The set keeps each key once, so its size counts the different ones.
    if (auto* j = b->g().first<Obj_MatchMaking_searchCode>(); j && !j->GameNum.empty()) keys.insert(j->GameNum);
    return failed_shown(b->g());
  }, 20000)) << tries.lines.size() << " failed attempts, " << keys.size() << " keys";
  EXPECT_EQ(tries.lines.size(), 11u);
  // The first key and a new one for each of the 11 logged tries make 12, so no key was used twice.
  EXPECT_EQ(keys.size(), 12u);
  // The failure is told once, not once per try.
  EXPECT_EQ(b->g().count<Obj_DebugText>(), 1);
}

}  // namespace
}  // namespace dd::test
