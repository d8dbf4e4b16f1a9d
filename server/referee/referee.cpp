/*
 * Judges the matches that a player's resolved writes touch and returns the reason for refusal, or
 * an empty string. match_write_problem first limits the code entries, then gathers the match keys
 * the writes reach, from above or below, and builds each match as it would stand after all of
 * them. node_problem compares that result with the stored node and passes it to the rules for a
 * new match or for a match in play. Nothing is kept between calls: the verdict rests on the tree,
 * the writes and the uid passed in.
 */
#include "server/referee/referee.h"

#include <set>

#include "match/core/match_core.h"
#include "server/referee/chat_inboxes.h"

namespace dd::server {

using nlohmann::json;

namespace {

// Its two parts make index 2 of a longer path the match key, which match_write_problem relies on.
const Path kGames = {"Matchmaking", "Games"};

// The key of a challenge between two players: both uids, the smaller first, joined.
std::string challenge_key(const std::string& a, const std::string& b) { return a < b ? a + b : b + a; }

// An absent board and one equal to a default Board count the same here, so a new match or a
// restart may leave the board out.
bool is_empty_board(const MatchRecord& r) { return !r.has_board || r.board == Board{}; }

// True when `key` is the challenge key of two players who exist: both uids, the smaller first.
bool is_pair_key(const json& root, const std::string& key) {
  const json* users = find_node(root, {"Users"});
  if (!users || !users->is_object()) return false;
  // The key has no separator between the uids, so each split into two non-empty halves is tried:
  // "annbob" is accepted at i = 3 if "ann" and "bob" are both users.
  for (std::size_t i = 1; i < key.size(); ++i) {
    std::string a = key.substr(0, i), b = key.substr(i);
    if (a < b && users->contains(a) && users->contains(b)) return true;
  }
  return false;
}

std::string creation_problem(const MatchRecord& r, const json& root, const std::string& key, const std::string& uid) {
  if (r.p1 != uid) return "a new match is created by its P1";
  if (r.player_starter != r.p1 || r.player_turn != r.p1) return "in a new match P1 starts and has the turn";
  if (r.last_move || !is_empty_board(r)) return "a new match starts with an empty board and no move";
  if (r.p1_wins || r.p2_wins) return "a new match has no wins yet";
  if (r.p2) {
    if (*r.p2 == r.p1) return "a player cannot challenge themselves";
    if (key != challenge_key(r.p1, *r.p2)) return "a challenge lives under the key of its two players";
  } else if (is_pair_key(root, key)) {
    // A match without P2 is refused under such a key because a challenge between those two players
    // would have to be stored there.
    return "this key belongs to the challenge of two other players";
  }
  return "";
}

std::string continuation_problem(const MatchRecord& before, const MatchRecord& after, const std::string& uid) {
  if (!before.p2) return "the match has no second player yet";
  const std::string& p1 = before.p1;
  const std::string& p2 = *before.p2;
  // A record holds the board before its last move, plus that move. The stored move is applied
  // first, and the result is both what decides whether the game is over and what the next record
  // must carry as its board.
  const Board position = position_after_last_move(before);
  const bool finished = board_has_four(position) || Script_Droplane_FullGame(position);
  if (!after.last_move) return "a match in play goes on only by a move or a restart";
  if (after.last_move->player != uid) return "the move must be the writer's own";
  if (before.player_turn != uid) return "it is not the writer's turn";
  // A row of kNoMove marks a restart. The move that ends a game passes the turn like any other, so
  // the turn check above leaves the restart to the player who did not make it.
  if (after.last_move->row == kNoMove) {
    if (!finished) return "only a finished game is restarted";
    const std::string starter = next_starter(p1, p2, before.player_starter);
    if (after.player_starter != starter || after.player_turn != starter)
      return "a restart hands the first move to the player who did not start the last game";
    if (!is_empty_board(after)) return "a restart begins with an empty board";
    return "";
  }
  if (finished) return "the game is over; it can only be restarted";
  // Here a missing board is not taken as empty: even the first move must carry the empty board it
  // was made on.
  if (!after.has_board || after.board != position) return "the board must be the stored position before the move";
  if (after.player_starter != before.player_starter) return "the starter of a game does not change";
  if (after.player_turn != (uid == p1 ? p2 : p1)) return "after a move the turn passes to the other player";
  // read_record has checked that the column has room.
  return "";
}

std::string node_problem(const json& root, const json& before_node, const json& after_node, const std::string& key,
                         const std::string& uid) {
  if (after_node.is_null()) return "";  // a deleted match: the rules say who may
  std::string why;
  auto after = read_record(with_board_array(after_node), &why);
  if (!after) return "the match record is not valid: " + why;
  if (before_node.is_null()) return creation_problem(*after, root, key, uid);
  auto before = read_record(with_board_array(before_node), &why);
  if (!before) return "the stored match is not a valid record: " + why;
  if (after->p1 != before->p1) return "P1 of a match never changes";
  if (before->p2) {
    // The optional values are compared whole, so removing P2 is refused as well as replacing it.
    if (after->p2 != before->p2) return "P2 of a match never changes once written";
  } else if (after->p2) {
    if (*after->p2 != uid || uid == after->p1) return "P2 is written only by the player who joins, as themselves";
  }
  // A write that leaves the match part as stored, such as a plain join, is no move and needs no
  // turn. A join that also moves goes on to continuation_problem, which refuses it because the
  // stored match has no P2 yet.
  if (before_node.contains("match") && after_node.contains("match") && before_node["match"] == after_node["match"])
    return "";
  return continuation_problem(*before, *after, uid);
}

}  // namespace

json with_board_array(json node) {
  json* board = node.is_object() && node.contains("match") && node["match"].is_object() && node["match"].contains("board")
                    ? &node["match"]["board"]
                    : nullptr;
  if (!board || !board->is_object()) return node;
  json list = json::array();
  // The keys must run from "0" without a gap. With "0", "1" and "3" the size is 3, "2" is not
  // found, and the node goes back unchanged for read_record to judge.
  for (std::size_t i = 0; i < board->size(); ++i) {
    auto it = board->find(std::to_string(i));
    if (it == board->end()) return node;
    list.push_back(*it);
  }
  *board = std::move(list);
  return node;
}

std::string match_write_problem(const std::vector<Write>& writes, const json& root, const std::string& uid) {
  // Deletions count nothing, and a write of the whole Codes node counts one for each child: an
  // object with three codes counts 3 and is refused.
  std::size_t code_entries = 0;
  for (const auto& w : writes)
    if (w.path.size() >= 2 && w.path[0] == "Matchmaking" && w.path[1] == "Codes" && !w.value.is_null())
      code_entries += w.path.size() == 2 && w.value.is_object() ? w.value.size() : 1;
  if (code_entries > kMaxCodeEntriesPerWrite)
    return "at most " + std::to_string(kMaxCodeEntriesPerWrite) + " code entries are written at once";
  std::set<std::string> keys;
  for (const auto& w : writes) {
    // Only the shared length is compared, so a path above the matches, even the empty root path,
    // passes as well as one below them.
    const std::size_t common = std::min(w.path.size(), kGames.size());
    if (!std::equal(w.path.begin(), w.path.begin() + static_cast<long>(common), kGames.begin())) continue;
    if (w.path.size() > kGames.size()) {
      keys.insert(w.path[2]);
      continue;
    }
    // A write above the matches: every match it names, before and after.
    for (const json* games : {find_node(root, kGames), find_node(w.value, Path(kGames.begin() + static_cast<long>(w.path.size()), kGames.end()))})
      if (games && games->is_object())
        for (const auto& [key, _] : games->items()) keys.insert(key);
  }
  for (const auto& key : keys) {
    Path path = kGames;
    path.push_back(key);
    const json* before = find_node(root, path);
    // All writes are applied before the match is judged, so several writes to one match count as a
    // single step.
    json after = Database::subtree_after(root, writes, path);
    std::string why = node_problem(root, before ? *before : json(), after, key, uid);
    if (why.empty()) why = inbox_problem(before ? *before : json(), after, uid);
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace dd::server
