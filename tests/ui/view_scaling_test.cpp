/*
 * Checks the view maths on plain values, with no game or window behind it. A test fills a
 * FitframeFields, fitframe_refresh_fields works out its size and offsets for a window and a room,
 * and fitframe_view turns the result into the visible rectangle. The refresh reads the size
 * already in the fields when the mode is "safeZone", so the order of refreshes matters there. The
 * last test covers the conversions between that rectangle and GUI coordinates.
 */
#include <gtest/gtest.h>

#include "ui/view_math.h"

namespace dd {
namespace {

// Anchors the frame on the room's centre with alignment 1 on both axes. W and H must start at the
// room's size, because the safe zone grows from them.
FitframeFields safe_zone(double room_w, double room_h) {
  FitframeFields f;
  f.x = room_w / 2;
  f.y = room_h / 2;
  f.alignH = 1;
  f.alignV = 1;
  f.fixed = "safeZone";
  f.W = room_w;
  f.H = room_h;
  return f;
}

TEST(ViewScaling, SafeZoneKeepsTheRoomVisibleAndCentredOnThreeWindowShapes) {
  struct Case {
    const char* name;
    double window_w, window_h;
    ViewRect view;
  };
  // The side that would be cut off grows: 720 * 2400 / 1080 = 1600 high for the tall window, 1280
  // * 1600 / 1000 = 2048 wide for the wide one.
  const Case cases[] = {
      {"same shape as the room", 360, 640, {0, 0, 720, 1280}},
      // A tall phone: the width stays, the height grows equally up and down.
      {"tall", 1080, 2400, {0, -(1600 - 1280) / 2.0, 720, 1600}},
      // A wide window: the height stays, the width grows equally left and right.
      {"wide", 1600, 1000, {-(2048 - 720) / 2.0, 0, 2048, 1280}},
  };
  for (const Case& c : cases) {
    FitframeFields f = safe_zone(720, 1280);
    ASSERT_TRUE(fitframe_refresh_fields(f, c.window_w, c.window_h, 720, 1280)) << c.name;
    const ViewRect v = fitframe_view(f);
    EXPECT_NEAR(v.x, c.view.x, 1e-9) << c.name;
    EXPECT_NEAR(v.y, c.view.y, 1e-9) << c.name;
    EXPECT_NEAR(v.w, c.view.w, 1e-9) << c.name;
    EXPECT_NEAR(v.h, c.view.h, 1e-9) << c.name;
    // Equal proportions mean the picture is not stretched.
    EXPECT_NEAR(v.w / v.h, c.window_w / c.window_h, 1e-12) << c.name;
    // The room's centre stays the view's centre.
    EXPECT_NEAR(v.x + v.w / 2, 360, 1e-9) << c.name;
    EXPECT_NEAR(v.y + v.h / 2, 640, 1e-9) << c.name;
  }
}

TEST(ViewScaling, ASafeZoneRefreshedAgainStartsFromTheGrownArea) {
  FitframeFields f = safe_zone(720, 1280);
  ASSERT_TRUE(fitframe_refresh_fields(f, 1000, 1000, 720, 1280));  // grows to 1280 x 1280
  EXPECT_DOUBLE_EQ(f.W, 1280);
  // The window has the room's shape again, yet the view does not return to 720 x 1280: it starts
  // from 1280 x 1280 and becomes about 2275.6 high. To begin from the room, W and H have to be set
  // again first.
  ASSERT_TRUE(fitframe_refresh_fields(f, 720, 1280, 720, 1280));  // keeps the width, grows the height
  EXPECT_DOUBLE_EQ(f.W, 1280);
  EXPECT_NEAR(f.H, 1280 * 1280 / 720.0, 1e-9);
}

TEST(ViewScaling, FixedModesAndAlignments) {
  struct Case {
    const char* fixed;
    double fixed_value;
    int align_h, align_v;
    ViewRect view;  // anchor at (100, 200), window 2:1
  };
  // With a 2:1 window the free side is half the fixed width or twice the fixed height. Alignment 0
  // starts the view at the anchor, 1 moves it back by half its size and 2 by all of it; the last
  // two rows show that the axes are independent.
  const Case cases[] = {
      {"roomW", 0, 0, 0, {100, 200, 720, 360}},
      {"roomH", 0, 0, 0, {100, 200, 2560, 1280}},
      {"customW", 400, 1, 1, {100 - 200, 200 - 100, 400, 200}},
      {"customH", 300, 2, 2, {100 - 600, 200 - 300, 600, 300}},
      {"customW", 400, 2, 0, {100 - 400, 200, 400, 200}},
      {"customW", 400, 0, 2, {100, 200 - 200, 400, 200}},
  };
  for (const Case& c : cases) {
    FitframeFields f;
    f.x = 100;
    f.y = 200;
    f.fixed = c.fixed;
    f.fixed_value = c.fixed_value;
    f.alignH = c.align_h;
    f.alignV = c.align_v;
    ASSERT_TRUE(fitframe_refresh_fields(f, 800, 400, 720, 1280)) << c.fixed;
    const ViewRect v = fitframe_view(f);
    EXPECT_DOUBLE_EQ(v.x, c.view.x) << c.fixed << " " << c.align_h << c.align_v;
    EXPECT_DOUBLE_EQ(v.y, c.view.y) << c.fixed << " " << c.align_h << c.align_v;
    EXPECT_DOUBLE_EQ(v.w, c.view.w) << c.fixed;
    EXPECT_DOUBLE_EQ(v.h, c.view.h) << c.fixed;
  }
}

TEST(ViewScaling, AnUnknownModeChangesNothingAndABadAlignmentKeepsTheOffsets) {
  FitframeFields f;
  f.fixed = "customW";
  f.fixed_value = 300;
  ASSERT_TRUE(fitframe_refresh_fields(f, 300, 600, 720, 1280));
  f.fixed = "width";
  // A refresh that went through would have made the view 300 x 300 for this square window, so the
  // old 300 x 600 proves that nothing was written.
  EXPECT_FALSE(fitframe_refresh_fields(f, 100, 100, 720, 1280));
  EXPECT_DOUBLE_EQ(f.W, 300);
  EXPECT_DOUBLE_EQ(f.H, 600);
  f.fixed = "customW";
  f.alignH = 1;
  f.alignV = 1;
  ASSERT_TRUE(fitframe_refresh_fields(f, 300, 600, 720, 1280));
  // The index is alignH + 3 * alignV, here 1 + 9. The refresh still succeeds and sizes the view,
  // and the offsets stay at minus half of 300 x 600 from the call before.
  f.alignV = 3;  // index 10 lies outside the table
  ASSERT_TRUE(fitframe_refresh_fields(f, 300, 600, 720, 1280));
  EXPECT_DOUBLE_EQ(f.offsetX, -150);
  EXPECT_DOUBLE_EQ(f.offsetY, -300);
}

TEST(ViewScaling, GuiConversionsRoundTrip) {
  const ViewRect view{-40, -160, 800, 1600};
  for (double gx : {0.0, 13.5, 400.0, 719.0}) {
    const double x = view_x_from_gui(view, 720, gx);
    EXPECT_NEAR(view_x_to_gui(view, 720, x), gx, 1e-9);
  }
  for (double gy : {0.0, 77.7, 1440.0}) {
    const double y = view_y_from_gui(view, 1440, gy);
    EXPECT_NEAR(view_y_to_gui(view, 1440, y), gy, 1e-9);
  }
  // The view is 800 wide on a GUI of 400, so each GUI unit is 2 room units and 200 lands 400 right
  // of the view's left edge.
  EXPECT_DOUBLE_EQ(view_x_from_gui(view, 400, 200), -40 + 400);
  EXPECT_DOUBLE_EQ(view_y_to_gui(view, 1600, -160), 0);
}

}  // namespace
}  // namespace dd
