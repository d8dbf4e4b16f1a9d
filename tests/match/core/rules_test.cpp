// Board operations and the win rules, checked against drawn boards and against a plain
// cell-by-cell run-counter scan on many random boards.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/core/positions.h"
#include "match/core/match_core.h"
#include "tests/match/core/literal_rules.h"

namespace dd {
namespace {

Board drawn(std::string_view text) { return positions::board(text); }

// Gives the reference answer: the board is turned into plain cells and scanned by separate code.
// The result is a WinResult too, so the tests can compare both answers with one ==.
WinResult scan_by_cells(const Board& board) { return literal::check_win(literal::cells_of(board)); }

// A drawing lists its rows from the top, so its last group is row 0. The two halves of expected
// are read in pairs: {1, 2, 3, 4, 0, 1, 2, 3} names the cells (1,0), (2,1), (3,2) and (4,3),
// column first. The order of the cells counts, because the lists are compared element by element.
struct WinCase {
  const char* what;
  const char* board;
  std::vector<int> expected;  // {} for [0], else four columns then four rows
};

// Boards with more than one possible four pin down which one is reported: horizontal before
// vertical, vertical before rising, rising before falling. In "horizontal before vertical", player
// 2 fills column 0 on rows 0 to 3 and player 1 holds columns 3 to 6 on row 0, and the horizontal
// one is expected. Reordering the search would still find a four but fail these cases.
TEST(CheckWin, FindsTheFirstFourInScanOrder) {
  const WinCase cases[] = {
      {"empty board", ".......|.......|.......|.......|.......|.......", {}},
      {"three only", ".......|.......|.......|.......|.......|.111.22", {}},
      {"five in a row: the four leftmost", ".......|.......|.......|.......|.22222.|.11111.",
       {1, 2, 3, 4, 0, 0, 0, 0}},
      {"five in a column: the four lowest", ".......|..1....|..1....|..1....|..1....|..1....",
       {2, 2, 2, 2, 0, 1, 2, 3}},
      {"five rising: the four lowest-left", ".......|.....1.|....12.|...112.|..1221.|.12212.",
       {1, 2, 3, 4, 0, 1, 2, 3}},
      {"five falling: the four uppermost-left", "1......|21.....|121....|2121...|21211..|12122..",
       {0, 1, 2, 3, 5, 4, 3, 2}},
      {"horizontal before vertical", ".......|.......|2......|2......|2......|2..1111",
       {3, 4, 5, 6, 0, 0, 0, 0}},
      {"lower of two horizontal fours", ".......|.......|1111...|2222...|1112...|..22221",
       {2, 3, 4, 5, 0, 0, 0, 0}},
      {"vertical before rising", ".......|...1...|..1...2|.1....2|1.....2|......2",
       {6, 6, 6, 6, 0, 1, 2, 3}},
      {"rising before falling", "2......|.2....1|..2..1.|...21..|...1...|.......",
       {3, 4, 5, 6, 1, 2, 3, 4}},
      {"vertical four cells listed bottom to top", ".......|.......|...2...|...2...|...2...|...2...",
       {3, 3, 3, 3, 0, 1, 2, 3}},
      // the diagonal met from column 0 comes before the one starting on the bottom row
      {"rising from (0,1) before rising from (1,0)", "....1..|...1...|..1.2..|.1.2...|..2....|.2.....",
       {1, 2, 3, 4, 2, 3, 4, 5}},
      {"falling from (0,5) before falling from (1,5)", ".2.....|.12....|..12...|...12..|....1..|.......",
       {1, 2, 3, 4, 4, 3, 2, 1}},
      {"a four of each player: the one met first, whoever owns it", ".......|.......|......1|......1|2222..1|1112221",
       {0, 1, 2, 3, 1, 1, 1, 1}},
      {"full board without four", "1212121|1212121|2121212|2121212|1212121|1212121", {}},
  };
  for (const WinCase& c : cases) {
    const Board board = drawn(c.board);
    const WinResult got = Script_Droplane_CheckWin(board);
    // An empty list means that no four may be found; the JSON is then the 0 alone, without cell
    // lists.
    if (c.expected.empty()) {
      EXPECT_EQ(got.found, 0) << c.what;
      EXPECT_EQ(got.to_json().dump(), "[0]") << c.what;
    } else {
      // A missing four ends the whole test here, so the cells below are compared only after a
      // reported win.
      ASSERT_EQ(got.found, 1) << c.what;
      const std::vector<int> cells(c.expected);
      EXPECT_EQ(std::vector<int>(got.columns.begin(), got.columns.end()), std::vector<int>(cells.begin(), cells.begin() + 4)) << c.what;
      EXPECT_EQ(std::vector<int>(got.rows.begin(), got.rows.end()), std::vector<int>(cells.begin() + 4, cells.end())) << c.what;
    }
    // Running the reference scan on the drawn boards as well ties it to the cells listed above
    // before the random test relies on it.
    EXPECT_EQ(got, scan_by_cells(board)) << c.what;
    EXPECT_EQ(board_has_four(board), got.found == 1) << c.what;
  }
}

TEST(CheckWin, AgreesWithTheCellScanOnRandomBoards) {
  // Dense random boards (not stacked) hold many fours in every direction at once.
  SeededRandom random(20261224);
  int with_four = 0;
  for (int n = 0; n < 200000; ++n) {
    Board board;
    // The fill share is drawn once per board, so the boards range from sparse to crowded instead
    // of all having a similar density.
    const double fill = random(1.0);
    for (int c = 0; c < kColumns; ++c)
      for (int r = 0; r < kRows; ++r)
        if (random(1.0) < fill) board.set(c, r, random(1.0) < 0.5 ? 1 : 2);
    const WinResult expected = scan_by_cells(board);
    // The first disagreement stops the test and prints the board as a drawing, which can be copied
    // into the case table above.
    ASSERT_EQ(Script_Droplane_CheckWin(board), expected) << board_to_drawing(board);
    ASSERT_EQ(board_has_four(board), expected.found == 1) << board_to_drawing(board);
    // found is 1 for a win and 0 otherwise, so the sum counts the boards with a four.
    with_four += expected.found;
  }
  EXPECT_GT(with_four, 50000);  // the comparison covered many found fours, not only [0]
}

TEST(CheckWin, WinResultJson) {
  const Board board = drawn(".......|.......|.......|.......|.......|.1111..");
  EXPECT_EQ(Script_Droplane_CheckWin(board).to_json().dump(), "[1,[1,2,3,4],[0,0,0,0]]");
}

// Column 2 starts full and column 6 holds one piece, which covers both a refusal and a landing on
// top of another piece. A refused move shows up as an empty optional, as 0 from canAddPiece and as
// -1 from RowDeep.
TEST(BoardOperations, AddPieceStacksAndRefusesAFullColumn) {
  const Board board = drawn("..1....|..2....|..1....|..2....|..1....|..2...1");
  EXPECT_FALSE(Script_Droplane_AddPiece(board, 2, 1).has_value());
  EXPECT_EQ(Script_Droplane_canAddPiece(board, 2), 0);
  EXPECT_EQ(Script_Droplane_RowDeep(board, 2), -1);
  EXPECT_EQ(board.cell(2, 5), 1);  // the given board is untouched

  auto after = Script_Droplane_AddPiece(board, 0, 2);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->cell(0, 0), 2);
  EXPECT_EQ(board.cell(0, 0), 0);
  // This move builds on the previous result. Row 0 of column 6 is taken, so the piece lands on row
  // 1 and the next free row becomes 2.
  after = Script_Droplane_AddPiece(*after, 6, 2);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->cell(6, 1), 2);
  EXPECT_EQ(Script_Droplane_RowDeep(*after, 6), 2);
  EXPECT_EQ(Script_Droplane_RowDeep(*after, 3), 0);
  // Columns run from 0 to 6, so -1 and 7 lie just outside either end. They must give the same
  // answers as a full column, not read beyond the board.
  for (int off : {-1, 7, 100}) {
    EXPECT_EQ(Script_Droplane_canAddPiece(board, off), 0);
    EXPECT_FALSE(Script_Droplane_AddPiece(board, off, 1));
    EXPECT_EQ(Script_Droplane_RowDeep(board, off), -1);
  }
}

