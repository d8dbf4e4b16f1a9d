// The hint, the review and the daily puzzle on a headless game, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpu/analysis/analysis.h"
#include "tests/support/headless_game.h"
#include "tests/cpu/solver/slow_search.h"
#include "tests/support/menu_game.h"
#include "ui/time/time.h"

namespace dd {
namespace {

using test::MenuGame;

// A game of 33 moves: 30 random ones, then the mover at 30 stones gives its win away, the
// opponent gives the win straight back instead of taking it, and the first mover takes it.
constexpr const char* kBlunderGame = "316552314755162551611677242244233";
constexpr int kBlunderPly = 30;
constexpr int kMoves = 33;

bool no_fall(MenuGame& m) { return !m.game().exists<Obj_Droplane_animation_fall>(); }

void tap_hint(MenuGame& m) {
  Obj_Droplane_hint* hint = m.game().first<Obj_Droplane_hint>();
  ASSERT_NE(hint, nullptr);
  test::tap_room(m.game(), hint->x, hint->y);
}

// the best columns for the side to move and their score, by the slow search
std::pair<std::vector<int>, int> slow_best(const Board& board, int v, int stones) {
  test::SlowSearch slow;
  int best = -100;
  std::vector<int> columns;
  for (int c = 0; c < kColumns; ++c) {
    const auto next = Script_Droplane_AddPiece(board, c, v);
    if (!next) continue;
    const int s = board_has_four(*next) ? 22 - (stones / 2 + 1) : -slow.score(*next, 3 - v, stones + 1);
    if (s > best) columns.clear(), best = s;
    if (s == best) columns.push_back(c);
  }
  return {columns, best};
}

TEST(Hint, MarksTheBestColumnsOnThePlayersTurnAndForgetsThemWithTheNextStone) {
  MenuGame m;
  SeededRandom random(11);
  const std::string moves = solver::random_moves(32, random);
  const Board board = test::board_of_moves(moves);
  m.start_cpu_match(1, /*cpu_starts=*/false, board);
  ASSERT_TRUE(m.run_until([&] { return m.controller() && m.game().exists<Obj_Droplane_hint>(); }, 60));
  test::tick_frames(m.game(), 35);  // the zones take input after the room's first second
  tap_hint(m);
  test::tick_frames(m.game(), 1);
  const Obj_Droplane_hint* hint = m.game().first<Obj_Droplane_hint>();
  const auto [best, score] = slow_best(board, 1, 32);
  EXPECT_EQ(hint->best_columns, best);
  const std::string outcome = score > 0 ? "wins in" : score < 0 ? "loses in" : "draws";
  EXPECT_NE(hint->says.find(outcome), std::string::npos) << hint->says;
  EXPECT_NE(hint->says.find(std::to_string(best[0] + 1)), std::string::npos) << hint->says;
  test::tick_frames(m.game(), 1);
  EXPECT_TRUE(m.game().drawn().has_text(hint->says));

  // the user plays: the marks go, and on the CPU's turn the button gives none
  m.tap_column(best[0]);
  ASSERT_TRUE(m.run_until([&] { return m.game().exists<Obj_Droplane_animation_fall>(); }, 30));
  test::tick_frames(m.game(), 1);
  hint = m.game().first<Obj_Droplane_hint>();
  EXPECT_TRUE(hint->best_columns.empty());
  EXPECT_TRUE(hint->says.empty());
  ASSERT_TRUE(m.run_until([&] { return no_fall(m); }, 60));
  if (!m.controller()->finished && m.controller()->playerTurn != m.controller()->myUid) {
    tap_hint(m);
    test::tick_frames(m.game(), 1);
    EXPECT_TRUE(m.game().first<Obj_Droplane_hint>()->says.empty());
  }
}

TEST(Hint, GivesNothingOnTheCpusTurn) {
  MenuGame m;
  SeededRandom random(11);
  m.start_cpu_match(1, /*cpu_starts=*/true, test::board_of_moves(solver::random_moves(32, random)));
  ASSERT_TRUE(m.run_until([&] { return m.game().exists<Obj_Droplane_hint>(); }, 10));
  ASSERT_NE(m.controller()->playerTurn, m.controller()->myUid);
  ASSERT_FALSE(m.game().exists<Obj_Droplane_animation_fall>());
  tap_hint(m);
  test::tick_frames(m.game(), 1);
  EXPECT_TRUE(m.game().first<Obj_Droplane_hint>()->says.empty());
  EXPECT_TRUE(m.game().first<Obj_Droplane_hint>()->best_columns.empty());
}

TEST(Hint, StaysOffTheOnlineMatchScreen) {
  MenuGame m;
  if (!m.game().room_exists("Room_Game_online"))
    add_board_room(m.game(), "Room_Game_online", "Online match", [](Game& g) { g.create<Obj_Droplane_controller>(0, 0, 0); });
  m.game().start("Room_Game_online");
  test::tick_frames(m.game(), 3);
  EXPECT_FALSE(m.game().exists<Obj_Droplane_hint>());
  EXPECT_TRUE(m.game().exists<Obj_Review_button>());  // a finished online match may be reviewed
}

TEST(Review, MarksTheFirstMoveThatGaveTheWinAwayWithABetterColumn) {
  solver::Solver solver({.table_log2 = 22, .book = nullptr, .node_limit = kScreenNodeLimit});
  const auto reviewed = review_moves(solver, kBlunderGame);
  ASSERT_TRUE(reviewed);
  ASSERT_EQ(reviewed->size(), static_cast<std::size_t>(kMoves));
  // every verdict from 30 stones on agrees with the slow search
  for (int ply = 30; ply < kMoves; ++ply) {
    const std::string before(kBlunderGame, ply);
    const Board board = test::board_of_moves(before);
    const auto [best, score] = slow_best(board, ply % 2 == 0 ? 1 : 2, ply);
    const ReviewedMove& m = (*reviewed)[ply];
    ASSERT_TRUE(m.known);
    EXPECT_EQ(m.before, score) << ply;
    if (m.better_column) {
      EXPECT_NE(std::find(best.begin(), best.end(), *m.better_column), best.end()) << ply;
    }
  }
  // the second give-away is not the first: only one move is marked
  EXPECT_GT((*reviewed)[kBlunderPly + 1].before, 0);
  EXPECT_LT((*reviewed)[kBlunderPly + 1].after, 0);
  int marked = 0;
  for (const ReviewedMove& m : *reviewed) marked += m.mistake;
  EXPECT_EQ(marked, 1);
  const ReviewedMove& blunder = (*reviewed)[kBlunderPly];
  EXPECT_TRUE(blunder.mistake);
  EXPECT_GT(blunder.before, 0);
  EXPECT_LT(blunder.after, 0);
  ASSERT_TRUE(blunder.better_column);
  EXPECT_NE(*blunder.better_column, kBlunderGame[kBlunderPly] - '1');
  // nothing may follow a four, and a full column is no move
  EXPECT_FALSE(review_moves(solver, std::string(kBlunderGame) + "1"));
  EXPECT_FALSE(review_moves(solver, "1111111"));
}

TEST(Review, OpensFromTheResultPopupOnTheMistakeAndStepsBothWays) {
  MenuGame m;
  m.game().start(kRoomGame);  // a friend match on this device
  ASSERT_TRUE(m.run_until([&] { return m.controller() != nullptr; }, 10));
  test::tick_frames(m.game(), 35);
  for (const char* c = kBlunderGame; *c; ++c) {
    m.tap_column(*c - '1');
    ASSERT_TRUE(m.run_until([&] { return m.game().exists<Obj_Droplane_animation_fall>(); }, 30)) << c - kBlunderGame;
    ASSERT_TRUE(m.run_until([&] { return no_fall(m); }, 60));
  }
  ASSERT_EQ(m.controller()->finished, 1);
  EXPECT_EQ(m.controller()->moves_seen, kBlunderGame);
  const Obj_Review_button* button = nullptr;
  ASSERT_TRUE(m.run_until([&] {
    button = m.game().first<Obj_Review_button>();
    return button && button->place();
  }, 120));
  const auto at = *button->place();
  test::tap_gui(m.game(), at.first, at.second);
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomReview && m.game().exists<Obj_Review_controller>(); }, 30));
  Obj_Review_controller* review = m.game().first<Obj_Review_controller>();
  EXPECT_EQ(review->match.moves, kBlunderGame);
  EXPECT_EQ(review->shown, kBlunderPly + 1);  // on the mistake
  test::tick_frames(m.game(), 1);
  EXPECT_NE(m.game().drawn().find_text("Mistake!"), nullptr);
  EXPECT_NE(m.game().drawn().find_text("Better: column"), nullptr);
  test::tap_room(m.game(), 150, 1225);  // back
  test::tick_frames(m.game(), 1);
  EXPECT_EQ(review->shown, kBlunderPly);
  for (int i = 0; i < 4; ++i) {  // forward three times to the last move, and no further
    test::tap_room(m.game(), 570, 1225);
    test::tick_frames(m.game(), 1);
  }
  test::tick_frames(m.game(), 1);
  EXPECT_EQ(review->shown, kMoves);
}

