// The counting functions and the recursive move tests written as plain programs over a
// 7 x 6 array, copying the board for every trial the straightforward way, to cross-check
// the bit-mask versions and to measure them against.
#pragma once

#include "tests/match/core/literal_rules.h"

namespace dd::literal {

// Evaluates a position for one player, from single winning cells up to moves that hold against the
// replies searched here. check_point counts the run through one cell in four directions; the
// forward walk starts at step 1 so the cell is not counted twice, and a cell not holding v gives
// 0. The counters build on it, and do2_immediate and do_row use those counts to pick a column, or
// -1. These two and sure_place and keep_place call each other, and the recursion ends because each
// round adds a piece to a copy.
inline int check_point(const Cells& m, int x, int y, int v) {
  // (back dx, back dy): horizontal left, vertical down, rising down-left, falling down-right
  const int dirs[4][2] = {{-1, 0}, {0, -1}, {-1, -1}, {1, -1}};
  for (const auto& d : dirs) {
    int n = 0;
    for (int s = 0; on(x + d[0] * s, y + d[1] * s) && m[x + d[0] * s][y + d[1] * s] == v; ++s) ++n;
    if (m[x][y] == v)
      for (int s = 1; on(x - d[0] * s, y - d[1] * s) && m[x - d[0] * s][y - d[1] * s] == v; ++s) ++n;
    if (n > 3) return 1;
  }
  return 0;
}

inline int row_deep(const Cells& m, int a) {
  for (int r = 0; r < kRows; ++r)
    if (m[a][r] == 0) return r;
  return -1;
}

// Tries floating cells too, not just landing cells. A cell that completes two lines still adds 1.
inline int win_pots(const Cells& m, int v) {
  int n = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (m[c][r] == 0) {
        Cells t = m;
        t[c][r] = v;
        n += check_point(t, c, r, v);
      }
  return n;
}

inline int win_pots_immediate(const Cells& m, int v) {
  int n = 0;
  for (int c = 0; c < kColumns; ++c) {
    const int r = row_deep(m, c);
    if (r < 0) continue;
    Cells t = m;
    t[c][r] = v;
    n += check_point(t, c, r, v);
  }
  return n;
}

inline bool completes(const Cells& m, int a, int b, int v) {
  Cells t = m;
  t[a][b] = v;
  return check_point(t, a, b, v) == 1;
}

// Counts winning cells directly above another winning cell: rows 2, 3 and 4 give 2, rows 2 and 4
// give 0. An opponent's winning cell ends the column only until v's first one is found.
inline int win_row_pots(const Cells& m, int v) {
  const int w = v == 1 ? 2 : 1;
  int count = 0;
  for (int a = 0; a < kColumns; ++a) {
    int b = row_deep(m, a);
    if (b < 0) continue;
    int last_win = -1, first = 0;
    while (b < 6) {
      if (first == 0 && completes(m, a, b, w)) break;
      if (completes(m, a, b, v)) {
        if (last_win == -1) {
          last_win = a;
          first = 1;
        } else {
          ++count;
        }
      } else {
        last_win = -1;
      }
      ++b;
    }
  }
  return count;
}

// Here the opponent's cells are tested at every row. If v wins at rows 2 and 3 and the opponent
// also at 3, win_row_pots counts 1 but this skips the column.
inline int win_row_pot_position(const Cells& m, int v) {
  const int w = v == 1 ? 2 : 1;
  for (int a = 0; a < kColumns; ++a) {
    int b = row_deep(m, a);
    if (b < 0) continue;
    int last_win = -1;
    while (b < 6) {
      if (completes(m, a, b, w)) break;
      if (completes(m, a, b, v)) {
        if (last_win == -1) last_win = a;
        else return a;
      } else {
        last_win = -1;
      }
      ++b;
    }
  }
  return -1;
}

// Counts columns whose first deciding cell is v's and lies above the landing cell. Each trial is
// undone before leaving, since m is shared by all columns.
inline int files_owner(const Cells& board, int v) {
  const int w = v == 1 ? 2 : 1;
  Cells m = board;
  int owner = 0;
  for (int a = 0; a < kColumns; ++a) {
    const int s = row_deep(m, a);
    if (s < 0) continue;
    for (int b = s; b < kRows; ++b) {
      m[a][b] = w;
      if (check_point(m, a, b, w)) {
        m[a][b] = 0;
        break;
      }
      m[a][b] = v;
      if (check_point(m, a, b, v)) {
        if (b > s) ++owner;
        m[a][b] = 0;
        break;
      }
      m[a][b] = 0;
    }
  }
  return owner;
}

// PutWin the plain way: drop into each column with room and look for a four anywhere.
inline int put_win(const Cells& m, int v) {
  for (int a = 0; a < kColumns; ++a) {
    const auto t = add_piece(m, a, v);
    if (t && check_win(*t).found) return a;
  }
  return -1;
}

inline int sure_place(const Cells& m, int c, int v);
inline int keep_place(const Cells& m, int c, int v);

inline int do2_immediate(const Cells& m, int v) {
  for (int a = 0; a < kColumns; ++a) {
    const auto t = add_piece(m, a, v);
    if (t && win_pots_immediate(*t, v) > 1 && sure_place(m, a, v)) return a;
  }
  return -1;
}

// The column must raise win_row_pots above its value before the move. The recursive tests come
// last, so they run only for columns that do.
inline int do_row(const Cells& m, int v) {
  const int before = win_row_pots(m, v);
  for (int a = 0; a < kColumns; ++a) {
    const auto t = add_piece(m, a, v);
    if (t && win_row_pots(*t, v) - before > 0 && sure_place(m, a, v) && !keep_place(m, a, v)) return a;
  }
  return -1;
}

inline int sure_place(const Cells& m, int c, int v) {
  const int w = v == 1 ? 2 : 1;
  const auto t = add_piece(m, c, v);
  if (!t) return 0;
  return put_win(*t, w) == -1 && do2_immediate(*t, w) == -1 && do_row(*t, w) == -1 ? 1 : 0;
}

// Returns 1 when the opponent's piece in c would open a winning move, a double threat or a do_row
// move for v. A full column gives 0.
inline int keep_place(const Cells& m, int c, int v) {
  const int w = v == 1 ? 2 : 1;
  const auto t = add_piece(m, c, w);
  if (!t) return 0;
  return put_win(*t, v) != -1 || do2_immediate(*t, v) != -1 || do_row(*t, v) != -1 ? 1 : 0;
}

}  // namespace dd::literal
