// Piece marks, high contrast and reduced motion on the game screen of a friend match.
#include <cstdlib>
#include <string>

#include "base/contrast.h"
#include "runtime/config/settings.h"
#include "store/access.h"
#include "store/profile.h"
#include "tests/match/screen/match_fixture.h"

namespace dd::test {
namespace {

class Access : public MatchScreen {
 protected:
  /// Saves a profile holding only the given settings, as the settings popup would.
  void store(const ProtectedMap& settings) { ASSERT_TRUE(save_profile(*game_, settings)); }
  void start_friend_match() {
    launch(Scr_Droplane_init("u1", "Guess", "u1", "u1").dump());
    test::tick_frames(*game_, 30);  // the room's first second takes no move
  }
  std::string sprite_of(const Instance& i) const { return game_->sprites().name(i.sprite_index); }
  /// Every settled piece shows one of the given pictures, each at least once.
  void expect_pieces_show(const std::string& p1, const std::string& p2) {
    int seen1 = 0, seen2 = 0;
    for (Obj_Droplane_piece* p : game_->all<Obj_Droplane_piece>()) {
      const std::string name = sprite_of(*p);
      seen1 += name == p1;
      seen2 += name == p2;
      EXPECT_TRUE(name == p1 || name == p2) << name;
    }
    EXPECT_GT(seen1, 0);
    EXPECT_GT(seen2, 0);
  }
  void shot(const char* name) {
    if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) game_->save_screenshot(std::string(dir) + "/" + name);
  }
};

TEST_F(Access, PieceMarksShowOnTheBoardTheDropTheTurnIconsAndTheWinningLine) {
  store({{kPieceMarksKey, 1}});
  start_friend_match();
  tap_column(3);
  ASSERT_TRUE(dropping());
  EXPECT_EQ(sprite_of(*game_->first<Obj_Droplane_animation_fall>()), "Sprite_Droplane_piece_P1_marked");
  settle();
  play(3);
  expect_pieces_show("Sprite_Droplane_piece_P1_marked", "Sprite_Droplane_piece_P2_marked");
  // The turn icons under the avatars are the same marked pictures.
  EXPECT_EQ(game_->sprites().name(controller().piece_sprite(2)), "Sprite_Droplane_piece_P2_marked");
  for (int c : {0, 0, 1, 1}) play(c);
  play(2);  // row 0: columns 0..3 hold the first player's pieces
  ASSERT_TRUE(game_->exists<Obj_Droplane_Win>());
  test::tick_frames(*game_, 1);
  shot("marks_winning_line.png");
  expect_pieces_show("Sprite_Droplane_piece_P1_marked", "Sprite_Droplane_piece_P2_marked");
}

TEST_F(Access, AProfileWithoutTheNewKeysShowsTheScreenAsBefore) {
  store({{"name", "Ann"}, {"sound", 1}, {"age", 20}});
  start_friend_match();
  play(0);
  play(1);
  expect_pieces_show("Sprite_Droplane_piece_P1", "Sprite_Droplane_piece_P2");
  EXPECT_EQ(game_->screen_pixels().rgba[5 * 720 + 5] >> 8, 0x1B1F3Bu);  // the night colour behind
  // A value the game never writes counts as off.
  store({{kPieceMarksKey, 7}, {kHighContrastKey, "yes"}});
  EXPECT_FALSE(access_settings(*game_).piece_marks);
  EXPECT_FALSE(access_settings(*game_).high_contrast);
}

TEST_F(Access, HighContrastDrawsPiecesBoardAndRoomInTheContrastColours) {
  store({{kHighContrastKey, 1}, {kPieceMarksKey, 1}});
  start_friend_match();
  play(0);
  play(1);
  expect_pieces_show("Sprite_Droplane_piece_P1_contrast_marked", "Sprite_Droplane_piece_P2_contrast_marked");
  test::tick_frames(*game_, 1);
  shot("high_contrast_board.png");
  const PixelFrame frame = game_->screen_pixels();
  EXPECT_EQ(frame.rgba[5 * 720 + 5] >> 8, contrast::kBack);
  // The board face between the first two holes of the top row, in the room's middle height.
  bool face_seen = false;
  for (std::uint32_t px : frame.rgba) face_seen = face_seen || (px >> 8) == contrast::kBoard;
  EXPECT_TRUE(face_seen);
}

TEST_F(Access, ReducedMotionLandsADropOnItsFirstFrame) {
  struct Case {
    const char* name;
    bool system_asks;
    int stored;  // -1: no key in the profile
    int frames;  // from the release to the landing
  };
  const Case cases[] = {{"stored on", false, 1, 1},
                        {"the system asks", true, -1, 1},
                        {"stored off over the system's wish", true, 0, 35},
                        {"nothing asks", false, -1, 35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_game(720, 1280);
    game_->settings().system_reduced_motion = c.system_asks;
    ProtectedMap profile = {{"name", "Ann"}};
    if (c.stored >= 0) profile[kReducedMotionKey] = c.stored;
    store(profile);
    start_friend_match();
    tap_column(2);
    // A drop without the fall lands in the frame of the release itself.
    const int frames = dropping() ? settle() + 1 : 1;
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(controller().Droplane_Matriz.cell(2, 0), 1);
    EXPECT_EQ(pieces(), 1);
  }
}

// The colours of the high-contrast screen, each against what lies behind it.
TEST(HighContrast, EveryPairStandsAtLeastFourAndAHalfToOne) {
  struct Pair {
    const char* what;
    std::uint32_t front, back;
  };
  const Pair pairs[] = {
      {"board face on the room", contrast::kBoard, contrast::kBack},
      {"first piece on the room (falling, or in a hole)", contrast::kP1, contrast::kBack},
      {"second piece on the room", contrast::kP2, contrast::kBack},
      {"piece outline on the board face", contrast::kInk, contrast::kBoard},
      {"first piece inside its outline", contrast::kP1, contrast::kInk},
      {"second piece inside its outline", contrast::kP2, contrast::kInk},
      {"winning mark on the board face", contrast::kInk, contrast::kBoard},
      {"text on the room", contrast::kText, contrast::kBack},
      {"text on a popup panel", contrast::kText, palette::kPanel},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    EXPECT_GE(contrast_ratio(p.front, p.back), 4.5);
  }
}

TEST(HighContrast, RatiosFollowTheLuminanceFormula) {
  EXPECT_DOUBLE_EQ(contrast_ratio(0x000000, 0xFFFFFF), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(0x3A5BE0, 0x3A5BE0), 1.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(0xFFFFFF, 0x000000), contrast_ratio(0x000000, 0xFFFFFF));
  // Mid grey #777777 on white falls just short of 4.5; #767676 is the lightest grey that passes.
  EXPECT_LT(contrast_ratio(0x777777, 0xFFFFFF), 4.5);
  EXPECT_GE(contrast_ratio(0x767676, 0xFFFFFF), 4.5);
  EXPECT_NEAR(relative_luminance(0xFF0000), 0.2126, 1e-9);
  // The game's normal pieces on its normal board are what high contrast exists for.
  EXPECT_LT(contrast_ratio(palette::kGold, palette::kBoardLight), 4.5);
}

}  // namespace
}  // namespace dd::test
