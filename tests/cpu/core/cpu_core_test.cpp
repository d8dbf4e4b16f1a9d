// The CPU's evaluation, move tests, finders and tactic walk. Positions are drawn top row
// first; v is the piece value of the player asked about.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "cpu/core/cpu_core.h"
#include "cpu/core/positions.h"
#include "tests/cpu/core/literal_evaluation.h"

namespace dd {
namespace {

// Rows are separated by bars and the last one is the bottom, which the tests address as y = 0;
// columns count from 0 on the left.
Board drawn(std::string_view text) { return positions::board(text); }

const char* const kEmpty = ".......|.......|.......|.......|.......|.......";

// A corpus from self-play, shared by the cross-checks below.
const std::vector<positions::Position>& corpus() {
  // The static is filled on the first call and then reused, so the self-play runs once per process
  // and the tests that loop over the corpus see the same positions in the same order.
  static const auto c = positions::self_play_corpus(3000, 7);
  return c;
}

// ---- evaluation ----

TEST(Evaluation, CountsOnDrawnPositions) {
  const struct {
    // In the order of the fields: the player asked about, the empty cells that would complete a
    // four, those of them that can be played now, the vertically adjacent pairs of such cells, the
    // column of such a pair or -1, and the columns owned through a raised winning cell. In "three
    // stacked", (3,0), (3,1), (3,2) and (0,3) win, which makes 4; (3,0) and (0,3) are playable,
    // which makes 2; and column 3 holds two adjacent pairs.
    const char* what;
    const char* board;
    int v, pots, immediate, row_pots, row_position, owner;
  } cases[] = {
      {"empty board", kEmpty, 1, 0, 0, 0, -1, 0},
      {"open three on the bottom row", ".......|.......|.......|.......|...2...|.111.2.", 1, 2, 2, 0, -1, 0},
      {"a winning cell hanging above an empty one", ".......|.......|.......|.......|111....|212.2.2", 1, 1, 0, 0, -1, 1},
      {"two stacked, the lower playable", ".......|.......|.......|.......|111....|111....", 1, 2, 1, 1, 3, 0},
      {"three stacked", ".......|.......|.......|111....|122.111|111.212", 1, 4, 2, 2, 3, 0},
      {"a cell winning for both players ends the column for nobody", ".......|.......|.......|.......|111.222|212.121", 1, 1, 0, 0, -1, 0},
      {"the same cell seen by the opponent", ".......|.......|.......|.......|111.222|212.121", 2, 1, 0, 0, -1, 0},
      // (3,0) wins for 1 and (3,1) for both: the stacked count has stopped testing the
      // opponent in that column, the stacked position has not.
      {"opponent tested only until the first own winning cell", ".......|.......|.......|.......|111.222|111.121", 1, 2, 1, 1, -1, 0},
  };
  for (const auto& c : cases) {
    const Board b = drawn(c.board);
    EXPECT_EQ(Script_Droplane_WinPotsNumber(b, c.v), c.pots) << c.what;
    EXPECT_EQ(Script_Droplane_WinPotsNumber_Inmediate(b, c.v), c.immediate) << c.what;
    EXPECT_EQ(Script_Droplane_WinRowPots(b, c.v), c.row_pots) << c.what;
    EXPECT_EQ(Script_Droplane_WinRowPotPosition(b, c.v), c.row_position) << c.what;
    EXPECT_EQ(Script_Droplane_FilesOwner(b, c.v), c.owner) << c.what;
  }
}

TEST(Evaluation, CheckPointLooksAtTheRunThroughTheCell) {
  const struct {
    const char* board;
    // x is the column and y the row counted from the bottom. The asked cell need not be an end of
    // the run: the rising diagonal goes from (0,0) to (3,3) and is asked at (1,1).
    int x, y, v, expected;
  } cases[] = {
      {".......|.......|.......|.......|.......|.1111..", 2, 0, 1, 1},  // inside a horizontal four
      {".......|.......|.......|.......|.......|.111.1.", 2, 0, 1, 0},  // a gap breaks the run
      {".......|.......|..2....|..2....|..2....|..2....", 2, 3, 2, 1},  // vertical, top cell
      {".......|.......|...1...|..12...|.122...|1222...", 1, 1, 1, 1},  // rising diagonal
      {".......|.......|1......|21.....|221....|2221...", 2, 1, 1, 1},  // falling diagonal
      {".......|.......|.......|.......|.......|.1111..", 2, 0, 2, 0},  // the cell holds the other value
      {".......|.......|.......|.......|.......|.1111..", 5, 0, 1, 0},  // an empty cell
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Script_Droplane_CheckPoint(drawn(c.board), c.x, c.y, c.v), c.expected) << c.board << " at " << c.x << "," << c.y;
  }
}

// Each function is compared with a counterpart in the literal namespace that works on a plain cell
// array, so a change of behaviour has to be made on both sides to keep this test passing.
TEST(Evaluation, AgreesWithTrialCopiesOnSelfPlayAndRandomBoards) {
  std::vector<Board> boards;
  for (const auto& p : corpus()) boards.push_back(p.board);
  // Random stacked boards that do not stop at a four.
  SeededRandom random(99);
  for (int n = 0; n < 3000; ++n) {
    Board b;
    const int pieces = static_cast<int>(random(42.0));
    // The count is of attempts, not of pieces on the board: a drop into a full column yields no
    // board and is skipped. The colour is drawn for each drop, so the two sides need not have
    // equal numbers, which real play would not produce.
    for (int k = 0; k < pieces; ++k) {
      if (auto t = Script_Droplane_AddPiece(b, static_cast<int>(random(7.0)), random(1.0) < 0.5 ? 1 : 2)) b = *t;
    }
    boards.push_back(b);
  }
  for (const Board& b : boards) {
    const literal::Cells m = literal::cells_of(b);
    for (int v : {1, 2}) {
      // The first mismatch ends the test, and this trace prints the board and the player with it,
      // enough to add the position as a drawn case.
      SCOPED_TRACE(board_to_drawing(b) + "v=" + std::to_string(v));
      ASSERT_EQ(Script_Droplane_WinPotsNumber(b, v), literal::win_pots(m, v));
      ASSERT_EQ(Script_Droplane_WinPotsNumber_Inmediate(b, v), literal::win_pots_immediate(m, v));
      ASSERT_EQ(Script_Droplane_WinRowPots(b, v), literal::win_row_pots(m, v));
      ASSERT_EQ(Script_Droplane_WinRowPotPosition(b, v), literal::win_row_pot_position(m, v));
      ASSERT_EQ(Script_Droplane_FilesOwner(b, v), literal::files_owner(m, v));
      ASSERT_EQ(Script_Droplane_PutWin(b, v), literal::put_win(m, v));
      // Blocking means finding the column where the other player would win, so the expected value
      // is the literal win search run for the opponent.
      ASSERT_EQ(Script_Droplane_PutBlock(b, v), literal::put_win(m, Script_Droplane_NextPlayerTurn(v)));
      // All 42 cells are asked, empty ones and those of the other player included, where the
      // answer has to be 0 as well.
      for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r) ASSERT_EQ(Script_Droplane_CheckPoint(b, c, r, v), literal::check_point(m, c, r, v));
    }
  }
}

