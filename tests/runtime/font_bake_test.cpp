// A frame's budget for baking glyphs: past it, text is drawn from a size already baked and its
// own size is baked in a later frame, one size a frame at the least; once baked, the text looks
// exactly as it does without a budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/game.h"
#include "tests/support/headless_game.h"

namespace dd {
namespace {

// Draws "Welcome!" in white at each of the scales, one line each, on a cleared 320 x 240 screen.
struct Writer : Instance {
  std::vector<double> scales;
  void on_draw() override {
    Draw& d = game().draw();
    d.set_font(game().fonts().find("t"));
    d.set_color(kWhite);
    d.set_halign(HAlign::left);
    d.set_valign(VAlign::top);
    double y = 2;
    for (double k : scales) {
      d.text_transformed(4, y, "Welcome!", k, k, 0);
      y += 30 * k;
    }
  }
};

struct Frame {
  PixelFrame pixels;
  int waiting = 0;
};

struct Screen {
  explicit Screen(double budget_ms, std::vector<double> scales) : game(test::headless_options(320, 240)) {
    game.add_room({.name = "Room_t", .width = 320, .height = 240, .background = kBlack, .setup = {}});
    game.start("Room_t");
    game.fonts().add("t", 20);
    game.fonts().set_bake_budget(budget_ms);
    game.create<Writer>(0, 0)->scales = std::move(scales);
  }
  Frame tick() {
    game.tick();
    return {game.screen_pixels(), game.fonts().bakes_waiting()};
  }
  Game game;
};

// The ink (the sum of the green channel) in each line's band of the screen.
std::vector<double> ink_by_line(const PixelFrame& p, const std::vector<double>& scales) {
  std::vector<double> ink;
  double top = 2;
  for (double k : scales) {
    double sum = 0;
    for (int y = static_cast<int>(top); y < std::min<double>(p.height, top + 30 * k); ++y)
      for (int x = 0; x < p.width; ++x) sum += p.rgba[std::size_t(y) * p.width + x] >> 16 & 0xFF;
    ink.push_back(sum);
    top += 30 * k;
  }
  return ink;
}

TEST(FontBakeBudget, TextPastTheBudgetIsDrawnFromABakedSizeThenAtItsOwnOneSizeAFrame) {
  const std::vector<double> scales = {1.0, 1.5, 2.0, 2.6};
  Screen unlimited(0, scales);
  const Frame wanted = unlimited.tick();
  ASSERT_EQ(wanted.waiting, 0);
  const std::vector<double> ink = ink_by_line(wanted.pixels, scales);
  for (double i : ink) ASSERT_GT(i, 255 * 100);

  // A budget no bake fits: the font's own size is baked at once (the layout needs it), each
  // other size waits for a frame of its own.
  Screen budgeted(1e-9, scales);
  for (int frame = 0; frame < 4; ++frame) {
    const Frame f = budgeted.tick();
    EXPECT_EQ(f.waiting, 3 - frame) << "frame " << frame;
    // Every line is drawn in every frame at its size: no text is left out while it waits.
    const std::vector<double> drawn = ink_by_line(f.pixels, scales);
    for (std::size_t i = 0; i < scales.size(); ++i)
      EXPECT_NEAR(drawn[i], ink[i], ink[i] * 0.15) << "frame " << frame << ", line " << i;
    if (f.waiting > 0) EXPECT_NE(f.pixels.rgba, wanted.pixels.rgba) << "frame " << frame << " uses a stand-in size";
    else EXPECT_EQ(f.pixels.rgba, wanted.pixels.rgba) << "frame " << frame;
  }
  EXPECT_EQ(budgeted.tick().waiting, 0);
}

}  // namespace
}  // namespace dd
