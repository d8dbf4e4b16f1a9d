#pragma once
// Where things sit on the game screen's board: column and row centres, the landing point of
// a drop, the input zones, the drag hint's column boundaries and the winning mark. Pure
// arithmetic in room units; the board rectangle is given by its centre (X, Y) and size (W, H).

#include <optional>

#include "match/core/match_core.h"

namespace dd {

/// Size in pixels of the board picture; the holes are drawn where the formulas below put
/// the pieces, so the two must agree.
inline constexpr int kBoardImageWidth = 720;
inline constexpr int kBoardImageHeight = 700;
/// Size in pixels of a piece picture (square).
inline constexpr int kPieceImageSize = 84;
/// Width in pixels of the winning-mark picture.
inline constexpr int kWinImageWidth = 200;

/// x of a column's centre: X - W/2 + m + (column + 0.5) d, m = 20 W / bw, d = (W - 2m) / 7.
double Script_Droplane_getRowX(double column, double X, double W, double bw = kBoardImageWidth);
/// y of a (possibly fractional) row's pieces: Y - H/2 + n + (6 - row) e, n = 8.5 H / bh,
/// e = H/6 - 2n; row 0 is lowest on screen.
double Script_Droplane_getArrowY(double row, double Y, double H, double bh = kBoardImageHeight);
/// getArrowY of (r - 0.5) with r the column's lowest empty row; of 5.5 for a full column.
double Script_Droplane_getArrowY_top(const Board& board, int column, double Y, double H,
                                     double bh = kBoardImageHeight);
/// Where a drop into the column comes to rest: the centre of its lowest empty row (where the
/// settled piece is then drawn); the top row's centre for a full column.
double drop_landing_y(const Board& board, int column, double Y, double H, double bh = kBoardImageHeight);

/// An axis-aligned rectangle in room units.
struct ZoneRect {
  double left = 0, top = 0, width = 0, height = 0;
};
/// The press zone over the whole board.
ZoneRect press_zone_rect(double X, double Y, double W, double H);
/// The y at which a fall animation is created: Y - H/2 - W/7.
double press_zone_ypiece(double X, double Y, double W, double H);
/// Column zone a (0..6): left X - W/2 + m' + a d' + 1, width d' - 2, full height, with
/// m' = 10 W / bw and d' = (W - 2m') / 7.
ZoneRect column_zone_rect(int a, double X, double Y, double W, double H, double bw = kBoardImageWidth);

/// The drag hint's column boundary under pointer x, for a zone [left, left + width]: the
/// boundaries R - 21 - j c (R the right edge, c = (width - 42) / 7) while at least left + 20;
/// the first one that px is at or right of, with px left of R - 21. nullopt when none is.
std::optional<double> hint_boundary(double px, double left, double width);

/// Placement of the winning mark: at the first cell's centre, scaled along the line to the
/// fourth cell's centre, turned to it.
struct WinMark {
  double x = 0, y = 0;
  double scale = 1;  ///< both image scales: (distance + 100) / image width
  double angle = 0;  ///< degrees counter-clockwise, screen y growing downward
};
/// The mark for a found four; nullopt for [0].
std::optional<WinMark> win_mark_for(const WinResult& win, double X, double Y, double W, double H,
                                    double win_image_width = kWinImageWidth);

}  // namespace dd
