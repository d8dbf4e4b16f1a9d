// The board rules as plain programs over a 7 x 6 array: the reference the bit-mask
// versions are checked against in the tests and measured against in the benchmarks.
#pragma once

#include <array>
#include <optional>

#include "match/core/match_core.h"

namespace dd::literal {

using Cells = std::array<std::array<int, kRows>, kColumns>;

inline Cells cells_of(const Board& b) {
  Cells m{};
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) m[c][r] = b.cell(c, r);
  return m;
}

inline bool on(int c, int r) { return c >= 0 && c < kColumns && r >= 0 && r < kRows; }

/// The win check: four passes, walks from every start cell, one run counter per line.
inline WinResult check_win(const Cells& m) {
  WinResult result;
  auto line = [&](int c0, int r0, int dc, int dr) {
    int last = -1, points = 0;
    for (int c = c0, r = r0; on(c, r); c += dc, r += dr) {
      const int v = m[c][r];
      if (v == last) {
        if (v != 0) {
          result.columns[points] = c;
          result.rows[points] = r;
          if (++points == 4) return true;
        }
      } else {
        result.columns[0] = c;
        result.rows[0] = r;
        points = 1;
        last = v;
      }
    }
    return false;
  };
  auto found = [&]() {
    result.found = 1;
    return result;
  };
  for (int r = 0; r < kRows; ++r)
    if (line(0, r, 1, 0)) return found();
  for (int c = 0; c < kColumns; ++c)
    if (line(c, 0, 0, 1)) return found();
  for (int dr : {1, -1})
    for (int c = 0; c < kColumns; ++c)
      for (int r = 0; r < kRows; ++r)
        if (line(c, r, 1, dr)) return found();
  return WinResult{};
}

/// Drop into the lowest empty cell of a column whose top cell is empty.
inline std::optional<Cells> add_piece(const Cells& m, int a, int v) {
  if (m[a][kRows - 1] != 0) return std::nullopt;
  Cells t = m;
  for (int r = 0; r < kRows; ++r) {
    if (t[a][r] == 0) {
      t[a][r] = v;
      break;
    }
  }
  return t;
}

}  // namespace dd::literal
