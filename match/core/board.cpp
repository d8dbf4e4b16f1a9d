// Board matrix and the rules that read it.
//
// The board is two bit masks with seven bits per column (rows 0..5 and an always-empty
// seventh bit), so shifting a mask by 1, 7, 8 or 6 steps one cell up, right, up-right or
// down-right without wrapping into the next column. A four of one player starting at a
// cell shows as a set bit of  b & b>>s & b>>2s & b>>3s.
#include "match/core/match_core.h"

#include <bit>
#include <cmath>

namespace dd {
namespace {

constexpr std::uint64_t kColumnMask = 0x3F;  // rows 0..5 of one column

constexpr std::uint64_t four_starts(std::uint64_t b, int s) {
  const std::uint64_t t = b & (b >> s);
  return t & (t >> (2 * s));
}

constexpr std::uint64_t column_bits(const Board& board, int column) {
  return (board.occupied() >> (column * 7)) & kColumnMask;
}

constexpr std::uint64_t row_mask(int row) {
  std::uint64_t m = 0;
  for (int c = 0; c < kColumns; ++c) m |= Board::bit(c, row);
  return m;
}

// One diagonal: its end cell, the direction of its rows, and the mask of its cells.
struct Diagonal {
  int column, row;
  std::uint64_t mask;
};

constexpr Diagonal diagonal(int column, int row, int row_step) {
  Diagonal d{column, row, 0};
  for (int c = column, r = row; Board::on_board(c, r); ++c, r += row_step) d.mask |= Board::bit(c, r);
  return d;
}

constexpr std::array<std::uint64_t, kRows> kRowMasks = {row_mask(0), row_mask(1), row_mask(2),
                                                        row_mask(3), row_mask(4), row_mask(5)};
// The diagonals long enough for a four, in the order the scan meets them: walks start
// at every cell (columns outer, rows inner), so a diagonal is first met at its end cell
// in column 0, or else in the bottom (rising) or top (falling) row.
constexpr std::array<Diagonal, 6> kRising = {diagonal(0, 0, 1), diagonal(0, 1, 1), diagonal(0, 2, 1),
                                             diagonal(1, 0, 1), diagonal(2, 0, 1), diagonal(3, 0, 1)};
constexpr std::array<Diagonal, 6> kFalling = {diagonal(0, 3, -1), diagonal(0, 4, -1), diagonal(0, 5, -1),
                                              diagonal(1, 5, -1), diagonal(2, 5, -1), diagonal(3, 5, -1)};
constexpr std::uint64_t kTopRow = row_mask(5);

WinResult line_from(int start_bit, int column_step, int row_step) {
  WinResult r;
  r.found = 1;
  const int c0 = start_bit / 7, r0 = start_bit % 7;
  for (int k = 0; k < 4; ++k) {
    r.columns[k] = c0 + k * column_step;
    r.rows[k] = r0 + k * row_step;
  }
  return r;
}

}  // namespace

std::optional<Board> board_from_drawing(std::string_view drawing) {
  Board board;
  int n = 0;
  for (char ch : drawing) {
    int v;
    if (ch == '.' || ch == '0') v = 0;
    else if (ch == '1') v = 1;
    else if (ch == '2') v = 2;
    else if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '|' || ch == ',') continue;
    else return std::nullopt;
    if (n >= kColumns * kRows) return std::nullopt;
    board.set(n % kColumns, kRows - 1 - n / kColumns, v);
    ++n;
  }
  if (n != kColumns * kRows) return std::nullopt;
  return board;
}

std::string board_to_drawing(const Board& board) {
  std::string out;
  for (int r = kRows - 1; r >= 0; --r) {
    for (int c = 0; c < kColumns; ++c) out += ".12"[board.cell(c, r)];
    out += '\n';
  }
  return out;
}

Board Script_Droplane_clear() { return Board{}; }

Board Script_HTML5_bugFixed(const Board& board) { return board; }

int Script_Droplane_canAddPiece(const Board& board, int column) {
  if (column < 0 || column >= kColumns) return 0;
  return (board.occupied() & Board::bit(column, kRows - 1)) ? 0 : 1;
}

int Script_Droplane_RowDeep(const Board& board, int column) {
  if (column < 0 || column >= kColumns) return -1;
  const std::uint64_t bits = column_bits(board, column);
  if (bits == kColumnMask) return -1;
  return std::countr_one(bits);
}

std::optional<Board> Script_Droplane_AddPiece(const Board& board, int column, int v) {
  if (!Script_Droplane_canAddPiece(board, column)) return std::nullopt;
  Board out = board;
  out.set(column, std::countr_one(column_bits(board, column)), v);
  return out;
}

int Script_Droplane_NextPlayerTurn(int v) { return v == 1 ? 2 : 1; }

nlohmann::json WinResult::to_json() const {
  if (!found) return nlohmann::json::array({0});
  return nlohmann::json::array({1, columns, rows});
}

bool board_has_four(const Board& board) {
  for (std::uint64_t b : {board.p1, board.p2}) {
    if (four_starts(b, 7) | four_starts(b, 1) | four_starts(b, 8) | four_starts(b, 6)) return true;
  }
  return false;
}

WinResult Script_Droplane_CheckWin(const Board& board) {
  // Most boards hold no four: answer those with the bit test, and find the exact
  // scan-order cells only when there is one. Two different players cannot both hold a
  // four on one row, column or diagonal (that would take eight cells), so within one
  // line the first start bit is the start of the first run of four.
  const std::uint64_t h = four_starts(board.p1, 7) | four_starts(board.p2, 7);
  const std::uint64_t v = four_starts(board.p1, 1) | four_starts(board.p2, 1);
  const std::uint64_t ri = four_starts(board.p1, 8) | four_starts(board.p2, 8);
  const std::uint64_t fa = four_starts(board.p1, 6) | four_starts(board.p2, 6);
  if ((h | v | ri | fa) == 0) return WinResult{};
  if (h) {
    for (int r = 0; r < kRows; ++r) {
      if (const std::uint64_t m = h & kRowMasks[r]) return line_from(std::countr_zero(m), 1, 0);
    }
  }
  if (v) return line_from(std::countr_zero(v), 0, 1);
  if (ri) {
    for (const Diagonal& d : kRising) {
      if (const std::uint64_t m = ri & d.mask) return line_from(std::countr_zero(m), 1, 1);
    }
  }
  for (const Diagonal& d : kFalling) {
    if (const std::uint64_t m = fa & d.mask) return line_from(std::countr_zero(m), 1, -1);
  }
  return WinResult{};  // not reached: a start bit always lies on one of the diagonals
}

int Script_Droplane_FullGame(const Board& board) { return (board.occupied() & kTopRow) == kTopRow ? 1 : 0; }

int Script_Droplane_Moves(const Board& board) {
  int n = 0;
  for (int c = 0; c < kColumns; ++c) n += std::countr_one(column_bits(board, c));
  return n;
}

std::uint64_t SeededRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double SeededRandom::operator()(double n) {
  const double x = static_cast<double>(next() >> 11) * 0x1.0p-53 * n;
  // Rounding may reach n itself; the draw is from the half-open range.
  return x < n ? x : std::nextafter(n, 0.0);
}

}  // namespace dd
