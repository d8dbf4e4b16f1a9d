// A position of the exact solver: two bit masks in the board's layout (cell (column, row)
// is bit column * 7 + row, the seventh bit of every column always empty), seen from the
// side to move.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cpu/core/board_bits.h"
#include "match/core/match_core.h"

namespace dd::solver {

inline constexpr int kCells = kColumns * kRows;  // 42
/// The best score a position can have: a win with the fourth stone of the side to move.
inline constexpr int kMaxScore = (kCells + 1) / 2 - 3;  // 18
inline constexpr int kMinScore = -kCells / 2 + 3;       // -18

/// A reachable position without a four, from the side to move.
class Position {
 public:
  /// The empty board.
  Position() = default;
  /// The position after the columns (digits 1..7) played from the empty board, first player
  /// first; nullopt if a character is not 1..7, a column is full or a move makes a four.
  static std::optional<Position> from_moves(std::string_view moves);
  /// The position of a board whose next stone is `to_move` (1 or 2); nullopt if the board
  /// holds a four, is not stacked from the bottom, or its stone counts cannot be reached
  /// with `to_move` next.
  static std::optional<Position> from_board(const Board& board, int to_move);

  /// Stones on the board.
  int moves() const { return moves_; }
  /// True if the column (0..6) has room.
  bool can_play(int column) const { return (mask_ & top_bit(column)) == 0; }
  /// True if the side to move completes a four by playing the column (which must have room).
  bool is_winning_move(int column) const { return (winning_cells() & possible() & column_mask(column)) != 0; }
  /// True if the side to move has a four at once somewhere.
  bool can_win_next() const { return (winning_cells() & possible()) != 0; }
  /// Plays the column (which must have room); the other side is then to move.
  void play(int column) { play_cell((mask_ + bottom_bit(column)) & column_mask(column)); }
  /// Plays one cell given as a single bit (the playable cell of its column).
  void play_cell(std::uint64_t cell) {
    current_ ^= mask_;
    mask_ |= cell;
    ++moves_;
  }

  /// The playable cells whose move does not hand the opponent a four at once: 0 when every
  /// move loses at the next stone. Only for positions where the side to move cannot win at once.
  std::uint64_t non_losing_moves() const;
  /// Number of cells where the side to move would complete a four after playing `cell`.
  int move_score(std::uint64_t cell) const { return std::popcount(bits::completing_cells(current_ | cell) & ~(mask_ | cell)); }

  /// A number that names the position (unique among positions).
  std::uint64_t key() const { return current_ + mask_; }
  /// The key of the position's mirror image.
  std::uint64_t mirrored_key() const {
    const std::uint64_t k = key();
    std::uint64_t m = 0;
    for (int c = 0; c < kColumns; ++c) m |= ((k >> (c * 7)) & 0x7F) << ((kColumns - 1 - c) * 7);
    return m;
  }
  /// The smaller key of the position and its mirror image: mirrored positions share it.
  std::uint64_t symmetric_key() const { return std::min(key(), mirrored_key()); }

  /// The playable cell of every column with room.
  std::uint64_t possible() const { return (mask_ + bits::kBottom) & bits::kValid; }
  /// The cells of column (0..6), rows 0..5.
  static constexpr std::uint64_t column_mask(int column) { return std::uint64_t{0x3F} << (column * 7); }

 private:
  static constexpr std::uint64_t bottom_bit(int column) { return std::uint64_t{1} << (column * 7); }
  static constexpr std::uint64_t top_bit(int column) { return std::uint64_t{1} << (column * 7 + kRows - 1); }
  std::uint64_t winning_cells() const { return bits::completing_cells(current_) & ~mask_; }
  std::uint64_t opponent_winning_cells() const { return bits::completing_cells(current_ ^ mask_) & ~mask_; }

  std::uint64_t current_ = 0;  // stones of the side to move
  std::uint64_t mask_ = 0;     // every stone
  int moves_ = 0;
};

/// The score of a win for the side to move at its next stone, with `moves` stones on the board.
constexpr int win_now_score(int moves) { return (kCells + 1 - moves) / 2; }

}  // namespace dd::solver

namespace dd::solver {

/// The columns (digits 1..7) of a game of random moves with `stones` stones, none of which
/// makes a four: each move is drawn among the columns that leave no four. Draws again from
/// the start when a game runs out of such moves; `stones` from 0 to 42.
std::string random_moves(int stones, SeededRandom& random);

}  // namespace dd::solver
