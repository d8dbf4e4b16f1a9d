// Internal: bit-mask helpers shared by the evaluation and the finders.
//
// Cell (column, row) is bit column * 7 + row; the seventh bit of every column is always
// empty, so shifts by 1 (up), 7 (right), 8 (up-right) and 6 (down-right) never join cells
// of different lines.
#pragma once

#include <bit>
#include <cstdint>

#include "match/core/match_core.h"

namespace dd::bits {

inline constexpr std::uint64_t kBottom = 0x040810204081ull;  // row 0 of every column
inline constexpr std::uint64_t kValid = kBottom * 0x3F;      // rows 0..5 of every column
inline constexpr int kShifts[4] = {7, 1, 8, 6};              // horizontal, vertical, rising, falling

/// Cells c (any content) such that the three other cells of some window of four through
/// c in one direction hold pieces of `own`: putting a piece there completes a line.
constexpr std::uint64_t completing_cells(std::uint64_t own) {
  std::uint64_t r = 0;
  for (int s : kShifts) {
    const std::uint64_t up1 = own >> s, up2 = own >> (2 * s), up3 = own >> (3 * s);
    const std::uint64_t dn1 = own << s, dn2 = own << (2 * s), dn3 = own << (3 * s);
    r |= (up1 & up2 & up3) | (dn1 & up1 & up2) | (dn2 & dn1 & up1) | (dn3 & dn2 & dn1);
  }
  return r & kValid;
}

/// The lowest empty cell of every column that has one.
constexpr std::uint64_t playable_cells(const Board& board) {
  const std::uint64_t occ = board.occupied();
  return (occ + kBottom) & ~occ & kValid;
}

/// Cells of `own` that lie in a run of four or more in some direction.
constexpr std::uint64_t cells_in_fours(std::uint64_t own) {
  std::uint64_t r = 0;
  for (int s : kShifts) {
    const std::uint64_t t = own & (own >> s);
    const std::uint64_t f = t & (t >> (2 * s));
    r |= f | (f << s) | (f << (2 * s)) | (f << (3 * s));
  }
  return r & kValid;
}

constexpr int column_of(std::uint64_t single_bit) { return std::countr_zero(single_bit) / 7; }

}  // namespace dd::bits
