/*
 * Replays move strings into boards and draws them, and gives the screens their shared room setup
 * and press tests. A move string becomes a Board through board_after, which draw_position and
 * draw_column_mark then turn into pictures using the same X, Y, W, H, so marks line up with stones
 * only if both get equal values. X and Y are the board's centre. The drawing functions set colour,
 * alpha, font and alignment on the game's one Draw and do not restore them.
 */
#include "cpu/analysis/board_draw.h"

#include <cmath>

#include "match/core/board_geometry.h"
#include "match/screen/match_screen.h"
#include "match/screen/rooms.h"
#include "ui/popup/popup.h"
#include "ui/view_scaling.h"

namespace dd::analysis {

// Even indexes get first_piece and odd ones 3 - first_piece, which swaps 1 and 2. A count beyond
// the string is cut to its length. Each AddPiece result is dereferenced unchecked, so a move that
// cannot be played must not get here.
Board board_after(const std::string& moves, std::size_t count, int first_piece) {
  Board b;
  for (std::size_t i = 0; i < count && i < moves.size(); ++i)
    b = *Script_Droplane_AddPiece(b, moves[i] - '1', i % 2 == 0 ? first_piece : 3 - first_piece);
  return b;
}

void draw_position(Game& game, const Board& board, double X, double Y, double W, double H) {
  Draw& d = game.draw();
  const SpriteId p1 = game.sprites().find(kSpritePieceP1), p2 = game.sprites().find(kSpritePieceP2);
  for (int column = 0; column < kColumns; ++column)
    for (int row = 0; row < kRows; ++row)
      if (const int v = board.cell(column, row))
        d.sprite(v == 1 ? p1 : p2, 0, Script_Droplane_getRowX(column, X, W), Script_Droplane_getArrowY(row, Y, H));
  // Drawn last so that the board picture covers the stones' edges.
  d.sprite_stretched(game.sprites().find(kSpriteBoard), 0, X - W / 2, Y - H / 2, W, H);
}

void draw_column_mark(Game& game, const Board& board, int column, double X, double Y, double W, double H, Color color) {
  Draw& d = game.draw();
  const double cx = Script_Droplane_getRowX(column, X, W), top = Y - H / 2;
  d.set_color(color);
  d.set_alpha(1);
  // the arrow: a stem and a head pointing down at the column
  d.rectangle(cx - 9, top - 78, cx + 9, top - 40, false);
  // The head starts 2 units above the stem's end, so no gap shows between them.
  d.triangle(cx - 30, top - 42, cx + 30, top - 42, cx, top - 6, false);
  d.set_color(kWhite);
  d.triangle(cx - 30, top - 42, cx + 30, top - 42, cx, top - 6, true);
  // the ring on the cell the stone would land in
  const int row = Script_Droplane_RowDeep(board, column);
  // A negative row gets no ring; the arrow is still drawn.
  if (row >= 0) {
    const double cy = Script_Droplane_getArrowY(row, Y, H);
    d.set_color(color);
    // Six outlines with radii 46 down to 41 make one thick ring.
    for (double w = 0; w < 6; w += 1) d.circle(cx, cy, 46 - w, true);
  }
  d.set_color(kWhite);
}

void draw_round_button(Game& game, double x, double y, double r, const std::string& label) {
  Draw& d = game.draw();
  d.set_alpha(1);
  d.set_color(Color::hex(0x2F6FD6));
  d.circle(x, y, r, false);
  d.set_color(kWhite);
  d.circle(x, y, r, true);
  d.set_font(game.fonts().find(kFontTexts20));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text(x, y, label);
}

// Zones are widened by one unit on each side; where two overlap, the lower column wins.
int column_at(double room_x, double X, double W) {
  for (int c = 0; c < kColumns; ++c) {
    const ZoneRect z = column_zone_rect(c, X, 0, W, 0);
    if (room_x >= z.left - 1 && room_x < z.left + z.width + 1) return c;
  }
  return -1;
}

void add_analysis_room(Game& game, const std::string& name, const std::string& title, const std::function<void(Game&)>& setup) {
  RoomDef room;
  room.name = name;
  room.title = title;
  room.width = 720;
  room.height = 1280;
  room.background = Color::hex(0x1B1F3B);
  // Captures setup by value, because the room keeps this function after add_analysis_room returns.
  room.setup = [setup](Game& g) {
    if (!g.exists<Obj_viewController>()) g.create<Obj_viewController>(0, 0, 0);
    setup(g);
  };
  game.add_room(std::move(room));
}

bool pressed_within(Game& game, double x, double y, double r) {
  return game.input().pointer_pressed() && std::hypot(game.mouse_x() - x, game.mouse_y() - y) < r;
}

bool left_for_menu(Game& game, double menu_x, double menu_y) {
  const Input& in = game.input();
  if (!in.key_pressed(kKeyEscape) && !in.key_pressed(kKeyBack) && !pressed_within(game, menu_x, menu_y, 56)) return false;
  game.room_goto(kRoomMenu);
  return true;
}

}  // namespace dd::analysis
