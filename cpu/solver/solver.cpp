#include "cpu/solver/solver.h"

#include <algorithm>
#include <cstdlib>

#include "cpu/solver/table.h"

namespace dd::solver {
namespace {

// Columns tried centre first: central stones take part in more lines.
constexpr std::array<int, kColumns> kCentreFirst = {3, 2, 4, 1, 5, 0, 6};

// Up to seven moves, best prepared first; equal scores keep the centre-first order.
class MoveSorter {
 public:
  void add(std::uint64_t cell, int score) {
    int i = size_++;
    for (; i > 0 && entries_[i - 1].score > score; --i) entries_[i] = entries_[i - 1];
    entries_[i] = {cell, score};
  }
  // Next best cell, 0 when none is left.
  std::uint64_t next() { return size_ > 0 ? entries_[--size_].cell : 0; }

 private:
  struct Entry {
    std::uint64_t cell;
    int score;
  };
  std::array<Entry, kColumns> entries_{};
  int size_ = 0;
};

// Thrown out of a limited search when it reaches its node limit.
struct OutOfNodes {};

}  // namespace

int winner_moves_left(int score, int moves) {
  const int winner_stones_now = score > 0 ? moves / 2 : (moves + 1) / 2;
  return 22 - std::abs(score) - winner_stones_now;
}

Solver::Solver(SolverOptions options) : options_(options) {
  if (options_.use_table) table_ = std::make_unique<TranspositionTable>(options_.table_log2);
}

Solver::~Solver() = default;

void Solver::clear() {
  if (table_) table_->clear();
}

// The score within [alpha, beta] of a position where the side to move cannot win at once:
// exact inside the window, a bound beyond it on the side it fails.
int Solver::negamax(const Position& p, int alpha, int beta) {
  if (++nodes_ == stop_at_) throw OutOfNodes{};
  const std::uint64_t next = p.non_losing_moves();
  if (next == 0) return -(kCells - p.moves()) / 2;  // the opponent wins at its next stone
  if (p.moves() >= kCells - 2) return 0;           // the board fills without a four

  // the opponent cannot win at its next stone, so the side to move loses two stones later at
  // worst; and it cannot win at this stone, so it wins one stone later at best
  int low = -(kCells - 2 - p.moves()) / 2;
  int high = (kCells - 1 - p.moves()) / 2;
  if (options_.book != nullptr && p.moves() <= options_.book->depth()) {
    if (const std::optional<int> known = options_.book->score(p)) return *known;
  }
  // a position and its mirror image share their entry, which holds the best move as seen
  // from the one of smaller key; stored bounds are never looser than the ones above
  const std::uint64_t own_key = p.key(), mirror_key = p.mirrored_key();
  const bool mirrored = mirror_key < own_key;
  const std::uint64_t key = mirrored ? mirror_key : own_key;
  auto stored_column = [mirrored](int column) {
    return mirrored && column != TranspositionTable::kNoMove ? kColumns - 1 - column : column;
  };
  int best = TranspositionTable::kNoMove;
  if (table_ && table_->get(key, low, high, best)) best = stored_column(best);
  if (alpha < low) {
    alpha = low;
    if (alpha >= beta) return alpha;
  }
  if (beta > high) {
    beta = high;
    if (alpha >= beta) return beta;
  }

  // a child whose stored upper bound already lifts this position to beta ends the search
  // before any move is searched; far from the end only, where a search saved is worth the look-ups
  if (table_ && p.moves() < kCells - 12) {
    for (std::uint64_t rest = next; rest != 0; rest &= rest - 1) {
      const std::uint64_t cell = rest & (~rest + 1);
      Position child = p;
      child.play_cell(cell);
      int child_low = 0, child_high = 0, child_move = 0;
      if (table_->get(child.symmetric_key(), child_low, child_high, child_move) && -child_high >= beta) {
        table_->put(key, -child_high, high, stored_column(bits::column_of(cell)));
        return -child_high;
      }
    }
  }

  MoveSorter moves;
  for (int i = kColumns - 1; i >= 0; --i) {
    const int column = kCentreFirst[i];
    const std::uint64_t cell = next & Position::column_mask(column);
    // the move that proved a bound here before is tried first
    if (cell) moves.add(cell, column == best ? 1 << 10 : p.move_score(cell));
  }
  const int alpha_in = alpha;
  while (const std::uint64_t cell = moves.next()) {
    Position child = p;
    child.play_cell(cell);
    const int score = -negamax(child, -beta, -alpha);
    if (score >= beta) {
      if (table_) table_->put(key, score, high, stored_column(bits::column_of(cell)));
      return score;
    }
    if (score > alpha) {
      alpha = score;
      best = bits::column_of(cell);
    }
  }
  // a move scored inside the window: the score is exact; else alpha bounds it from above
  if (table_) table_->put(key, alpha > alpha_in ? alpha : low, alpha, stored_column(best));
  return alpha;
}

int Solver::solve(const Position& p) {
  if (p.can_win_next()) return win_now_score(p.moves());
  if (p.moves() >= kCells) return 0;
  int low = -(kCells - p.moves()) / 2;
  int high = (kCells + 1 - p.moves()) / 2;
  // what an earlier search left in the table narrows the window at once
  if (table_) {
    int known_low = low, known_high = high, move = 0;
    if (table_->get(p.symmetric_key(), known_low, known_high, move)) {
      low = std::max(low, known_low);
      high = std::min(high, known_high);
    }
  }
  // narrow the window with null-window searches, trying near zero and the ends first
  while (low < high) {
    int probe = low + (high - low) / 2;
    if (probe <= 0 && low / 2 < probe) probe = low / 2;
    else if (probe >= 0 && high / 2 > probe) probe = high / 2;
    const int r = negamax(p, probe, probe + 1);
    if (r <= probe) high = r;
    else low = r;
  }
  return low;
}

Analysis Solver::analyze(const Position& p) {
  // the position's score is its best column's: the columns alone are searched, centre first,
  // so that the later ones find the table filled by the likely best
  Analysis a;
  a.score = p.moves() >= kCells ? 0 : kMinScore - 1;
  for (int c : kCentreFirst) {
    if (!p.can_play(c)) continue;
    if (p.is_winning_move(c)) {
      a.columns[c] = win_now_score(p.moves());
    } else {
      Position child = p;
      child.play(c);
      a.columns[c] = -solve(child);
    }
    a.score = std::max(a.score, *a.columns[c]);
  }
  return a;
}

std::optional<Analysis> Solver::try_analyze(const Position& p) {
  stop_at_ = options_.node_limit ? nodes_ + options_.node_limit : 0;
  std::optional<Analysis> a;
  try {
    a = analyze(p);
  } catch (const OutOfNodes&) {
  }
  stop_at_ = 0;
  return a;
}

std::optional<BestColumns> Solver::try_best_columns(const Position& p) {
  stop_at_ = options_.node_limit ? nodes_ + options_.node_limit : 0;
  std::optional<BestColumns> best;
  try {
    BestColumns b;
    b.score = solve(p);
    for (int c = 0; c < kColumns; ++c) {
      if (!p.can_play(c)) continue;
      bool keeps;
      if (p.is_winning_move(c)) {
        keeps = win_now_score(p.moves()) == b.score;
      } else {
        Position child = p;
        child.play(c);
        // the column keeps the score when the opponent's score there is at most -score
        keeps = child.can_win_next() ? win_now_score(child.moves()) <= -b.score
                : child.moves() >= kCells ? 0 <= -b.score
                                          : negamax(child, -b.score, -b.score + 1) <= -b.score;
      }
      if (keeps) b.columns.push_back(c);
    }
    best = std::move(b);
  } catch (const OutOfNodes&) {
  }
  stop_at_ = 0;
  return best;
}

std::optional<int> Solver::try_solve(const Position& p) {
  stop_at_ = options_.node_limit ? nodes_ + options_.node_limit : 0;
  std::optional<int> v;
  try {
    v = solve(p);
  } catch (const OutOfNodes&) {
  }
  stop_at_ = 0;
  return v;
}

}  // namespace dd::solver
