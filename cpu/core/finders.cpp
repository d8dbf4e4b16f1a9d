// Tactical move finders and the three move tests.
//
// The tests and the finders recurse into each other (SurePlace asks the opponent's
// PutWin, Do2_Inmediate and DoRow; those ask SurePlace and KeepPlace again, each on a
// board with one more piece), with no depth limit and no cache: that is how the CPU
// plays. Every trial board is a 16-byte value, so the recursion allocates nothing.
#include <algorithm>

#include "cpu/core/board_bits.h"
#include "cpu/core/cpu_core.h"

namespace dd {
namespace {

int opponent(int v) { return Script_Droplane_NextPlayerTurn(v); }

// Lowest column holding one of the given cells, or -1.
int lowest_column(std::uint64_t cells) { return cells ? bits::column_of(cells & (~cells + 1)) : -1; }

// First column whose drop of value p leaves a four anywhere on the trial board.
int first_four_after_drop(const Board& board, int p) {
  if (board_has_four(board)) {
    for (int a = 0; a < kColumns; ++a) {
      if (Script_Droplane_canAddPiece(board, a)) return a;
    }
    return -1;
  }
  // Without a four already on the board, only the new piece can make one.
  return lowest_column(bits::completing_cells(board.pieces(p)) & bits::playable_cells(board));
}

using Measure = int (*)(const Board&, int);

struct ThreatRule {
  bool opponent_piece;  // the trial piece is the opponent's
  Measure measure;
  bool difference;      // compare after with before
  int more_than;        // the condition: measure > more_than
  bool keep_check;      // the column must not be one v keeps away from
};

int threat_finder(const Board& board, int v, const ThreatRule& rule) {
  const int p = rule.opponent_piece ? opponent(v) : v;
  const int before = rule.difference ? rule.measure(board, p) : 0;
  for (int a = 0; a < kColumns; ++a) {
    const auto trial = Script_Droplane_AddPiece(board, a, p);
    if (!trial) continue;
    if (rule.measure(*trial, p) - before <= rule.more_than) continue;
    if (!Script_Droplane_SurePlace(board, a, v)) continue;
    if (rule.keep_check && Script_Droplane_KeepPlace(board, a, v)) continue;
    return a;
  }
  return -1;
}

// Lines through a playable cell that are still open for `own`: in three directions
// (horizontal, rising, falling), at least four cells not holding `other` around it,
// counted up to three steps each way, with one of them holding `own`.
int open_lines(const Board& board, int x, int y, int own, int other) {
  static constexpr int kBack[3][2] = {{-1, 0}, {-1, -1}, {1, -1}};
  int open = 0;
  for (const auto& d : kBack) {
    int count = 0;
    bool seen = false;
    for (int dir : {1, -1}) {  // backward from the cell itself, then forward from one step
      for (int s = dir == 1 ? 0 : 1; s <= 3; ++s) {
        const int c = x + d[0] * s * dir, r = y + d[1] * s * dir;
        if (!Board::on_board(c, r)) break;
        const int cell = board.cell(c, r);
        if (cell == other) break;
        ++count;
        if (cell == own) seen = true;
      }
    }
    if (count > 3 && seen) ++open;
  }
  return open;
}

int connections_finder(const Board& board, int v, int own, int other) {
  for (int i = 0; i < kColumns; ++i) {
    const int y = Script_Droplane_RowDeep(board, i);
    if (y < 0 || open_lines(board, i, y, own, other) < 2) continue;
    if (!Script_Droplane_SurePlace(board, i, v) || Script_Droplane_KeepPlace(board, i, v)) continue;
    return i;
  }
  return -1;
}

// The playable cell nearest to (3, 2) among the columns passing the filter, ties to the
// lowest column. Columns are tried nearest first, so the filter runs only until one passes.
template <typename Filter>
int centre_finder(const Board& board, Filter&& passes) {
  std::array<std::pair<int, int>, kColumns> order{};  // (squared distance, column)
  int n = 0;
  for (int a = 0; a < kColumns; ++a) {
    const int r = Script_Droplane_RowDeep(board, a);
    if (r < 0) continue;
    order[n++] = {(a - 3) * (a - 3) + (r - 2) * (r - 2), a};
  }
  std::sort(order.begin(), order.begin() + n);
  for (int k = 0; k < n; ++k) {
    if (passes(order[k].second)) return order[k].second;
  }
  return -1;
}

}  // namespace

// ---- move tests ----

int Script_Droplane_WinPlace(const Board& board, int c, int v) {
  const auto trial = Script_Droplane_AddPiece(board, c, v);
  if (!trial) return 0;
  return Script_Droplane_PutWin(*trial, opponent(v)) == -1 ? 1 : 0;
}

int Script_Droplane_SurePlace(const Board& board, int c, int v) {
  const auto trial = Script_Droplane_AddPiece(board, c, v);
  if (!trial) return 0;
  const int w = opponent(v);
  if (Script_Droplane_PutWin(*trial, w) != -1) return 0;
  if (Script_Droplane_Do2_Inmediate(*trial, w) != -1) return 0;
  if (Script_Droplane_DoRow(*trial, w) != -1) return 0;
  return 1;
}

int Script_Droplane_KeepPlace(const Board& board, int c, int v) {
  const auto trial = Script_Droplane_AddPiece(board, c, opponent(v));
  if (!trial) return 0;
  if (Script_Droplane_PutWin(*trial, v) != -1) return 1;
  if (Script_Droplane_Do2_Inmediate(*trial, v) != -1) return 1;
  if (Script_Droplane_DoRow(*trial, v) != -1) return 1;
  return 0;
}

// ---- direct finders ----

int Script_Droplane_firstMove(const Board& board, int v) { return Script_Droplane_Moves(board) < 2 ? 3 : -1; }

int Script_Droplane_PutWin(const Board& board, int v) { return first_four_after_drop(board, v); }

int Script_Droplane_PutBlock(const Board& board, int v) { return first_four_after_drop(board, opponent(v)); }

int Script_Droplane_PutRandom(const Board& board, int v, const RandomReal& random) {
  if (Script_Droplane_FullGame(board)) return -1;
  for (;;) {
    const int column = static_cast<int>(random(6.99));
    if (Script_Droplane_canAddPiece(board, column)) return column;
  }
}

// ---- threat finders ----

int Script_Droplane_Do2_Inmediate(const Board& board, int v) {
  return threat_finder(board, v, {false, Script_Droplane_WinPotsNumber_Inmediate, false, 1, false});
}
int Script_Droplane_Block2_Inmediate(const Board& board, int v) {
  return threat_finder(board, v, {true, Script_Droplane_WinPotsNumber_Inmediate, false, 1, false});
}
int Script_Droplane_DoRow(const Board& board, int v) {
  return threat_finder(board, v, {false, Script_Droplane_WinRowPots, true, 0, true});
}
int Script_Droplane_BlockRow(const Board& board, int v) {
  return threat_finder(board, v, {true, Script_Droplane_WinRowPots, true, 0, false});
}
int Script_Droplane_Do2(const Board& board, int v) {
  return threat_finder(board, v, {false, Script_Droplane_WinPotsNumber, true, 1, true});
}
int Script_Droplane_Block2(const Board& board, int v) {
  return threat_finder(board, v, {true, Script_Droplane_WinPotsNumber, true, 1, false});
}
int Script_Droplane_DoSimple(const Board& board, int v) {
  return threat_finder(board, v, {false, Script_Droplane_WinPotsNumber, true, 0, true});
}
int Script_Droplane_BlockSimple(const Board& board, int v) {
  return threat_finder(board, v, {true, Script_Droplane_WinPotsNumber, true, 0, true});
}
int Script_Droplane_TakeFile(const Board& board, int v) {
  return threat_finder(board, v, {false, Script_Droplane_FilesOwner, true, 0, true});
}
int Script_Droplane_TakeFile2(const Board& board, int v) {
  return threat_finder(board, v, {false, Script_Droplane_FilesOwner, true, 1, true});
}
int Script_Droplane_BlockTakeFile(const Board& board, int v) {
  return threat_finder(board, v, {true, Script_Droplane_FilesOwner, true, 0, true});
}
int Script_Droplane_BlockTakeFile2(const Board& board, int v) {
  return threat_finder(board, v, {true, Script_Droplane_FilesOwner, true, 1, true});
}

int Script_Droplane_DoRow_Inmediate(const Board& board, int v) {
  const int w = opponent(v);
  for (int a = 0; a < kColumns; ++a) {
    const auto trial = Script_Droplane_AddPiece(board, a, v);
    if (!trial) continue;
    const int x = Script_Droplane_WinRowPotPosition(*trial, v);
    if (x == -1) continue;
    if (!Script_Droplane_SurePlace(board, a, v)) continue;
    const int y = Script_Droplane_RowDeep(*trial, x);
    if (y < 0) continue;
    Board t = *trial;
    t.set(x, y, v);
    if (!Script_Droplane_CheckPoint(t, x, y, v)) continue;
    t.set(x, y, w);  // the opponent's forced block
    if (y + 1 < kRows) {
      t.set(x, y + 1, v);
      if (Script_Droplane_CheckPoint(t, x, y + 1, v)) return a;
    }
  }
  return -1;
}

int Script_Droplane_DoMoreConectionsPlace(const Board& board, int v) {
  return connections_finder(board, v, v, opponent(v));
}

int Script_Droplane_BlockMoreConectionsPlace(const Board& board, int v) {
  return connections_finder(board, v, opponent(v), v);
}

// ---- centre-distance finders ----

int Script_Droplane_LogicPlace(const Board& board, int v) {
  return centre_finder(board, [](int) { return true; });
}
int Script_Droplane_LogicPlaceLastChecking(const Board& board, int v) {
  return centre_finder(board, [&](int a) { return Script_Droplane_WinPlace(board, a, v) == 1; });
}
int Script_Droplane_LogicPlaceWithWinChecking(const Board& board, int v) {
  return centre_finder(board, [&](int a) { return Script_Droplane_SurePlace(board, a, v) == 1; });
}
int Script_Droplane_LogicPlaceWithWinKeepChecking(const Board& board, int v) {
  return centre_finder(board, [&](int a) {
    return Script_Droplane_SurePlace(board, a, v) == 1 && Script_Droplane_KeepPlace(board, a, v) == 0;
  });
}

}  // namespace dd
