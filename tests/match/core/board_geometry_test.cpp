#include <cmath>

#include <gtest/gtest.h>

#include "match/core/board_geometry.h"

namespace dd {
namespace {

// The board rectangle the game uses: centred at (360, 1000), 720 x 700, over a 720 x 700 picture.
constexpr double kX = 360, kY = 1000, kW = 720, kH = 700;

TEST(BoardGeometry, ColumnAndRowCentres) {
  struct Case {
    double column_or_row;
    double x, y;
  };
  // m = 20, d = 680 / 7; n = 8.5, e = 700/6 - 17.
  const double d = 680.0 / 7, e = 700.0 / 6 - 17;
  const Case cases[] = {
      {0, 20 + 0.5 * d, 650 + 8.5 + 6 * e},
      {3, 20 + 3.5 * d, 650 + 8.5 + 3 * e},
      {6, 20 + 6.5 * d, 650 + 8.5 + 0 * e},
      {5.5, 20 + 6 * d, 650 + 8.5 + 0.5 * e},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Script_Droplane_getRowX(c.column_or_row, kX, kW), c.x, 1e-9) << c.column_or_row;
    EXPECT_NEAR(Script_Droplane_getArrowY(c.column_or_row, kY, kH), c.y, 1e-9) << c.column_or_row;
  }
  // The centre column sits on the board's centre; row 0 is lowest on screen.
  EXPECT_NEAR(Script_Droplane_getRowX(3, kX, kW), kX, 1e-9);
  EXPECT_GT(Script_Droplane_getArrowY(0, kY, kH), Script_Droplane_getArrowY(5, kY, kH));
  // On a picture of another size the frame margins scale with it.
  EXPECT_NEAR(Script_Droplane_getRowX(0, 0, 700, 350), -350 + 40 + 620.0 / 14, 1e-9);
}

TEST(BoardGeometry, LandingRowFollowsTheColumnHeight) {
  const Board board = *board_from_drawing(
      "2......"
      "1......"
      "2......"
      "1......"
      "2......"
      "1.1....");
  const double e = 700.0 / 6 - 17;
  // A full column gives row 5.5; an empty one row -0.5; one piece gives row 0.5.
  EXPECT_NEAR(Script_Droplane_getArrowY_top(board, 0, kY, kH), Script_Droplane_getArrowY(5.5, kY, kH), 1e-9);
  EXPECT_NEAR(Script_Droplane_getArrowY_top(board, 1, kY, kH), Script_Droplane_getArrowY(-0.5, kY, kH), 1e-9);
  EXPECT_NEAR(Script_Droplane_getArrowY_top(board, 2, kY, kH), Script_Droplane_getArrowY(0.5, kY, kH), 1e-9);
  // The drop comes to rest on the centre of the landing row, half a row above getArrowY_top.
  EXPECT_NEAR(drop_landing_y(board, 2, kY, kH), Script_Droplane_getArrowY(1, kY, kH), 1e-9);
  EXPECT_NEAR(drop_landing_y(board, 2, kY, kH), Script_Droplane_getArrowY_top(board, 2, kY, kH) - e / 2, 1e-9);
}

TEST(BoardGeometry, ZonesCoverTheBoardWithTwoUnitGaps) {
  const ZoneRect press = press_zone_rect(kX, kY, kW, kH);
  EXPECT_DOUBLE_EQ(press.left, 0);
  EXPECT_DOUBLE_EQ(press.top, 650);
  EXPECT_DOUBLE_EQ(press.width, 720);
  EXPECT_DOUBLE_EQ(press.height, 700);
  EXPECT_NEAR(press_zone_ypiece(kX, kY, kW, kH), 650 - 720.0 / 7, 1e-9);
  const double d = 700.0 / 7;  // m' = 10
  for (int a = 0; a < 7; ++a) {
    const ZoneRect z = column_zone_rect(a, kX, kY, kW, kH);
    EXPECT_NEAR(z.left, 10 + a * d + 1, 1e-9) << a;
    EXPECT_NEAR(z.width, d - 2, 1e-9) << a;
    EXPECT_DOUBLE_EQ(z.top, 650);
    EXPECT_DOUBLE_EQ(z.height, 700);
    // Each column's piece centre lies inside its own zone.
    const double cx = Script_Droplane_getRowX(a, kX, kW);
    EXPECT_GT(cx, z.left);
    EXPECT_LT(cx, z.left + z.width);
    if (a > 0) {
      const ZoneRect prev = column_zone_rect(a - 1, kX, kY, kW, kH);
      EXPECT_NEAR(z.left - (prev.left + prev.width), 2, 1e-9) << a;
    }
  }
}

TEST(BoardGeometry, HintBoundaryPerColumnAndNoneNearTheEdges) {
  // Zone 0..720: c = 678 / 7, boundaries 699 - j c while at least 20 (j = 0..7).
  const double c = 678.0 / 7;
  struct Case {
    double px;
    std::optional<double> boundary;
  };
  const Case cases[] = {
      {710, std::nullopt},        // within 21 of the right edge
      {699, std::nullopt},        // at R - 21: not left of it
      {698.9, 699 - c},           // just left of R - 21
      {699 - c, 699 - c},         // on a boundary
      {699 - c - 0.1, 699 - 2 * c},
      {699 - 6 * c, 699 - 6 * c},
      {50, 699 - 7 * c},          // the last boundary, 21: at least left + 20
      {21, 699 - 7 * c},
      {20.9, std::nullopt},       // within 21 of the left edge
  };
  for (const Case& k : cases) EXPECT_EQ(hint_boundary(k.px, 0, 720), k.boundary) << k.px;
  // Dragging from right to left meets seven different boundaries.
  std::optional<double> last;
  int changes = 0;
  for (double px = 698; px > 0; px -= 3) {
    auto b = hint_boundary(px, 0, 720);
    if (b && b != last) ++changes;
    if (b) last = b;
  }
  EXPECT_EQ(changes, 7);
}

TEST(BoardGeometry, WinningMarkRunsFromTheFirstToTheFourthCell) {
  const double d = 680.0 / 7, e = 700.0 / 6 - 17;
  struct Case {
    const char* name;
    WinResult win;
    double length, angle;
  };
  const Case cases[] = {
      {"horizontal", {1, {1, 2, 3, 4}, {0, 0, 0, 0}}, 3 * d, 0},
      {"vertical", {1, {2, 2, 2, 2}, {0, 1, 2, 3}}, 3 * e, 90},
      {"rising", {1, {0, 1, 2, 3}, {0, 1, 2, 3}}, std::hypot(3 * d, 3 * e), std::atan2(3 * e, 3 * d) * 180 / M_PI},
      {"falling", {1, {0, 1, 2, 3}, {5, 4, 3, 2}}, std::hypot(3 * d, 3 * e), -std::atan2(3 * e, 3 * d) * 180 / M_PI},
  };
  for (const Case& c : cases) {
    const auto mark = win_mark_for(c.win, kX, kY, kW, kH);
    ASSERT_TRUE(mark) << c.name;
    EXPECT_NEAR(mark->x, Script_Droplane_getRowX(c.win.columns[0], kX, kW), 1e-9) << c.name;
    EXPECT_NEAR(mark->y, Script_Droplane_getArrowY(c.win.rows[0], kY, kH), 1e-9) << c.name;
    EXPECT_NEAR(mark->scale * kWinImageWidth, c.length + 100, 1e-9) << c.name;
    EXPECT_NEAR(mark->angle, c.angle, 1e-9) << c.name;
  }
  EXPECT_FALSE(win_mark_for(WinResult{}, kX, kY, kW, kH));
}

}  // namespace
}  // namespace dd
