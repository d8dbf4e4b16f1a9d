// A slow exact search for checking the solver near the end of a game: plain minimax on the
// board matrix with the match core's own rules (no bit tricks of the solver, no pruning),
// remembering every board it has scored.
#pragma once

#include <map>
#include <utility>

#include "match/core/match_core.h"

namespace dd::test {

class SlowSearch {
 public:
  /// The score for the player `v` (1 or 2) to move on `board` holding `stones` stones, in the
  /// solver's convention (a win at stone s of the winner's scores 22 - s).
  int score(const Board& board, int v, int stones) {
    const auto key = std::make_pair(board.p1, board.p2);
    if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
    int best = -100;
    bool any = false;
    for (int c = 0; c < kColumns; ++c) {
      const auto next = Script_Droplane_AddPiece(board, c, v);
      if (!next) continue;
      any = true;
      if (board_has_four(*next)) {
        best = 22 - (stones / 2 + 1);  // the mover's own stones once this one is down
        break;
      }
      best = std::max(best, -score(*next, Script_Droplane_NextPlayerTurn(v), stones + 1));
    }
    if (!any) best = 0;
    memo_[key] = best;
    return best;
  }

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> memo_;
};

/// The board after the columns (digits 1..7) played from the empty board, 1 starting.
inline Board board_of_moves(std::string_view moves) {
  Board b;
  int v = 1;
  for (char ch : moves) {
    b = *Script_Droplane_AddPiece(b, ch - '1', v);
    v = Script_Droplane_NextPlayerTurn(v);
  }
  return b;
}

}  // namespace dd::test
