#include <cstdlib>

#include "art/match/match_art.h"
#include "tests/match/screen/match_fixture.h"
#include "ui/view_scaling.h"

namespace dd::test {
namespace {

using GameScreenView = MatchScreen;

// Writes a screenshot when DD_SCREENSHOT_DIR names a folder (for looking at the screen).
void maybe_screenshot(Game& g, const std::string& name) {
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) g.save_screenshot(std::string(dir) + "/" + name + ".png");
}

TEST_F(GameScreenView, FitsTheRoomIntoThreeWindowShapes) {
  struct Case {
    const char* name;
    int w, h;
    double left, top, width, height;
  };
  const Case cases[] = {
      // The room is 720 x 1400: a 720 x 1280 window is relatively wider, so the height stays.
      {"portrait", 720, 1280, -(787.5 - 720) / 2, 0, 787.5, 1400},
      {"tall", 540, 1200, 0, -(1600 - 1400) / 2.0, 720, 1600},
      {"wide", 1280, 720, -(1400 * 16.0 / 9 - 720) / 2, 0, 1400 * 16.0 / 9, 1400},
  };
  for (const Case& c : cases) {
    make_game(c.w, c.h);
    launch(Scr_Droplane_init("u1", "Guess", "u1", "u1").dump());
    Game& g = *game_;
    test::tick_frames(g, 31);
    EXPECT_NEAR(Fitframe_getLeft(), c.left, 1e-6) << c.name;
    EXPECT_NEAR(Fitframe_getTop(), c.top, 1e-6) << c.name;
    EXPECT_NEAR(Fitframe_getWidth(), c.width, 1e-6) << c.name;
    EXPECT_NEAR(Fitframe_getHeight(), c.height, 1e-6) << c.name;
    EXPECT_NEAR(g.gui_width(), c.width, 1e-6) << c.name;
    EXPECT_NEAR(g.gui_height(), c.height, 1e-6) << c.name;
    EXPECT_DOUBLE_EQ(Fitframe_getX(), 360);
    EXPECT_DOUBLE_EQ(Fitframe_getY(), 700);
    // One GUI unit is one room unit, with GUI (0, 0) at the view's top-left corner.
    EXPECT_NEAR(Script_X_toGUI(360), 360 - c.left, 1e-6) << c.name;
    EXPECT_NEAR(Script_Y_fromGUI(0), c.top, 1e-6) << c.name;
    // The board still takes presses where its columns are drawn.
    for (int column : {0, 6}) play(column);
    maybe_screenshot(g, std::string("mid_match_") + c.name);
    tap_column(1);
    test::tick_frames(g, 24);
    maybe_screenshot(g, std::string("drop_") + c.name);
    settle();
    for (int column : {6, 2, 5}) play(column);
    play(3);  // the user's 0, 1, 2, 3 on the bottom row
    EXPECT_EQ(controller().finished, 1) << c.name << "\n" << board_to_drawing(controller().Droplane_Matriz);
    test::tick_frames(g, 40);
    EXPECT_TRUE(g.exists<Obj_Popup_winner_vsGuess>()) << c.name;
    EXPECT_TRUE(g.exists<Obj_Droplane_Win>()) << c.name;
    maybe_screenshot(g, std::string("result_") + c.name);
  }
}

TEST_F(GameScreenView, AWindowResizedDuringAMatchIsFittedAtOnceSoPiecesStayRound) {
  launch(Scr_Droplane_init("u1", "Guess", "u1", "u1").dump());
  Game& g = *game_;
  test::tick_frames(g, 31);
  play(3);
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{500, 1300}, std::pair{900, 900}}) {
    g.set_window_size(w, h);
    test::tick_frames(g, 1);
    // One room unit is as wide as it is tall on screen: the view has the window's shape.
    EXPECT_NEAR(Fitframe_getWidth() / Fitframe_getHeight(), double(w) / h, 1e-9) << w << "x" << h;
    EXPECT_NEAR(g.gui_width(), Fitframe_getWidth(), 1e-9);
    // The whole room stays in view, centred.
    EXPECT_LE(Fitframe_getLeft(), 0);
    EXPECT_GE(Fitframe_getRight(), 720);
    EXPECT_NEAR(Fitframe_getTop() + Fitframe_getHeight() / 2, 700, 1e-9);
    maybe_screenshot(g, "resized_" + std::to_string(w) + "x" + std::to_string(h));
  }
  // Play goes on where the columns are now drawn.
  play(4);
  EXPECT_EQ(pieces(), 2);
}

TEST(MatchArt, TheBoardIsSeeThroughExactlyWherePiecesSit) {
  const PixelFrame board = make_board_picture();
  ASSERT_EQ(board.width, kBoardImageWidth);
  ASSERT_EQ(board.height, kBoardImageHeight);
  auto alpha = [&](double x, double y) { return board.rgba[int(y) * board.width + int(x)] & 0xFF; };
  for (int c = 0; c < kColumns; ++c) {
    for (int r = 0; r < kRows; ++r) {
      const double x = Script_Droplane_getRowX(c, kBoardImageWidth / 2.0, kBoardImageWidth);
      const double y = Script_Droplane_getArrowY(r, kBoardImageHeight / 2.0, kBoardImageHeight);
      EXPECT_EQ(alpha(x, y), 0u) << c << "," << r;
      EXPECT_EQ(alpha(x + 30, y), 0u) << c << "," << r;
      // Between neighbouring holes the board is solid.
      if (c < kColumns - 1) {
        const double right = Script_Droplane_getRowX(c + 1, kBoardImageWidth / 2.0, kBoardImageWidth);
        EXPECT_EQ(alpha((x + right) / 2, y), 255u) << c << "," << r;
      }
    }
  }
  // A piece fills most of its hole: the piece is opaque 36 pixels out from its centre.
  const PixelFrame piece = make_piece_picture(palette::kCoral);
  EXPECT_EQ(piece.rgba[(kPieceImageSize / 2) * kPieceImageSize + kPieceImageSize / 2 + 36] & 0xFF, 255u);
  EXPECT_EQ(piece.rgba[0] & 0xFF, 0u);
}

}  // namespace
}  // namespace dd::test
