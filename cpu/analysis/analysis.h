#pragma once
// Perfect play on the screens: the hint button of matches on this device, the review of a
// finished match, and the daily puzzle. All three ask the exact solver (cpu/solver) within a
// node limit of about half a second per answer: late positions are answered in milliseconds,
// and an early one that would take longer (without an opening book, most positions of fewer
// than about ten stones) gets "too early to tell" instead of freezing the game.
//
// Index
//   solver and texts     analysis_solver, outcome_text
//   hint                 Obj_Droplane_hint (Room_Game only, never online)
//   review               ReviewMatch, review_moves, Room_Review and its controller
//   puzzle               daily_puzzle, puzzle progress in the profile, Room_Puzzle
//   install_analysis     registers all of it

#include <optional>
#include <string>
#include <vector>

#include "cpu/solver/solver.h"
#include "match/screen/match_screen.h"
#include "runtime/game.h"

namespace dd {

inline constexpr const char* kRoomReview = "Room_Review";
inline constexpr const char* kRoomPuzzle = "Room_Puzzle";

/// Positions one answer on the screens may search (about half a second): an early position
/// whose answer would take longer gets none, rather than freezing the game.
inline constexpr std::uint64_t kScreenNodeLimit = 3'000'000;
/// The game's solver (table of 2^21 entries, the shipped book, kScreenNodeLimit), made on first use.
solver::Solver& analysis_solver(Game& game);
/// What a score means for the side to move with `moves` stones down: "wins in N moves",
/// "wins in 1 move", "draws" or "loses in N moves" (N counts the winner's own stones to come).
std::string outcome_text(int score, int moves);

// ---- hint ----

/// The hint button at the top right of a match on this device: on the mover's turn (the
/// device user's in a CPU match) it marks the best column(s) with an arrow and a ring and
/// says what they lead to; the marks go with the next stone.
class Obj_Droplane_hint : public Instance {
 public:
  double r = 56;                  ///< button radius, room units
  std::vector<int> best_columns;  ///< 0..6, empty while no hint is shown
  std::string says;               ///< the hint's line, e.g. "Column 4 wins in 3 moves"
  int shown_for_stones = -1;      ///< stones on the board when the hint was asked

  void on_create() override;
  void on_step() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Droplane_hint"; }
  /// Asks the solver for the position on the board, when a hint may be given now.
  void ask();
};

// ---- review ----

/// One finished (or stopped) match to review: its moves in order and who played them.
struct ReviewMatch {
  std::string moves;      ///< columns '1'..'7' from the empty board
  std::string first_name, second_name;  ///< the players of the first and second stone
  int first_piece = 1;    ///< the first player's piece picture (1 or 2), as in the match
  bool order_rebuilt = false;  ///< the moves were worked out from the stored board, not seen landing
};
/// The review of each move: the mover's score before it and after it.
struct ReviewedMove {
  int column = 0;                   ///< 0..6
  bool known = false;               ///< false when the position was too early to answer in time
  int before = 0;                   ///< best score the mover had before the move
  int after = 0;                    ///< the mover's score once the move is down
  std::optional<int> better_column; ///< set on the first move that turned a win or a draw worse
  bool mistake = false;             ///< the first move that did so
};
/// Reviews every move of a match (nullopt if the moves are not a game without a four before
/// its last stone): one limited solver call per position; a mistake is marked only where
/// both sides of it are known.
std::optional<std::vector<ReviewedMove>> review_moves(solver::Solver& solver, const std::string& moves);
/// One order of moves, first player (piece `first_piece`) first, that builds the board and ends
/// in `last_column` when given, with no four before the last stone; nullopt if there is none.
std::optional<std::string> rebuild_moves(const Board& board, int first_piece, std::optional<int> last_column);
/// The moves of the finished match shown on the game screen: as this device saw them land, or,
/// when it did not see them all (a stored match opened later), rebuilt from the stored board.
std::optional<ReviewMatch> current_match_for_review(Game& game);
/// Opens Room_Review on a match.
void open_review(Game& game, ReviewMatch match);

/// The review screen: the board at the chosen move, back and forward buttons, each move's value.
class Obj_Review_controller : public Instance {
 public:
  ReviewMatch match;
  std::vector<ReviewedMove> reviewed;
  int shown = 0;  ///< moves on the board shown, 0..moves
  void on_create() override;
  void on_step() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Review_controller"; }
  /// Steps one move forwards (+1) or backwards (-1), within the match.
  void step(int delta);
};

/// The Review button under a result popup of a finished match on the game screens.
class Obj_Review_button : public Instance {
 public:
  void on_step() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Review_button"; }
  /// Where the button is drawn now, if it is (screen-layer centre).
  std::optional<std::pair<double, double>> place() const;
};

// ---- daily puzzle ----

/// A puzzle: the moves to its position, and the win it holds for the side to move.
struct Puzzle {
  std::string moves;  ///< columns '1'..'7' from the empty board
  int win_in = 0;     ///< the side to move wins with its win_in-th stone from now
};
/// The day's puzzle (days since 1970, UTC): the same for everyone on that day. Searched with
/// a solver of its own from an empty table, so that what a device asked before cannot change
/// which positions are answered within the limit.
Puzzle daily_puzzle(long long day);
/// Days since 1970 by the date clock.
long long today_number();
/// Puzzle progress kept in the profile: days solved and the streak of days in a row.
struct PuzzleProgress {
  long long last_solved_day = -1;  ///< -1 before the first
  int streak = 0;                  ///< days in a row up to last_solved_day
  int solved = 0;                  ///< puzzles solved in all
};
/// Reads the progress from myProfile.dat (zeros when absent or unreadable).
PuzzleProgress puzzle_progress(Game& game);
/// Counts the day's puzzle solved (once per day) and saves; the new progress.
PuzzleProgress record_puzzle_solved(Game& game, long long day);

/// The puzzle screen: the day's position; the player moves, perfect defence answers.
class Obj_Puzzle_controller : public Instance {
 public:
  Puzzle puzzle;
  long long day = 0;
  std::string moves;   ///< the position now (the puzzle's moves and those played since)
  int state = 0;       ///< 0 playing, 1 solved, 2 failed
  int defence_delay = 0;  ///< frames until the defence plays
  void on_create() override;
  void on_step() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Puzzle_controller"; }
  /// The player drops into the column (0..6), when it is the player's turn.
  void play(int column);
};

/// The menu's "Daily puzzle" button.
class Obj_Puzzle_button : public Instance {
 public:
  void on_step() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Puzzle_button"; }
};

/// Registers the hint and review buttons on the game screens, Room_Review and Room_Puzzle.
void install_analysis(Game& game);

}  // namespace dd
