/*
 * Maps board cells and the board's on-screen rectangle to piece positions, input zones and the
 * winning mark. One linear map for columns and one for rows place the pieces; the drop and mark
 * helpers feed them a row read from the board or the cells of a found four. No state is kept
 * between calls.
 */
#include "match/core/board_geometry.h"

#include <cmath>
#include <numbers>

namespace dd {

double Script_Droplane_getRowX(double column, double X, double W, double bw) {
  const double m = 20 * W / bw;
  const double d = (W - 2 * m) / 7;
  return X - W / 2 + m + (column + 0.5) * d;
}

double Script_Droplane_getArrowY(double row, double Y, double H, double bh) {
  const double n = 8.5 * H / bh;
  const double e = H / 6 - 2 * n;
  return Y - H / 2 + n + (6 - row) * e;
}

double Script_Droplane_getArrowY_top(const Board& board, int column, double Y, double H, double bh) {
  const int r = Script_Droplane_RowDeep(board, column);
  // A full column counts as r = 6, hence 5.5; an empty one gives -0.5, half a step below row 0.
  return Script_Droplane_getArrowY(r < 0 ? 5.5 : r - 0.5, Y, H, bh);
}

double drop_landing_y(const Board& board, int column, double Y, double H, double bh) {
  const int r = Script_Droplane_RowDeep(board, column);
  return Script_Droplane_getArrowY(r < 0 ? kRows - 1 : r, Y, H, bh);
}

ZoneRect press_zone_rect(double X, double Y, double W, double H) { return {X - W / 2, Y - H / 2, W, H}; }

double press_zone_ypiece(double X, double Y, double W, double H) { return Y - H / 2 - W / 7; }

ZoneRect column_zone_rect(int a, double X, double Y, double W, double H, double bw) {
  // Half the margin used for piece centres, so at W = bw = 720 zones step by 100, pieces by about
  // 97.1.
  const double m = 10 * W / bw;
  const double d = (W - 2 * m) / 7;
  return {X - W / 2 + m + a * d + 1, Y - H / 2, d - 2, H};
}

std::optional<double> hint_boundary(double px, double left, double width) {
  const double right = left + width;
  const double c = (width - 42) / 7;
  // The negated test also refuses a NaN px; with c at 0 the boundary would never move and the loop
  // could run forever.
  if (!(px < right - 21) || c <= 0) return std::nullopt;
  for (int j = 0;; ++j) {
    // For left 0 and width 742, c is 100: boundaries run 721, 621 down to 21, and px 650 yields
    // 621.
    const double boundary = right - 21 - j * c;
    if (boundary < left + 20) return std::nullopt;
    if (px >= boundary) return boundary;
  }
}

std::optional<WinMark> win_mark_for(const WinResult& win, double X, double Y, double W, double H,
                                    double win_image_width) {
  if (!win.found) return std::nullopt;
  const double ax = Script_Droplane_getRowX(win.columns[0], X, W);
  const double ay = Script_Droplane_getArrowY(win.rows[0], Y, H);
  const double bx = Script_Droplane_getRowX(win.columns[3], X, W);
  const double by = Script_Droplane_getArrowY(win.rows[3], Y, H);
  const double dist = std::hypot(bx - ax, by - ay);
  WinMark mark;
  mark.x = ax;
  mark.y = ay;
  mark.scale = (dist + 100) / win_image_width;
  // Negating the y difference makes a vertical four, listed bottom up, come out as 90.
  mark.angle = std::atan2(-(by - ay), bx - ax) * 180.0 / std::numbers::pi;
  return mark;
}

}  // namespace dd
