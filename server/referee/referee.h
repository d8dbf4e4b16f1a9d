#pragma once
// The referee: a player's write of a match is accepted only when it leaves the match in a state
// the game itself can reach from the stored one, by the game's own rules. A new match by its
// P1 with an empty board; one piece added by the player whose turn it was, in the lowest free
// cell of a column with room, the turn passed on; or, after a finished game, a restart by the
// player whose turn follows, with the other starter and an empty board. P1 never changes; P2 is
// written once, by the player who joins; a challenge lives only under its two players' key.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/db/database.h"

namespace dd::server {

/// A stored match node as the record reader wants it: the database keeps arrays as objects
/// keyed "0".."6", the board goes back to the array the game wrote.
nlohmann::json with_board_array(nlohmann::json node);

/// A player announces a match in one friend's code at a time; a few leave room for retries.
inline constexpr std::size_t kMaxCodeEntriesPerWrite = 2;

/// Why the resolved `writes` of player `uid` would leave a match under Matchmaking/Games in a
/// state the game cannot reach from `root` (the tree before them), or "" when every match they
/// touch stays legal, its chat inboxes too (chat_inboxes.h), and they fill at most
/// kMaxCodeEntriesPerWrite code entries. Deleting a match is left to the rules.
std::string match_write_problem(const std::vector<Write>& writes, const nlohmann::json& root, const std::string& uid);

}  // namespace dd::server
