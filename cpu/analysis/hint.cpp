// The solver's texts and the hint button of matches on this device.
#include <algorithm>
#include <bit>

#include "cpu/analysis/analysis.h"
#include "cpu/analysis/board_draw.h"
#include "store/profile.h"
#include "ui/popup/popup.h"
#include "ui/view_scaling.h"

namespace dd {
namespace {

struct GameSolver {
  std::unique_ptr<solver::Solver> solver;
};

int stones(const Board& b) { return std::popcount(b.occupied()); }

std::string column_list(const std::vector<int>& columns) {
  std::string s = columns.size() == 1 ? "Column " : "Columns ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) s += i + 1 == columns.size() ? " and " : ", ";
    s += std::to_string(columns[i] + 1);
  }
  return s;
}

}  // namespace

solver::Solver& analysis_solver(Game& game) {
  GameSolver& holder = game.registration<GameSolver>();
  // 2^21 entries (10 MB): small enough for the browser, large enough for a move's answer
  if (!holder.solver) holder.solver = std::make_unique<solver::Solver>(solver::SolverOptions{
                          .use_table = true, .table_log2 = 21, .book = &solver::shipped_book(), .node_limit = kScreenNodeLimit});
  return *holder.solver;
}

std::string outcome_text(int score, int moves) {
  if (score == 0) return "draws";
  // for a loss too, the player makes as many moves as the winner has stones to come
  const int n = solver::winner_moves_left(score, moves);
  return std::string(score > 0 ? "wins" : "loses") + " in " + std::to_string(n) + (n == 1 ? " move" : " moves");
}

void Obj_Droplane_hint::on_create() { depth = -10; }

void Obj_Droplane_hint::on_step() {
  Game& g = game();
  const Obj_Droplane_controller* c = droplane_controller(g);
  if (!c) return;
  // the marks belong to the position they were asked for: they go as soon as a stone falls
  if (shown_for_stones >= 0 && (stones(c->Droplane_Matriz) != shown_for_stones || c->finished ||
                                g.exists<Obj_Droplane_animation_fall>())) {
    best_columns.clear();
    says.clear();
    shown_for_stones = -1;
  }
  if (Script_Popup_isOn(g)) return;
  if (analysis::pressed_within(g, x, y, r)) ask();
}

void Obj_Droplane_hint::ask() {
  Game& g = game();
  Obj_Droplane_controller* c = droplane_controller(g);
  if (!c || c->finished || g.exists<Obj_Droplane_animation_fall>() || g.room() != kRoomGame) return;
  // only for a player of this device whose turn it is, never for the CPU
  if (c->playerTurn != c->myUid && c->playerTurn != "Guess") return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  const auto position = solver::Position::from_board(c->Droplane_Matriz, piece_value_of(c->P1, c->playerTurn));
  best_columns.clear();
  shown_for_stones = stones(c->Droplane_Matriz);
  if (!position) {
    says = "No hint for this board";
    return;
  }
  const std::optional<solver::BestColumns> best = analysis_solver(g).try_best_columns(*position);
  if (!best) {
    says = "Too early to tell: ask again in a few moves";
    return;
  }
  best_columns = best->columns;
  says = column_list(best_columns) + ": " + outcome_text(best->score, position->moves());
}

void Obj_Droplane_hint::on_draw() {
  Game& g = game();
  analysis::draw_round_button(g, x, y, r, "Hint");
  const Obj_Droplane_controller* c = droplane_controller(g);
  if (!c || says.empty()) return;
  for (int col : best_columns)
    analysis::draw_column_mark(g, c->Droplane_Matriz, col, c->board_x, c->board_y, c->board_w, c->board_h,
                               Color::hex(0x4CD964));
  Draw& d = g.draw();
  d.set_font(g.fonts().find(kFontTexts20));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.text(Fitframe_getX(), 490, says);
}

}  // namespace dd
