// The daily puzzle: a position chosen from exact scores by the date, the player's progress in
// the profile, Room_Puzzle and the menu's button.
#include <cmath>

#include "cpu/analysis/analysis.h"
#include "cpu/analysis/board_draw.h"
#include "store/profile.h"
#include "ui/popup/popup.h"
#include "ui/time/time.h"
#include "ui/view_scaling.h"

namespace dd {
namespace {

constexpr const char* kKeyLastDay = "puzzle_last_day";
constexpr const char* kKeyStreak = "puzzle_streak";
constexpr const char* kKeySolved = "puzzle_solved";
constexpr int kDefenceFrames = 20;  // the defence answers two thirds of a second after the player
constexpr double kMenuX = 64, kMenuY = 64, kRetryX = 360;

long long number_or(const ProtectedMap& map, const char* key, long long fallback) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? static_cast<long long>(v) : fallback;
}

}  // namespace

Puzzle daily_puzzle(long long day) {
  solver::Solver solver({.use_table = true, .table_log2 = 20, .book = &solver::shipped_book(), .node_limit = kScreenNodeLimit});
  // the day alone seeds the draw, and exact scores decide: every device finds the same puzzle
  SeededRandom random(0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(day) * 0xD1B54A32D192ED03ull);
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const std::string moves = solver::random_moves(14 + static_cast<int>(random(12)), random);
    const solver::Position p = *solver::Position::from_moves(moves);
    if (p.can_win_next()) continue;  // a four at once is no puzzle
    const std::optional<int> score = solver.try_solve(p);
    if (!score || *score <= 0) continue;
    const int n = solver::winner_moves_left(*score, p.moves());
    if (n >= 2 && n <= 5) return {moves, n};
  }
  return {"3747", 2};  // an open three on the bottom row, never reached in practice
}

long long today_number() { return static_cast<long long>(std::floor(date_clock_now_ms() / 86400000.0)); }

PuzzleProgress puzzle_progress(Game& game) {
  PuzzleProgress p;
  const auto map = load_profile(game);
  if (!map) return p;
  p.last_solved_day = number_or(*map, kKeyLastDay, -1);
  p.streak = static_cast<int>(std::max(0LL, number_or(*map, kKeyStreak, 0)));
  p.solved = static_cast<int>(std::max(0LL, number_or(*map, kKeySolved, 0)));
  return p;
}

PuzzleProgress record_puzzle_solved(Game& game, long long day) {
  auto map = load_profile(game);
  PuzzleProgress p = puzzle_progress(game);
  // a missing or unreadable profile is not made here: the first-run path owns that file
  if (!map || p.last_solved_day == day) return p;
  p.streak = p.last_solved_day == day - 1 ? p.streak + 1 : 1;
  p.last_solved_day = day;
  ++p.solved;
  (*map)[kKeyLastDay] = p.last_solved_day;
  (*map)[kKeyStreak] = p.streak;
  (*map)[kKeySolved] = p.solved;
  if (!save_profile(game, *map)) game.debug_log("FILE: the puzzle progress could not be saved");
  return p;
}

// ---- Room_Puzzle ----

void Obj_Puzzle_controller::on_create() {
  Game& g = game();
  day = today_number();
  puzzle = daily_puzzle(day);
  moves = puzzle.moves;
  state = puzzle_progress(g).last_solved_day == day ? 1 : 0;
  if (state == 1) moves.clear();  // solved today: the board waits for tomorrow's
}

void Obj_Puzzle_controller::play(int column) {
  Game& g = game();
  if (state != 0 || defence_delay > 0 || moves.size() % 2 != puzzle.moves.size() % 2) return;
  const solver::Position p = *solver::Position::from_moves(moves);
  if (column < 0 || column >= kColumns || !p.can_play(column)) return;
  const int used = static_cast<int>(moves.size() - puzzle.moves.size()) / 2;
  const int remaining = puzzle.win_in - used;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  moves += static_cast<char>('1' + column);
  if (p.is_winning_move(column)) {
    state = 1;
    record_puzzle_solved(g, day);
    return;
  }
  solver::Position child = p;
  child.play(column);
  const std::optional<int> child_score = analysis_solver(g).try_solve(child);
  // still a win, and one that comes within the stones left (a puzzle's positions are late
  // enough that the answer always comes in time; without one the move is not judged)
  if (child_score && (-*child_score <= 0 || solver::winner_moves_left(-*child_score, p.moves()) > remaining)) {
    state = 2;
    return;
  }
  defence_delay = kDefenceFrames;
}

