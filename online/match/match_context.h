#pragma once
// The current match context: the key of the online match the next online screen opens (the
// menu, a tapped notice, a banner and matchmaking set it; the screen, its tiles and the chat
// read it). Unset until one of them names a match.

#include <optional>
#include <string>

#include "runtime/game.h"

namespace dd {

/// The online match chosen, one per game.
struct OnlineMatchChoice {
  std::optional<std::string> context;  ///< the match key
};

/// The online match choice of a game.
inline OnlineMatchChoice& online_match_choice(Game& game) { return game.registration<OnlineMatchChoice>(); }

}  // namespace dd
