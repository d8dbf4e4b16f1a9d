// One order of moves that builds a stored board, for reviewing a match whose stones this
// device did not all see land (a finished match opened later from the database, which keeps
// the board and the last move, not the order).
#include <unordered_set>

#include "cpu/analysis/analysis.h"

namespace dd {
namespace {

// The top stone of every column that has one.
std::uint64_t top_stones(std::uint64_t occupied) {
  std::uint64_t tops = 0;
  for (int c = 0; c < kColumns; ++c) {
    const std::uint64_t col = occupied & (std::uint64_t{0x3F} << (c * 7));
    if (col) tops |= std::uint64_t{1} << (63 - std::countl_zero(col));
  }
  return tops;
}

struct Peeler {
  const Board& board;
  int first_piece;
  std::unordered_set<std::uint64_t> dead;  // stone sets that cannot be taken off in turn
  std::string reversed;                    // the columns taken off, last move first
  int budget = 200'000;                    // stone sets tried before giving up

  // Takes every stone of `left` off, the last one played first; true when it worked.
  bool peel(std::uint64_t left) {
    const int n = std::popcount(left);
    if (n == 0) return true;
    if (--budget < 0 || dead.count(left)) return false;
    // the n-th stone was the first player's when n is odd
    const std::uint64_t mine = board.pieces(n % 2 == 1 ? first_piece : 3 - first_piece);
    const std::uint64_t tops = top_stones(left) & mine;
    for (int c : {3, 2, 4, 1, 5, 0, 6}) {
      const std::uint64_t stone = tops & (std::uint64_t{0x3F} << (c * 7));
      if (!stone) continue;
      reversed += static_cast<char>('1' + c);
      if (peel(left & ~stone)) return true;
      reversed.pop_back();
    }
    dead.insert(left);
    return false;
  }
};

}  // namespace

std::optional<std::string> rebuild_moves(const Board& board, int first_piece, std::optional<int> last_column) {
  if ((board.p1 & board.p2) != 0 || (first_piece != 1 && first_piece != 2)) return std::nullopt;
  const std::uint64_t occupied = board.occupied();
  const int firsts = std::popcount(board.pieces(first_piece)), seconds = std::popcount(board.pieces(3 - first_piece));
  if (firsts != seconds && firsts != seconds + 1) return std::nullopt;
  if (occupied == 0) return std::string{};
  // the last stone: the given column's top, which must be the last mover's
  const int n = firsts + seconds;
  const std::uint64_t last_mine = board.pieces(n % 2 == 1 ? first_piece : 3 - first_piece);
  const std::uint64_t tops = top_stones(occupied) & last_mine;
  Peeler peeler{board, first_piece, {}, {}};
  for (int c = 0; c < kColumns; ++c) {
    const std::uint64_t stone = tops & (std::uint64_t{0x3F} << (c * 7));
    if (!stone || (last_column && *last_column != c)) continue;
    // only the last stone may make a four: the board before it has none, nor has any
    // board of fewer of its stones
    const std::uint64_t before = occupied & ~stone;
    if (board_has_four(Board{board.p1 & before, board.p2 & before})) continue;
    peeler.reversed.assign(1, static_cast<char>('1' + c));
    if (peeler.peel(before)) return std::string(peeler.reversed.rbegin(), peeler.reversed.rend());
  }
  return std::nullopt;
}

}  // namespace dd
