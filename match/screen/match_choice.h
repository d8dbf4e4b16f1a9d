#pragma once
// What the menu chose for the next match on this device: whether the CPU plays (vsIA), its
// level (dif, 1 to 4) and the stage pressed. Each is unset until something chooses it; the
// readers give their own default for an unset value.

#include <optional>

#include "runtime/game.h"

namespace dd {

/// The choice of the next local match, one per game.
struct MatchChoice {
  std::optional<int> vsIA;   ///< 1 = against the CPU, 0 = a friend on this device
  std::optional<int> dif;    ///< the CPU level (1 Easy .. 4 Extreme; 0 with a friend)
  std::optional<int> stage;  ///< the stage pressed on the stage screen
};

/// The match choice of a game.
inline MatchChoice& match_choice(Game& game) { return game.registration<MatchChoice>(); }

}  // namespace dd
