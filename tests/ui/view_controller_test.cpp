/*
 * Checks the safe-zone frame, the camera and window resizing in a headless game, then the pixels
 * of one drawing helper. Each test gets a fresh fixture, so a resized window does not carry over.
 * The Fitframe_ calls take no game argument, so they rely on the fixture's game being current.
 */
#include "tests/support/ui_game.h"
#include "ui/draw_utils.h"

namespace dd::test {
namespace {

using ViewController = UiGame;

TEST_F(ViewController, RebuildsTheSafeZoneAndSizesTheScreenLayerAtEveryRoomStart) {
  EXPECT_EQ(g().fps(), 30);
  EXPECT_EQ(g().count<Obj_Fitframe>(), 1);
  EXPECT_DOUBLE_EQ(Fitframe_getWidth(), 720);
  EXPECT_DOUBLE_EQ(Fitframe_getHeight(), 1280);
  g().set_window_size(720, 1600);
  g().room_restart();
  test::tick_frames(g(), 1);
  EXPECT_EQ(g().count<Obj_Fitframe>(), 1);
  EXPECT_DOUBLE_EQ(Fitframe_getWidth(), 720);
  EXPECT_DOUBLE_EQ(Fitframe_getHeight(), 1600);
  // The middle stays at 640 and half of 1600 is 800, so the edges are 640 - 800 = -160 and 640 +
  // 800 = 1440.
  EXPECT_DOUBLE_EQ(Fitframe_getTop(), -160);
  EXPECT_DOUBLE_EQ(Fitframe_getBottom(), 1440);
  EXPECT_DOUBLE_EQ(Fitframe_getMiddle(), 640);
  EXPECT_DOUBLE_EQ(g().gui_height(), 1600);
  EXPECT_DOUBLE_EQ(Script_Y_fromGUI(160), 0);
}

TEST_F(ViewController, MoveKeepsTheSizeAndAnUnknownModeKeepsTheCamera) {
  Fitframe_customWidth(100, 100, 0, 0, 360);
  EXPECT_DOUBLE_EQ(Fitframe_getWidth(), 360);
  EXPECT_DOUBLE_EQ(Fitframe_getHeight(), 640);
  Fitframe_move(-50, 20);
  EXPECT_DOUBLE_EQ(Fitframe_getLeft(), -50);
  EXPECT_DOUBLE_EQ(Fitframe_getTop(), 20);
  EXPECT_DOUBLE_EQ(Fitframe_getWidth(), 360);
  // The anchor stays at (-50, 20); the right and bottom edges now lie on it instead of the left
  // and top.
  Fitframe_align(2, 2);
  EXPECT_DOUBLE_EQ(Fitframe_getRight(), -50);
  EXPECT_DOUBLE_EQ(Fitframe_getBottom(), 20);
  Fitframe_resize(720);
  EXPECT_DOUBLE_EQ(Fitframe_getWidth(), 720);
  EXPECT_DOUBLE_EQ(Fitframe_getFixedValue(), 720);
  const Camera before = g().camera();
  fitframe_scaler()->f.fixed = "width";
  Fitframe_refresh();
  EXPECT_DOUBLE_EQ(g().camera().x, before.x);
  EXPECT_DOUBLE_EQ(g().camera().w, before.w);
}

TEST_F(ViewController, HostResizeTakesOnlyCompleteSizes) {
  // In turn: no JSON, an array, a missing y, and a width given as a string.
  for (const char* bad : {"not json", "[1]", R"({"w":300,"h":200,"x":0})", R"({"w":"300","h":200,"x":0,"y":0})"}) {
    Fitframe_onHostResize(bad);
    EXPECT_EQ(g().window_width(), 720) << bad;
  }
  Fitframe_onHostResize(R"({"w":500,"h":400,"x":10,"y":20})");
  EXPECT_EQ(g().window_width(), 500);
  EXPECT_EQ(g().window_height(), 400);
}

TEST_F(ViewController, CircleCurveDrawsInTheCurrentColour) {
  // A filled quarter sector and a quarter band, drawn into a surface.
  Draw& d = g().draw();
  const SurfaceId s = d.surface_create(200, 200);
  ASSERT_TRUE(d.surface_set_target(s));
  d.set_color(kRed);
  // (150, 50) is about 70.7 from the centre, short of the 80 where a band 20 wide about radius 90
  // would begin, so red there proves the sector is filled.
  draw_circle_curve(100, 100, 90, 32, 0, 90, 20, 0);
  draw_circle_curve(100, 100, 50, 1, 180, 90, 10, 1);  // a band with B raised to 3
  d.surface_reset_target();
  const PixelFrame px = d.surface_pixels(s);
  // Alpha is the lowest byte: >> 8 leaves the colour, and & 0xFF gives 0 where nothing was drawn.
  auto at = [&](int x, int y) { return px.rgba[y * 200 + x]; };
  EXPECT_EQ(at(150, 50) >> 8, 0xFF0000u);  // the sector: upper-right quarter, radius 100
  EXPECT_EQ(at(150, 150) & 0xFF, 0u);      // lower-right: neither shape
  EXPECT_EQ(at(52, 100) >> 8, 0xFF0000u);  // the band, radius 45..55, from left to down
  EXPECT_EQ(at(97, 152) >> 8, 0xFF0000u);
  EXPECT_EQ(at(70, 130) & 0xFF, 0u);       // inside the band's inner radius
  EXPECT_EQ(at(50, 150) & 0xFF, 0u);       // outside its outer radius
  d.surface_free(s);
}

}  // namespace
}  // namespace dd::test