void Obj_Puzzle_controller::on_step() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  const Input& in = g.input();
  if (analysis::left_for_menu(g, kMenuX, kMenuY)) return;
  if (state == 2 && analysis::pressed_within(g, kRetryX, analysis::kStepY, 60)) {
    moves = puzzle.moves;
    state = 0;
    defence_delay = 0;
    return;
  }
  if (defence_delay > 0 && --defence_delay == 0) {
    // the defence: the column that holds out longest (its best score), centre first on ties
    const solver::Position p = *solver::Position::from_moves(moves);
    const std::optional<solver::Analysis> a = analysis_solver(g).try_analyze(p);
    for (int c : {3, 2, 4, 1, 5, 0, 6})
      if (a ? a->columns[c] == a->score : p.can_play(c)) {
        moves += static_cast<char>('1' + c);
        break;
      }
    return;
  }
  if (state == 0 && in.pointer_pressed()) {
    const double top = analysis::kBoardY - analysis::kBoardH / 2, bottom = analysis::kBoardY + analysis::kBoardH / 2;
    if (g.mouse_y() >= top - 100 && g.mouse_y() <= bottom) play(analysis::column_at(g.mouse_x(), analysis::kBoardX, analysis::kBoardW));
  }
}

void Obj_Puzzle_controller::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  using namespace analysis;
  draw_position(g, board_after(moves, moves.size()), kBoardX, kBoardY, kBoardW, kBoardH);
  draw_round_button(g, kMenuX, kMenuY, 56, "Menu");
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.set_font(g.fonts().find(kFontTexts50));
  d.text(360, 180, "Win in " + std::to_string(puzzle.win_in));
  d.set_font(g.fonts().find(kFontTexts20));
  const PuzzleProgress progress = puzzle_progress(g);
  d.text(360, 250, "Daily puzzle · streak " + std::to_string(progress.streak) + " · solved " + std::to_string(progress.solved));
  const bool red = puzzle.moves.size() % 2 == 0;
  std::string line;
  if (state == 1) {
    line = moves.empty() ? "Solved today. A new puzzle comes tomorrow" : "Solved!";
  } else if (state == 2) {
    line = "The win slipped away";
    draw_round_button(g, kRetryX, kStepY, 60, "Try again");
  } else if (defence_delay > 0) {
    line = "The defence is thinking";
  } else {
    const int used = static_cast<int>(moves.size() - puzzle.moves.size()) / 2;
    const int left = puzzle.win_in - used;
    line = std::string("You play ") + (red ? "red" : "yellow") + ": win with your " + std::to_string(left) +
           (left == 1 ? "st" : left == 2 ? "nd" : left == 3 ? "rd" : "th") + " move from here";
  }
  d.text(360, 320, line);
}

void Obj_Puzzle_button::on_step() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  if (analysis::pressed_within(g, x, y, 56)) {
    Script_Sound_Adapter_play(g, kSoundClick, 100, false);
    g.room_goto(kRoomPuzzle);
  }
}

void Obj_Puzzle_button::on_draw() { analysis::draw_round_button(game(), x, y, 56, "Puzzle"); }

// ---- registration ----

void install_analysis(Game& game) {
  game.registration<MatchScreenHooks>().place_analysis_objects = [](Game& g) {
    g.create<Obj_Review_button>(0, 0, -20);
    // hints only in matches on this device, never online
    if (g.room() == kRoomGame)
      g.create<Obj_Droplane_hint>(std::min(Fitframe_getRight(), static_cast<double>(g.room_width())) - 64,
                                  std::max(Fitframe_getTop(), 0.0) + 64, -10);
  };
  analysis::add_analysis_room(game, kRoomReview, "Review", [](Game& g) { g.create<Obj_Review_controller>(0, 0, 0); });
  analysis::add_analysis_room(game, kRoomPuzzle, "Daily puzzle", [](Game& g) { g.create<Obj_Puzzle_controller>(0, 0, 0); });
}

}  // namespace dd
