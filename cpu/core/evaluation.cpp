// Board evaluation: the counting functions the finders compare before and after a trial
// piece. Each trial ("put v into this cell of a fresh copy, does it complete a line?") is
// answered for all cells at once by one mask of completing cells.
#include "cpu/core/board_bits.h"
#include "cpu/core/cpu_core.h"

namespace dd {
namespace {

// The walk shared by WinRowPots and WinRowPotPosition: up each column from its playable
// cell, counting winning cells of v that lie directly on a winning cell of v, and ending
// the column at a winning cell of the opponent (WinRowPots stops testing the opponent
// once it has met a winning cell of v there).
template <bool kPosition>
int stacked_walk(const Board& board, int v) {
  const std::uint64_t mine = bits::completing_cells(board.pieces(v));
  const std::uint64_t theirs = bits::completing_cells(board.pieces(Script_Droplane_NextPlayerTurn(v)));
  int count = 0;
  for (int a = 0; a < kColumns; ++a) {
    const int s = Script_Droplane_RowDeep(board, a);
    if (s < 0) continue;
    bool last_win = false, first = false;
    for (int b = s; b < kRows; ++b) {
      const std::uint64_t cell = Board::bit(a, b);
      if ((kPosition || !first) && (theirs & cell)) break;
      if (mine & cell) {
        if (!last_win) {
          last_win = true;
          first = true;
        } else if (kPosition) {
          return a;
        } else {
          ++count;
        }
      } else {
        last_win = false;
      }
    }
  }
  return kPosition ? -1 : count;
}

}  // namespace

int Script_Droplane_CheckPoint(const Board& board, int x, int y, int v) {
  if (!Board::on_board(x, y) || board.cell(x, y) != v) return 0;
  return (bits::cells_in_fours(board.pieces(v)) & Board::bit(x, y)) ? 1 : 0;
}

int Script_Droplane_WinPotsNumber(const Board& board, int v) {
  const std::uint64_t empty = bits::kValid & ~board.occupied();
  return std::popcount(bits::completing_cells(board.pieces(v)) & empty);
}

int Script_Droplane_WinPotsNumber_Inmediate(const Board& board, int v) {
  return std::popcount(bits::completing_cells(board.pieces(v)) & bits::playable_cells(board));
}

int Script_Droplane_WinRowPots(const Board& board, int v) { return stacked_walk<false>(board, v); }

int Script_Droplane_WinRowPotPosition(const Board& board, int v) { return stacked_walk<true>(board, v); }

int Script_Droplane_FilesOwner(const Board& board, int v) {
  const std::uint64_t mine = bits::completing_cells(board.pieces(v));
  const std::uint64_t theirs = bits::completing_cells(board.pieces(Script_Droplane_NextPlayerTurn(v)));
  int owner = 0;
  for (int a = 0; a < kColumns; ++a) {
    const int s = Script_Droplane_RowDeep(board, a);
    if (s < 0) continue;
    for (int b = s; b < kRows; ++b) {
      const std::uint64_t cell = Board::bit(a, b);
      if (theirs & cell) break;
      if (mine & cell) {
        if (b > s) ++owner;
        break;
      }
    }
  }
  return owner;
}

}  // namespace dd
