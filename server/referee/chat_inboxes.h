#pragma once
// The chat inboxes of a match (interaction/chat/P1 and …/P2): the opponent pushes messages into
// one, and only its owner removes them, by key, once it has read them. The rules check each
// message; what the rules language cannot say (how many wait, who removes them) is checked here.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace dd::server {

/// Unread messages one inbox holds at most: far more than a player types while the other is
/// away from the match, few enough that one inbox stays small (about 16 KB at the longest texts).
inline constexpr std::size_t kMaxUnreadMessages = 100;

/// Why player `uid` may not change the inboxes of one match node from `before` to `after` (null
/// when absent), or "": a write may not grow an inbox past kMaxUnreadMessages, and only the
/// inbox's owner (the seat's player) removes messages from it. Deleting a whole match is left
/// to the rules.
std::string inbox_problem(const nlohmann::json& before, const nlohmann::json& after, const std::string& uid);

}  // namespace dd::server