TEST(DailyPuzzleButton, OpensThePuzzleFromTheMenu) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}});
  m.game().start(kRoomMenu);
  Obj_Puzzle_button* button = nullptr;
  ASSERT_TRUE(m.run_until([&] { return (button = m.game().first<Obj_Puzzle_button>()) != nullptr; }, 30));
  test::tap_room(m.game(), button->x, button->y);
  ASSERT_TRUE(m.run_until([&] { return m.game().room() == kRoomPuzzle; }, 10));
  EXPECT_TRUE(m.game().exists<Obj_Puzzle_controller>());
}

class DailyPuzzle : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_date_clock([this] { return now_ms_; }); }
  void TearDown() override { set_date_clock(previous_); }
  void set_day(long long day) { now_ms_ = day * 86400000.0 + 3600000.0; }
  double now_ms_ = 0;
  DateClock previous_;
};

TEST_F(DailyPuzzle, IsTheSameForEveryoneOnADayAndAWinInItsCount) {
  solver::Solver b({.table_log2 = 21});
  const Puzzle today = daily_puzzle(20000), again = daily_puzzle(20000), tomorrow = daily_puzzle(20001);
  EXPECT_EQ(today.moves, again.moves);
  EXPECT_NE(today.moves, tomorrow.moves);
  for (const Puzzle& p : {today, tomorrow}) {
    const solver::Position pos = *solver::Position::from_moves(p.moves);
    const int score = b.solve(pos);
    ASSERT_GT(score, 0) << p.moves;
    EXPECT_EQ(solver::winner_moves_left(score, pos.moves()), p.win_in) << p.moves;
    EXPECT_GE(p.win_in, 2);
    EXPECT_FALSE(pos.can_win_next());
  }
}