// The last two boards differ by one gap at the top of column 4: 41 pieces is not yet full, 42 is.
TEST(BoardOperations, FullGameMovesAndNextPlayer) {
  const struct {
    const char* board;
    int full, moves;
  } cases[] = {
      {".......|.......|.......|.......|.......|.......", 0, 0},
      {".......|.......|.......|.......|.......|...1...", 0, 1},
      {".......|.......|.......|..2....|..1....|2.12..1", 0, 6},
      {"1212.21|2121212|1212121|1212121|2121212|1212121", 0, 41},
      {"1212121|1212121|2121212|2121212|1212121|1212121", 1, 42},
  };
  for (const auto& c : cases) {
    const Board board = drawn(c.board);
    EXPECT_EQ(Script_Droplane_FullGame(board), c.full) << c.board;
    EXPECT_EQ(Script_Droplane_Moves(board), c.moves) << c.board;
  }
  EXPECT_EQ(Script_Droplane_NextPlayerTurn(1), 2);
  EXPECT_EQ(Script_Droplane_NextPlayerTurn(2), 1);
  // 0 is neither player, and the turn then goes to player 1.
  EXPECT_EQ(Script_Droplane_NextPlayerTurn(0), 1);
  EXPECT_EQ(Script_Droplane_clear(), Board{});
  const Board some = drawn(".......|.......|.......|.......|.......|..12...");
  EXPECT_EQ(Script_HTML5_bugFixed(some), some);
}

// Boards are compared rather than texts, so a drawing need not come back character for character.
// The three refused drawings have a single row, a digit other than 1 or 2, and a last row of eight
// cells.
TEST(BoardDrawing, RoundTripsAndRejectsOtherShapes) {
  for (const auto& d : positions::drawn()) {
    const Board board = drawn(d.drawing);
    EXPECT_EQ(board_from_drawing(board_to_drawing(board)), board) << d.name;
  }
  EXPECT_FALSE(board_from_drawing("......."));
  EXPECT_FALSE(board_from_drawing(".......|.......|.......|.......|.......|......3"));
  EXPECT_FALSE(board_from_drawing(".......|.......|.......|.......|.......|........"));
}

}  // namespace
}  // namespace dd
