// The night sky's gradient, kept in a picture painted once, looks as the gradient painted
// straight onto the view would, before and after the window changes size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "runtime/game.h"
#include "tests/support/headless_game.h"
#include "shell/background/background.h"
#include "tests/support/pixels.h"
#include "ui/view_scaling.h"

namespace dd::test {
namespace {

/// The same gradient painted every frame, as the reference picture.
class DirectGradient : public Instance {
 public:
  std::string object_name() const override { return "DirectGradient"; }
  void on_draw() override {
    game().draw().rectangle_color(Fitframe_getLeft(), Fitframe_getTop(), Fitframe_getRight(), Fitframe_getBottom(),
                                  Color::rgb(35, 39, 73), Color::rgb(73, 39, 73), kBlack, kBlack, false);
  }
};

/// Largest difference of one colour channel between two frames of the same size.
int largest_difference(const PixelFrame& a, const PixelFrame& b) {
  return dd::test::largest_channel_difference(a, b, /*with_alpha=*/false);
}

std::unique_ptr<Game> sky_game(bool cached) {
  auto game = std::make_unique<Game>(headless_options(720, 1280, 1));
  game->make_current();
  game->add_room({.name = "Room_sky", .width = 720, .height = 1280, .background = kBlack, .setup = [cached](Game& g) {
                    g.create<Obj_viewController>(0, 0, 0);
                    if (!cached) {
                      g.create<DirectGradient>(0, 0, kBackgroundDepth);
                      return;
                    }
                    auto* sky = g.create<Obj_Background>(0, 0, kBackgroundDepth);
                    sky->alarm[0] = sky->alarm[1] = sky->alarm[2] = -1;  // no shooting stars over the comparison
                  }});
  game->start("Room_sky");
  return game;
}

PixelFrame frame_after(Game& game, int frames) {
  game.make_current();
  tick_frames(game, frames);
  return game.screen_pixels();
}

TEST(NightSky, TheKeptGradientMatchesThePaintedOneAtEveryWindowSize) {
  auto kept = sky_game(true), painted = sky_game(false);
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{720, 1280}, Size{900, 1200}, Size{540, 1280}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    kept->set_window_size(size.w, size.h);
    painted->set_window_size(size.w, size.h);
    const PixelFrame a = frame_after(*kept, 3), b = frame_after(*painted, 3);
    ASSERT_EQ(a.width, size.w);
    ASSERT_EQ(a.height, b.height);
    // the top-left corner is the sky's blue, not the cleared black
    const std::uint32_t corner = a.rgba[0];
    EXPECT_NEAR(int(corner >> 24), 35, 3);
    EXPECT_NEAR(int((corner >> 8) & 0xff), 73, 3);
    EXPECT_LE(largest_difference(a, b), 2);
  }
}

}  // namespace
}  // namespace dd::test