// Plays the day's puzzle on Room_Puzzle: the best column each turn, or a losing one first.
void play_puzzle(MenuGame& m, bool blunder) {
  Game& g = m.game();
  g.start(kRoomPuzzle);
  Obj_Puzzle_controller* p = nullptr;
  ASSERT_TRUE(m.run_until([&] { return (p = g.first<Obj_Puzzle_controller>()) != nullptr; }, 10));
  solver::Solver own({.table_log2 = 20});
  for (int turn = 0; turn < 10 && p->state == 0; ++turn) {
    const solver::Analysis a = own.analyze(*solver::Position::from_moves(p->moves));
    int column = -1;
    for (int c = 0; c < kColumns; ++c)
      if (blunder ? (a.columns[c] && *a.columns[c] <= 0) : a.columns[c] == a.score) {
        column = c;
        break;
      }
    ASSERT_GE(column, 0);
    const double x = Script_Droplane_getRowX(column, 360, 720);
    test::tap_room(g, x, 820);
    test::tick_frames(g, 1);
    if (p->state != 0) break;
    ASSERT_TRUE(m.run_until([&] { return p->defence_delay == 0; }, 40));
  }
}

TEST_F(DailyPuzzle, SolvedAgainstPerfectDefenceCountsInTheProfileWithAStreak) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}, {"ranking", 1000}});  // an older file without the puzzle's members
  EXPECT_EQ(puzzle_progress(m.game()).solved, 0);
  set_day(20000);
  play_puzzle(m, /*blunder=*/false);
  EXPECT_EQ(m.game().first<Obj_Puzzle_controller>()->state, 1);
  test::tick_frames(m.game(), 1);
  EXPECT_NE(m.game().drawn().find_text("Solved!"), nullptr);
  PuzzleProgress p = puzzle_progress(m.game());
  EXPECT_EQ(p.solved, 1);
  EXPECT_EQ(p.streak, 1);
  EXPECT_EQ(p.last_solved_day, 20000);
  EXPECT_EQ(load_profile(m.game())->value("name", ""), "Ana");  // the rest of the file is kept
  // the same day again counts nothing; the next day goes on with the streak; a gap starts it again
  EXPECT_EQ(record_puzzle_solved(m.game(), 20000).solved, 1);
  set_day(20001);
  play_puzzle(m, false);
  EXPECT_EQ(puzzle_progress(m.game()).streak, 2);
  EXPECT_EQ(record_puzzle_solved(m.game(), 20005).streak, 1);
  EXPECT_EQ(puzzle_progress(m.game()).solved, 3);
}