// ---- move tests ----

TEST(MoveTests, AgreeWithTrialCopiesOnSelfPlay) {
  // The recursion between the tests and Do2_Inmediate / DoRow, run on arrays with a copy
  // per trial; every fourth position of the corpus keeps this under a second.
  for (std::size_t i = 0; i < corpus().size(); i += 4) {
    const auto& p = corpus()[i];
    const literal::Cells m = literal::cells_of(p.board);
    // Both players are asked on each position, whoever is to move there, so the functions must not
    // rely on whose turn it is.
    for (int v : {1, 2}) {
      SCOPED_TRACE(board_to_drawing(p.board) + "v=" + std::to_string(v));
      ASSERT_EQ(Script_Droplane_Do2_Inmediate(p.board, v), literal::do2_immediate(m, v));
      ASSERT_EQ(Script_Droplane_DoRow(p.board, v), literal::do_row(m, v));
      for (int c = 0; c < kColumns; ++c) {
        // Full columns are not filtered out, so both sides must also agree on what they answer for
        // a column that takes no piece.
        ASSERT_EQ(Script_Droplane_SurePlace(p.board, c, v), literal::sure_place(m, c, v)) << "column " << c;
        ASSERT_EQ(Script_Droplane_KeepPlace(p.board, c, v), literal::keep_place(m, c, v)) << "column " << c;
      }
    }
  }
}

