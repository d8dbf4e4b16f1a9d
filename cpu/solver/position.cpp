#include "cpu/solver/position.h"

namespace dd::solver {

std::optional<Position> Position::from_moves(std::string_view moves) {
  Position p;
  for (char ch : moves) {
    const int column = ch - '1';
    if (column < 0 || column >= kColumns || !p.can_play(column) || p.is_winning_move(column)) return std::nullopt;
    p.play(column);
  }
  return p;
}

std::optional<Position> Position::from_board(const Board& board, int to_move) {
  if (board_has_four(board) || (board.p1 & board.p2) != 0) return std::nullopt;
  const std::uint64_t mask = board.occupied();
  if ((mask & ~bits::kValid) != 0) return std::nullopt;
  // stacked from the bottom: every stone has a stone or the floor below it
  if ((mask & ~((mask << 1) | bits::kBottom)) != 0) return std::nullopt;
  const int ones = std::popcount(board.p1), twos = std::popcount(board.p2);
  const int mover_count = to_move == 1 ? ones : twos, other_count = to_move == 1 ? twos : ones;
  // either player may have started, so the side to move has as many stones as the other or one fewer
  if (mover_count != other_count && mover_count + 1 != other_count) return std::nullopt;
  Position p;
  p.mask_ = mask;
  p.current_ = board.pieces(to_move == 1 ? 1 : 2);
  p.moves_ = ones + twos;
  return p;
}

std::uint64_t Position::non_losing_moves() const {
  std::uint64_t moves = possible();
  const std::uint64_t threats = opponent_winning_cells();
  const std::uint64_t forced = moves & threats;
  if (forced != 0) {
    if ((forced & (forced - 1)) != 0) return 0;  // two cells to block at once: lost
    moves = forced;
  }
  // never play just below a cell where the opponent completes a four
  return moves & ~(threats >> 1);
}


}  // namespace dd::solver

namespace dd::solver {

std::string random_moves(int stones, SeededRandom& random) {
  for (;;) {
    Position p;
    std::string moves;
    while (static_cast<int>(moves.size()) < stones) {
      int options[kColumns];
      int count = 0;
      for (int c = 0; c < kColumns; ++c)
        if (p.can_play(c) && !p.is_winning_move(c)) options[count++] = c;
      if (count == 0) break;
      const int c = options[static_cast<int>(random(count))];
      p.play(c);
      moves += static_cast<char>('1' + c);
    }
    if (static_cast<int>(moves.size()) == stones) return moves;
  }
}

}  // namespace dd::solver
