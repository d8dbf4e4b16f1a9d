// The exact solver: positions read from moves and boards, known scores, a slow search near
// the end of the game, and the opening book's blob.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/solver/solver.h"
#include "tests/cpu/solver/slow_search.h"

namespace dd::solver {
namespace {

TEST(SolverPosition, ReadsOnlyReachableMovesWithoutAFour) {
  struct Case {
    const char* moves;
    bool valid;
  } cases[] = {
      {"", true},
      {"4453", true},
      {"111111", true},        // a column filled by both players, no four
      {"1111111", false},      // a seventh stone in a full column
      {"1212121", false},      // the first player's fourth stone in column 1 makes a four
      {"12121212", false},     // past a four
      {"0", false}, {"8", false}, {"4a", false}, {" 4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Position::from_moves(c.moves).has_value(), c.valid) << c.moves;
}

TEST(SolverPosition, ReadsABoardWhoseStoneCountsFitTheSideToMove) {
  const Board b = test::board_of_moves("4453");
  ASSERT_TRUE(Position::from_board(b, 2));  // four stones: 1 started, so 1 moves, but 2 may have started
  EXPECT_EQ(Position::from_board(b, 1)->key(), Position::from_moves("4453")->key());
  const Board three = test::board_of_moves("445");
  EXPECT_TRUE(Position::from_board(three, 2));
  EXPECT_FALSE(Position::from_board(three, 1));  // 1 already has one stone more
  Board floating;
  floating.set(0, 1, 1);
  EXPECT_FALSE(Position::from_board(floating, 2));
  Board four = test::board_of_moves("1212121");  // stops before the four: add it by hand
  four.set(0, 3, 1);
  EXPECT_FALSE(Position::from_board(four, 2));
}

TEST(SolverPosition, MirrorImagesShareTheSymmetricKey) {
  const auto a = Position::from_moves("1123"), b = Position::from_moves("7765");
  EXPECT_NE(a->key(), b->key());
  EXPECT_EQ(a->symmetric_key(), b->symmetric_key());
  EXPECT_NE(a->symmetric_key(), Position::from_moves("1124")->symmetric_key());
}

Solver& shared_solver() {
  static Solver solver({.book = &shipped_book()});
  return solver;
}

TEST(Solver, ScoresKnownPositions) {
  struct Case {
    const char* moves;
    int score;
    std::vector<std::pair<int, int>> columns;  // (column 1..7, score)
  } cases[] = {
      // the first player has three in column 1: a win with its fourth stone
      {"121212", 18, {{1, 18}}},
      // the first player threatens both ends of a bottom-row three; the second loses to its fourth stone
      {"27374", -18, {{1, -18}, {5, -18}, {7, -18}}},
      // two in the middle of the bottom row: either side makes an open three, a win two moves on
      {"3747", 18, {{2, 18}, {5, 18}}},
  };
  for (const Case& c : cases) {
    const Analysis a = shared_solver().analyze(*Position::from_moves(c.moves));
    EXPECT_EQ(a.score, c.score) << c.moves;
    for (const auto& [column, score] : c.columns) EXPECT_EQ(a.columns[column - 1], score) << c.moves << " column " << column;
  }
}

TEST(Solver, MarksFullColumnsAndTakesTheBestColumnAsTheScore) {
  const Analysis a = shared_solver().analyze(*Position::from_moves("111111222222"));
  EXPECT_FALSE(a.columns[0].has_value());
  EXPECT_FALSE(a.columns[1].has_value());
  int best = -100;
  for (const auto& c : a.columns)
    if (c) best = std::max(best, *c);
  EXPECT_EQ(a.score, best);
}

TEST(Solver, AgreesWithASlowSearchNearTheEnd) {
  SeededRandom random(28);
  test::SlowSearch slow;
  Solver plain({.use_table = false});
  int wins = 0, losses = 0, draws = 0;
  for (int i = 0; i < 120; ++i) {
    const std::string moves = random_moves(32 + i % 7, random);
    const Position p = *Position::from_moves(moves);
    const Board board = test::board_of_moves(moves);
    const int v = moves.size() % 2 == 0 ? 1 : 2;
    const Analysis a = shared_solver().analyze(p);
    const int expected = slow.score(board, v, static_cast<int>(moves.size()));
    ASSERT_EQ(a.score, expected) << moves;
    const auto best = shared_solver().try_best_columns(p);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->score, expected) << moves;
    std::vector<int> best_by_scores;
    ASSERT_EQ(plain.solve(p), expected) << moves << " (no table)";
    for (int c = 0; c < kColumns; ++c) {
      const auto next = Script_Droplane_AddPiece(board, c, v);
      ASSERT_EQ(a.columns[c].has_value(), next.has_value()) << moves << " column " << c + 1;
      if (!next) continue;
      const int stones = static_cast<int>(moves.size());
      const int column_score = board_has_four(*next) ? 22 - (stones / 2 + 1)
                                                     : -slow.score(*next, Script_Droplane_NextPlayerTurn(v), stones + 1);
      ASSERT_EQ(*a.columns[c], column_score) << moves << " column " << c + 1;
      if (column_score == expected) best_by_scores.push_back(c);
    }
    EXPECT_EQ(best->columns, best_by_scores) << moves;
    (expected > 0 ? wins : expected < 0 ? losses : draws)++;
  }
  // the sample holds every kind of result, so each path of the search was compared
  EXPECT_GT(wins, 0);
  EXPECT_GT(losses, 0);
  EXPECT_GT(draws, 0);
}

// Mid-game positions, beyond the slow search: the table's bounds, its mirror images and a
// table small enough to overwrite itself all the time must give what a search without one gives.
TEST(Solver, TheTableChangesNoScore) {
  SeededRandom random(41);
  Solver plain({.use_table = false});
  Solver crowded({.table_log2 = 16});
  for (int i = 0; i < 60; ++i) {
    const std::string moves = random_moves(18 + i % 10, random);
    const Position p = *Position::from_moves(moves);
    const Analysis with_table = crowded.analyze(p), without = plain.analyze(p);
    ASSERT_EQ(with_table.score, without.score) << moves;
    for (int c = 0; c < kColumns; ++c) ASSERT_EQ(with_table.columns[c], without.columns[c]) << moves << " column " << c + 1;
    EXPECT_EQ(shared_solver().solve(p), without.score) << moves;
  }
}

TEST(Solver, GivesUpAtItsNodeLimitAndKeepsWhatItLearnt) {
  // twelve random stones: about a second of search, far beyond twenty thousand positions
  const Position early = *Position::from_moves("771643672513");
  Solver limited({.table_log2 = 20, .node_limit = 20000});
  EXPECT_FALSE(limited.try_analyze(early));
  EXPECT_LE(limited.nodes(), 20000u);
  EXPECT_FALSE(limited.try_solve(early));
  // a late position is answered within the limit, the same as without one
  SeededRandom random(3);
  const Position late = *Position::from_moves(random_moves(34, random));
  const auto answer = limited.try_analyze(late);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->score, shared_solver().solve(late));
}

TEST(Solver, CountsTheWinnersMovesLeft) {
  struct Case {
    const char* moves;
    int left;
  } cases[] = {{"121212", 1}, {"27374", 1}, {"3747", 2}};
  for (const Case& c : cases) {
    const Position p = *Position::from_moves(c.moves);
    EXPECT_EQ(winner_moves_left(shared_solver().solve(p), p.moves()), c.left) << c.moves;
  }
}

TEST(OpeningBook, ReadsBackTheScoresItWasMadeFrom) {
  const std::vector<Position> leaves = positions_with(2);
  // 49 two-stone positions; mirror images once, and only both stones in the centre column is its own image
  ASSERT_EQ(leaves.size(), 25u);
  std::vector<int> scores;
  for (std::size_t i = 0; i < leaves.size(); ++i) scores.push_back(static_cast<int>(i % 37) + kMinScore);
  const OpeningBook book = OpeningBook::decode(OpeningBook::encode(2, scores));
  ASSERT_EQ(book.depth(), 2);
  for (std::size_t i = 0; i < leaves.size(); ++i) EXPECT_EQ(book.score(leaves[i]), scores[i]);
  EXPECT_FALSE(book.score(*Position::from_moves("444")));  // deeper than the book
}

TEST(OpeningBook, WorksOutTheShallowerPositionsAndAnswersForMirrorImages) {
  // leaves of two stones with made-up scores; the book's one- and no-stone positions must be
  // the best of their children, as a search over the leaves finds them
  const std::vector<Position> leaves = positions_with(2);
  std::vector<int> scores;
  for (std::size_t i = 0; i < leaves.size(); ++i) scores.push_back(static_cast<int>((i * 7) % 11) - 5);
  const OpeningBook book = OpeningBook::decode(OpeningBook::encode(2, scores));
  ASSERT_EQ(book.depth(), 2);
  auto leaf_score = [&](const Position& p) {
    for (std::size_t i = 0; i < leaves.size(); ++i)
      if (leaves[i].symmetric_key() == p.symmetric_key()) return scores[i];
    ADD_FAILURE() << "not a leaf";
    return 0;
  };
  auto best_of_children = [](const Position& p, const auto& score_of) {
    int best = -100;
    for (int c = 0; c < kColumns; ++c) {
      Position child = p;
      child.play(c);
      best = std::max(best, -score_of(child));
    }
    return best;
  };
  for (int c = 0; c < kColumns; ++c) {
    const Position one = *Position::from_moves(std::string(1, static_cast<char>('1' + c)));
    EXPECT_EQ(book.score(one), best_of_children(one, leaf_score)) << "column " << c + 1;
    // the mirror image of a leaf, stored once under its symmetric key
    const std::string moves{static_cast<char>('1' + c), '2'}, mirrored{static_cast<char>('7' - c), '6'};
    EXPECT_EQ(book.score(*Position::from_moves(moves)), book.score(*Position::from_moves(mirrored))) << moves;
    EXPECT_EQ(book.score(*Position::from_moves(moves)), leaf_score(*Position::from_moves(moves))) << moves;
  }
  EXPECT_EQ(book.score(Position{}), best_of_children(Position{}, [&](const Position& p) { return *book.score(p); }));
}

// The 7 x 6 game is solved: the first player wins with its last stone (+1) by starting in the
// centre; the other first columns score -2 -1 0 . 0 -1 -2 for it. Only a shipped book answers
// these in a test's time.
TEST(OpeningBook, TheShippedBookKnowsTheEmptyBoardAndEveryFirstMove) {
  const OpeningBook& book = shipped_book();
  if (book.depth() < 1) GTEST_SKIP() << "no opening book is built in";
  EXPECT_EQ(book.score(Position{}), 1);
  const int first_player[kColumns] = {-2, -1, 0, 1, 0, -1, -2};
  for (int c = 0; c < kColumns; ++c) {
    const std::optional<int> reply = book.score(*Position::from_moves(std::string(1, static_cast<char>('1' + c))));
    ASSERT_TRUE(reply) << "column " << c + 1;
    EXPECT_EQ(-*reply, first_player[c]) << "column " << c + 1;
  }
  // and the solver takes the book's word
  Solver solver({.table_log2 = 18, .book = &book});
  const Analysis a = solver.analyze(Position{});
  EXPECT_EQ(a.score, 1);
  for (int c = 0; c < kColumns; ++c) EXPECT_EQ(a.columns[c], first_player[c]) << "column " << c + 1;
}

TEST(OpeningBook, RefusesADamagedBlob) {
  const std::vector<int> scores(25, 3);
  const std::vector<std::uint8_t> good = OpeningBook::encode(2, scores);
  std::vector<std::vector<std::uint8_t>> bad(4, good);
  bad[0][0] = 'X';                 // not a book
  bad[1].back() ^= 1;              // a score changed: the check fails
  bad[2].pop_back();               // cut short
  bad[3][5] = 3;                   // claims a depth whose count differs
  for (const auto& blob : bad) {
    std::string reason;
    const OpeningBook book = OpeningBook::decode(blob, &reason);
    EXPECT_EQ(book.depth(), -1);
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(book.score(Position{}));
  }
}

}  // namespace
}  // namespace dd::solver
