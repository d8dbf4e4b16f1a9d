// The review of a finished match: the Review button under a result popup, the move-by-move
// verdicts and Room_Review.
#include <algorithm>
#include <bit>

#include "cpu/analysis/analysis.h"
#include "cpu/analysis/board_draw.h"
#include "store/profile.h"
#include "ui/popup/popup.h"
#include "ui/view_scaling.h"

namespace dd {
namespace {

// The match the review room opens on, handed over across the room change.
struct ReviewHandOver {
  std::optional<ReviewMatch> match;
};

int sign(int v) { return (v > 0) - (v < 0); }

Board board_after(const ReviewMatch& match, std::size_t count) {
  return analysis::board_after(match.moves, count, match.first_piece);
}

constexpr double kBackX = 150, kForwardX = 570, kStepR = 50;
constexpr double kMenuX = 64, kMenuY = 64;

}  // namespace

std::optional<std::vector<ReviewedMove>> review_moves(solver::Solver& solver, const std::string& moves) {
  // the positions along the game, and whether each move made a four
  std::vector<solver::Position> positions{solver::Position{}};
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const int column = moves[i] - '1';
    const solver::Position& p = positions.back();
    if (column < 0 || column >= kColumns || !p.can_play(column)) return std::nullopt;
    if (p.is_winning_move(column)) {
      if (i + 1 != moves.size()) return std::nullopt;  // nothing is played after a four
      break;
    }
    solver::Position next = p;
    next.play(column);
    positions.push_back(next);
  }
  // one score per position: a move's value is the next position's score, negated
  std::vector<std::optional<int>> scores;
  for (const solver::Position& p : positions) scores.push_back(solver.try_solve(p));
  std::vector<ReviewedMove> out;
  bool marked = false;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    ReviewedMove m;
    m.column = moves[i] - '1';
    const bool four = i + 1 == positions.size();  // the last move made a four
    const std::optional<int> after = four ? std::optional<int>(solver::win_now_score(static_cast<int>(i)))
                                          : scores[i + 1] ? std::optional<int>(-*scores[i + 1]) : std::nullopt;
    m.known = scores[i] && after;
    if (m.known) {
      m.before = *scores[i];
      m.after = *after;
    }
    // the first move that let a win or a draw slip is marked, with a column that kept it
    if (m.known && !marked && sign(m.after) < sign(m.before)) {
      marked = true;
      m.mistake = true;
      if (const auto best = solver.try_best_columns(positions[i])) {
        for (int c : {3, 2, 4, 1, 5, 0, 6})
          if (std::find(best->columns.begin(), best->columns.end(), c) != best->columns.end()) {
            m.better_column = c;
            break;
          }
      }
    }
    out.push_back(m);
  }
  return out;
}

std::optional<ReviewMatch> current_match_for_review(Game& game) {
  const Obj_Droplane_controller* c = droplane_controller(game);
  if (!c || c->moves_seen.empty()) return std::nullopt;
  std::string first = c->moves_seen_first_player;
  std::string moves = c->moves_seen;
  bool rebuilt = false;
  if (std::popcount(c->Droplane_Matriz.occupied()) != static_cast<int>(moves.size())) {
    // this device did not see every stone land: a finished match opened from the database,
    // whose record keeps the board, the starter and the last move but not the order
    if (!c->finished || !c->record || c->record->player_starter.empty()) return std::nullopt;
    first = c->record->player_starter;
    const std::optional<int> last =
        c->record->last_move && c->record->last_move->row != kNoMove ? std::optional<int>(c->record->last_move->row) : std::nullopt;
    auto order = rebuild_moves(c->Droplane_Matriz, piece_value_of(c->P1, first), last);
    if (!order) return std::nullopt;
    moves = std::move(*order);
    rebuilt = true;
  }
  const int first_piece = piece_value_of(c->P1, first);
  if (!solver::Position::from_moves(moves.substr(0, moves.size() - 1))) return std::nullopt;
  if (!(analysis::board_after(moves, moves.size(), first_piece) == c->Droplane_Matriz)) return std::nullopt;
  auto name_of = [&](const std::string& id) -> std::string {
    if (id == c->myUid) return profile_name(game);
    if (id == "Guess") return "Guess";
    if (is_cpu_identifier(id)) return "CPU";
    return "Opponent";
  };
  const std::string second = first == c->P1 ? c->P2 : c->P1;
  return ReviewMatch{moves, name_of(first), name_of(second), first_piece, rebuilt};
}

void open_review(Game& game, ReviewMatch match) {
  game.registration<ReviewHandOver>().match = std::move(match);
  game.room_goto(kRoomReview);
}

// ---- the Review button under a result popup ----

std::optional<std::pair<double, double>> Obj_Review_button::place() const {
  Game& g = game();
  const Obj_Droplane_controller* c = droplane_controller(g);
  if (!c || !c->finished) return std::nullopt;
  const Obj_Popup_system* popup = g.first<Obj_Popup_system>();
  // only once the popup rests, so the button never slides over another one
  if (!popup || std::abs(popup->x - popup->goX) > 2 || std::abs(popup->y - popup->goY) > 2) return std::nullopt;
  const double half = popup->background != kNoSprite ? g.sprites().height(popup->background) / 2.0 : 150;
  return std::pair{popup->x, popup->y + half + 70};
}

