// The exact solver of the 7 x 6 game. Scores are from the side to move: a win scores
// 22 - s, where s is the winner's own stones once its four is made (18 with the fourth
// stone, 1 with the twenty-first); a loss is the negative of the opponent's win; a draw 0.
// The empty board scores +1.
//
// A null-window search over negamax with alpha-beta: bit boards, moves that hand the
// opponent a four at once left out, the rest ordered by the fours they prepare (centre
// first on ties) after the move that proved a bound there before, a transposition table of
// both bounds shared by mirror images (a child's stored bound may settle a position before
// any move is searched), and the opening book below a few stones. The search allocates
// nothing; the window starts from the scores the stones left allow and what the table holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cpu/solver/book.h"
#include "cpu/solver/position.h"

namespace dd::solver {

class TranspositionTable;

/// How a solver searches.
struct SolverOptions {
  bool use_table = true;    ///< keep bounds of searched positions
  int table_log2 = 23;      ///< 2^log2 entries of 8 bytes (2^23: 64 MB)
  const OpeningBook* book = nullptr;  ///< looked up below its depth; not owned, may be null
  std::uint64_t node_limit = 0;       ///< positions one try_analyze may search; 0: no limit
};

/// The score of a position and of playing each column.
struct Analysis {
  int score = 0;                                  ///< of the position, for the side to move
  std::array<std::optional<int>, kColumns> columns;  ///< for the side to move, after playing there; empty if full
};

/// The score of a position and the columns that keep it.
struct BestColumns {
  int score = 0;                ///< of the position, for the side to move
  std::vector<int> columns;     ///< 0..6, every column whose move keeps the score
};

/// Moves still to come when the winner of `score` (non-zero) makes its four with best play,
/// counting only the winner's own stones: 22 - |score| - stones the winner has now.
int winner_moves_left(int score, int moves);

class Solver {
 public:
  /// A solver with the options; the table is allocated at once when asked for.
  explicit Solver(SolverOptions options = {});
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  /// The exact score of the position.
  int solve(const Position& p);
  /// The position's score and the score of every column with room.
  Analysis analyze(const Position& p);
  /// The same within the node limit: nullopt when the answer would take longer (what was
  /// learnt stays in the table, so asking again goes further).
  std::optional<Analysis> try_analyze(const Position& p);
  /// solve() within the node limit.
  std::optional<int> try_solve(const Position& p);
  /// The score and every best column within the node limit: cheaper than try_analyze, as
  /// a column is only tested against the score (one null-window search), not measured.
  std::optional<BestColumns> try_best_columns(const Position& p);
  /// Positions searched since the last reset_nodes().
  std::uint64_t nodes() const { return nodes_; }
  void reset_nodes() { nodes_ = 0; }
  /// Forgets what the table holds.
  void clear();

 private:
  int negamax(const Position& p, int alpha, int beta);

  SolverOptions options_;
  std::unique_ptr<TranspositionTable> table_;
  std::uint64_t nodes_ = 0;
  std::uint64_t stop_at_ = 0;  // nodes_ at which a limited search gives up; 0: never
};

}  // namespace dd::solver