TEST_F(DailyPuzzle, AMoveThatLetsTheWinSlipFailsAndCanBeTriedAgain) {
  MenuGame m;
  m.write_profile({{"name", "Ana"}});
  set_day(20002);
  play_puzzle(m, /*blunder=*/true);
  Obj_Puzzle_controller* p = m.game().first<Obj_Puzzle_controller>();
  EXPECT_EQ(p->state, 2);
  EXPECT_EQ(puzzle_progress(m.game()).solved, 0);
  test::tap_room(m.game(), 360, 1225);  // try again
  test::tick_frames(m.game(), 1);
  EXPECT_EQ(p->state, 0);
  EXPECT_EQ(p->moves, p->puzzle.moves);
}

TEST_F(DailyPuzzle, AWinThatComesTooLateFailsToo) {
  // the first day from 20010 whose puzzle has a column that still wins, but later than asked
  solver::Solver own({.table_log2 = 21});
  long long day = 20010;
  int slow_column = -1;
  for (; day < 20060 && slow_column < 0; ++day) {
    const Puzzle puzzle = daily_puzzle(day);
    const solver::Position p = *solver::Position::from_moves(puzzle.moves);
    const solver::Analysis a = own.analyze(p);
    for (int c = 0; c < kColumns; ++c)
      if (a.columns[c] && *a.columns[c] > 0 && solver::winner_moves_left(*a.columns[c], p.moves()) > puzzle.win_in)
        slow_column = c;
    if (slow_column >= 0) break;
  }
  ASSERT_GE(slow_column, 0);
  MenuGame m;
  m.write_profile({{"name", "Ana"}});
  set_day(day);
  m.game().start(kRoomPuzzle);
  Obj_Puzzle_controller* p = nullptr;
  ASSERT_TRUE(m.run_until([&] { return (p = m.game().first<Obj_Puzzle_controller>()) != nullptr; }, 10));
  test::tap_room(m.game(), Script_Droplane_getRowX(slow_column, 360, 720), 820);
  test::tick_frames(m.game(), 1);
  EXPECT_EQ(p->state, 2);
}

}  // namespace
}  // namespace dd