TEST(MoveTests, AnswerOnDrawnPositions) {
  const struct {
    const char* what;
    const char* board;
    // The three answers do not point the same way: 1 in win_place or sure_place speaks for the
    // column, while 1 in keep_place tells v to stay away. With the open three .222.1. the opponent
    // wins in columns 0 and 4; v's drop into 0 leaves 4 open, so the first two are 0, and the
    // opponent's own drop into 0 wins, so the third is 1.
    int column, v, win_place, sure_place, keep_place;
  } cases[] = {
      {"a quiet column on an empty board", kEmpty, 3, 1, 1, 1, 0},
      // Dropping under the opponent's winning cell hands it the win.
      {"under the opponent's winning cell", ".......|.......|.......|....222|....211|...1121", 3, 1, 0, 0, 0},
      // The win itself: the four is on the trial board, so the opponent's PutWin answers.
      {"a column that wins at once is not sure", ".......|.......|.......|.......|.......|111..22", 3, 1, 0, 0, 0},
      {"where the opponent's drop would win, v keeps away", ".......|.......|.......|.......|.......|222..11", 3, 1, 1, 1, 1},
      {"a full column passes nothing", "..1....|..2....|..1....|..2....|..1....|..2....", 2, 1, 0, 0, 0},
      // The opponent keeps a double threat whatever v does.
      {"an open three of the opponent", ".......|.......|.......|.......|...1...|.222.1.", 0, 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    const Board b = drawn(c.board);
    EXPECT_EQ(Script_Droplane_WinPlace(b, c.column, c.v), c.win_place) << c.what;
    EXPECT_EQ(Script_Droplane_SurePlace(b, c.column, c.v), c.sure_place) << c.what;
    EXPECT_EQ(Script_Droplane_KeepPlace(b, c.column, c.v), c.keep_place) << c.what;
  }
}

// ---- finders ----

struct FinderCase {
  Finder finder;
  const char* what;
  const char* board;
  int v;
  // The proposed column, 0 to 6, or -1 when the finder proposes nothing.
  int expected;
};

// Adding a finder to kAllFinders means adding at least two rows here, one with a proposal and one
// without, or the check at the end fails.
TEST(Finders, ProposeOnDrawnPositions) {
  using F = Finder;
  // From Block2_Inmediate on, a Block row with a proposal uses the board of its Do or Take
  // counterpart with 1 and 2 swapped and v left at 1, so both expect the same column. Two traces:
  // for Do2, ..11.2. plus a drop into 1 gives three in a row at columns 1 to 3, open at 0 and 4.
  // For TakeFile2, a drop into 3 lands on row 1 and makes (0,1) and (4,1) winning, both above an
  // empty cell.
  const FinderCase cases[] = {
      {F::firstMove, "empty board", kEmpty, 2, 3},
      {F::firstMove, "one piece", ".......|.......|.......|.......|.......|1......", 2, 3},
      {F::firstMove, "two pieces", ".......|.......|.......|.......|.......|1.....2", 1, -1},

      {F::PutWin, "completes a row", ".......|.......|.......|.......|2.2....|111.2..", 1, 3},
      {F::PutWin, "lowest of two winning columns", ".......|.......|.......|.......|.......|..111.2", 1, 1},
      {F::PutWin, "nothing to complete", ".......|.......|.......|.......|.......|11...22", 1, -1},
      {F::PutWin, "a four already on the board: the first column with room", "1......|2......|1......|2......|1......|2222111", 1, 1},

      {F::PutBlock, "the opponent's column", ".......|.......|.......|.....2.|.....2.|.1...2.", 1, 5},
      {F::PutBlock, "no threat to block", ".......|.......|.......|.......|.......|22...11", 1, -1},

      {F::Do2_Inmediate, "the drop makes two winning columns", ".......|.......|.......|.......|...2...|..11.2.", 1, 1},
      {F::Do2_Inmediate, "empty board", kEmpty, 1, -1},
      {F::Block2_Inmediate, "the opponent's drop would make two", ".......|.......|.......|.......|...1...|..22.1.", 1, 1},
      {F::Block2_Inmediate, "empty board", kEmpty, 1, -1},

      {F::DoRow_Inmediate, "a stacked pair over a playable cell", ".......|.......|.......|22.....|11....2|111..22", 1, 2},
      {F::DoRow_Inmediate, "empty board", kEmpty, 1, -1},

      // Only the drop into column 6 makes the second winning cell of column 3; every other
      // column lets the opponent block that by dropping there first, so v keeps away from it.
      {F::DoRow, "a new stacked pair", ".......|.......|.......|2.2.11.|111.221|221.212", 1, 6},
      // The only stacked pair comes with a win at once, so every column is one v keeps away from.
      {F::DoRow, "a keep-away column is not proposed", ".......|.......|.......|22.....|11....2|111..22", 1, -1},
      {F::BlockRow, "the opponent's new stacked pair", ".......|.......|.......|1.1.22.|222.112|112.121", 1, 6},
      {F::BlockRow, "empty board", kEmpty, 1, -1},

      {F::Do2, "two new winning cells", ".......|.......|.......|.......|...2...|..11.2.", 1, 1},
      {F::Do2, "empty board", kEmpty, 1, -1},
      {F::Block2, "two new winning cells of the opponent", ".......|.......|.......|.......|...1...|..22.1.", 1, 1},
      {F::Block2, "empty board", kEmpty, 1, -1},

      {F::DoSimple, "one new winning cell", ".......|.......|.......|.......|......2|1.1...2", 1, 1},
      {F::DoSimple, "empty board", kEmpty, 1, -1},
      {F::BlockSimple, "one new winning cell of the opponent", ".......|.......|.......|.......|......1|2.2...1", 1, 1},
      {F::BlockSimple, "empty board", kEmpty, 1, -1},

      {F::TakeFile, "a raised threat owns a column", ".......|.......|.......|.......|11.....|221...2", 1, 2},
      {F::TakeFile, "empty board", kEmpty, 1, -1},
      {F::TakeFile2, "two raised threats at once", ".......|.......|.......|.......|.11....|.221..2", 1, 3},
      {F::TakeFile2, "only one column gained", ".......|.......|.......|.......|11.....|221...2", 1, -1},
      {F::BlockTakeFile, "the opponent's raised threat", ".......|.......|.......|.......|22.....|112...1", 1, 2},
      {F::BlockTakeFile, "empty board", kEmpty, 1, -1},
      {F::BlockTakeFile2, "the opponent's two raised threats", ".......|.......|.......|.......|.22....|.112..1", 1, 3},
      {F::BlockTakeFile2, "only one column denied", ".......|.......|.......|.......|22.....|112...1", 1, -1},

      {F::DoMoreConectionsPlace, "row and rising diagonal open", ".......|.......|.......|.......|....1.2|..1.122", 1, 3},
      {F::DoMoreConectionsPlace, "empty board: no piece of v on any line", kEmpty, 1, -1},
      {F::BlockMoreConectionsPlace, "the opponent's row and diagonal", ".......|.......|.......|.......|....2.1|..2.211", 1, 3},
      {F::BlockMoreConectionsPlace, "empty board", kEmpty, 1, -1},

      {F::LogicPlace, "centre on an empty board", kEmpty, 1, 3},
      {F::LogicPlace, "equal distances go to the lower column", "...1...|...2...|...1...|...2...|...1...|...2...", 1, 2},
      {F::LogicPlace, "full board", "1212121|1212121|2121212|2121212|1212121|1212121", 1, -1},
      {F::LogicPlaceLastChecking, "skips the column under the opponent's win",
       ".......|.......|.......|....222|....211|...1121", 1, 4},
      {F::LogicPlaceLastChecking, "an open three of the opponent leaves nothing safe",
       ".......|.......|.......|.......|...1...|.222.1.", 1, -1},
      {F::LogicPlaceWithWinChecking, "centre on an empty board", kEmpty, 1, 3},
      {F::LogicPlaceWithWinChecking, "an open three of the opponent leaves nothing sure",
       ".......|.......|.......|.......|...1...|.222.1.", 1, -1},
      {F::LogicPlaceWithWinKeepChecking, "centre on an empty board", kEmpty, 1, 3},
      {F::LogicPlaceWithWinKeepChecking, "an open three of the opponent leaves nothing sure",
       ".......|.......|.......|.......|...1...|.222.1.", 1, -1},
  };
  std::map<Finder, std::pair<bool, bool>> covered;  // proposes / proposes nothing
  for (const FinderCase& c : cases) {
    const Board b = drawn(c.board);
    // PutRandom has no row in the table, so an empty draw source is passed.
    EXPECT_EQ(run_finder(c.finder, b, c.v, {}), c.expected) << finder_name(c.finder) << ": " << c.what;
    (c.expected == -1 ? covered[c.finder].second : covered[c.finder].first) = true;
  }
  for (Finder f : kAllFinders) {
    if (f == Finder::PutRandom) continue;  // below, with scripted draws
    // Indexing creates a pair of false values for a finder without any row, so a forgotten finder
    // fails here by name.
    EXPECT_TRUE(covered[f].first && covered[f].second) << finder_name(f) << " needs a case of each kind";
  }
}

TEST(Finders, PutRandomDrawsFromZeroTo699UntilAColumnHasRoom) {
  const Board b = drawn("..1....|..2....|..1....|..2....|..1....|..2....");
  std::vector<double> asked;
  // The script multiplies each fraction by the range asked for, so the finder receives 2.7 and
  // then 6.98. They must be cut off to 2 and 6; rounding would turn 2.7 into 3, which has room,
  // and 6.98 into 7, which is no column.
  std::vector<double> draws = {2.7 / 6.99, 6.98 / 6.99};  // column 2 is full, then 6
  std::size_t i = 0;
  const RandomReal scripted = [&](double n) {
    asked.push_back(n);
    // at() throws once the two draws are used up, so a finder that draws too often fails the test
    // instead of reading past the end.
    return draws.at(i++) * n;
  };
  EXPECT_EQ(Script_Droplane_PutRandom(b, 1, scripted), 6);
  EXPECT_EQ(asked, (std::vector<double>{6.99, 6.99}));
  // Both draws are spent by now, so on a full board the finder has to return -1 without drawing; a
  // loop waiting for a column with room would never end.
  EXPECT_EQ(Script_Droplane_PutRandom(drawn("1212121|1212121|2121212|2121212|1212121|1212121"), 1, scripted), -1);
}

TEST(Finders, NeverProposeAFullColumn) {
  SeededRandom random(3);
  // The reference wrapper makes every call advance the one generator above; a copy would run
  // through its own sequence.
  const RandomReal draw = std::ref(random);
  for (const auto& p : corpus()) {
    for (Finder f : kAllFinders) {
      const int column = run_finder(f, p.board, p.v, draw);
      // Proposing nothing is a valid answer, so only real columns are tested for room.
      if (column != -1) {
        ASSERT_EQ(Script_Droplane_canAddPiece(p.board, column), 1) << finder_name(f) << "\n" << board_to_drawing(p.board);
      }
    }
  }
}

TEST(Finders, CentreFindersPickTheNearestPassingCellLowestColumnFirst) {
  // Written out plainly: filter every column, then the smallest distance.
  auto nearest = [](const Board& b, auto&& passes) {
    int best = -1;
    double best_d = 0;
    for (int a = 0; a < kColumns; ++a) {
      // RowDeep gives the row where a piece would land, and a negative value marks a full column,
      // which must be dropped before its distance is computed.
      const int r = Script_Droplane_RowDeep(b, a);
      if (r < 0 || !passes(a)) continue;
      // The distance is measured from (3,2). On an empty board column 3 lands at (3,0), distance
      // 2, and its neighbours at the square root of 5, about 2.24, so 3 wins.
      const double d = std::sqrt((a - 3.0) * (a - 3.0) + (r - 2.0) * (r - 2.0));
      // The strict comparison keeps the earlier column on a tie: with column 3 full and the others
      // empty, 2 and 4 are equally far and 2 stays.
      if (best == -1 || d < best_d) {
        best = a;
        best_d = d;
      }
    }
    return best;
  };
  for (const auto& p : corpus()) {
    const Board& b = p.board;
    const int v = p.v;
    ASSERT_EQ(Script_Droplane_LogicPlace(b, v), nearest(b, [](int) { return true; }));
    ASSERT_EQ(Script_Droplane_LogicPlaceLastChecking(b, v), nearest(b, [&](int a) { return Script_Droplane_WinPlace(b, a, v); }));
    ASSERT_EQ(Script_Droplane_LogicPlaceWithWinChecking(b, v), nearest(b, [&](int a) { return Script_Droplane_SurePlace(b, a, v); }));
    // KeepPlace is negated because its 1 is a warning; a column passes only if it is sure and v
    // need not keep away from it.
    ASSERT_EQ(Script_Droplane_LogicPlaceWithWinKeepChecking(b, v), nearest(b, [&](int a) {
                return Script_Droplane_SurePlace(b, a, v) && !Script_Droplane_KeepPlace(b, a, v);
              }));
  }
}

// ---- tactic walk ----

TEST(TacticLists, HaveTheirLevelsEntries) {
  const struct {
    int level;
    std::size_t size;
    Finder last;
  } cases[] = {{1, 3, Finder::PutRandom}, {2, 6, Finder::PutRandom}, {3, 13, Finder::LogicPlace}, {4, 22, Finder::LogicPlace}};
  for (const auto& c : cases) {
    const auto list = tactic_list(c.level);
    ASSERT_EQ(list.size(), c.size) << c.level;
    EXPECT_EQ(list.back().finder, c.last);
    // The closing entry must never be skipped by chance. PutRandom and LogicPlace propose a column
    // whenever the board has room, so with a chance of 100 at the end each pass through a list
    // produces a move.
    EXPECT_EQ(list.back().chance, 100);
  }
  for (const TacticEntry& e : tactic_list(4)) EXPECT_EQ(e.chance, 100);
  EXPECT_EQ(tactic_list(2)[0].finder, Finder::firstMove);
  EXPECT_EQ(tactic_list(2)[0].chance, 30);
  EXPECT_EQ(finder_name(Finder::LogicPlaceWithWinKeepChecking), "LogicPlaceWithWinKeepChecking");
  for (Finder f : kAllFinders) EXPECT_EQ(finder_from_name(finder_name(f)), f);
  // Finder names go without the function prefix, so the full function name must not be recognised.
  EXPECT_FALSE(finder_from_name("Script_Droplane_PutWin"));
}

TEST(TacticWalk, OneEntryPerTickAndBackToTheStartAfterAMove) {
  // Easy, with draws 0.6 (misses PutWin's 50), 0.2 (PutBlock consulted), then PutBlock's
  // proposal resets the walk.
  const Board b = drawn(".......|.......|.......|.......|.......|222..11");
  std::vector<double> draws = {0.6, 0.2};
  std::size_t i = 0;
  const RandomReal scripted = [&](double n) { return draws.at(i++) * n; };
  // The walk's position belongs to the caller and is passed by reference; cpu_consult handles one
  // entry per call and updates it, so the same variable has to go into the next call.
  int tactic_ind = 0;
  CpuStep step = cpu_consult(1, tactic_ind, b, 1, scripted);
  EXPECT_EQ(step.finder, Finder::PutWin);
  // A skipped entry is still reported in finder, so a column of -1 alone does not tell a skipped
  // finder from one that found nothing; consulted does.
  EXPECT_FALSE(step.consulted);
  EXPECT_EQ(step.column, -1);
  EXPECT_EQ(tactic_ind, 1);
  step = cpu_consult(1, tactic_ind, b, 1, scripted);
  EXPECT_EQ(step.finder, Finder::PutBlock);
  EXPECT_TRUE(step.consulted);
  EXPECT_EQ(step.column, 3);
  // Without a proposal the index would now be 2; the move sends it back to 0, so the next turn
  // begins with the first entry again.
  EXPECT_EQ(tactic_ind, 0);
}

TEST(TacticWalk, HardAndExtremeOpenInTheCentreOnTheFirstTick) {
  SeededRandom random(5);
  const RandomReal draw = std::ref(random);
  for (int level : {3, 4}) {
    // These are the two kinds of board on which firstMove proposes a column: no piece yet, or one
    // piece.
    for (const char* board : {kEmpty, ".......|.......|.......|.......|.......|1......"}) {
      const CpuChoice choice = cpu_choose(level, drawn(board), 2, draw);
      EXPECT_EQ(choice.column, 3) << level;
      EXPECT_EQ(choice.finder, Finder::firstMove);
      // The tick that makes the move is counted, so a move by the first entry reports 1 and not 0.
      EXPECT_EQ(choice.ticks, 1);
    }
  }
}

TEST(TacticWalk, EntriesAreConsultedWithTheirChances) {
  // Easy, with a win for the CPU (2) in column 6 and one for the user in column 0:
  // PutWin at 50 %, else PutBlock at 50 %, else a random column.
  // Normal on a board with one piece: firstMove 30 %, else LogicPlaceWithWinChecking
  // 70 % x 30 % = 21 %, else PutRandom 49 % (the entries between propose nothing).
  const struct {
    int level;
    const char* board;
    // Both maps are keyed by the finder that made the move. Skipped entries and those without a
    // proposal use up a tick too, so PutRandom, third in Easy's list, moves on tick 3 even though
    // the two before it did nothing.
    std::map<Finder, double> expected;  // share of the moves, with the tick it comes on
    std::map<Finder, int> ticks;
  } cases[] = {
      {1, ".......|.......|.......|1.....2|1.....2|1.....2",
       {{Finder::PutWin, 0.5}, {Finder::PutBlock, 0.25}, {Finder::PutRandom, 0.25}},
       {{Finder::PutWin, 1}, {Finder::PutBlock, 2}, {Finder::PutRandom, 3}}},
      {2, ".......|.......|.......|.......|.......|1......",
       {{Finder::firstMove, 0.3}, {Finder::LogicPlaceWithWinChecking, 0.21}, {Finder::PutRandom, 0.49}},
       {{Finder::firstMove, 1}, {Finder::LogicPlaceWithWinChecking, 5}, {Finder::PutRandom, 6}}},
  };
  // With 20000 turns the standard deviation of a share of 0.5 is about 0.0035, so the tolerance of
  // 0.015 leaves more than four of them. Fewer turns would need a wider tolerance.
  constexpr int kTurns = 20000;
  SeededRandom random(20261224);
  const RandomReal draw = std::ref(random);
  for (const auto& c : cases) {
    std::map<Finder, int> seen;
    const Board b = drawn(c.board);
    for (int n = 0; n < kTurns; ++n) {
      const CpuChoice choice = cpu_choose(c.level, b, 2, draw);
      ++seen[choice.finder];
      // The tick is fixed for each finder because its place in the list is fixed. The lookup with
      // at() throws for a finder that has no expected tick.
      ASSERT_EQ(choice.ticks, c.ticks.at(choice.finder)) << finder_name(choice.finder);
    }
    for (const auto& [finder, share] : c.expected) {
      // A finder that never moved gets a zero entry through the indexing and then misses its
      // share.
      EXPECT_NEAR(seen[finder] / double(kTurns), share, 0.015) << "level " << c.level << " " << finder_name(finder);
    }
    // By now seen has an entry for every expected finder, so a larger size can only come from an
    // additional one.
    EXPECT_EQ(seen.size(), c.expected.size()) << "level " << c.level << ": a finder moved that should not have";
  }
}

TEST(TacticWalk, AWalkPastTheEndStartsAgain) {
  // The longest list has 22 entries, so 99 lies past the end of any of them. The walk has to
  // return to the first entry rather than use the index as it is, and on an empty board that
  // entry, firstMove, answers with column 3.
  int tactic_ind = 99;
  SeededRandom random(1);
  const CpuStep step = cpu_consult(3, tactic_ind, drawn(kEmpty), 1, std::ref(random));
  EXPECT_EQ(step.finder, Finder::firstMove);
  EXPECT_EQ(step.column, 3);
}

}  // namespace
}  // namespace dd
