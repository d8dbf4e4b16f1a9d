#pragma once
// Internal: drawing a position and the column marks on the review and puzzle screens, and
// the round text buttons they share.

#include <functional>
#include <string>

#include "match/core/match_core.h"
#include "runtime/game.h"

namespace dd::analysis {

/// Board of the review and puzzle screens: centre and size in room units.
inline constexpr double kBoardX = 360, kBoardY = 820, kBoardW = 720, kBoardH = 700;
/// The row of step buttons under the board.
inline constexpr double kStepY = 1225;
/// Adds a plain room of the design size (720 x 1280) in the game screen's colour.
void add_analysis_room(Game& game, const std::string& name, const std::string& title, const std::function<void(Game&)>& setup);

/// The board after the first `count` of the moves ('1'..'7', valid), the first stone of
/// piece `first_piece` (1 or 2) and the pieces taking turns.
Board board_after(const std::string& moves, std::size_t count, int first_piece = 1);
/// The stones of the board behind the board picture (its holes are see-through).
void draw_position(Game& game, const Board& board, double X, double Y, double W, double H);
/// The mark of a column to play: a downward arrow above the board and a ring on the cell
/// the stone would take, so that it reads without colour.
void draw_column_mark(Game& game, const Board& board, int column, double X, double Y, double W, double H, Color color);
/// A round button with a short label, room units.
void draw_round_button(Game& game, double x, double y, double r, const std::string& label);
/// The column (0..6) of the board under room x, or -1.
int column_at(double room_x, double X, double W);
/// True when the pointer was pressed this frame within r of (x, y), room units.
bool pressed_within(Game& game, double x, double y, double r);
/// Escape, a phone's back key or the menu button (round, radius 56, at x, y) pressed: goes to the
/// menu and answers true.
bool left_for_menu(Game& game, double menu_x, double menu_y);

}  // namespace dd::analysis
