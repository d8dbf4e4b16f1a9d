// The referee's table: each kind of forged match write is refused with a reason, each write the
// game makes is accepted.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "match/core/match_core.h"
#include "server/referee/referee.h"

namespace dd::server {
namespace {

using nlohmann::json;

// Seven columns of six cells each, with 0 for an empty cell. kRoot below copies this value while
// the program starts, so kEmpty must stay defined ahead of it in this file.
const json kEmpty = {"000000", "000000", "000000", "000000", "000000", "000000", "000000"};

// Going through a vector keeps the result a JSON array. A bare list of two strings nested in a
// larger brace list can be taken for a key and its value instead.
json board(std::vector<std::string> columns) { return json(columns); }

// Builds a match record with its optional parts switched by the arguments: a null b leaves the
// board out, and row 99 leaves lastMove out, in which case player is ignored. The restart cases
// pass kNoMove as the row and need their lastMove written, so kNoMove must differ from 99.
json match_state(const std::string& starter, const std::string& turn, const json& b = nullptr, int row = 99,
                 const std::string& player = "") {
  // The time is the same 5 in stored and written records, so a verdict does not hinge on a
  // difference in time. The one case that needs a later time sets it itself.
  json m = {{"playerStarter", starter}, {"playerTurn", turn}, {"lastUpdate", 5}};
  if (!b.is_null()) m["board"] = b;
  if (row != 99) m["lastMove"] = {{"row", row}, {"player", player}};
  return m;
}

// An empty p2 leaves the member out instead of storing an empty text, because a match that waits
// for its second player is one without a P2.
json node(const std::string& p1, const std::string& p2, const json& state) {
  json n = {{"P1", p1}, {"match", state}};
  if (!p2.empty()) n["P2"] = p2;
  return n;
}

// a and b play "ab"; a has made the first move, into column 3. "won": a has four in row 0 after
// its last move (into column 3); it is b's turn. "open" waits for its second player.
const json kRoot = {
    {"Users", {{"a", {{"uid", "a"}}}, {"b", {{"uid", "b"}}}, {"c", {{"uid", "c"}}}}},
    {"Matchmaking",
     {{"Games",
       {{"ab", node("a", "b", match_state("a", "b", kEmpty, 3, "a"))},
        {"won", node("a", "b",
                     match_state("a", "b", board({"100000", "120000", "120000", "000000", "000000", "000000", "200000"}),
                                 3, "a"))},
        {"open", node("a", "", match_state("a", "a"))}}}}}};

// One row of the table: who is the uid that sends the writes, and all pairs in writes belong to a
// single request. A null value stands for a deletion.
struct Case {
  const char* what;
  const char* who;
  std::vector<std::pair<Path, json>> writes;
  bool accepted;
};

// Every case is judged against the same constant kRoot, so no case sees the writes of another and
// their order does not matter. A new refusal case should differ from an accepted write in one
// point only: "the turn kept", for example, is the accepted next move with playerTurn left at b.
TEST(Referee, AcceptsWhatTheGameWritesAndRefusesEveryForgery) {
  // A stored board lags one move behind, because the newest piece is held only in lastMove. In
  // "ab" the board is empty and lastMove says column 3 by a. When b answers, the board it writes
  // must already contain that piece, a 1 at the bottom of column 3, while b's own piece goes into
  // the new lastMove. The member called row holds the column number.
  const json after_a3 = board({"000000", "000000", "000000", "100000", "000000", "000000", "000000"});
  // The "won" board with a's last move added. Its bottom cells read 1, 1, 1, 0, 0, 0, 2 when
  // stored, and the piece in column 3 makes them 1, 1, 1, 1, 0, 0, 2, which is four in a row for
  // a.
  const json won_position = board({"100000", "120000", "120000", "100000", "000000", "000000", "200000"});
  // The last rows are about code entries and set the limit between two and three in one request.
  // Two are accepted, although that row stands among the forgeries. Three are refused, whether
  // they come as three paths or as one object written to Codes, so entries inside a value must be
  // counted too.
  const Case cases[] = {
      // what the game writes
      {"a challenge created by its P1 under the pair's key", "a",
       {{{"Matchmaking", "Games", "ac"}, node("a", "c", match_state("a", "a"))}}, true},
      {"a code match created with only P1", "c", {{{"Matchmaking", "Games", "K7Q2ABCD"}, node("c", "", match_state("c", "c"))}}, true},
      {"a new match with an empty board written out", "c",
       {{{"Matchmaking", "Games", "K7Q2ABCE"}, node("c", "", match_state("c", "c", kEmpty))}}, true},
      {"the next move, by the player whose turn it is", "b",
       {{{"Matchmaking", "Games", "ab", "match"}, match_state("a", "a", after_a3, 3, "b")}}, true},
      {"a restart after a win, by the player whose turn follows", "b",
       {{{"Matchmaking", "Games", "won", "match"}, match_state("b", "b", nullptr, kNoMove, "b")}}, true},
      {"a restart with the empty board written out", "b",
       {{{"Matchmaking", "Games", "won", "match"}, match_state("b", "b", kEmpty, kNoMove, "b")}}, true},
      {"the code owner joining as P2", "c", {{{"Matchmaking", "Games", "open", "P2"}, "c"}}, true},
      {"P1 written again by the creator", "a", {{{"Matchmaking", "Games", "open", "P1"}, "a"}}, true},
      {"a heartbeat", "a", {{{"Matchmaking", "Games", "ab", "interaction", "P1"}, 9}}, true},
      {"deleting a match (left to the rules)", "a", {{{"Matchmaking", "Games", "ab"}, nullptr}}, true},
      {"a write outside the matches", "a", {{{"Users", "a", "name"}, "Ana"}}, true},
      // forgeries
      {"a new match with a winning board", "a",
       {{{"Matchmaking", "Games", "ac"},
         node("a", "c", match_state("a", "a", board({"111100", "000000", "000000", "000000", "000000", "000000", "000000"})))}},
       false},
      {"a new match with a last move", "a",
       {{{"Matchmaking", "Games", "ac"}, node("a", "c", match_state("a", "c", kEmpty, 0, "a"))}}, false},
      {"a new match created for someone else", "a", {{{"Matchmaking", "Games", "bc"}, node("b", "c", match_state("b", "b"))}}, false},
      {"a challenge under another key", "a", {{{"Matchmaking", "Games", "zzz"}, node("a", "c", match_state("a", "a"))}}, false},
      {"squatting another pair's key without a P2", "a", {{{"Matchmaking", "Games", "bc"}, node("a", "", match_state("a", "a"))}}, false},
      {"a new match where the other player starts", "a",
       {{{"Matchmaking", "Games", "ac"}, node("a", "c", match_state("c", "c"))}}, false},
      {"a move out of turn", "a", {{{"Matchmaking", "Games", "ab", "match"}, match_state("a", "b", after_a3, 4, "a")}}, false},
      {"a move in the opponent's name", "a", {{{"Matchmaking", "Games", "ab", "match"}, match_state("a", "a", after_a3, 3, "b")}}, false},
      {"two pieces at once", "b",
       {{{"Matchmaking", "Games", "ab", "match"},
         match_state("a", "a", board({"200000", "000000", "000000", "100000", "000000", "000000", "000000"}), 3, "b")}},
       false},
      {"a board that is not the stored position", "b",
       {{{"Matchmaking", "Games", "ab", "match"}, match_state("a", "a", kEmpty, 3, "b")}}, false},
      {"the turn kept", "b", {{{"Matchmaking", "Games", "ab", "match"}, match_state("a", "b", after_a3, 3, "b")}}, false},
      {"the starter changed in a game", "b", {{{"Matchmaking", "Games", "ab", "match"}, match_state("b", "a", after_a3, 3, "b")}}, false},
      {"a piece into a full column", "b",
       {{{"Matchmaking", "Games", "ab", "match"},
         match_state("a", "a", board({"000000", "000000", "000000", "121212", "000000", "000000", "000000"}), 3, "b")}},
       false},
      {"the same move written again (at a later server time)", "a",
       {{{"Matchmaking", "Games", "ab", "match"}, [] {
          // The same record that kRoot stores for "ab", with a's move into column 3 still in
          // lastMove and the turn still at b.
          json again = match_state("a", "b", kEmpty, 3, "a");
          // match_state writes 5, the stored time. With 6 the record is no longer identical to the
          // stored one, so the case tests a replayed move and not a write that changes nothing.
          again["lastUpdate"] = 6;
          return again;
        }()}},
       false},
      {"a move after the game is won", "b", {{{"Matchmaking", "Games", "won", "match"}, match_state("a", "a", won_position, 4, "b")}}, false},
      {"a restart of a game in play", "a", {{{"Matchmaking", "Games", "ab", "match"}, match_state("b", "b", nullptr, kNoMove, "a")}}, false},
      {"a restart by the winner, whose turn it is not", "a",
       {{{"Matchmaking", "Games", "won", "match"}, match_state("b", "b", nullptr, kNoMove, "a")}}, false},
      {"a restart with the same starter", "b", {{{"Matchmaking", "Games", "won", "match"}, match_state("a", "a", nullptr, kNoMove, "b")}}, false},
      {"a restart with pieces on the board", "b",
       {{{"Matchmaking", "Games", "won", "match"}, match_state("b", "b", after_a3, kNoMove, "b")}}, false},
      {"a move before the second player joined", "a",
       {{{"Matchmaking", "Games", "open", "match"}, match_state("a", "b", kEmpty, 0, "a")}}, false},
      {"one member of the match changed", "b", {{{"Matchmaking", "Games", "ab", "match", "playerTurn"}, "a"}}, false},
      {"a challenge written over a match in play", "b", {{{"Matchmaking", "Games", "ab"}, node("b", "a", match_state("b", "b"))}}, false},
      {"P1 handed to someone else", "a", {{{"Matchmaking", "Games", "open", "P1"}, "c"}}, false},
      {"P2 rewritten by P1", "a", {{{"Matchmaking", "Games", "ab", "P2"}, "c"}}, false},
      {"P2 taken over by a stranger", "c", {{{"Matchmaking", "Games", "ab", "P2"}, "c"}}, false},
      {"P2 filled with someone else", "c", {{{"Matchmaking", "Games", "open", "P2"}, "b"}}, false},
      {"P1 joining as its own P2", "a", {{{"Matchmaking", "Games", "open", "P2"}, "a"}}, false},
      {"a record that is not a match", "a", {{{"Matchmaking", "Games", "ac"}, json{{"P1", "a"}}}}, false},
      {"two code entries in one write", "a", {{{"Matchmaking", "Codes", "AAAA"}, "open"}, {{"Matchmaking", "Codes", "BBBB"}, "open"}}, true},
      {"three code entries in one write", "a",
       {{{"Matchmaking", "Codes", "AAAA"}, "open"}, {{"Matchmaking", "Codes", "BBBB"}, "open"}, {{"Matchmaking", "Codes", "CCCC"}, "open"}},
       false},
      {"many code entries as one object", "a", {{{"Matchmaking", "Codes"}, json{{"AAAA", "open"}, {"BBBB", "open"}, {"CCCC", "open"}}}}, false},
  };
  for (const auto& c : cases) {
    std::vector<Write> writes;
    for (const auto& [path, value] : c.writes) writes.push_back({path, value});
    // The result is the reason for the refusal, and an empty text means the writes are accepted.
    std::string problem = match_write_problem(writes, kRoot, c.who);
    // Only the presence of a reason is compared, not its wording. The reason is printed on a
    // mismatch, and EXPECT lets the remaining cases run after one fails.
    EXPECT_EQ(problem.empty(), c.accepted) << c.what << ": " << problem;
  }
}

}  // namespace
}  // namespace dd::server