void Obj_Review_button::on_step() {
  Game& g = game();
  const auto at = place();
  if (!at || !g.input().pointer_pressed()) return;
  if (std::hypot(g.mouse_gui_x() - at->first, g.mouse_gui_y() - at->second) >= 60) return;
  if (auto match = current_match_for_review(g)) {
    Script_Sound_Adapter_play(g, kSoundClick, 100, false);
    open_review(g, std::move(*match));
  }
}

void Obj_Review_button::on_draw_gui() {
  if (const auto at = place(); at && current_match_for_review(game())) analysis::draw_round_button(game(), at->first, at->second, 60, "Review");
}

// ---- Room_Review ----

void Obj_Review_controller::on_create() {
  Game& g = game();
  ReviewHandOver& hand = g.registration<ReviewHandOver>();
  if (hand.match) match = std::move(*hand.match);
  hand.match.reset();
  if (auto r = review_moves(analysis_solver(g), match.moves)) reviewed = std::move(*r);
  else match.moves.clear();
  // open on the mistake when there is one, else on the last move
  shown = static_cast<int>(reviewed.size());
  for (std::size_t i = 0; i < reviewed.size(); ++i)
    if (reviewed[i].mistake) shown = static_cast<int>(i) + 1;
}

void Obj_Review_controller::step(int delta) {
  shown = std::clamp(shown + delta, 0, static_cast<int>(reviewed.size()));
}

void Obj_Review_controller::on_step() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  const Input& in = g.input();
  if (analysis::left_for_menu(g, kMenuX, kMenuY)) return;
  if (analysis::pressed_within(g, kBackX, analysis::kStepY, kStepR) || in.key_pressed(kKeyLeft)) step(-1);
  if (analysis::pressed_within(g, kForwardX, analysis::kStepY, kStepR) || in.key_pressed(kKeyRight)) step(+1);
}

void Obj_Review_controller::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  using namespace analysis;
  draw_position(g, board_after(match, shown), kBoardX, kBoardY, kBoardW, kBoardH);
  draw_round_button(g, kMenuX, kMenuY, 56, "Menu");
  draw_round_button(g, kBackX, analysis::kStepY, kStepR, "< Back");
  draw_round_button(g, kForwardX, analysis::kStepY, kStepR, "Next >");
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.set_font(g.fonts().find(kFontTexts30));
  d.text(360, 170, "Review");
  d.set_font(g.fonts().find(kFontTexts20));
  d.text(360, 230, match.first_name + " (" + (match.first_piece == 1 ? "red" : "yellow") + ") against " +
                       match.second_name + " (" + (match.first_piece == 1 ? "yellow" : "red") + ")");
  if (reviewed.empty()) {
    d.text(360, 400, "This match cannot be reviewed");
    return;
  }
  d.text(360, analysis::kStepY, "Move " + std::to_string(shown) + " of " + std::to_string(reviewed.size()));
  if (match.order_rebuilt) d.text(360, 395, "Stored board: the moves in one order that builds it");
  if (shown == 0) {
    d.text(360, 330, reviewed[0].known ? "The empty board: the first player " + outcome_text(reviewed[0].before, 0)
                                       : "The empty board");
    return;
  }
  // the move just shown: who played it, where, and what it left the mover
  const ReviewedMove& m = reviewed[shown - 1];
  const std::string& mover = (shown - 1) % 2 == 0 ? match.first_name : match.second_name;
  const std::string value = m.known ? outcome_text(m.after, shown - 1) + " (score " + std::to_string(m.after) + ")"
                                    : "too early to tell";
  d.text(360, 285, mover + " played column " + std::to_string(m.column + 1) + ": " + value);
  if (m.mistake) {
    d.set_color(Color::hex(0xFF8A80));
    d.text(360, 322, "Mistake! Before it, " + outcome_text(m.before, shown - 1) + " (score " + std::to_string(m.before) +
                         ")");
    d.set_color(kWhite);
    if (m.better_column) {
      d.text(360, 358, "Better: column " + std::to_string(*m.better_column + 1));
      // the better column on the board as it stood before the mistake, marked by shape
      draw_column_mark(g, board_after(match, shown - 1), *m.better_column, kBoardX, kBoardY, kBoardW, kBoardH,
                       Color::hex(0x4CD964));
    }
    // and a cross over the stone that was the mistake
    const Board now = board_after(match, shown);
    int row = kRows - 1;
    while (row > 0 && now.cell(m.column, row) == 0) --row;
    const double cx = Script_Droplane_getRowX(m.column, kBoardX, kBoardW), cy = Script_Droplane_getArrowY(row, kBoardY, kBoardH);
    d.set_color(Color::hex(0xFF3B30));
    d.line_width(cx - 30, cy - 30, cx + 30, cy + 30, 10);
    d.line_width(cx - 30, cy + 30, cx + 30, cy - 30, 10);
    d.set_color(kWhite);
  } else {
    for (std::size_t i = 0; i < reviewed.size(); ++i)
      if (reviewed[i].mistake) {
        d.text(360, 322, "The first mistake: move " + std::to_string(i + 1));
        break;
      }
  }
}

}  // namespace dd
